"""Scripts/install-deps.sh run as show.sh and test.sh run it, on a PATH whose
dpkg-query, apt-get, apt-cache, clang and sudo are stand-ins: the stand-in
dpkg-query calls the packages of FAKE_MISSING not installed, apt-get writes
its arguments to a record and as much chatter as dpkg does, and fails when
FAKE_APT_FAILS names its step. What the user sees is one line; apt's and
dpkg's messages are in the log. With CI set, every package is also upgraded.

usage: InstallDeps.py SOURCE_DIR SCRATCH_FOLDER
"""
import os
import re
import shutil
import subprocess
import sys

from program_folder import program_folder
from suite import check, finish

SOURCE, FOLDER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
SCRIPT = os.path.join(SOURCE, "Scripts", "install-deps.sh")
STAND_INS = {
    "dpkg-query": """#!/bin/sh
for package; do :; done  # the last argument
for name in $FAKE_MISSING; do [ "$name" = "$package" ] && exit 1; done
printf 'install ok installed'
""",
    "apt-get": """#!/bin/sh
echo "$*" >> "$FAKE_RECORD"
i=0
while [ $i -lt 200 ]; do echo "Selecting previously unselected package p$i."; i=$((i+1)); done
if [ "$1" = "$FAKE_APT_FAILS" ]; then echo "E: Unable to locate package lintian"; exit 100; fi
""",
    "apt-cache": """#!/bin/sh
printf 'clang:\\n  Installed: (none)\\n  Candidate: 1:14.0-55.7~deb12u1\\n'
""",
    "clang": """#!/bin/sh
echo 14.0.6
""",
    "sudo": """#!/bin/sh
exec "$@"
""",
}


def listed(name):
    """The script's own list NAME, as bash expands it."""
    lists = "".join(re.findall(r"^\w+=\(\n.*?^\)\n", open(SCRIPT).read(), re.S | re.M))
    return subprocess.run(["/bin/bash", "-c", f'{lists}echo "${{{name}[@]}}"'], capture_output=True,
                          text=True).stdout.strip()


# Every package it installs is one it upgrades.
UPGRADE = f"install -y --no-install-recommends --only-upgrade {listed('PACKAGES')} libclang-rt-14-dev"
SHOW_UPGRADE = f"install -y --no-install-recommends --only-upgrade {listed('SHOW_PACKAGES')}"

shutil.rmtree(FOLDER, ignore_errors=True)
os.makedirs(FOLDER)


def path_folder(name, without=()):
    """Every program of /usr/bin, the stand-ins in place of the real ones, less those named in without."""
    return program_folder(os.path.join(FOLDER, name), without,
                          {program: text for program, text in STAND_INS.items() if program not in without})


WITH_CLANG = path_folder("with-clang")
WITHOUT_CLANG = path_folder("without-clang", without=("clang",))

