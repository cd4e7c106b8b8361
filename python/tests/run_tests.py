"""Runs the pytest suite for CTest: exit 77 (skipped) when NumPy or pytest is
missing, and a failure when pytest collects no tests (its exit code 5)."""
import sys
from pathlib import Path

try:
    import numpy  # noqa: F401
    import pytest
except ImportError as missing:
    print("skipped: %s" % missing)
    sys.exit(77)

code = pytest.main(["-q", "-p", "no:cacheprovider", str(Path(__file__).resolve().parent)] + sys.argv[1:])
if code == pytest.ExitCode.NO_TESTS_COLLECTED:
    print("pytest collected no tests")
    sys.exit(1)
sys.exit(int(code))
