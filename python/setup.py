"""Packs the built shared library into the morvik package.

The library is taken from MORVIK_LIBRARY when that is set, else from the
source checkout's build/ directory (cmake -S . -B build). The wheel is
platform-specific because of it.
"""
import os
import shutil
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

_NAMES = {"win32": ["morvik.dll"], "darwin": ["libmorvik.dylib"]}.get(sys.platform, ["libmorvik.so", "libmorvik.so.1"])


def built_library():
    explicit = os.environ.get("MORVIK_LIBRARY")
    if explicit:
        if not Path(explicit).is_file():
            sys.exit("MORVIK_LIBRARY names %s, which is not a file" % explicit)
        return Path(explicit).absolute()
    build_dir = Path(__file__).resolve().parent.parent / "build"
    for name in _NAMES:
        if (build_dir / name).is_file():
            return build_dir / name
    sys.exit("no built morvik library in %s: build it first (cmake -S . -B build && cmake --build build) "
             "or set MORVIK_LIBRARY to its path" % build_dir)


_TRACK_NAMES = {"win32": ["morvik_track.dll"], "darwin": ["libmorvik_track.dylib"]}.get(
    sys.platform, ["libmorvik_track.so", "libmorvik_track.so.1"])


def built_companion(core):
    """The companion library morvik_track, built beside the core."""
    for name in _TRACK_NAMES:
        if (core.parent / name).is_file():
            return core.parent / name
    sys.exit("no companion library morvik_track beside %s: build it with the core" % core)


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        core = built_library()
        # copyfile follows symbolic links: the package gets the real files.
        shutil.copyfile(core, Path(self.build_lib) / "morvik" / _NAMES[0])
        shutil.copyfile(built_companion(core), Path(self.build_lib) / "morvik" / _TRACK_NAMES[0])


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=BinaryDistribution)
