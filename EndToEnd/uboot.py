"""U-Boot's UEFI implementation as the firmware under QEMU, for uefi_shell.boot.

U-Boot brings no UEFI shell of its own: the disk carries OVMF's (see
shell_image.py) and a U-Boot boot script that starts it. The disk is MBR with
one FAT16 partition of type 0xEF at 1 MiB; U-Boot's autoboot finds the script
image (/boot.scr.uimg) there, and the script sets bootargs (U-Boot hands it
to the shell as its whole command line, and the default one makes the shell
skip startup.nsh), loads /Shell.efi and runs it with bootefi. The shell then
runs startup.nsh from the same partition, FS0:, at once: `-delay 0` drops
its five-second countdown, which U-Boot's timer under TCG makes last
anything from a fraction of a second to much longer, so that a key pressed to
skip it could come late and release one of the script's pauses.

Two U-Boot releases run here:
- Debian 12's u-boot-qemu (2023.01), installed by Scripts/install-deps.sh:
  no Graphics Output Protocol in 64-bit mode, and CR4.OSFXSR left clear, so
  an SSE instruction faults (QEMU then resets, which -no-reboot turns into
  an exit).
- Debian 13's (2025.01), fetched by fetch_rom into a state folder of the
  build: a GOP at 1024x768 on QEMU's std VGA, SSE enabled.
"""

import copy
import glob
import os
import re
import shutil
import struct
import subprocess

import shell_image
import uefi_shell

# The file whose presence shows the package unpacked.
ROM_IN_PACKAGE = "usr/lib/u-boot/qemu-x86_64/u-boot.rom"
PACKAGE = "u-boot-qemu"

# bootargs is the shell's command line, its own name first.
BOOT_SCRIPT = ["setenv bootargs Shell.efi -delay 0",
               "load virtio 0:1 ${kernel_addr_r} Shell.efi",
               "bootefi ${kernel_addr_r}"]
PARTITION_START = 1 << 20
ESP_TYPE = 0xEF
SECTOR = 512


def _deb822_entries(text):
    """(types, uris, suites, signed_by) of each enabled stanza of a .sources file."""
    for stanza in re.split(r"\n\s*\n", text):
        fields, key = {}, None
        for line in stanza.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0].isspace() and key:
                fields[key] += "\n" + line.strip()
                continue
            key, _, value = line.partition(":")
            key = key.strip().lower()
            fields[key] = value.strip()
        if "uris" in fields and fields.get("enabled", "yes").lower() != "no":
            yield (fields.get("types", "").split(), fields["uris"].split(),
                   fields.get("suites", "").split(), fields.get("signed-by", ""))


def _one_line_entries(text):
    """The same for sources.list lines: deb [options] URI SUITE COMPONENTS."""
    for line in text.splitlines():
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        signed_by = ""
        rest = words[1:]
        if rest and rest[0].startswith("["):
            options = []
            while rest:
                options.append(rest.pop(0))
                if options[-1].endswith("]"):
                    break
            for option in " ".join(options).strip("[]").split():
                if option.startswith("signed-by="):
                    signed_by = option.split("=", 1)[1]
        if len(rest) >= 2:
            yield [words[0]], [rest[0]], [rest[1]], signed_by


def machine_release(os_release="/etc/os-release"):
    """The machine's Debian release name (VERSION_CODENAME), e.g. bookworm."""
    with open(os_release) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key == "VERSION_CODENAME":
                return value.strip('"')
    raise RuntimeError(f"{os_release} names no release")


def debian_archive(apt_etc="/etc/apt", release=None):
    """(URI, keyring file or "") of the machine's own Debian archive: the
    first binary source of its release itself (not -updates or -security).
    A Signed-By that is no file (a key written inline, fingerprints) gives
    "": apt then trusts its own keyrings."""
    release = release or machine_release()
    entries = []
    for path in sorted(glob.glob(os.path.join(apt_etc, "sources.list.d", "*.sources"))):
        with open(path) as f:
            entries += _deb822_entries(f.read())
    for path in [os.path.join(apt_etc, "sources.list")] + sorted(
            glob.glob(os.path.join(apt_etc, "sources.list.d", "*.list"))):
        if os.path.exists(path):
            with open(path) as f:
                entries += _one_line_entries(f.read())
    for types, uris, suites, signed_by in entries:
        if "deb" in types and uris and release in suites:
            return uris[0], signed_by if signed_by.startswith("/") else ""
    raise RuntimeError(f"no source of Debian {release} among the apt sources in {apt_etc}")


