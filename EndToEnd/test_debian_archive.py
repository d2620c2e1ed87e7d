"""uboot.debian_archive: which archive the suite fetches U-Boot 2025.01 from,
read from apt source files as machines have them; and uboot.fetch_rom when
the package is already there or the archive cannot be reached."""

import os
import sys
import tempfile
import unittest

import uboot

DEB822 = """Types: deb
URIs: http://archive.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main
"""
SECURITY_FIRST = """Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main

Types: deb-src deb
URIs: http://archive.example/debian
Suites: bookworm
Components: main
"""
DISABLED_FIRST = """Types: deb
URIs: http://old.example/debian
Suites: bookworm
Enabled: no

Types: deb
URIs: http://archive.example/debian
Suites: bookworm
"""
INLINE_KEY = """Types: deb
URIs: http://archive.example/debian
Suites: bookworm
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEY...
 -----END PGP PUBLIC KEY BLOCK-----
"""
ONE_LINE = """# deb cdrom:[Debian GNU/Linux 12]/ bookworm main
deb http://security.example/debian-security bookworm-security main
deb-src http://archive.example/debian bookworm main
deb [arch=amd64 signed-by=/etc/apt/keyrings/debian.gpg] http://archive.example/debian bookworm main
"""
OTHER_VENDOR = "deb [signed-by=/usr/share/keyrings/vendor.gpg] http://vendor.example/node nodistro main\n"

# (files below /etc/apt, expected (URI, keyring) or None for no archive)
CASES = [
    ({"sources.list.d/debian.sources": DEB822},
     ("http://archive.example/debian", "/usr/share/keyrings/debian-archive-keyring.gpg")),
    ({"sources.list.d/debian.sources": SECURITY_FIRST}, ("http://archive.example/debian", "")),
    ({"sources.list.d/debian.sources": DISABLED_FIRST}, ("http://archive.example/debian", "")),
    ({"sources.list.d/debian.sources": INLINE_KEY}, ("http://archive.example/debian", "")),
    ({"sources.list": ONE_LINE}, ("http://archive.example/debian", "/etc/apt/keyrings/debian.gpg")),
    ({"sources.list.d/a-vendor.list": OTHER_VENDOR, "sources.list": ONE_LINE},
     ("http://archive.example/debian", "/etc/apt/keyrings/debian.gpg")),
    ({"sources.list.d/a-vendor.list": OTHER_VENDOR}, None),
    ({}, None),
]


class DebianArchive(unittest.TestCase):
    def test_sources(self):
        for files, expected in CASES:
            with self.subTest(files=sorted(files)), tempfile.TemporaryDirectory() as etc:
                os.makedirs(os.path.join(etc, "sources.list.d"))
                for name, text in files.items():
                    with open(os.path.join(etc, name), "w") as f:
                        f.write(text)
                if expected is None:
                    with self.assertRaises(RuntimeError):
                        uboot.debian_archive(etc, "bookworm")
                else:
                    self.assertEqual(uboot.debian_archive(etc, "bookworm"), expected)


class FetchRom(unittest.TestCase):
    UNREACHABLE = ("http://127.0.0.1:9/debian", "")  # the discard port: connection refused

    def test_fetched_before(self):
        with tempfile.TemporaryDirectory() as state:
            rom = os.path.join(state, "root", uboot.ROM_IN_PACKAGE)
            os.makedirs(os.path.dirname(rom))
            open(rom, "wb").close()
            with open(os.path.join(state, "version"), "w") as f:
                f.write("2025.01-3\n")
            self.assertEqual(uboot.fetch_rom(state, archive=self.UNREACHABLE), (rom, "2025.01-3"))

    def test_unreachable_archive(self):
        with tempfile.TemporaryDirectory() as state:
            with self.assertRaises(RuntimeError) as raised:
                uboot.fetch_rom(state, archive=self.UNREACHABLE)
            message = str(raised.exception)
            self.assertIn("cannot fetch u-boot-qemu from trixie at http://127.0.0.1:9/debian: "
                          "apt-get update failed: ", message)
            self.assertIn("127.0.0.1", message.split("failed: ", 1)[1])
            self.assertNotIn("\n", message)


if __name__ == "__main__":
    unittest.main()
