"""How the module finds the library, and the package that pip installs."""
import os
import shutil
import subprocess
import sys
import zipfile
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
    # MORVIK_VERSION: the project's version, as the build that runs this has it.
    version = os.environ.get("MORVIK_VERSION", morvik.__version__)
    assert morvik.__version__ == version
    major, minor, patch = (int(part) for part in version.split("."))
    assert morvik.library_version == major * 100 + minor * 10 + patch


def test_no_module_of_the_package_imports_itself_back():
    # The package's own imports as a graph (from . import x, from ._x import y):
    # a cycle would make the order of imports matter.
    import ast

    folder = Path(morvik.__file__).resolve().parent
    names = {p.stem for p in folder.glob("*.py")}
    imports = {}
    for name in names:
        tree = ast.parse((folder / (name + ".py")).read_text(encoding="utf-8"))
        found = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.ImportFrom) and node.level >= 1:
                found.update([node.module.split(".")[0]] if node.module else [a.name for a in node.names])
        imports[name] = found & names - {"__init__"}

    def reaches(start, goal, seen):
        return any(n == goal or (n not in seen and reaches(n, goal, seen | {n})) for n in imports[start])

    assert [name for name in sorted(names) if reaches(name, name, {name})] == []


def test_a_missing_morvik_library_file_is_an_import_error(tmp_path):
    missing = tmp_path / "nowhere" / "libmorvik.so"
    done = run_python("import morvik", {"MORVIK_LIBRARY": str(missing), "PYTHONPATH": str(PYTHON_DIR)}, tmp_path)
    assert done.returncode != 0
    assert "ImportError" in done.stderr and "MORVIK_LIBRARY" in done.stderr and str(missing) in done.stderr


def copy_libraries(folder, core_name=None, companion=True):
    """The core (under core_name) and the companion library copied into folder."""
    folder.mkdir(parents=True, exist_ok=True)
    core = folder / (core_name or morvik._library.SHIPPED_NAME)
    shutil.copyfile(morvik.library_path, core)
    if companion:
        shutil.copyfile(morvik._library.companion_path, folder / morvik._library.COMPANION_SHIPPED_NAME)
    return core


def test_morvik_library_names_the_file_to_load_and_the_companion_is_beside_it(tmp_path):
    copy = copy_libraries(tmp_path / "lib", "elsewhere.so")
    done = run_python("import morvik; print(morvik.library_path); print(morvik._library.companion_path);"
                      "print(morvik.freq2cent(880.0))",
                      {"MORVIK_LIBRARY": str(copy), "PYTHONPATH": str(PYTHON_DIR)}, tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [str(copy), str(copy.parent / morvik._library.COMPANION_SHIPPED_NAME), "8100"]


def test_a_core_without_its_companion_is_an_import_error_naming_both(tmp_path):
    core = copy_libraries(tmp_path / "lib", companion=False)
    done = run_python("import morvik", {"MORVIK_LIBRARY": str(core), "PYTHONPATH": str(PYTHON_DIR)}, tmp_path)
    assert done.returncode != 0
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError") and "morvik_track" in last and str(core) in last, done.stderr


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
        copy_libraries(places[place])
    env = {"PYTHONPATH": str(checkout / "python")}
    if explicit:
        env["MORVIK_LIBRARY"] = str(places["elsewhere"] / name)
    done = run_python("import morvik; print(morvik.library_path)", env, tmp_path)
    assert done.returncode == 0, done.stderr
    assert Path(done.stdout.strip()) == places[expected] / name


def source_copy(tmp_path):
    """A copy of what pip needs to build the package from the repository's
    root, the one packaging root; returns the directory to install."""
    ignore = shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__", "libmorvik*", "*.dll")
    source = tmp_path / "source"
    shutil.copytree(PYTHON_DIR, source / "python", ignore=ignore)
    for name in ("pyproject.toml", "setup.py"):
        shutil.copyfile(PYTHON_DIR.parent / name, source / name)
    return source


def native_names():
    """The libraries the package carries: the core and the companion."""
    return [morvik._library.SHIPPED_NAME, morvik._library.COMPANION_SHIPPED_NAME]


def make_env(tmp_path, system_site_packages=True):
    env_dir = tmp_path / "env"
    args = [sys.executable, "-m", "venv", "--without-pip"]
    if system_site_packages:
        args.append("--system-site-packages")
    subprocess.run(args + [str(env_dir)], check=True, timeout=120)
    return env_dir, env_dir / ("Scripts/python.exe" if os.name == "nt" else "bin/python")


def test_pip_installs_a_package_that_carries_the_libraries(tmp_path):
    """pip install --no-build-isolation into a virtual environment that sees
    the system's NumPy, with nothing fetched from outside the machine, from
    the repository's root."""
    pytest.importorskip("pip")
    pytest.importorskip("venv")
    source = source_copy(tmp_path)
    env_dir, python = make_env(tmp_path)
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
    for name in native_names() + ["py.typed"]:
        assert (Path(loaded_from).parent / name).is_file(), name
    assert shape == "(50, %d)" % morvik.DEFAULTS.notes


def test_the_wheel_is_tagged_for_any_python_3_on_the_platform(tmp_path):
    pytest.importorskip("pip")
    pytest.importorskip("wheel")
    source = source_copy(tmp_path)
    built = run_python(["-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps", "--quiet",
                        "-w", str(tmp_path / "wheels"), str(source)],
                       {"MORVIK_LIBRARY": str(morvik.library_path)}, tmp_path)
    assert built.returncode == 0, built.stdout + built.stderr
    (wheel,) = (tmp_path / "wheels").iterdir()
    name, version, python_tag, abi_tag, platform_tag = wheel.name[:-len(".whl")].split("-")
    assert (name, version, python_tag, abi_tag) == ("morvik", morvik.__version__, "py3", "none")
    assert platform_tag not in ("any", "") and not platform_tag.startswith("cp")
    with zipfile.ZipFile(wheel) as archive:
        files = set(archive.namelist())
    for name in native_names() + ["py.typed", "__init__.py"]:
        assert "morvik/" + name in files


def test_an_interpreter_without_numpy_is_told_how_to_get_it(tmp_path):
    pytest.importorskip("venv")
    _, python = make_env(tmp_path, system_site_packages=False)
    done = run_python("import morvik", {"PYTHONPATH": str(PYTHON_DIR), "MORVIK_LIBRARY": str(morvik.library_path)},
                      tmp_path, python)
    assert done.returncode != 0
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: morvik needs NumPy"), done.stderr
    assert "python3-numpy" in last and "/usr/bin/python3" in last and str(python) in last
