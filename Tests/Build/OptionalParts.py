"""The optional parts, configured as a user without their dependencies would.

1. A machine with only a C++ compiler, clang, lld-link and ld.lld: every package,
   program, header and file the optional parts look for is hidden. Configure
   must skip each part with one line saying what is missing, and the build must
   make an Orvane.efi byte-identical to the main build's, with the other CMake
   generator (Ninja when the main build uses Makefiles, and the other way round).
   The same holds for every other architecture's image.
2. A part set ON on the command line whose dependency is missing: configure
   fails with the part's one line.
3. A firmware compiler that cannot target AArch64 or 32-bit ARM: configure
   skips those images with one line each and keeps the others.

usage: OptionalParts.py SOURCE_DIR MAIN_IMAGE MAIN_GENERATOR CXX AR RANLIB FIRMWARE_CXX FIRMWARE_LINK
                        FIRMWARE_ELF_LINK
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from architectures import rows
from suite import check, finish

SOURCE, MAIN_IMAGE, MAIN_GENERATOR, CXX, AR, RANLIB, FIRMWARE_CXX, FIRMWARE_LINK, FIRMWARE_ELF_LINK = sys.argv[1:10]

OTHER_GENERATOR, MAKE = ("Unix Makefiles", "make") if MAIN_GENERATOR == "Ninja" else ("Ninja", "ninja")
MAKE_PROGRAM = shutil.which(MAKE)
# The folders find_program, find_path and find_file search here; the tools the
# machine has are named on the command line instead.
HIDDEN_FOLDERS = sorted(set(os.environ.get("PATH", "").split(os.pathsep)) | {
    "/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin", "/usr/local/sbin",
    "/usr/include", "/usr/local/include", "/usr/share/OVMF"} - {""})
HIDDEN_PACKAGES = ["PNG", "JPEG", "GIF", "PkgConfig", "GTest", "benchmark"]

# part title's start -> a dependency configure must name as missing
PART_LINES = {
    "Orvane picture decoders": "vips (pkg-config module)",
    "Orvane host tools": "PNG (CMake package)",
    "Orvane tests": "GTest (CMake package)",
    "Orvane AArch64 host suites": "qemu-aarch64 (program)",
    "Orvane benchmarks": "benchmark (CMake package)",
}
# The decoders' pkg-config modules, in the order CMake/DecodeNeeds.cmake lists them.
DECODE_MODULES = re.findall(r"ORVANE_\w+=([\w.+-]+)", open(os.path.join(SOURCE, "CMake", "DecodeNeeds.cmake")).read())
# option set ON -> (what to hide, the line's end)
EXPLICIT_CASES = {
    "ORVANE_BUILD_DECODE": ("PkgConfig", "ORVANE_BUILD_DECODE is ON but missing " + ", ".join(
        module + " (pkg-config module)" for module in DECODE_MODULES)),
    "ORVANE_BUILD_TOOLS": ("PNG", "ORVANE_BUILD_TOOLS is ON but missing PNG (CMake package)"),
    "ORVANE_BUILD_TESTS": ("GTest", "ORVANE_BUILD_TESTS is ON but missing GTest (CMake package)"),
    "ORVANE_BUILD_BENCHMARKS": ("benchmark", "ORVANE_BUILD_BENCHMARKS is ON but missing benchmark (CMake package)"),
}

def configure(build, *arguments):
    return subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-G", OTHER_GENERATOR,
                           f"-DCMAKE_MAKE_PROGRAM={MAKE_PROGRAM}", *arguments],
                          capture_output=True, text=True)


print(f"firmware-only build with {OTHER_GENERATOR}, compared with {MAIN_IMAGE} ({MAIN_GENERATOR})")
with tempfile.TemporaryDirectory(prefix="orvane-parts-") as work:
    build = os.path.join(work, "firmware-only")
    run = configure(build, f"-DCMAKE_CXX_COMPILER={CXX}", f"-DCMAKE_AR={AR}", f"-DCMAKE_RANLIB={RANLIB}",
                    f"-DORVANE_FIRMWARE_CXX={FIRMWARE_CXX}", f"-DORVANE_FIRMWARE_LINK={FIRMWARE_LINK}",
                    f"-DORVANE_FIRMWARE_ELF_LINK={FIRMWARE_ELF_LINK}",
                    "-DCMAKE_IGNORE_PATH=" + ";".join(HIDDEN_FOLDERS),
                    *[f"-DCMAKE_DISABLE_FIND_PACKAGE_{name}=ON" for name in HIDDEN_PACKAGES])
    if check(run.returncode == 0, f"firmware-only configure failed:\n{run.stdout}{run.stderr}"):
        for start, missing in PART_LINES.items():
            lines = [line for line in run.stdout.splitlines() if line.startswith("-- " + start)]
            check(len(lines) == 1 and ": skipped, missing " in lines[0] and missing in lines[0],
                  f"{start}: expected one line 'skipped, missing ... {missing}', got {lines}")
        built = subprocess.run(["cmake", "--build", build, "-j", "2"], capture_output=True, text=True)
        if check(built.returncode == 0,
                 f"firmware-only build failed:\n{built.stdout[-3000:]}{built.stderr[-3000:]}"):
            for name in [row["image"] for row in rows(os.path.dirname(MAIN_IMAGE)) if row["built"]]:
                main_image = os.path.join(os.path.dirname(MAIN_IMAGE), name)
                with open(os.path.join(build, name), "rb") as made, open(main_image, "rb") as main:
                    check(made.read() == main.read(),
                          f"{name} from {OTHER_GENERATOR} differs from {main_image} ({MAIN_GENERATOR})")

    # A firmware compiler that cannot target AArch64 or ARM skips those images alone.
    refused = {"AA64", "ARM"}
    wrapper = os.path.join(work, "clang-without-arm")
    with open(wrapper, "w") as f:
        f.write(f'#!/bin/sh\ncase "$*" in *--target=aarch64*|*--target=thumbv7*) echo "no such target" >&2; exit 1;; esac\n'
                f'exec {FIRMWARE_CXX} "$@"\n')
    os.chmod(wrapper, 0o755)
    run = configure(os.path.join(work, "firmware-x86-only"), f"-DORVANE_FIRMWARE_CXX={wrapper}",
                    "-DORVANE_BUILD_TOOLS=OFF", "-DORVANE_BUILD_TESTS=OFF", "-DORVANE_BUILD_BENCHMARKS=OFF")
    lines = [line for line in run.stdout.splitlines() if line.startswith("-- Orvane firmware image")]
    expected = [f"-- Orvane firmware image {row['name']} ({row['image']}): "
                + ("built" if row["built"] and row["name"] not in refused else f"skipped, {wrapper} cannot target {row['target']}")
                for row in rows(os.path.dirname(MAIN_IMAGE))]
    check(run.returncode == 0 and lines == expected,
          f"without the ARM targets: status {run.returncode}, lines {lines}:\n{run.stderr}")

    for option, (package, end) in EXPLICIT_CASES.items():
        run = configure(os.path.join(work, option), f"-D{option}=ON", f"-DCMAKE_DISABLE_FIND_PACKAGE_{package}=ON")
        lines = [line.strip() for line in run.stderr.splitlines() if line.strip().endswith(end)]
        check(run.returncode != 0 and len(lines) == 1 and lines[0].startswith("Orvane "),
              f"{option}=ON without {package}: status {run.returncode}, lines {lines}:\n{run.stderr}")

finish()
