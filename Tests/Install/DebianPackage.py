"""cpack -G DEB in the build folder: the two packages of debian/control,
orvane-efi (architecture all, every image the build makes (its Architectures.json),
no dependency) and orvane (the tools, recommending orvane-efi), unpacked with
dpkg-deb -x. Together they hold exactly the installed files; orvane's Depends
names the Debian package of every shared library its programs load (found
with readelf, ldd and dpkg -S, not with CPack's own dpkg-shlibdeps run).
lintian --pedantic finds nothing in either, not even informational tags
(hardening, stripping); the changelog's version is the packages', the manual
in the documentation folder names only installed paths, and each manual page
has the section on Orvane.efi with its installed path and the shell's
commands. Then dpkg, on a root and database of its own (--root: the system's
are not touched): orvane-efi alone installs with nothing else there; the two
upgrade today's single orvane 1.0 package (a stand-in with its files: the
images move over to orvane-efi) and purge to leave nothing behind.

usage: DebianPackage.py BUILD_DIR
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

import debian_packages
from installed import IMAGES
from suite import SOURCE, check, finish

BUILD = sys.argv[1]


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


def dpkg(root, *arguments):
    """dpkg on ROOT with its own database; under fakeroot when not run as root."""
    command = ["dpkg", f"--root={root}", f"--log={root}/dpkg.log", *arguments]
    if os.geteuid() != 0:
        command = ["fakeroot", *command]
    # dpkg wants ldconfig and start-stop-daemon on PATH, which a user's PATH may not reach.
    env = dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    return subprocess.run(command, capture_output=True, text=True, env=env)


def new_root(work, name):
    root = os.path.join(work, name)
    os.makedirs(os.path.join(root, "var/lib/dpkg/info"))
    os.makedirs(os.path.join(root, "var/lib/dpkg/updates"))
    for name in ("status", "available"):
        open(os.path.join(root, "var/lib/dpkg", name), "w").close()
    return root


def status(root, package):
    shown = dpkg(root, "-s", package)
    version = re.search(r"^Version: (.*)$", shown.stdout, re.M)
    return (re.search(r"^Status: (.*)$", shown.stdout, re.M) or [None, "not-installed"])[1], \
        version[1] if version else None


def files_in(root):
    """Every file and link under ROOT but dpkg's own."""
    return {os.path.relpath(os.path.join(folder, name), root)
            for folder, folders, names in os.walk(root) for name in names + [f for f in folders
                                                                             if os.path.islink(os.path.join(folder, f))]
            if not os.path.relpath(os.path.join(folder, name), root).startswith(("var/lib/dpkg/", "dpkg.log"))}


def installing(root, step, *arguments):
    done = dpkg(root, *arguments)
    check(done.returncode == 0,
          f"{step}: dpkg {' '.join(arguments)}: status {done.returncode}: {done.stderr.strip()}")
    return done


