"""What the install suites share: cmake --install into a temporary prefix,
and the installed programs run as a user runs them."""
import os
import re
import subprocess
import sys

from architectures import built_images

# The firmware images the build (the suites' first argument) makes, one an
# architecture, installed in lib/orvane.
IMAGES = built_images(sys.argv[1])


def install(build, work):
    """Installs BUILD under WORK/prefix; returns the prefix."""
    prefix = os.path.join(work, "prefix")
    installed = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
    if installed.returncode != 0:
        sys.exit(f"FAIL: cmake --install: {installed.stdout}{installed.stderr}")
    return prefix


def bare_environment(**extra):
    """No variable of the build leaks in: the programs find their libraries themselves."""
    return {"PATH": "/usr/bin:/bin", "LC_ALL": "C", **extra}


def run(arguments, cwd, text=True, **options):
    return subprocess.run(list(arguments), capture_output=True, text=text, cwd=cwd,
                          env=options.pop("env", bare_environment()), **options)


def matches(expected, text):
    """Text is expected exactly, or matches it as a regular expression after "re:"."""
    if expected.startswith("re:"):
        return re.fullmatch(expected[3:], text, re.S) is not None
    return text == expected


# Checks of a table row's folder after its run: each returns what is wrong, or None.
def only_files(*names):
    def check(folder, result):
        found = sorted(os.listdir(folder))
        if found != sorted(names):
            return f"the folder holds {found}"
    return check


def all_of(*checks):
    def check(folder, result):
        for each in checks:
            problem = each(folder, result)
            if problem:
                return problem
    return check
