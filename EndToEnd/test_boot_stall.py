"""uefi_shell.boot on a firmware that hangs before the script starts: it is
booted once more, and then the boot fails with the stall named."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

import uefi_shell


class BootStall(unittest.TestCase):
    def test_silent_firmware_is_booted_twice_then_named(self):
        with tempfile.TemporaryDirectory() as work:
            # Code of zero bytes: the processor runs nothing useful and the
            # serial console stays empty, as a firmware hung in its start does.
            code = os.path.join(work, "silent.fd")
            with open(code, "wb") as f:
                f.truncate(os.path.getsize(uefi_shell.OVMF_CODE))
            firmware = uefi_shell.Ovmf(code=code)
            saved, uefi_shell.START_STALL_SECONDS = uefi_shell.START_STALL_SECONDS, 2
            told = io.StringIO()
            try:
                with contextlib.redirect_stderr(told):
                    _, _, error = uefi_shell.boot(os.path.join(work, "boot"), {}, ["echo =DONE"],
                                                  vga=False, timeout=30, firmware=firmware)
            finally:
                uefi_shell.START_STALL_SECONDS = saved
        self.assertTrue(error.startswith("the firmware stalled while starting"), error)
        self.assertEqual(told.getvalue().count("booting once more"), 1, told.getvalue())


if __name__ == "__main__":
    unittest.main()
