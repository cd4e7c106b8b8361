"""Packs the built native libraries into the morvik package; used by the
repository root's setup.py.

The core library is taken from MORVIK_LIBRARY when that is set, else from
the source checkout's build/ directory (cmake -S . -B build); the companion
library is the one beside it. Nothing is compiled and nothing is fetched.
The wheel is tagged py3-none-<platform>: it holds no extension module, so
it suits every Python 3 on that platform, but the libraries are native.
"""
import os
import shutil
import sys
from pathlib import Path

from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # pragma: no cover - without wheel only sdists and plain installs
    bdist_wheel = None

CHECKOUT = Path(__file__).resolve().parent.parent

if sys.platform == "win32":
    CORE_NAMES, COMPANION_NAMES = ["morvik.dll"], ["morvik_track.dll"]
elif sys.platform == "darwin":
    CORE_NAMES, COMPANION_NAMES = ["libmorvik.dylib"], ["libmorvik_track.dylib"]
else:
    CORE_NAMES = ["libmorvik.so", "libmorvik.so.1"]
    COMPANION_NAMES = ["libmorvik_track.so", "libmorvik_track.so.1"]


def built_core():
    explicit = os.environ.get("MORVIK_LIBRARY")
    if explicit:
        if not Path(explicit).is_file():
            sys.exit("MORVIK_LIBRARY names %s, which is not a file" % explicit)
        return Path(explicit).absolute()
    build_dir = CHECKOUT / "build"
    for name in CORE_NAMES:
        if (build_dir / name).is_file():
            return build_dir / name
    sys.exit("no built morvik library in %s: build it first (cmake -S . -B build && cmake --build build) "
             "or set MORVIK_LIBRARY to its path" % build_dir)


def built_companion(core):
    """The companion library beside the core, as the module looks for it."""
    for name in COMPANION_NAMES:
        if (core.parent / name).is_file():
            return core.parent / name
    return None


class BuildWithLibraries(build_py):
    def run(self):
        super().run()
        package = Path(self.build_lib) / "morvik"
        core = built_core()
        # The names the module looks for first (the companion finds the core
        # by its SONAME once the module has loaded it); copyfile follows
        # symbolic links, so the package gets the real files.
        shutil.copyfile(core, package / CORE_NAMES[0])
        companion = built_companion(core)
        if companion is None:
            sys.exit("no companion library morvik_track beside %s: build it (cmake --build build) or put it "
                     "beside the library MORVIK_LIBRARY names" % core)
        shutil.copyfile(companion, package / COMPANION_NAMES[0])


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


COMMANDS = {"build_py": BuildWithLibraries}

if bdist_wheel is not None:
    class PlatformWheel(bdist_wheel):
        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):
            platform = super().get_tag()[2]
            return "py3", "none", platform

    COMMANDS["bdist_wheel"] = PlatformWheel


def project_version():
    """The version of the core library that is packed, as it reports it
    (MK_GetDllVer: major * 100 + minor * 10 + patch, made by the build from
    the project's version)."""
    import ctypes

    number = ctypes.CDLL(str(built_core())).MK_GetDllVer()
    return "%d.%d.%d" % (number // 100, number // 10 % 10, number % 10)


def setup_arguments(build_base):
    """What setup.py hands to setup(): the project's version, and
    setuptools' own build files go to build_base, never into the CMake build
    tree."""
    return {"version": project_version(), "cmdclass": COMMANDS, "distclass": BinaryDistribution,
            "options": {"build": {"build_base": str(build_base)}, "egg_info": {"egg_base": str(build_base)}}}