def fetch_rom(state_dir, suite="trixie", archive=None):
    """The u-boot.rom of suite's u-boot-qemu (an Architecture: all package),
    fetched into state_dir (fetch_package). Returns (rom path, package
    version)."""
    root, version = fetch_package(state_dir, PACKAGE, suite, archive)
    return os.path.join(root, ROM_IN_PACKAGE), version


def fetch_package(state_dir, package, suite="trixie", archive=None):
    """suite's package (an Architecture: all one), fetched with apt-get
    download through a private apt state in state_dir (PrivateApt) and
    unpacked there with dpkg-deb; nothing is installed. A second call reuses
    what the first unpacked and fetches nothing. Returns (the folder it is
    unpacked in, package version); raises RuntimeError with one line saying
    what failed when the package cannot be had."""
    apt = PrivateApt(state_dir, suite, archive)
    if os.path.isdir(apt.root) and os.path.exists(apt.version_file):
        with open(apt.version_file) as f:
            return apt.root, f.read().strip()
    apt.update(package)
    apt.run(package, "apt-get download", ["download", package])
    (deb,) = glob.glob(os.path.join(apt.debs, f"{package}_*.deb"))
    apt.unpack([deb])
    version = subprocess.run(["dpkg-deb", "-f", deb, "Version"], check=True,
                             capture_output=True, text=True).stdout.strip()
    with open(apt.version_file, "w") as f:
        f.write(version + "\n")
    return apt.root, version


class PrivateApt:
    """apt-get on suite's main component through a state of its own in
    state_dir (sources, lists, an empty dpkg status, the downloaded .debs),
    unpacking into state_dir/root. archive: (URI, keyring) to fetch from, by
    default the machine's own (debian_archive)."""

    def __init__(self, state_dir, suite="trixie", archive=None):
        state_dir = os.path.abspath(state_dir)  # apt reads relative paths below its own folders
        self.suite = suite
        self.root = os.path.join(state_dir, "root")
        self.version_file = os.path.join(state_dir, "version")
        self.uri, self.signed_by = archive or debian_archive()
        self.state = os.path.join(state_dir, "apt")
        self.debs = os.path.join(self.state, "debs")
        apt = self.state
        self.config = ["-o", f"Dir::Etc::SourceList={apt}/sources.list",
                       "-o", f"Dir::Etc::SourceParts={apt}/parts",
                       "-o", f"Dir::State={apt}", "-o", f"Dir::State::Lists={apt}/lists",
                       "-o", f"Dir::State::status={apt}/status",
                       "-o", f"Dir::Cache={apt}/cache", "-o", f"Dir::Cache::Archives={self.debs}",
                       # The private state needs no lock, and root downloads into it itself.
                       "-o", "Debug::NoLocking=1", "-o", "APT::Sandbox::User=root"]

    def run(self, what_for, what, arguments):
        done = subprocess.run(["apt-get", "-qq"] + self.config + arguments, capture_output=True, text=True,
                              cwd=self.debs)
        if done.returncode != 0:
            said = [line.strip() for line in (done.stderr + done.stdout).splitlines() if line.strip()]
            # apt's first error names the cause; later ones sum up.
            raise RuntimeError(f"cannot fetch {what_for} from {self.suite} at {self.uri}: {what} failed"
                               + (f": {said[0]}" if said else ""))

    def update(self, what_for):
        shutil.rmtree(self.state, ignore_errors=True)
        for folder in ("lists/partial", "cache", "parts", "debs/partial"):
            os.makedirs(os.path.join(self.state, folder))
        options = f"[signed-by={self.signed_by}] " if self.signed_by else ""
        with open(os.path.join(self.state, "sources.list"), "w") as f:
            f.write(f"deb {options}{self.uri} {self.suite} main\n")
        open(os.path.join(self.state, "status"), "w").close()
        # Without --error-on=any an archive that cannot be reached is only a
        # warning, and the download then fails with "Unable to locate package".
        self.run(what_for, "apt-get update", ["update", "--error-on=any"])

    def unpack(self, debs):
        shutil.rmtree(self.root, ignore_errors=True)
        for deb in debs:
            subprocess.run(["dpkg-deb", "-x", deb, self.root], check=True)


