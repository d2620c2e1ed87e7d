"""What every Python suite shares: its checks, its closing line, and where
the clone is. ctest runs the suites with this folder on PYTHONPATH
(ORVANE_TEST_PYTHON in the top CMakeLists.txt), so none sets up a path.

    from suite import check, fail, finish
    check(result.returncode == 0, f"exit status {result.returncode}")
    finish()   # the failures, then "N passed, N failed", and the exit status
"""
import os
import sys

# The clone's root folder.
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

_failures = []
_passed = 0


def check(condition, message):
    """Counts a check; a failed one keeps MESSAGE. Returns CONDITION."""
    global _passed
    if condition:
        _passed += 1
    else:
        _failures.append(message)
    return condition


def fail(message):
    """A check that failed."""
    _failures.append(message)


def check_row(name, problems):
    """A row of a table of cases: it passes with no PROBLEMS, else each is a
    failure, named after the row."""
    global _passed
    if not problems:
        _passed += 1
    _failures.extend(f"{name}: {problem}" for problem in problems)


def failed():
    """Whether any check has failed so far."""
    return bool(_failures)


def finish():
    """Prints each failure and the closing line, and exits: 1 after a failure."""
    for failure in _failures:
        print("FAIL:", failure)
    print(f"{_passed} passed, {len(_failures)} failed")
    sys.exit(1 if _failures else 0)
