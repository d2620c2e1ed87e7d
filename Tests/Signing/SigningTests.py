"""Signing for Secure Boot, run as a user runs it: Scripts/make-signing-key.sh,
the signing step (Platform/Firmware/sign-image.sh) on Orvane.efi, and a
build configured with -DORVANE_SIGNING_KEY/-DORVANE_SIGNING_CERT. Signatures
are checked with sbverify, the signature list by reading its bytes. A missing
tool is a PATH that lacks it; a tool that fails, a script of that name.

usage: SigningTests.py SOURCE_DIR ORVANE_EFI SCRATCH_FOLDER
"""
import os
import shutil
import stat
import struct
import subprocess
import sys
import uuid

from architectures import built_images
from other_user import as_user
from program_folder import program_folder
from suite import check, finish

SOURCE, EFI, FOLDER = sys.argv[1], sys.argv[2], sys.argv[3]
SIGN = os.path.join(SOURCE, "Platform", "Firmware", "sign-image.sh")
MAKE_KEY = os.path.join(SOURCE, "Scripts", "make-signing-key.sh")
X509_GUID = uuid.UUID("a5c059a1-94e4-4aa7-87b5-ab155c2bf072")  # EFI_CERT_X509_GUID

shutil.rmtree(FOLDER, ignore_errors=True)
os.makedirs(FOLDER)
os.chdir(FOLDER)


def run(command, text=True, path=None, umask=None):
    env = dict(os.environ, PATH=path) if path else None
    return subprocess.run(command, capture_output=True, text=text, env=env,
                          preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)


def path_without(*names, failing=()):
    """A PATH folder holding every program of /usr/bin and /usr/sbin but names;
    each of failing is a script that says so and exits 1."""
    folder = os.path.abspath("path-without-" + "-".join(names) + "-failing-" + "-".join(failing))
    if not os.path.isdir(folder):
        program_folder(folder, names, {name: f"#!/bin/sh\necho '{name}: it went wrong' >&2\nexit 1\n"
                                       for name in failing}, ("/usr/bin", "/usr/sbin"))
    return folder


def one_line(result, says):
    lines = result.stderr.splitlines()
    return len(lines) == 1 and says in lines[0]


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def verifies(image, cert):
    return run(["sbverify", "--cert", cert, image]).returncode == 0


# --- make-signing-key.sh ---------------------------------------------------
for folder in ("mine", "other"):
    made = run(["bash", MAKE_KEY, folder])
    check(made.returncode == 0, f"make-signing-key.sh {folder}: {made.stderr.strip()}")
key, cert = "mine/signing-key.pem", "mine/signing-cert.pem"
check(stat.S_IMODE(os.stat(key).st_mode) == 0o600, "the private key is readable by others")
der = run(["openssl", "x509", "-in", cert, "-outform", "DER"], text=False).stdout
check(read("mine/signing-cert.der") == der, "signing-cert.der is not the certificate in DER")
# EFI_SIGNATURE_LIST: type, list size, header size, signature size; then one
# EFI_SIGNATURE_DATA, the owner GUID and the certificate.
esl = read("mine/signing-cert.esl")
kind, list_size, header_size, signature_size = struct.unpack_from("<16sIII", esl)
owner = uuid.UUID(bytes_le=esl[28:44])
check(uuid.UUID(bytes_le=kind) == X509_GUID, "the signature list is not of X.509 certificates")
check((list_size, header_size, signature_size) == (len(esl), 0, 16 + len(der)),
      f"signature list sizes {list_size}, {header_size}, {signature_size}")
check(esl[44:] == der, "the signature list does not hold the certificate")
check(str(owner) == read("mine/owner-guid.txt").decode().strip(), "owner-guid.txt is not the list's owner")
key_before = read(key)
again = run(["bash", MAKE_KEY, "mine"])
check(again.returncode == 1 and read(key) == key_before and "exists" in again.stderr,
      "make-signing-key.sh overwrote an existing key or did not say so")

# Whatever the umask: the folder only its owner enters, the key only its owner reads.
made = run(["bash", MAKE_KEY, "open/keys"], umask=0)
modes = {name: stat.S_IMODE(os.stat(os.path.join("open/keys", name)).st_mode)
         for name in listing("open/keys") or []}
