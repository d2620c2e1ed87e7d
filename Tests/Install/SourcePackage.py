"""dpkg-buildpackage -us -uc -b on a copy of the tree (debian/ with debhelper
and CMake) makes the two packages cpack makes: the same checks
(debian_packages.py), the images byte for byte the main build's, and the
tools' Depends the same as those of cpack's package.

usage: SourcePackage.py BUILD_DIR SOURCE_DIR
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

import debian_packages
from installed import IMAGES
from suite import check, finish

BUILD, SOURCE = sys.argv[1:3]


def tracked_tree(target):
    """The files git tracks (a clone's tree, whatever build folders lie beside them), or without git the
    tree less its build and output folders."""
    listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z"], capture_output=True)
    if listed.returncode != 0:
        shutil.copytree(SOURCE, target, symlinks=True,
                        ignore=lambda folder, names: [n for n in names if folder == SOURCE and
                                                      (n.startswith("build") or n in ("out", ".git"))])
        return
    for name in listed.stdout.decode().split("\0"):
        if name and os.path.lexists(os.path.join(SOURCE, name)):
            os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, name), os.path.join(target, name), follow_symlinks=False)


with tempfile.TemporaryDirectory(prefix="orvane-source-") as work:
    tree = os.path.join(work, "orvane")
    tracked_tree(tree)
    env = dict(os.environ, DEB_BUILD_OPTIONS="parallel=4")
    built = subprocess.run(["dpkg-buildpackage", "-us", "-uc", "-b"], cwd=tree, capture_output=True, text=True,
                           env=env)
    if built.returncode != 0:
        sys.exit(f"FAIL: dpkg-buildpackage: status {built.returncode}\n{built.stdout[-4000:]}{built.stderr[-4000:]}")
    found = debian_packages.check_packages(glob.glob(os.path.join(work, "*.deb")), IMAGES, SOURCE)
    if found is not None:
        packages, roots = found
        for image in IMAGES:
            with open(os.path.join(roots["orvane-efi"], "usr/lib/orvane", image), "rb") as packed, \
                    open(os.path.join(BUILD, image), "rb") as main:
                check(packed.read() == main.read(), f"orvane-efi's {image} is not the main build's")
        made = subprocess.run(["cpack", "-G", "DEB", "-B", os.path.join(work, "cpack")], cwd=BUILD,
                              capture_output=True, text=True)
        theirs = glob.glob(os.path.join(work, "cpack", "orvane_*.deb"))
        if check(made.returncode == 0 and len(theirs) == 1,
                 f"cpack -G DEB: status {made.returncode}: {made.stdout}{made.stderr}"):
            ours, cpack = (debian_packages.field(deb, "Depends") for deb in (packages["orvane"], theirs[0]))
            check(ours == cpack, f"orvane's Depends: {ours!r}, cpack's {cpack!r}")

finish()
