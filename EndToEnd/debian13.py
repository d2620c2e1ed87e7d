"""Debian 13's tools for what Debian 12's cannot do, in two sets: "qemu",
QEMU 10 (which starts EDK II for RISC-V and for LoongArch64; Debian 12's
7.2 prints nothing on the first and cannot start the second) with those
EDK II builds, fetched by the firmware suites; "clang", clang 19 and lld 19
(LoongArch64, which clang 14 cannot target), fetched by
Scripts/test-debian13.sh before it configures. A set's packages and
everything they depend on are fetched through a private apt state (as
uboot.fetch_package does for one package) and unpacked into FOLDER/root,
nothing installed; each program runs with Debian 13's own dynamic loader and
libraries through a wrapper script in FOLDER/bin.

usage: debian13.py SET FOLDER   (prints what it fetched, or one line saying why it could not)
"""
import glob
import os
import subprocess
import sys

import uboot

# PLATFORMS rows running on the "qemu" set have this as their fetch.
FETCH = "debian13-qemu"
SETS = {"qemu": ["qemu-system-misc", "qemu-efi-riscv64", "qemu-efi-loongarch64"],
        "clang": ["clang-19", "lld-19"]}
LOADER = "usr/lib64/ld-linux-x86-64.so.2"
LIBRARIES = ["usr/lib/x86_64-linux-gnu", "usr/lib/llvm-19/lib"]
# wrapper name -> (program in the root, arguments it always gets): clang
# finds its headers from its own path, which is the loader's here; QEMU its
# option ROMs and OpenSBI.
PROGRAMS = {
    "clang++": ("usr/lib/llvm-19/bin/clang++", ["-resource-dir", "{root}/usr/lib/llvm-19/lib/clang/19"]),
    "ld.lld": ("usr/lib/llvm-19/bin/ld.lld", []),
    "qemu-system-riscv64": ("usr/bin/qemu-system-riscv64", ["-L", "{root}/usr/share/qemu"]),
    "qemu-system-loongarch64": ("usr/bin/qemu-system-loongarch64", ["-L", "{root}/usr/share/qemu"]),
}


def fetch(folder, packages, archive=None):
    """FOLDER/root with packages (a set) unpacked and FOLDER/bin with a
    wrapper per program there; a second call finds them and fetches nothing.
    Returns the versions fetched ("clang-19 1:19.1.7-3, ..."); raises
    RuntimeError with one line when they cannot be had."""
    apt = uboot.PrivateApt(folder, archive=archive)
    if not os.path.exists(apt.version_file):
        what = " ".join(packages)
        apt.update(what)
        apt.run(what, "apt-get install --download-only",
                ["install", "--download-only", "--yes", "--no-install-recommends"] + packages)
        debs = sorted(glob.glob(os.path.join(apt.debs, "*.deb")))
        apt.unpack(debs)
        versions = []
        for package in packages:
            (deb,) = [d for d in debs if os.path.basename(d).startswith(package + "_")]
            versions.append(f"{package} " + subprocess.run(["dpkg-deb", "-f", deb, "Version"], check=True,
                                                           capture_output=True, text=True).stdout.strip())
        write_wrappers(folder, apt.root)
        for deb in debs:  # unpacked: 165 MB less on the disk
            os.remove(deb)
        with open(apt.version_file, "w") as f:
            f.write(", ".join(versions) + f" ({len(debs)} packages)\n")
    with open(apt.version_file) as f:
        return f.read().strip()


def write_wrappers(folder, root):
    bin_folder = os.path.join(folder, "bin")
    os.makedirs(bin_folder, exist_ok=True)
    libraries = ":".join(os.path.join(root, path) for path in LIBRARIES)
    for name, (program, arguments) in PROGRAMS.items():
        if not os.path.exists(os.path.join(root, program)):
            continue
        words = " ".join(f'"{a.format(root=root)}"' for a in arguments)
        path = os.path.join(bin_folder, name)
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\nexec "{root}/{LOADER}" --library-path "{libraries}" "{root}/{program}" '
                    f'{words} "$@"\n')
        os.chmod(path, 0o755)


if __name__ == "__main__":
    try:
        print("Debian 13: " + fetch(os.path.abspath(sys.argv[2]), SETS[sys.argv[1]]))
    except RuntimeError as failure:
        sys.exit(f"debian13: {failure}")
