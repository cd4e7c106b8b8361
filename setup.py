"""Builds the Python package (python/morvik) from the repository's root, so
`pip install .` at the repository's root: see python/morvik_build.py."""
import sys
from pathlib import Path

from setuptools import setup

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "python"))

from morvik_build import setup_arguments  # noqa: E402

setup(**setup_arguments(HERE / "python" / "build"))
