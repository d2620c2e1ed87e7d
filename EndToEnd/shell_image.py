"""Takes the UEFI shell's PE32 image out of an OVMF firmware file.

OVMF carries its shell as one FFS file of a firmware volume that is itself
LZMA-compressed inside another volume. This walks the firmware volumes,
their files and their sections (decoding LZMA GUID-defined sections and
descending into nested volume images) until it finds the shell's file, and
returns that file's PE32 section: an EFI application that any firmware can
start. The layouts are UEFI Platform Initialization's, volume 3 (firmware
volumes, firmware files, file sections).
"""

import lzma
import struct
import uuid

SHELL_FILE = uuid.UUID("7C04A583-9E3E-4F1C-AD65-E05268D0B4D1")
LZMA_SECTION = uuid.UUID("EE4E5898-3914-4259-9D6E-DC7BD79403CF")

_FV_SIGNATURE = b"_FVH"
_FFS_ATTRIB_LARGE_FILE = 0x01
_FFS_TYPE_PAD = 0xF0
_SECTION_GUID_DEFINED = 0x02
_SECTION_PE32 = 0x10
_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17
_FILE_TYPES_WITH_SECTIONS = {0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}


def _align(value, alignment):
    return (value + alignment - 1) & ~(alignment - 1)


def _volumes(data):
    """Yields the firmware volumes found in data (volumes start on 16-byte
    boundaries; the signature lies 40 bytes into the header)."""
    at = 0
    while at + 56 <= len(data):
        if data[at + 40:at + 44] == _FV_SIGNATURE:
            length, = struct.unpack_from("<Q", data, at + 32)
            header_length, = struct.unpack_from("<H", data, at + 48)
            ext_offset, = struct.unpack_from("<H", data, at + 52)
            if 56 <= header_length <= length <= len(data) - at:
                yield data[at:at + length], header_length, ext_offset
                at += length
                continue
        at += 16


def _files(volume, header_length, ext_offset):
    """Yields (name, type, body) for each file of one volume."""
    at = header_length
    if ext_offset:
        ext_size, = struct.unpack_from("<I", volume, ext_offset + 16)
        at = ext_offset + ext_size
    at = _align(at, 8)
    while at + 24 <= len(volume):
        if volume[at:at + 24] == b"\xff" * 24:
            break
        name = uuid.UUID(bytes_le=bytes(volume[at:at + 16]))
        file_type = volume[at + 18]
        attributes = volume[at + 19]
        size = int.from_bytes(volume[at + 20:at + 23], "little")
        header = 24
        if attributes & _FFS_ATTRIB_LARGE_FILE:
            size, = struct.unpack_from("<Q", volume, at + 24)
            header = 32
        if size < header or at + size > len(volume):
            break
        if file_type != _FFS_TYPE_PAD:
            yield name, file_type, volume[at + header:at + size]
        at = _align(at + size, 8)


def _sections(data):
    """Yields (type, body) for each section in data, LZMA sections decoded
    and their contents walked in place."""
    at = 0
    while at + 4 <= len(data):
        size = int.from_bytes(data[at:at + 3], "little")
        section_type = data[at + 3]
        header = 4
        if size == 0xFFFFFF:
            size, = struct.unpack_from("<I", data, at + 4)
            header = 8
        if size < header or at + size > len(data):
            break
        body = data[at + header:at + size]
        if section_type == _SECTION_GUID_DEFINED:
            guid = uuid.UUID(bytes_le=bytes(body[:16]))
            data_offset, = struct.unpack_from("<H", body, 16)
            if guid == LZMA_SECTION:
                payload = data[at + data_offset:at + size]
                yield from _sections(lzma.decompress(payload, format=lzma.FORMAT_ALONE))
        else:
            yield section_type, body
        at = _align(at + size, 4)


def _find_pe32(data, file_name):
    for volume, header_length, ext_offset in _volumes(data):
        for name, file_type, body in _files(volume, header_length, ext_offset):
            if file_type not in _FILE_TYPES_WITH_SECTIONS:
                continue
            for section_type, section in _sections(body):
                if name == file_name and section_type == _SECTION_PE32:
                    return bytes(section)
                if section_type == _SECTION_FIRMWARE_VOLUME_IMAGE:
                    found = _find_pe32(section, file_name)
                    if found is not None:
                        return found
    return None


def extract_shell(code_fd_path):
    """The PE32 image of the UEFI shell built into the OVMF code file at
    code_fd_path. Raises ValueError when the file holds none."""
    with open(code_fd_path, "rb") as firmware:
        data = memoryview(firmware.read())
    image = _find_pe32(data, SHELL_FILE)
    if image is None or image[:2] != b"MZ":
        raise ValueError(f"{code_fd_path}: no UEFI shell image ({SHELL_FILE}) found")
    return image


if __name__ == "__main__":
    import sys

    if len(sys.argv) != 3:
        sys.exit("usage: shell_image.py OVMF_CODE.fd OUT.efi")
    with open(sys.argv[2], "wb") as out:
        out.write(extract_shell(sys.argv[1]))