# name, PATH, missing packages, extra packages, failing apt step,
# status, what the one line on stdout says (None: nothing), stderr,
# the apt-get calls, CI, the script's arguments
ROWS = [
    ("nothing missing", WITH_CLANG, "", "", "", 0, None, "", []),
    ("two missing", WITH_CLANG, "imagemagick lintian", "", "", 0,
     "Installing: imagemagick lintian (messages in {log})", "",
     ["update", "install -y --no-install-recommends imagemagick lintian"]),
    ("the runtimes of the installed clang", WITH_CLANG, "libclang-rt-14-dev", "", "", 0,
     "Installing: libclang-rt-14-dev (messages in {log})", "",
     ["update", "install -y --no-install-recommends libclang-rt-14-dev"]),
    ("no clang yet", WITHOUT_CLANG, "clang", "", "", 0,
     "Installing: clang and clang's runtimes (messages in {log})", "",
     ["update", "install -y --no-install-recommends clang libclang-rt-14-dev"]),
    ("an extra package", WITH_CLANG, "qemu-system-gui", "qemu-system-gui", "", 0,
     "Installing: qemu-system-gui (messages in {log})", "",
     ["update", "install -y --no-install-recommends qemu-system-gui"]),
    ("the install fails", WITH_CLANG, "lintian", "", "install", 1,
     "Installing: lintian (messages in {log})",
     "install-deps: apt-get install failed (E: Unable to locate package lintian); its messages are in {log}\n",
     ["update", "install -y --no-install-recommends lintian"]),
    ("the update fails", WITH_CLANG, "lintian", "", "update", 1,
     "Installing: lintian (messages in {log})",
     "install-deps: apt-get update failed (E: Unable to locate package lintian); its messages are in {log}\n",
     ["update"]),
    ("CI: nothing missing, every package upgraded", WITH_CLANG, "", "", "", 0,
     "Upgrading the packages to their newest versions (CI is set; messages in {log})", "",
     ["update", UPGRADE], "true"),
    ("CI: the missing ones installed, then every package upgraded", WITH_CLANG, "lintian", "", "", 0,
     "Installing: lintian, upgrading the others to their newest versions (CI is set) (messages in {log})", "",
     ["update", "install -y --no-install-recommends lintian", UPGRADE], "1"),
    ("CI: an extra package upgraded too", WITH_CLANG, "", "qemu-system-gui", "", 0,
     "Upgrading the packages to their newest versions (CI is set; messages in {log})", "",
     ["update", UPGRADE.replace(" libclang", " qemu-system-gui libclang")], "true"),
    ("CI: the upgrade fails", WITH_CLANG, "", "", "install", 1,
     "Upgrading the packages to their newest versions (CI is set; messages in {log})",
     "install-deps: apt-get install failed (E: Unable to locate package lintian); its messages are in {log}\n",
     ["update", UPGRADE], "true"),
    ("CI set but empty: as outside CI", WITH_CLANG, "", "", "", 0, None, "", [], ""),
    # show.sh's packages alone: what the tests need is left out, and so are clang's runtimes.
    ("--show: what showing needs", WITHOUT_CLANG, "clang lintian libclang-rt-14-dev", "", "", 0,
     "Installing: clang (messages in {log})", "",
     ["update", "install -y --no-install-recommends clang"], None, ["--show"]),
    ("--show: nothing of it missing", WITH_CLANG, "lintian imagemagick", "", "", 0, None, "", [], None, ["--show"]),
    ("--show with CI: showing's packages upgraded", WITH_CLANG, "", "qemu-system-gui", "", 0,
     "Upgrading the packages to their newest versions (CI is set; messages in {log})", "",
     ["update", SHOW_UPGRADE + " qemu-system-gui"], "true", ["--show"]),
]
for number, (name, path, missing, extra, fails, status, says, errors, calls, *more) in enumerate(ROWS):
    ci = more[0] if more else None
    arguments = more[1] if len(more) > 1 else []
    log = os.path.join(FOLDER, f"log{number}", "install.log")
    record = os.path.join(FOLDER, f"record{number}")
    env = {"PATH": path, "HOME": FOLDER, "FAKE_MISSING": missing, "FAKE_RECORD": record,
           "FAKE_APT_FAILS": fails, "ORVANE_EXTRA_PACKAGES": extra, "ORVANE_INSTALL_LOG": log}
    if ci is not None:
        env["CI"] = ci
    result = subprocess.run(["/bin/bash", SCRIPT, *arguments], capture_output=True, text=True, env=env, cwd=FOLDER)
    expected_out = says.format(log=log) + "\n" if says else ""
    made = open(record).read().splitlines() if os.path.exists(record) else []
    check((result.returncode, result.stdout, result.stderr) == (status, expected_out, errors.format(log=log)),
          f"{name}: status {result.returncode}, stdout {result.stdout!r}, stderr {result.stderr!r}")
    check(made == calls, f"{name}: apt-get ran as {made}, not {calls}")
    if calls:
        kept = open(log).read() if os.path.exists(log) else ""
        check(kept.count("Selecting previously unselected package") == 200 * len(calls),
              f"{name}: the log does not hold apt's messages")

finish()
