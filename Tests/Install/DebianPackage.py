"""cpack -G DEB in the build folder, the package unpacked with dpkg-deb -x:
it holds exactly the installed files, and its Depends names the Debian package
of every shared library the programs in it load (found with readelf, ldd and
dpkg -S, not with CPack's own dpkg-shlibdeps run). lintian finds nothing in it,
not even its informational tags (hardening, stripping); the changelog's version
is the package's, the documentation folder holds the top README, and each
manual page has the section on Orvane.efi with its installed path and the
shell's commands.

usage: DebianPackage.py BUILD_DIR
"""
import glob
import gzip
import os
import re
import subprocess
import sys
import tempfile

from installed import IMAGES
from suite import check, finish

BUILD = sys.argv[1]
EXPECTED_FILES = {
    "usr/bin/orvane-preview",
    "usr/bin/orvane-prepare",
    "usr/bin/orvane-stick",
    "usr/lib/orvane/sign-image.sh",
    "usr/share/orvane/TestCard.bmp",
    "usr/share/man/man1/orvane-preview.1.gz",
    "usr/share/man/man1/orvane-prepare.1.gz",
    "usr/share/man/man1/orvane-stick.1.gz",
    "usr/share/doc/orvane/README.md",
    "usr/share/doc/orvane/copyright",
    "usr/share/doc/orvane/changelog.gz",
} | {"usr/lib/orvane/" + image for image in IMAGES}
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def output(*command, **options):
    return subprocess.run(list(command), capture_output=True, text=True, check=True, **options).stdout


def owning_package(path):
    """The Debian package that installed a library, whichever of /lib and /usr/lib it was listed under."""
    real = os.path.realpath(path)
    for candidate in dict.fromkeys([path, real] + [p[4:] if p.startswith("/usr/") else "/usr" + p for p in (path, real)]):
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    return None


def loaded_packages(program):
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", output("readelf", "-d", program))
    paths = dict(re.findall(r"^\s*(\S+) => (\S+)", output("ldd", program), re.M))
    return {name: owning_package(paths[name]) if name in paths else None for name in needed}


with tempfile.TemporaryDirectory(prefix="orvane-deb-") as work:
    made = subprocess.run(["cpack", "-G", "DEB", "-B", work], cwd=BUILD, capture_output=True, text=True)
    packages = glob.glob(os.path.join(work, "*.deb"))
    if made.returncode != 0 or len(packages) != 1:
        sys.exit(f"FAIL: cpack -G DEB: status {made.returncode}, {packages}\n{made.stdout}{made.stderr}")
    package = packages[0]
    root = os.path.join(work, "root")
    output("dpkg-deb", "-x", package, root)

    files = {os.path.relpath(os.path.join(folder, name), root)
             for folder, _, names in os.walk(root) for name in names}
    check(files == EXPECTED_FILES,
          f"files: missing {sorted(EXPECTED_FILES - files)}, unexpected {sorted(files - EXPECTED_FILES)}")
    for image in IMAGES:
        with open(os.path.join(root, "usr/lib/orvane", image), "rb") as packed, \
                open(os.path.join(BUILD, image), "rb") as built:
            check(packed.read() == built.read(), f"the packaged {image} is not build/{image}")

    fields = dict(line.split(": ", 1) for line in output("dpkg-deb", "-f", package, "Package", "Architecture",
                                                         "Depends").splitlines())
    check(fields.get("Package") == "orvane", f"Package: {fields.get('Package')}")
    check(fields.get("Architecture") == output("dpkg", "--print-architecture").strip(),
          f"Architecture: {fields.get('Architecture')}")
    depends = {re.split(r"[\s(]", entry.strip())[0] for entry in fields.get("Depends", "").split(",") if entry.strip()}
    wanted = set()
    for program in ("usr/bin/orvane-preview", "usr/bin/orvane-prepare", "usr/bin/orvane-stick"):
        for library, owner in loaded_packages(os.path.join(root, program)).items():
            check(owner is not None, f"{program}: no Debian package found for {library}")
            wanted.add(owner)
    wanted.discard(None)
    check(depends == wanted, f"Depends {sorted(depends)}, the programs load libraries of {sorted(wanted)}")

    # Every tag, informational ones too: hardening-no-bindnow and the like are
    # only "I:", and the package must have none of them.
    linted = subprocess.run(["lintian", "--info", "--fail-on", "error,warning,info", package],
                            capture_output=True, text=True)
    print("lintian:", linted.stdout.strip() or "(nothing)")
    check(linted.returncode == 0 and not linted.stdout.strip(),
          f"lintian (status {linted.returncode}):\n{linted.stdout}{linted.stderr}")

    version = output("dpkg-deb", "-f", package, "Version").strip()
    with gzip.open(os.path.join(root, "usr/share/doc/orvane/changelog.gz"), "rt") as changelog:
        top = changelog.readline()
    check(top.startswith(f"orvane ({version}) "),
          f"the changelog's last entry {top.strip()!r} is not version {version}")
    with open(os.path.join(root, "usr/share/doc/orvane/README.md"), "rb") as packed, \
            open(os.path.join(SOURCE, "README.md"), "rb") as manual:
        check(packed.read() == manual.read(), "usr/share/doc/orvane/README.md is not the top README")

    for name in ("orvane-preview", "orvane-prepare", "orvane-stick"):
        page = subprocess.run(["man", "-l", os.path.join(root, f"usr/share/man/man1/{name}.1.gz")],
                              capture_output=True, text=True, env=dict(os.environ, MANWIDTH="200"))
        text = " ".join(page.stdout.split())
        for says in ("ORVANE.EFI Orvane.efi is", "installs it as /usr/lib/orvane/Orvane.efi;", "map -r",
                     "fs0:", "Orvane.efi logo.bmp", "echo %lasterror%", "/usr/share/doc/orvane/README.md",
                     r"\EFI\BOOT\orvane.bmp", "--unicode 'orvane.bmp --then", "[--timeout SECONDS]",
                     "SEE ALSO"):
            check(says in text, f"man {name}: no {says!r} in the rendered page")
        check(text.find("ORVANE.EFI") <= text.find("SEE ALSO"),
              f"man {name}: the Orvane.efi section is not before SEE ALSO")

    shown = subprocess.run([os.path.join(root, "usr/bin/orvane-preview"),
                            os.path.join(root, "usr/share/orvane/TestCard.bmp")], capture_output=True, text=True)
    check(shown.returncode == 0 and shown.stdout.startswith("Success "),
          f"the packaged orvane-preview on the packaged sample: {shown.returncode} {shown.stdout!r}")

finish()