check(made.returncode == 0 and stat.S_IMODE(os.stat("open/keys").st_mode) == 0o700
      and modes == {"signing-key.pem": 0o600, "signing-cert.pem": 0o644, "signing-cert.der": 0o644,
                    "signing-cert.esl": 0o644, "owner-guid.txt": 0o644},
      f"under umask 000: {made.stderr.strip()} folder "
      f"{oct(stat.S_IMODE(os.stat('open/keys').st_mode)) if os.path.isdir('open/keys') else None}, files {modes}")

# Refusals: one line naming the cause, exit 1, and the folder as it was.
os.makedirs("target")
os.symlink("nowhere", "dangling")
os.symlink("target", "linked")
os.makedirs("partly")
with open("partly/signing-cert.der", "wb") as f:
    f.write(b"the user's own")
os.makedirs("kept")
with open("kept/notes.txt", "w") as f:
    f.write("the user's own\n")
os.makedirs("dangling-file")
os.symlink("elsewhere", "dangling-file/signing-cert.esl")
# name, DIR, PATH, what the line says, the folders to look at afterwards
KEY_REFUSALS = [
    ("link with a slash after", "linked//", None, "linked// is a symbolic link", ["target"]),
    ("link with a dot after", "linked/.", None, "linked/. is a symbolic link", ["target"]),
    # A failure leaves no folder this run made, a DIR starting with "-" and those above DIR too.
    ("a dash first, openssl fails", "-fresh", path_without(failing=("openssl",)), "openssl failed", ["-fresh"]),
    ("folders above, openssl fails", "deep/er/keys", path_without(failing=("openssl",)), "openssl failed",
     ["deep"]),
    ("no openssl", "fresh1", path_without("openssl"), "openssl is not installed", ["fresh1"]),
    ("no cert-to-efi-sig-list", "fresh2", path_without("cert-to-efi-sig-list"),
     "cert-to-efi-sig-list is not installed", ["fresh2"]),
    ("cert-to-efi-sig-list fails", "fresh3", path_without(failing=("cert-to-efi-sig-list",)),
     "cert-to-efi-sig-list failed: cert-to-efi-sig-list: it went wrong", ["fresh3"]),
    ("openssl fails", "kept", path_without(failing=("openssl",)), "openssl failed", ["kept"]),
    ("dangling link", "dangling", None, "dangling is a symbolic link", ["nowhere", "dangling"]),
    ("link to a folder", "linked/", None, "linked/ is a symbolic link", ["target"]),
    ("a file there", "partly", None, "partly/signing-cert.der exists", ["partly"]),
    ("a dangling link there", "dangling-file", None, "dangling-file/signing-cert.esl exists",
     ["dangling-file", "elsewhere"]),
]
for name, folder, path, says, looked in KEY_REFUSALS:
    before = {f: listing(f) for f in looked}
    result = run(["/bin/bash", MAKE_KEY, folder], path=path)
    check(result.returncode == 1 and one_line(result, says),
          f"make-signing-key.sh, {name}: status {result.returncode}, said {result.stderr.splitlines()}"
          f" instead of one line with {says!r}")
    after = {f: listing(f) for f in looked}
    check(after == before, f"make-signing-key.sh, {name}: folders {before} became {after}")
check(read("partly/signing-cert.der") == b"the user's own", "make-signing-key.sh changed a file it found")
made = run(["bash", MAKE_KEY, "-dashed"])
check(made.returncode == 0 and listing("-dashed") == sorted(modes),
      f"make-signing-key.sh -dashed: {made.stderr.strip()}, made {listing('-dashed')}")

# --- the signing step --------------------------------------------------------
run(["openssl", "pkey", "-in", key, "-aes256", "-passout", "pass:secret", "-out", "locked.pem"])
run(["openssl", "pkey", "-in", key, "-outform", "DER", "-out", "key.der"])
with open("not-pem.txt", "w") as f:
    f.write("no key here\n")
