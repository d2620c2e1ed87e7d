"""Signing for Secure Boot, run as a user runs it: Scripts/make-signing-key.sh,
the signing step (Platform/Firmware/sign-image.sh) on Orvane.efi, and a
build configured with -DORVANE_SIGNING_KEY/-DORVANE_SIGNING_CERT. Signatures
are checked with sbverify, the signature list by reading its bytes.

usage: SigningTests.py SOURCE_DIR ORVANE_EFI SCRATCH_FOLDER
"""
import os
import shutil
import stat
import struct
import subprocess
import sys
import uuid

SOURCE, EFI, FOLDER = sys.argv[1], sys.argv[2], sys.argv[3]
SIGN = os.path.join(SOURCE, "Platform", "Firmware", "sign-image.sh")
MAKE_KEY = os.path.join(SOURCE, "Scripts", "make-signing-key.sh")
X509_GUID = uuid.UUID("a5c059a1-94e4-4aa7-87b5-ab155c2bf072")  # EFI_CERT_X509_GUID

shutil.rmtree(FOLDER, ignore_errors=True)
os.makedirs(FOLDER)
os.chdir(FOLDER)
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(command, text=True):
    return subprocess.run(command, capture_output=True, text=text)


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

# --- the signing step --------------------------------------------------------
run(["openssl", "pkey", "-in", key, "-aes256", "-passout", "pass:secret", "-out", "locked.pem"])
with open("not-pem.txt", "w") as f:
    f.write("no key here\n")
unsigned = read(EFI)
# name, key, cert, what the one line must say
REFUSALS = [
    ("missing key", "nothere.pem", cert, "the key nothere.pem cannot be read"),
    ("not a key", "not-pem.txt", cert, "the key not-pem.txt cannot be read: not a PEM private key"),
    ("passphrase", "locked.pem", cert, "the key locked.pem has a passphrase"),
    ("other key", "other/signing-key.pem", cert,
     f"the key other/signing-key.pem does not match the certificate {cert}"),
    ("missing cert", key, "nothere.crt", "the certificate nothere.crt cannot be read"),
    ("not a cert", key, "not-pem.txt", "the certificate not-pem.txt cannot be read: not a PEM certificate"),
]
for name, refused_key, refused_cert, says in REFUSALS:
    with open("refused.efi", "wb") as f:
        f.write(b"signed by an earlier key")
    result = run(["bash", SIGN, refused_key, refused_cert, EFI, "refused.efi"])
    lines = result.stderr.splitlines()
    check(result.returncode == 1, f"{name}: exit status {result.returncode}")
    check(len(lines) == 1 and lines[0].startswith("Signing Orvane.efi: " + says),
          f"{name}: said {lines} instead of one line with {says!r}")
    check(not os.path.exists("refused.efi"), f"{name}: an older signed image was left")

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
# Each architecture's image (x64, AArch64, IA32) has its signed form.
for stem in ("Orvane", "OrvaneAA64", "OrvaneIA32"):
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

print("\n".join(failures) or "ok")
sys.exit(1 if failures else 0)
