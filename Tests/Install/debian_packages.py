"""The checks the two ways of building the Debian packages share (cpack -G DEB
and dpkg-buildpackage): the packages debian/control names, each holding its
own files, with its fields, lintian --pedantic silent on it, the changelog's
version, and the installed manual naming only installed paths."""
import gzip
import os
import re
import subprocess

from suite import check, fail

DOC = {"copyright", "changelog.gz"}


def expected_files(images):
    return {
        "orvane-efi": {f"usr/lib/orvane/{image}" for image in images}
        | {f"usr/share/doc/orvane-efi/{name}" for name in DOC},
        "orvane": {"usr/bin/orvane-preview", "usr/bin/orvane-prepare", "usr/bin/orvane-stick",
                   "usr/lib/orvane/sign-image.sh", "usr/share/orvane/TestCard.bmp",
                   "usr/share/man/man1/orvane-preview.1.gz", "usr/share/man/man1/orvane-prepare.1.gz",
                   "usr/share/man/man1/orvane-stick.1.gz",
                   "usr/share/doc/orvane/README.md"} | {f"usr/share/doc/orvane/{name}" for name in DOC},
    }


def field(package, name):
    return subprocess.run(["dpkg-deb", "-f", package, name], capture_output=True, text=True).stdout.strip()


def check_packages(debs, images, source):
    """Checks DEBS (paths of .deb files); returns ({package: .deb}, {package: its files unpacked}), or None
    when the packages are not the two expected."""
    packages = {field(deb, "Package"): deb for deb in debs}
    if sorted(packages) != ["orvane", "orvane-efi"] or len(debs) != 2:
        fail(f"the packages made are {sorted(os.path.basename(deb) for deb in debs)}")
        return None
    with open(os.path.join(source, "debian", "changelog")) as changelog:
        version = re.match(r"orvane \(([^)]+)\)", changelog.readline())[1]
    with open(os.path.join(source, "debian", "control")) as control:
        maintainer = re.search(r"^Maintainer: (.*)$", control.read(), re.M)[1]
    host = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    roots = {}
    for name, deb in packages.items():
        root = deb + ".files"
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        roots[name] = root
        files = {os.path.relpath(os.path.join(folder, file), root)
                 for folder, _, names in os.walk(root) for file in names}
        wanted = expected_files(images)[name]
        check(files == wanted, f"{name}: missing {sorted(wanted - files)}, unexpected {sorted(files - wanted)}")
        wanted_fields = {"Version": version, "Maintainer": maintainer,
                         "Architecture": "all" if name == "orvane-efi" else host}
        if name == "orvane-efi":
            # Files for other machines' firmware: no library of this one.
            wanted_fields.update({"Depends": "", "Pre-Depends": "", "Breaks": "orvane (<< 1.1)",
                                  "Replaces": "orvane (<< 1.1)"})
        else:
            # The images, and what orvane-stick runs: its disk tools, and those of --esp --run and --key.
            wanted_fields["Recommends"] = "orvane-efi, fdisk, dosfstools, mtools"
            wanted_fields["Suggests"] = "efibootmgr, sbsigntool, openssl"
        for key, value in wanted_fields.items():
            check(field(deb, key) == value, f"{name}: {key}: {field(deb, key)!r}, not {value!r}")
        # Every tag, pedantic and informational ones too (hardening-no-bindnow and the like are only "I:").
        linted = subprocess.run(["lintian", "--pedantic", "--info", "--fail-on", "error,warning,info,pedantic", deb],
                                capture_output=True, text=True)
        print(f"lintian {name}:", linted.stdout.strip() or "(nothing)")
        check(linted.returncode == 0 and not linted.stdout.strip(),
              f"lintian {name} (status {linted.returncode}):\n{linted.stdout}{linted.stderr}")
        with gzip.open(os.path.join(root, f"usr/share/doc/{name}/changelog.gz"), "rt") as changelog:
            top = changelog.readline()
        check(top.startswith(f"orvane ({version}) "),
              f"{name}: the changelog's last entry {top.strip()!r} is not version {version}")

    # The manual is for someone who installed the packages: the paths it names are theirs.
    with open(os.path.join(roots["orvane"], "usr/share/doc/orvane/README.md")) as manual:
        text = manual.read()
    with open(os.path.join(source, "Packaging", "README.installed.md")) as written:
        check(text == written.read(), "usr/share/doc/orvane/README.md is not Packaging/README.installed.md")
    for word in ("build/", "Scripts/", "cmake", "cpack"):
        check(word not in text, f"the installed README names {word!r}")
    installed = set()
    for root in roots.values():
        for folder, folders, names in os.walk(root):
            installed |= {"/" + os.path.relpath(os.path.join(folder, name), root) for name in names + folders}
    named = set(re.findall(r"/usr/[\w./-]*\w", text))
    check(named and not named - installed,
          f"the installed README names {sorted(named - installed)}, which no package installs")
    return packages, roots
