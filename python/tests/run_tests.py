"""Runs the pytest suite for CTest: exit 77 (skipped) when NumPy or pytest is
missing, and a failure when pytest collects no tests (its exit code 5).

The work is under the main guard: the dask test's worker processes start
by importing this script again (multiprocessing's spawn), and must not run
the suite themselves."""
import sys
from pathlib import Path


def main():
    try:
        import numpy  # noqa: F401
        import pytest
    except ImportError as missing:
        print("skipped: %s" % missing)
        return 77
    code = pytest.main(["-q", "-p", "no:cacheprovider", str(Path(__file__).resolve().parent)] + sys.argv[1:])
    if code == pytest.ExitCode.NO_TESTS_COLLECTED:
        print("pytest collected no tests")
        return 1
    return int(code)


if __name__ == "__main__":
    sys.exit(main())
