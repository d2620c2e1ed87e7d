"""What the install suites share: cmake --install into a temporary prefix,
and the installed programs run as a user runs them."""
import os
import subprocess
import sys


def images(build):
    """The firmware images the build makes (one an architecture, and their signed forms), installed in
    lib/orvane: the build's own list, OrvaneImages.txt."""
    with open(os.path.join(build, "OrvaneImages.txt")) as listed:
        return listed.read().split()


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
