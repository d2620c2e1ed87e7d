"""Boots a UEFI firmware under QEMU into a UEFI shell with a FAT disk holding
the given files and a startup.nsh, and reports what the shell did. The
firmware is Debian's OVMF with its built-in shell (Ovmf here), or U-Boot
starting OVMF's shell (uboot.UBoot).

The script marks points of interest with lines the shell echoes; the serial
console is watched, and at each line starting with CAPTURE a QMP screendump
is taken and one key is pressed, which releases the `pause -q` that the
script runs after the marker. So the screen is captured while the script
waits, never while it draws. `pause -q` prints one empty line when the key
comes. The script ends with DONE and `reset -s`.
"""

import contextlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS_4M.fd"
# Debian's AArch64 and ARM builds (qemu-efi-aarch64, qemu-efi-arm) and its
# IA32 one (ovmf-ia32, built with Secure Boot support only: SMM and a secure
# pflash, Secure Boot off until keys are enrolled).
AAVMF_CODE = "/usr/share/AAVMF/AAVMF_CODE.fd"
AAVMF_VARS = "/usr/share/AAVMF/AAVMF_VARS.fd"
AAVMF32_CODE = "/usr/share/AAVMF/AAVMF32_CODE.fd"
AAVMF32_VARS = "/usr/share/AAVMF/AAVMF32_VARS.fd"
OVMF32_CODE = "/usr/share/OVMF/OVMF32_CODE_4M.secboot.fd"
OVMF32_VARS = "/usr/share/OVMF/OVMF32_VARS_4M.fd"
SECURE_PFLASH = ("-global", "driver=cfi.pflash01,property=secure,value=on")

# The std VGA offers its xres x yres as the preferred mode and OVMF's video
# driver starts in it; without it OVMF picks 1280x800. 800x600 with the
# shell's 100x31 text mode leaves the console's cells at the left edge, so
# short lines stay clear of column 320.
SCREEN_WIDTH = 800
SCREEN_HEIGHT = 600
# The graphics console centres its 100x31 cells of 8x19 pixels.
CELL_WIDTH = 8
CELL_HEIGHT = 19
TEXT_TOP = (SCREEN_HEIGHT - 31 * CELL_HEIGHT) // 2

# Everything until the shell runs startup.nsh takes about 11 s under TCG,
# 5 of them the shell's countdown. A key would skip the countdown, but one
# that came late would release a `pause -q` before its capture. The boot's
# deadline allows for boot, shell start, script end and power-off on a
# loaded machine; boot's callers add their own time per run.
BOOT_SECONDS = 90
# Before the script's first marker no Orvane code has run, so a firmware whose
# console stays silent this long there has hung while starting (U-Boot 2025's
# SPL did, once, on a loaded 2-core machine): that boot is made once more.
START_STALL_SECONDS = 60
START_STALL = "the firmware stalled while starting"

CAPTURE = "=@"
DONE = "=DONE"

_ANSI = re.compile(r"\x1b\[[0-9;=?]*[A-Za-z]")
X64_EXCEPTION = "!!!! X64 Exception Type"
# The shell's prompt appears only when the script has ended early.
_PROMPT = re.compile(r"^(Shell|FS\d+:.*)> $")
_LIVE_GROUPS = set()


