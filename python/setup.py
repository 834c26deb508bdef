"""Builds the package with its library inside.

``pip install ./python`` builds liborvek.so from the source tree around this
folder with CMake (the library target only, Release) and puts it beside the
package, where the package looks first; then it compiles the package's C
reading loops, which fall back to ctypes when they cannot be built.
``ORVEK_LIBRARY`` naming a library that is already built bundles that one
instead of building.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Distribution, Extension, setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
SOURCE_TREE = HERE.parent
LIBRARY_NAME = "orvek.dll" if sys.platform == "win32" else "liborvek.so"
# The license and the notices of what the bundled library is linked with go
# wherever the library goes.
NOTICES = ("LICENSE", "THIRD-PARTY")


def _build_library(build_folder: Path) -> Path:
    if not (SOURCE_TREE / "CMakeLists.txt").is_file() or not (SOURCE_TREE / "src" / "api").is_dir():
        raise SystemExit(f"the orvek sources are not around {HERE}: build the package from the repository's "
                         f"python/ folder, or set ORVEK_LIBRARY to a built {LIBRARY_NAME} to bundle it")
    if shutil.which("cmake") is None:
        raise SystemExit("building the library needs cmake (Debian: apt-get install cmake g++ zlib1g-dev "
                         "libdeflate-dev)")
    configure = ["cmake", "-S", str(SOURCE_TREE), "-B", str(build_folder), "-DCMAKE_BUILD_TYPE=Release",
                 "-DORVEK_BUILD_TESTS=OFF"]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(4, os.cpu_count() or 1))
    subprocess.run(configure, check=True)
    subprocess.run(["cmake", "--build", str(build_folder), "--target", "orvek", "-j", jobs], check=True)
    return build_folder / "bin" / LIBRARY_NAME


class BuildWithLibrary(build_py):
    """build_py that also places the library in the package."""

    def run(self) -> None:
        super().run()
        chosen = os.environ.get("ORVEK_LIBRARY")
        if chosen:
            library = Path(chosen) / LIBRARY_NAME if Path(chosen).is_dir() else Path(chosen)
        else:
            library = _build_library(Path(self.build_temp if hasattr(self, "build_temp") else "build") / "library")
        target = Path(self.build_lib) / "orvek" / LIBRARY_NAME
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(library, target)
        for notice in NOTICES:
            if (SOURCE_TREE / notice).is_file():
                shutil.copyfile(SOURCE_TREE / notice, target.parent / notice)

    def initialize_options(self) -> None:
        super().initialize_options()
        self.build_temp = None

    def finalize_options(self) -> None:
        super().finalize_options()
        self.set_undefined_options("build", ("build_temp", "build_temp"))


class BinaryDistribution(Distribution):
    """The package carries a native library: its wheel is for one platform."""

    def has_ext_modules(self) -> bool:
        return True


setup(
    cmdclass={"build_py": BuildWithLibrary},
    distclass=BinaryDistribution,
    ext_modules=[
        Extension("orvek._native", sources=["native/_native.c"], optional=True,
                  extra_compile_args=[] if sysconfig.get_platform().startswith("win") else ["-O2"]),
    ],
)
