"""Comment attributes: named texts of a whole file, as a mapping."""

from __future__ import annotations

from collections.abc import Mapping
from ctypes import byref, c_uint32
from typing import TYPE_CHECKING, Iterator, Optional

from ._library import wide
from ._origin import comment_text
from .errors import ModeError, OrvekError

if TYPE_CHECKING:
    from ._logfile import LogFile


class Comments(Mapping):
    """The comment attributes of a log file, ordered by name as the library
    orders them (by UTF-16 code units)."""

    def __init__(self, log: "LogFile") -> None:
        self._log = log

    def _text(self, getter: str, key: object) -> Optional[str]:
        """A getter's text; None when it has none."""
        with self._log._call() as handle:
            return comment_text(self._log._api, handle, getter, key)

    def __getitem__(self, name: str) -> str:
        if not isinstance(name, str):
            raise KeyError(name)
        value = self._text("KTGetCommentAttributeString", wide(name))
        if value is None:
            raise KeyError(name)
        return value

    def __setitem__(self, name: str, value: str) -> None:
        if not isinstance(name, str) or not isinstance(value, str):
            raise TypeError("comment attribute names and values are str")
        if self._log.mode == "r":
            raise ModeError("comment attributes set on a file opened for reading would be lost: open it with 'a'")
        with self._log._call() as handle:
            if not self._log._api.KTSetCommentAttributeString(handle, wide(name), wide(value)):
                raise OrvekError(f"{self._log.name}: the comment attribute {name!r} was not set")

    def __delitem__(self, name: str) -> None:
        raise TypeError(f"comment attributes cannot be removed (the library has no call for it): "
                        f"set {name!r} to another text instead")

    def update(self, *others: Mapping, **values: str) -> None:
        for other in others:
            for name in other:
                self[name] = other[name]
        for name, value in values.items():
            self[name] = value

    def __len__(self) -> int:
        count = c_uint32(0)
        with self._log._call() as handle:
            if not self._log._api.KTGetNumCommentAttributes(handle, byref(count)):
                raise OrvekError(f"{self._log.name}: the comment attributes cannot be counted")
        return count.value

    def __iter__(self) -> Iterator[str]:
        for index in range(len(self)):
            name = self._text("KTGetCommentAttributeName", index)
            if name is None:
                return
            yield name

    def __repr__(self) -> str:
        return f"<orvek comments {dict(self.items())!r}>"
