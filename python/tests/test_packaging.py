"""How the module finds the library, and the package that pip installs."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import morvik

PYTHON_DIR = Path(__file__).resolve().parent.parent


def run_python(code, env_changes, cwd, python=sys.executable):
    """Runs python -c code (or python *code for a list) without this
    process's MORVIK_LIBRARY and PYTHONPATH unless env_changes sets them."""
    env = {k: v for k, v in os.environ.items() if k not in ("MORVIK_LIBRARY", "PYTHONPATH")}
    env.update(env_changes)
    args = code if isinstance(code, list) else ["-c", code]
    return subprocess.run([str(python)] + args, cwd=cwd, env=env, capture_output=True, text=True, timeout=300)


def test_the_version_matches_the_library():
    assert morvik.library_version() == 131
    assert morvik.__version__.replace(".", "") == str(morvik.library_version())


def test_a_missing_morvik_library_file_is_an_import_error(tmp_path):
    missing = tmp_path / "nowhere" / "libmorvik.so"
    done = run_python("import morvik", {"MORVIK_LIBRARY": str(missing), "PYTHONPATH": str(PYTHON_DIR)}, tmp_path)
    assert done.returncode != 0
    assert "ImportError" in done.stderr and "MORVIK_LIBRARY" in done.stderr and str(missing) in done.stderr


def test_morvik_library_names_the_file_to_load(tmp_path):
    copy = tmp_path / "elsewhere.so"
    shutil.copyfile(morvik.library_path, copy)
    done = run_python("import morvik; print(morvik.library_path); print(morvik.freq2cent(880.0))",
                      {"MORVIK_LIBRARY": str(copy), "PYTHONPATH": str(PYTHON_DIR)}, tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [str(copy), "8100"]


@pytest.mark.parametrize("present, explicit, expected", [
    (["build"], False, "build"),
    (["module", "build"], False, "module"),
    (["module", "build", "elsewhere"], True, "elsewhere"),
], ids=["the checkout's build tree", "next to the module first", "MORVIK_LIBRARY before all"])
def test_search_order(tmp_path, present, explicit, expected):
    checkout = tmp_path / "checkout"
    shutil.copytree(PYTHON_DIR / "morvik", checkout / "python" / "morvik",
                    ignore=shutil.ignore_patterns("__pycache__", "libmorvik*", "morvik.dll"))
    places = {"module": checkout / "python" / "morvik", "build": checkout / "build", "elsewhere": tmp_path / "lib"}
    name = Path(morvik._library.SHIPPED_NAME)
    for place in present:
        places[place].mkdir(parents=True, exist_ok=True)
        shutil.copyfile(morvik.library_path, places[place] / name)
    env = {"PYTHONPATH": str(checkout / "python")}
    if explicit:
        env["MORVIK_LIBRARY"] = str(places["elsewhere"] / name)
    done = run_python("import morvik; print(morvik.library_path)", env, tmp_path)
    assert done.returncode == 0, done.stderr
    assert Path(done.stdout.strip()) == places[expected] / name


def test_pip_installs_a_package_that_carries_the_library(tmp_path):
    """pip install --no-build-isolation into a virtual environment that sees
    the system's NumPy, with nothing fetched from outside the machine."""
    pytest.importorskip("pip")
    pytest.importorskip("venv")
    source = tmp_path / "source"
    shutil.copytree(PYTHON_DIR, source, ignore=shutil.ignore_patterns(
        "tests", "build", "*.egg-info", "__pycache__", "libmorvik*", "morvik.dll"))
    env_dir = tmp_path / "env"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages", str(env_dir)],
                   check=True, timeout=120)
    python = env_dir / ("Scripts/python.exe" if os.name == "nt" else "bin/python")
    install = run_python(["-m", "pip", "install", "--no-build-isolation", "--no-index", "--quiet", str(source)],
                         {"MORVIK_LIBRARY": str(morvik.library_path)}, tmp_path, python)
    assert install.returncode == 0, install.stdout + install.stderr

    # Neither MORVIK_LIBRARY nor this checkout: the installed copy must do.
    done = run_python("import numpy, morvik; print(morvik.library_path);"
                      "print(morvik.analyze(numpy.zeros(4000, numpy.int16), 8000).spectrum.shape)",
                      {}, tmp_path, python)
    assert done.returncode == 0, done.stderr
    loaded_from, shape = done.stdout.splitlines()
    assert env_dir in Path(loaded_from).parents
    assert Path(loaded_from).parent.name == "morvik" and Path(loaded_from).is_file()
    assert shape == "(50, 60)"