def script_image(workdir, lines=BOOT_SCRIPT):
    """The boot script as a U-Boot legacy image of type script (mkimage)."""
    source = os.path.join(workdir, "boot.cmd")
    image = os.path.join(workdir, "boot.scr.uimg")
    with open(source, "w") as f:
        f.write("\n".join(lines) + "\n")
    # SOURCE_DATE_EPOCH: a fixed time stamp in the image's header.
    subprocess.run(["mkimage", "-A", "x86", "-O", "linux", "-T", "script", "-C", "none",
                    "-d", source, image], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, SOURCE_DATE_EPOCH="0"))
    with open(image, "rb") as f:
        return f.read()


def write_partition_table(path):
    """An MBR with one partition of type 0xEF from PARTITION_START to the
    end of the disk image at path."""
    sectors = os.path.getsize(path) // SECTOR
    first = PARTITION_START // SECTOR
    # CHS fields hold the "use LBA" marker; U-Boot reads the LBA fields.
    entry = struct.pack("<B3sB3sII", 0, b"\xfe\xff\xff", ESP_TYPE, b"\xfe\xff\xff", first,
                        sectors - first)
    with open(path, "r+b") as disk:
        disk.seek(446)
        disk.write(entry)
        disk.seek(510)
        disk.write(b"\x55\xaa")


class UBoot:
    """One U-Boot build as uefi_shell.boot's firmware: rom (u-boot.rom or
    u-boot.bin) given to QEMU as its -bios on machine, or as its -kernel after
    loader (OpenSBI on RISC-V), starting the UEFI shell taken out of the EDK
    II code file shell_code or the shell image shell_file; keyboard, video
    and cpu as PLATFORMS gives them."""

    def __init__(self, rom, shell_code=uefi_shell.OVMF_CODE, qemu="qemu-system-x86_64", machine="pc",
                 memory=1024, cpu="", video=("-device", "VGA"), keyboard=(),
                 exception=uefi_shell.X64_EXCEPTION, loader="", shell_file=""):
        self.rom = rom
        self.shell_code = shell_code
        self.shell_file = shell_file
        self.loader = loader
        self.qemu = qemu
        self.machine = machine
        self.memory = memory
        self.default_cpu = cpu
        self.video = list(video)
        self.keyboard = list(keyboard)
        # On x86-64, what OVMF prints on a fault; U-Boot resets instead, which
        # -no-reboot turns into an exit.
        self.exception = exception
        self.boot_script = BOOT_SCRIPT

    def with_script(self, lines):
        """The same firmware with another boot script (no_shell.py's, without the shell)."""
        other = copy.copy(self)
        other.boot_script = list(lines)
        return other

    def make_disk(self, workdir, files, folders):
        files = dict(files)
        files["boot.scr.uimg"] = script_image(workdir, self.boot_script)
        if self.shell_file:
            with open(self.shell_file, "rb") as f:
                files["Shell.efi"] = f.read()
        else:
            files["Shell.efi"] = shell_image.extract_shell(self.shell_code)
        path = os.path.join(workdir, "disk.img")
        uefi_shell.make_fat_image(path, files, folders, offset=PARTITION_START, fat_bits=16)
        write_partition_table(path)

    def qemu_command(self, workdir, vga, window, cpu):
        disk = ["-drive", f"if=none,id=disk,format=raw,file={workdir}/disk.img",
                "-device", "virtio-blk-pci,drive=disk"]
        return uefi_shell.qemu_common(workdir, self.video if vga else [], window, cpu or self.default_cpu,
                                      self.qemu) + [
            "-machine", self.machine, "-m", str(self.memory)] + (
            ["-bios", self.loader, "-kernel", self.rom] if self.loader else ["-bios", self.rom]) + disk + self.keyboard