def _kill_live_groups(*_):
    for pgid in list(_LIVE_GROUPS):
        try:
            os.killpg(pgid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    _LIVE_GROUPS.clear()


def _on_signal(signum, _frame):
    _kill_live_groups()
    raise SystemExit(128 + signum)


# ctest and Ctrl-C stop the harness with a signal: QEMU goes down with it.
signal.signal(signal.SIGTERM, _on_signal)
signal.signal(signal.SIGINT, _on_signal)


def make_fat_image(path, files, folders=(), offset=0, fat_bits=None):
    """Writes a FAT disk image holding files, a dict of "dir/name" -> bytes,
    and the folders named (as "dir/sub"), empty or not. The volume starts
    offset bytes into the image (0: no room for a partition table; OVMF
    mounts the bare volume as FS0:); fat_bits forces FAT12/16/32."""
    if os.path.exists(path):
        os.remove(path)
    size = max(32 << 20, 2 * sum(len(data) for data in files.values()) + (16 << 20))
    with open(path, "wb") as image:
        image.truncate(offset + size)
    mkfs = shutil.which("mkfs.vfat") or "/usr/sbin/mkfs.vfat"
    subprocess.run([mkfs, "-n", "ORVANE"] + (["-F", str(fat_bits)] if fat_bits else [])
                   + (["--offset", str(offset // 512), path, str(size // 1024)] if offset
                      else [path]), check=True, stdout=subprocess.DEVNULL)
    volume = f"{path}@@{offset}" if offset else path
    # mtools takes file names in the locale's charset: UTF-8 names become
    # the long names the firmware shows.
    env = dict(os.environ, LC_ALL="C.UTF-8", MTOOLS_SKIP_CHECK="1")
    staging = path + ".files"
    shutil.rmtree(staging, ignore_errors=True)
    made = set()
    for folder in sorted(set(folders) | {name.rsplit("/", 1)[0] for name in files if "/" in name}):
        parts = folder.split("/")
        for depth in range(1, len(parts) + 1):
            parent = "/".join(parts[:depth])
            if parent not in made:
                subprocess.run(["mmd", "-i", volume, "::/" + parent], check=True, env=env)
                made.add(parent)
    for number, (name, data) in enumerate(sorted(files.items())):
        os.makedirs(staging, exist_ok=True)
        local = os.path.join(staging, str(number))
        with open(local, "wb") as f:
            f.write(data)
        subprocess.run(["mcopy", "-i", volume, local, "::/" + name], check=True, env=env)
    shutil.rmtree(staging, ignore_errors=True)


def encode_script(lines):
    """startup.nsh as UCS-2 with its byte-order mark, so non-ASCII names
    reach the shell unchanged."""
    return b"\xff\xfe" + "".join(line + "\r\n" for line in lines).encode("utf-16-le")


def console_lines(serial_bytes, encoding="latin-1"):
    """The console as text lines: escape sequences dropped, CR LF split."""
    text = _ANSI.sub("", serial_bytes.decode(encoding, errors="replace"))
    return [line.rstrip("\r") for line in text.split("\n")]


class _Qmp:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.settimeout(30)  # a hung QEMU ends the boot instead of the harness
        self.sock.connect(path)
        self.file = self.sock.makefile("rw")
        self.file.readline()  # greeting
        self.call("qmp_capabilities")

    def call(self, command, **arguments):
        self.file.write(json.dumps({"execute": command, "arguments": arguments}) + "\n")
        self.file.flush()
        while True:
            reply = json.loads(self.file.readline())
            if "error" in reply:
                raise RuntimeError(f"QMP {command}: {reply['error']}")
            if "return" in reply:
                return reply["return"]

    def press_key(self):
        self.call("send-key", keys=[{"type": "qcode", "data": "spc"}])

    def close(self):
        self.sock.close()


def qemu_common(workdir, video, window, cpu, qemu="qemu-system-x86_64"):
    """The QEMU command of every firmware's boot, its firmware, memory and
    disk still to add: TCG, no reboot, no network, the serial console in a
    file, the QMP socket, the display device options given (none: no
    display, so no Graphics Output Protocol) and the processor."""
    display = ["-display", "gtk"] if window else ["-display", "none"]
    return ([qemu, "-accel", "tcg", "-no-reboot", "-net", "none",
             "-serial", f"file:{workdir}/serial.log",
             "-qmp", f"unix:{workdir}/qmp.sock,server,nowait", "-vga", "none"] + video + display
            + (["-cpu", cpu] if cpu else []))


class Ovmf:
    """EDK II's firmware as boot's firmware (uboot.UBoot is the other one): a
    bare FAT volume and a fresh copy of the variable store. code,
    vars_template, machine and qemu_args choose the build (Secure Boot:
    Debian's snakeoil files, machine q35,smm=on and a secure pflash); qemu,
    default_cpu, memory, video, keyboard and virtio_disk the machine around it
    (AAVMF: the arm64 virt board, ramfb, a USB keyboard, the disk on
    virtio-blk); exception is the line the firmware prints when the
    processor faults, after which it spins."""

    def __init__(self, code=OVMF_CODE, vars_template=OVMF_VARS, machine="q35", qemu_args=(),
                 qemu="qemu-system-x86_64", default_cpu="", memory=256, video=None, keyboard=(),
                 virtio_disk=False, exception=X64_EXCEPTION):
        self.code = code
        self.vars_template = vars_template
        self.machine = machine
        self.qemu_args = tuple(qemu_args)
        self.qemu = qemu
        self.default_cpu = default_cpu
        self.memory = memory
        self.video = list(video or ["-device", f"VGA,xres={SCREEN_WIDTH},yres={SCREEN_HEIGHT}"])
        self.keyboard = list(keyboard)
        self.virtio_disk = virtio_disk
        self.exception = exception
        self.disk_file = "fat.img"  # in the boot's folder; a caller may boot another disk made there

    def make_disk(self, workdir, files, folders):
        make_fat_image(os.path.join(workdir, self.disk_file), files, folders)
        shutil.copyfile(self.vars_template, os.path.join(workdir, "vars.fd"))

    def qemu_command(self, workdir, vga, window, cpu):
        """cpu: a QEMU -cpu model; empty for the firmware's default (x86: QEMU's,
        no SSSE3)."""
        disk = f"format=raw,file={workdir}/{self.disk_file}"
        disk = (["-drive", f"if=none,id=disk,{disk}", "-device", "virtio-blk-pci,drive=disk"]
                if self.virtio_disk else ["-drive", disk])
        return qemu_common(workdir, self.video if vga else [], window, cpu or self.default_cpu,
                           self.qemu) + [
            "-machine", self.machine, "-m", str(self.memory),
            "-drive", f"if=pflash,format=raw,readonly=on,file={self.code}",
            "-drive", f"if=pflash,format=raw,file={workdir}/vars.fd"] + disk + self.keyboard + list(self.qemu_args)


OVMF = Ovmf()


@contextlib.contextmanager
def qemu_running(command, workdir):
    """QEMU run from command (its output in workdir/qemu.out) in its own
    process group, which is killed when the block ends, however it ends."""
    with open(os.path.join(workdir, "qemu.out"), "wb") as qemu_out:
        # If the harness is killed outright (no chance to clean up), the
        # kernel kills QEMU too: setpriv sets its parent-death signal. (A
        # preexec_fn doing the same is unsafe here: boots start from threads.)
        qemu = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--"] + command,
                                start_new_session=True, stdout=qemu_out, stderr=subprocess.STDOUT)
    _LIVE_GROUPS.add(qemu.pid)
    try:
        yield qemu
    finally:
        if qemu.poll() is None:
            os.killpg(qemu.pid, signal.SIGKILL)
        qemu.wait()
        _LIVE_GROUPS.discard(qemu.pid)


def fresh_workdir(workdir):
    """Makes workdir for a boot, without the QMP socket and serial log of the
    last one (an empty log in its place). Returns the log's path."""
    os.makedirs(workdir, exist_ok=True)
    if os.path.exists(os.path.join(workdir, "qmp.sock")):
        os.remove(os.path.join(workdir, "qmp.sock"))
    serial_path = os.path.join(workdir, "serial.log")
    open(serial_path, "wb").close()
    return serial_path


def boot(workdir, files, script, vga=True, timeout=BOOT_SECONDS, window=False,
         on_capture=None, folders=(), cpu="", firmware=OVMF):
    """As _boot_once, with one more boot when the first hung before the
    script's first marker (said on standard error)."""
    result = _boot_once(workdir, files, script, vga, timeout, window, on_capture, folders, cpu, firmware)
    if result[2] is not None and result[2].startswith(START_STALL):
        print(f"{workdir}: {result[2]}; booting once more", file=sys.stderr, flush=True)
        result = _boot_once(workdir, files, script, vga, timeout, window, on_capture, folders, cpu, firmware)
    return result


def _boot_once(workdir, files, script, vga, timeout, window, on_capture, folders, cpu, firmware):
    """Boots firmware (an Ovmf or a uboot.UBoot) once. files: FAT path -> bytes
    (folders: more, empty ones); script: startup.nsh lines; cpu: a QEMU
    -cpu model ("": QEMU's default);
    on_capture(marker, shot, serial_bytes), if given, is called at each
    capture while the script waits.

    Returns (serial_bytes, shots, error): shots maps each CAPTURE line to the
    PPM path captured there (none without vga); error is None when the
    script reached DONE within timeout seconds (QEMU is then ended through
    QMP, as U-Boot 2025's `reset -s` hangs), else a description. QEMU is
    killed before this returns. With window, QEMU shows its window and runs
    until the person closes it: no deadline, and the script may leave the
    shell at its prompt."""
    serial_path = fresh_workdir(workdir)
    files = dict(files)
    files["startup.nsh"] = encode_script(script)
    firmware.make_disk(workdir, files, folders)

    with qemu_running(firmware.qemu_command(workdir, vga, window, cpu), workdir) as qemu:
        deadline = None if window else time.monotonic() + timeout
        shots = {}
        error = None
        qmp = None
        try:
            sock = os.path.join(workdir, "qmp.sock")
            while qmp is None and qemu.poll() is None:
                if deadline is not None and time.monotonic() > deadline:
                    raise RuntimeError(f"no QMP socket within {timeout} s")
                if os.path.exists(sock):
                    try:
                        qmp = _Qmp(sock)
                    except (ConnectionRefusedError, FileNotFoundError):
                        time.sleep(0.05)
                else:
                    time.sleep(0.05)
            handled = 0
            grown_at, size = time.monotonic(), 0
            while qemu.poll() is None:
                if deadline is not None and time.monotonic() > deadline:
                    error = f"the script did not end within {timeout} s"
                    break
                with open(serial_path, "rb") as f:
                    serial = f.read()
                if len(serial) != size:
                    grown_at, size = time.monotonic(), len(serial)
                lines = console_lines(serial)
                if (not window and handled == 0 and not any(line.startswith(CAPTURE) for line in lines)
                        and time.monotonic() - grown_at > START_STALL_SECONDS):
                    error = f"{START_STALL}: no console output for {START_STALL_SECONDS} s"
                    break
                if not window and _PROMPT.match(lines[-1]):
                    error = "the script stopped: " + " / ".join(lines[-4:])
                    break
                # The firmware's exception handler reports a fault and then spins for ever.
                fault = next((line for line in lines if re.match(firmware.exception, line)), None)
                if fault is not None:
                    error = "the firmware reported " + fault.strip("! ")
                    break
                complete = [line for line in lines[:-1] if line.startswith(CAPTURE)]
                while handled < len(complete):
                    marker = complete[handled]
                    shot = os.path.join(workdir, f"shot{handled}.ppm")
                    if vga:
                        qmp.call("screendump", filename=shot)
                        shots[marker] = shot
                    if on_capture:
                        on_capture(marker, shots.get(marker), serial)
                    qmp.press_key()
                    handled += 1
                if not window and DONE in lines[:-1]:
                    try:
                        qmp.call("quit")
                    except (OSError, ValueError):
                        pass  # QEMU went first: the script's `reset -s` powered off (OVMF)
                    qemu.wait(30)
                    break
                time.sleep(0.03)
        except (OSError, RuntimeError, ValueError) as failure:
            error = f"QMP failed: {failure}"
        except subprocess.TimeoutExpired:
            error = "QEMU did not quit"
        finally:
            if qmp is not None:
                qmp.close()
    with open(serial_path, "rb") as f:
        serial = f.read()
    if error is None and qemu.returncode != 0:
        with open(os.path.join(workdir, "qemu.out"), "rb") as f:
            error = "QEMU failed: " + f.read().decode(errors="replace").strip()
    if error is None and not window and DONE not in console_lines(serial):
        error = "the firmware stopped before the end of the script"
    return serial, shots, error