unsigned = read(EFI)
# name, key, cert, what the one line must say, PATH
REFUSALS = [
    ("missing key", "nothere.pem", cert, "the key nothere.pem cannot be read", None),
    ("not a key", "not-pem.txt", cert, "the key not-pem.txt cannot be read: not a PEM private key", None),
    ("DER key", "key.der", cert, "the key key.der is in DER form; sbsign takes PEM "
     "(openssl pkey -inform DER -in key.der -out KEY.pem)", None),
    ("passphrase", "locked.pem", cert, "the key locked.pem has a passphrase", None),
    ("other key", "other/signing-key.pem", cert,
     f"the key other/signing-key.pem does not match the certificate {cert}", None),
    ("missing cert", key, "nothere.crt", "the certificate nothere.crt cannot be read", None),
    ("not a cert", key, "not-pem.txt", "the certificate not-pem.txt cannot be read: not a PEM certificate", None),
    ("DER cert", key, "mine/signing-cert.der", "the certificate mine/signing-cert.der is in DER form; sbsign "
     "takes PEM (openssl x509 -inform DER -in mine/signing-cert.der -out CERT.pem)", None),
    ("no openssl", key, cert, "openssl is not installed (Debian package openssl)", path_without("openssl")),
    ("no sbsign", key, cert, "sbsign is not installed (Debian package sbsigntool)", path_without("sbsign")),
    ("no sbverify", key, cert, "sbverify is not installed (Debian package sbsigntool)", path_without("sbverify")),
    ("sbsign fails", key, cert, "sbsign failed: sbsign: it went wrong", path_without(failing=("sbsign",))),
]
for name, refused_key, refused_cert, says, path in REFUSALS:
    with open("refused.efi", "wb") as f:
        f.write(b"signed by an earlier key")
    result = run(["/bin/bash", SIGN, refused_key, refused_cert, EFI, "refused.efi"], path=path)
    lines = result.stderr.splitlines()
    check(result.returncode == 1, f"{name}: exit status {result.returncode}")
    check(len(lines) == 1 and lines[0].startswith("Signing Orvane.efi: " + says),
          f"{name}: said {lines} instead of one line with {says!r}")
    check(read("refused.efi") == b"signed by an earlier key", f"{name}: the older signed image was not kept")
    check(sorted(f for f in os.listdir(".") if f.startswith("refused.efi")) in ([], ["refused.efi"]),
          f"{name}: a temporary file was left")

# SIGNED naming one of the inputs, by any path: refused, the input unchanged.
shutil.copy(EFI, "image.efi")
os.link("image.efi", "hard-link.efi")
os.symlink("image.efi", "soft-link.efi")
shutil.copy(key, "key-copy.pem")
shutil.copy(cert, "cert-copy.pem")
# name, key, cert, image, signed
SAME_FILE = [
    ("the image", "key-copy.pem", "cert-copy.pem", "image.efi", "image.efi"),
    ("the image by another path", "key-copy.pem", "cert-copy.pem", "image.efi", "./image.efi"),
    ("the image's hard link", "key-copy.pem", "cert-copy.pem", "image.efi", "hard-link.efi"),
    ("a link to the image", "key-copy.pem", "cert-copy.pem", "image.efi", "soft-link.efi"),
    ("the key", "key-copy.pem", "cert-copy.pem", "image.efi", "key-copy.pem"),
    ("the certificate", "key-copy.pem", "cert-copy.pem", "image.efi", "cert-copy.pem"),
]
inputs = {name: read(name) for name in ("image.efi", "key-copy.pem", "cert-copy.pem")}
for name, same_key, same_cert, image, signed in SAME_FILE:
    result = run(["bash", SIGN, same_key, same_cert, image, signed])
    check(result.returncode == 1 and one_line(result, f"the signed image {signed} would replace its input"),
          f"SIGNED is {name}: status {result.returncode}, said {result.stderr.splitlines()}")
    check({n: read(n) for n in inputs} == inputs and os.path.islink("soft-link.efi")
          and os.path.exists("hard-link.efi"), f"SIGNED is {name}: an input was changed")

# SIGNED a folder, or in a folder that takes no new file: the script's own
# line, the folder as it was.
os.makedirs("signed-folder")
os.makedirs("read-only")
shutil.copy(EFI, "read-only/signed.efi")  # a good image from before: kept
os.chmod("read-only", 0o555)
shutil.copy(key, "shared-key.pem")
shutil.copy(cert, "shared-cert.pem")
shutil.copy(EFI, "shared.efi")
# The other user may not reach the source tree (a clone in a folder only its
# owner enters): the script is run from a copy here, by a relative name.
shutil.copy(SIGN, "shared-sign-image.sh")
for name in ("shared-key.pem", "shared-cert.pem", "shared.efi", "shared-sign-image.sh"):
    os.chmod(name, 0o644)
