"""Builds the morvik package from python/: see morvik_build.py."""
import sys
from pathlib import Path

from setuptools import setup

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from morvik_build import setup_arguments  # noqa: E402

setup(**setup_arguments(HERE / "build"))
