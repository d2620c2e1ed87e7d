"""What the install suites share: cmake --install into a temporary prefix,
and the installed programs run as a user runs them."""
import os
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