# name, command, what the one line says, the folder to look at
PLACE_REFUSALS = [
    ("SIGNED a folder", ["bash", SIGN, key, cert, EFI, "signed-folder"],
     "Signing Orvane.efi: the signed image signed-folder is a folder; name a file in it", "signed-folder"),
    ("a read-only folder", as_user(["bash", "shared-sign-image.sh", "shared-key.pem", "shared-cert.pem",
                                    "shared.efi", "read-only/signed.efi"]),
     "Signing shared.efi: cannot write read-only/signed.efi: Permission denied", "read-only"),
]
for name, command, says, folder in PLACE_REFUSALS:
    before = listing(folder)
    result = run(command)
    check(result.returncode == 1 and result.stderr.splitlines() == [says],
          f"{name}: status {result.returncode}, said {result.stderr.splitlines()} instead of {says!r}")
    check(listing(folder) == before, f"{name}: the folder became {listing(folder)}")
check(read("read-only/signed.efi") == unsigned, "a failure changed the earlier image")

# Names starting with "-" are files, not options; a SIGNED that is a link
# keeps it, the file it names replaced, its mode kept.
shutil.copy(EFI, "-image.efi")
with open("signed-target.efi", "wb") as f:
    f.write(b"signed by an earlier key")
os.chmod("signed-target.efi", 0o640)
os.symlink("signed-target.efi", "signed-link.efi")
for image, signed, checked in (("-image.efi", "-signed.efi", "-signed.efi"),
                               (EFI, "signed-link.efi", "signed-target.efi")):
    result = run(["bash", SIGN, key, cert, image, signed])
    check(result.returncode == 0 and result.stderr == "" and verifies("./" + checked, cert),
          f"signing {image} as {signed}: {result.returncode}, {result.stderr.strip()}")
check(os.path.islink("signed-link.efi") and stat.S_IMODE(os.stat("signed-target.efi").st_mode) == 0o640,
      "a SIGNED that is a link lost the link or its file's mode")

result = run(["bash", SIGN, key, cert, EFI, "signed.efi"])
check(result.returncode == 0 and result.stderr == "", f"signing failed: {result.stderr.strip()}")
check(verifies("signed.efi", cert), "sbverify refuses the signed image")
check(not verifies("signed.efi", "other/signing-cert.pem"), "sbverify takes another certificate")
check(not verifies(EFI, cert), "the unsigned image verifies")
check(read(EFI) == unsigned, "signing changed the unsigned image")

# --- a build with a signing key -----------------------------------------------
# Relative paths, as a user types them, from the folder cmake starts in.
shutil.copy(key, "key.pem")
shutil.copy(cert, "cert.pem")
# The image alone: the optional parts off.
configure = run(["cmake", "-S", SOURCE, "-B", "build", "-DORVANE_SIGNING_KEY=key.pem",
                 "-DORVANE_SIGNING_CERT=cert.pem", "-DORVANE_BUILD_TOOLS=OFF", "-DORVANE_BUILD_TESTS=OFF",
                 "-DORVANE_BUILD_BENCHMARKS=OFF"])
check(configure.returncode == 0, f"configure failed: {configure.stderr.strip()}")
built = run(["cmake", "--build", "build"])
check(built.returncode == 0, f"the signed build failed: {built.stdout[-500:]}{built.stderr[-500:]}")
installed = run(["cmake", "--install", "build", "--prefix", "installed"])
check(installed.returncode == 0, f"cmake --install failed: {installed.stderr.strip()}")
# Each architecture's image has its signed form.
for stem in [image[:-len(".efi")] for image in built_images("build")]:
    signed = f"{stem}.signed.efi"
    check(verifies(f"build/{signed}", "cert.pem"), f"build/{signed} does not verify")
    check(not verifies(f"build/{stem}.efi", "cert.pem"), f"build/{stem}.efi is signed")
    check(os.path.exists(f"installed/lib/orvane/{signed}")
          and read(f"installed/lib/orvane/{signed}") == read(f"build/{signed}"),
          f"cmake --install did not install {signed}")

run(["cmake", "build", "-DORVANE_SIGNING_KEY=locked.pem"])
built = run(["cmake", "--build", "build", "--target", "OrvaneSignedEfi"])
said = [line for line in (built.stdout + built.stderr).splitlines() if line.startswith("Signing Orvane.efi:")]
check(built.returncode != 0, "the build with a passphrase key succeeded")
check(len(said) == 1 and "has a passphrase" in said[0], f"the failed build said {said}")
check(not os.path.exists("build/Orvane.signed.efi"), "the failed build left a signed image")

finish()
