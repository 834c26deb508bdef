"""Installing the package and finding the library."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import orvek
from orvek import _library

PACKAGE_ROOT = Path(__file__).resolve().parents[1]
LIBRARY = os.environ.get("ORVEK_LIBRARY", "")


def run_python(code, env_changes, cwd):
    env = {key: value for key, value in os.environ.items() if key not in ("ORVEK_LIBRARY", "PYTHONPATH")}
    env.update(env_changes)
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True, text=True)


SOURCE_TREE = PACKAGE_ROOT.parent


def pip_install(source, target, env_changes=None):
    env = {key: value for key, value in os.environ.items() if key not in ("ORVEK_LIBRARY", "PYTHONPATH")}
    env.update(env_changes or {})
    result = subprocess.run(
        [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--no-index", "-q",
         "--target", str(target), str(source)], capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The package installed by pip into a folder of its own, with the
    library of this build bundled (the build of the library by pip itself
    is the test below)."""
    if not Path(LIBRARY).is_file():
        pytest.skip("ORVEK_LIBRARY names no library file")
    work = tmp_path_factory.mktemp("install")
    source = work / "source"
    shutil.copytree(PACKAGE_ROOT, source, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info",
                                                                          "__pycache__"))
    target = work / "site"
    pip_install(source, target, {"ORVEK_LIBRARY": LIBRARY})
    return target


WRITE_AND_READ = ("import orvek; log = orvek.open('x.log', 'w'); log.write(1, bytes(16), timestamp=7); log.close(); "
                  "print(orvek.__file__, [r.timestamp for r in orvek.open('x.log')])")


def test_pip_builds_the_library_into_the_package(tmp_path):
    """As a user installs it: from the repository's python/ folder, no
    variable set, the library built by pip through CMake."""
    tree = tmp_path / "orvek"
    shutil.copytree(SOURCE_TREE, tree, ignore=shutil.ignore_patterns(  # what the library's build needs
        "build", ".git", "fuzz", "tests", "*.egg-info", "__pycache__"))
    target = tmp_path / "site"
    pip_install(tree / "python", target)
    assert (target / "orvek" / _library.LIBRARY_NAME).is_file()
    assert list((target / "orvek").glob("_native*")), "the C reading loops were not built"
    result = run_python(WRITE_AND_READ, {"PYTHONPATH": str(target)}, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split()[0].startswith(str(target)) and result.stdout.endswith("[7]\n")


def test_pip_installs_a_working_package_that_needs_no_variable(installed, tmp_path):
    result = run_python(WRITE_AND_READ, {"PYTHONPATH": str(installed)}, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip().startswith(str(installed))


def test_the_variable_may_name_a_folder_and_must_be_loadable(installed, tmp_path):
    code = "import orvek; orvek.open('x.log', 'w').close(); print('ok')"
    folder = run_python(code, {"PYTHONPATH": str(installed), "ORVEK_LIBRARY": str(Path(LIBRARY).parent)}, tmp_path)
    assert folder.returncode == 0, folder.stderr
    code = ("import orvek\ntry:\n    orvek.open('x.log', 'w')\nexcept orvek.LibraryNotFoundError as e:\n"
            "    print('refused', isinstance(e, OSError))")
    wrong = run_python(code, {"PYTHONPATH": str(installed), "ORVEK_LIBRARY": str(tmp_path / "nothing.so")}, tmp_path)
    assert wrong.stdout.strip() == "refused True", wrong.stderr


def test_import_needs_no_library(installed, tmp_path):
    bare = tmp_path / "bare"
    shutil.copytree(installed, bare)
    (bare / "orvek" / _library.LIBRARY_NAME).unlink()
    (tmp_path / "x.log").write_bytes(b"not read")
    code = ("import orvek\ntry:\n    orvek.open('x.log')\nexcept orvek.OrvekError as e:\n"
            "    print(type(e).__name__)")
    result = run_python(code, {"PYTHONPATH": str(bare), "LD_LIBRARY_PATH": ""}, tmp_path)
    # DamagedFileError only where some other copy of the library is installed on the system
    assert result.stdout.strip() in ("LibraryNotFoundError", "DamagedFileError"), result.stderr


def test_an_export_the_library_lacks_raises_when_called():
    older = _library.Api(object())  # a library without any of the exports
    assert not older.has("KTSeekTime")
    with pytest.raises(orvek.OrvekError, match="KTSeekTime"):
        older.KTSeekTime
    with pytest.raises(AttributeError):
        older.KTNotAnExport


def test_the_version_and_the_names_of_the_package():
    assert orvek.__version__
    assert set(orvek.__all__) <= set(dir(orvek))
    public = {name for name in dir(orvek) if not name.startswith("_")}
    assert public - set(orvek.__all__) <= {"errors", "dask"}, public - set(orvek.__all__)


def test_the_package_reads_frames_without_pandas_and_dask(tmp_path):
    code = ("import sys\nsys.modules.update(pandas=None, dask=None, distributed=None)  # as if not installed\n"
            "import orvek\nwith orvek.open('x.log', 'w') as log:\n    log.write_frame(5, 1, 0x10, b'ab')\n"
            "print(len(orvek.read_frames('x.log')))\ntry:\n    orvek.read_frames('x.log').to_pandas()\n"
            "except ImportError:\n    print('no pandas')\ntry:\n    import orvek.dask\nexcept ImportError:\n"
            "    print('no dask')")
    result = run_python(code, {"PYTHONPATH": os.environ.get("PYTHONPATH", ""), "ORVEK_LIBRARY": LIBRARY}, tmp_path)
    assert result.stdout.split("\n")[:3] == ["1", "no pandas", "no dask"], result.stderr