with tempfile.TemporaryDirectory(prefix="orvane-deb-") as work:
    made = subprocess.run(["cpack", "-G", "DEB", "-B", work], cwd=BUILD, capture_output=True, text=True)
    if made.returncode != 0:
        sys.exit(f"FAIL: cpack -G DEB: status {made.returncode}\n{made.stdout}{made.stderr}")
    found = debian_packages.check_packages(glob.glob(os.path.join(work, "*.deb")), IMAGES, SOURCE)
    if found is None:
        finish()
    packages, roots = found
    tools, efi = packages["orvane"], packages["orvane-efi"]

    depends = {re.split(r"[\s(]", entry.strip())[0]
               for entry in output("dpkg-deb", "-f", tools, "Depends").split(",") if entry.strip()}
    wanted = set()
    for program in ("usr/bin/orvane-preview", "usr/bin/orvane-prepare", "usr/bin/orvane-stick"):
        for library, owner in loaded_packages(os.path.join(roots["orvane"], program)).items():
            check(owner is not None, f"{program}: no Debian package found for {library}")
            wanted.add(owner)
    wanted.discard(None)
    check(depends == wanted, f"Depends {sorted(depends)}, the programs load libraries of {sorted(wanted)}")

    tools_root = roots["orvane"]
    for name in ("orvane-preview", "orvane-prepare", "orvane-stick"):
        page = subprocess.run(["man", "-l", os.path.join(tools_root, f"usr/share/man/man1/{name}.1.gz")],
                              capture_output=True, text=True, env=dict(os.environ, MANWIDTH="200"))
        text = " ".join(page.stdout.split())
        for says in ("ORVANE.EFI Orvane.efi is", "orvane-efi installs it as /usr/lib/orvane/Orvane.efi;", "map -r",
                     "fs0:", "Orvane.efi logo.bmp", "echo %lasterror%", "/usr/share/doc/orvane/README.md",
                     r"\EFI\BOOT\orvane.bmp", "--append-binary-args OPTIONS", "[--timeout SECONDS]",
                     "SEE ALSO"):
            check(says in text, f"man {name}: no {says!r} in the rendered page")
        check(text.find("ORVANE.EFI") < text.find("SEE ALSO"),
              f"man {name}: the Orvane.efi section is not before SEE ALSO")

    shown = subprocess.run([os.path.join(tools_root, "usr/bin/orvane-preview"),
                            os.path.join(tools_root, "usr/share/orvane/TestCard.bmp")], capture_output=True, text=True)
    check(shown.returncode == 0 and shown.stdout.startswith("Success "),
          f"the packaged orvane-preview on the packaged sample: {shown.returncode} {shown.stdout!r}")

    # orvane-efi alone, on a root holding nothing: no dependency to satisfy.
    alone = new_root(work, "alone")
    installing(alone, "orvane-efi alone", "-i", efi)
    check(status(alone, "orvane-efi") == ("install ok installed", "1.1"),
          f"orvane-efi alone: {status(alone, 'orvane-efi')}")

    # Today's single package: every file of the two but orvane-efi's own documentation.
    old = os.path.join(work, "old")
    for folder in roots.values():
        shutil.copytree(folder, old, dirs_exist_ok=True, symlinks=True)
    shutil.rmtree(os.path.join(old, "usr/share/doc/orvane-efi"))
    os.makedirs(os.path.join(old, "DEBIAN"))
    with open(os.path.join(old, "DEBIAN", "control"), "w") as control:
        control.write(f"Package: orvane\nVersion: 1.0\nArchitecture: {output('dpkg', '--print-architecture').strip()}\n"
                      "Maintainer: Orvane Maintainers <maintainers@orvane.org>\n"
                      "Description: UEFI shell application that draws a BMP picture, and its host tools\n"
                      " The single package of Orvane 1.0.\n")
    single = os.path.join(work, "orvane_1.0.deb")
    output(*(["fakeroot"] if os.geteuid() != 0 else []), "dpkg-deb", "--root-owner-group", "-b", old, single)

    # The libraries the tools load are the system's, not this root's.
    root = new_root(work, "upgrade")
    installing(root, "orvane 1.0", "--force-depends", "-i", single)
    before = files_in(root)
    # orvane-efi first, its images still orvane 1.0's files when it is unpacked; --auto-deconfigure
    # lets it break orvane 1.0 for that while, as apt has dpkg do.
    installing(root, "the upgrade to 1.1", "--force-depends", "--auto-deconfigure", "-i", efi, tools)
    for package in ("orvane", "orvane-efi"):
        check(status(root, package) == ("install ok installed", "1.1"),
              f"after the upgrade, {package} is {status(root, package)}")
    for image in IMAGES:
        owner = dpkg(root, "-S", f"/usr/lib/orvane/{image}").stdout.split(":")[0]
        check(owner == "orvane-efi",
              f"after the upgrade, /usr/lib/orvane/{image} belongs to {owner or 'no package'}")
    expected = before | {"usr/share/doc/orvane-efi/copyright", "usr/share/doc/orvane-efi/changelog.gz"}
    check(files_in(root) == expected, f"after the upgrade: missing {sorted(expected - files_in(root))}, "
                                      f"unexpected {sorted(files_in(root) - expected)}")
    installing(root, "the purge", "--purge", "orvane", "orvane-efi")
    for package in ("orvane", "orvane-efi"):
        check(status(root, package)[0].endswith("not-installed"),
              f"after the purge, {package} is {status(root, package)}")
    left = [path for path in files_in(root) | {os.path.relpath(folder, root) for folder, _, _ in os.walk(root)}
            if not path.startswith(("var", ".", "dpkg.log"))]
    check(not left, f"the purge left {sorted(left)}")

finish()
