"""EDK II's variable store file (OVMF_VARS*.fd, AAVMF_VARS*.fd), written as the
firmware's own SetVariable would leave it: a firmware volume whose header is
followed by the authenticated variable store, one record per variable
(AUTHENTICATED_VARIABLE_HEADER, name, data, each record 4-aligned), a changed
variable's old record marked deleted and the new one added after the last.
The suite writes db (Secure Boot) and boot entries (Boot####, BootOrder)
into a copy of a store file this way, before the firmware starts."""

import struct
import uuid

AUTHENTICATED_VARIABLE = uuid.UUID("aaf32c78-947b-439a-a180-2e144ec37792")
GLOBAL_VARIABLE = uuid.UUID("8be4df61-93ca-11d2-aa0d-00e098032b8c")
START_ID = 0x55AA
VAR_ADDED = 0x3F
VAR_ADDED_DELETED = 0x3D  # VAR_ADDED & VAR_DELETED
HEADER = 60               # StartId, State, Reserved, Attributes, MonotonicCount, TimeStamp, PubKeyIndex,
                          # NameSize, DataSize, VendorGuid
NV_BS_RT = 0x7            # non-volatile, boot service and runtime access
LOAD_OPTION_ACTIVE = 0x1


class Store:
    def __init__(self, data):
        self.data = bytearray(data)
        header_length, = struct.unpack_from("<H", self.data, 48)
        if uuid.UUID(bytes_le=bytes(self.data[header_length:header_length + 16])) != AUTHENTICATED_VARIABLE:
            raise ValueError("not an authenticated variable store")
        size, = struct.unpack_from("<I", self.data, header_length + 16)
        self.first = header_length + 28
        self.end = header_length + size

    def records(self):
        """(offset, state, name, vendor, data) of every record, deleted ones too."""
        at = self.first
        while struct.unpack_from("<H", self.data, at)[0] == START_ID:
            name_size, data_size = struct.unpack_from("<II", self.data, at + 36)
            vendor = uuid.UUID(bytes_le=bytes(self.data[at + 44:at + 60]))
            name = bytes(self.data[at + 60:at + 60 + name_size]).decode("utf-16-le").rstrip("\0")
            data = bytes(self.data[at + 60 + name_size:at + 60 + name_size + data_size])
            yield at, self.data[at + 2], name, vendor, data
            at = (at + 60 + name_size + data_size + 3) & ~3

    def live(self, name, vendor):
        """The offset of the variable's live record, or None."""
        return next((at for at, state, found, guid, _ in self.records()
                     if state == VAR_ADDED and found == name and guid == vendor), None)

    def delete(self, name, vendor):
        at = self.live(name, vendor)
        if at is not None:
            self.data[at + 2] = VAR_ADDED_DELETED

    def set(self, name, vendor, data, attributes=NV_BS_RT):
        """The variable set to data: its old record (kept as it was, so an
        authenticated variable keeps its count and time stamp) marked deleted,
        the new one after the last record."""
        old = self.live(name, vendor)
        if old is None:
            encoded = (name + "\0").encode("utf-16-le")
            record = bytearray(struct.pack("<HBBIQ16sIII16s", START_ID, VAR_ADDED, 0, attributes, 0, bytes(16), 0,
                                           len(encoded), 0, vendor.bytes_le)) + encoded
        else:
            name_size, = struct.unpack_from("<I", self.data, old + 36)
            record = bytearray(self.data[old:old + HEADER + name_size])
        struct.pack_into("<I", record, 40, len(data))
        record += data
        at = self.first
        for offset, _, _, _, _ in self.records():
            name_size, data_size = struct.unpack_from("<II", self.data, offset + 36)
            at = (offset + HEADER + name_size + data_size + 3) & ~3
        if at + len(record) > self.end or any(b != 0xFF for b in self.data[at:at + len(record)]):
            raise ValueError("no room in the variable store")
        if old is not None:
            self.data[old + 2] = VAR_ADDED_DELETED
        self.data[at:at + len(record)] = record

    def empty(self):
        """Every variable deleted: a formatted store holding nothing."""
        for at, state, _, _, _ in list(self.records()):
            if state == VAR_ADDED:
                self.data[at + 2] = VAR_ADDED_DELETED

    def clear_boot_entries(self):
        """Every Boot#### and BootOrder deleted: the firmware boots what is added next."""
        for _, state, name, vendor, _ in list(self.records()):
            if state == VAR_ADDED and vendor == GLOBAL_VARIABLE and (
                    name == "BootOrder" or (name.startswith("Boot") and len(name) == 8)):
                self.delete(name, vendor)


def file_path_node(path):
    """A device path's path name node (media type 4, subtype 4)."""
    text = (path + "\0").encode("utf-16-le")
    return struct.pack("<BBH", 4, 4, 4 + len(text)) + text


END_NODE = struct.pack("<BBH", 0x7F, 0xFF, 4)


def load_option(description, path, optional_data):
    """An EFI_LOAD_OPTION for Boot####: active, its file by a short-form
    path (a path name node alone, which EDK II looks for on every file
    system), then optional_data, the image's load options."""
    file_path = file_path_node(path) + END_NODE
    return (struct.pack("<IH", LOAD_OPTION_ACTIVE, len(file_path)) + (description + "\0").encode("utf-16-le")
            + file_path + optional_data)


def with_boot_entries(store, entries, empty=False):
    """A copy of store booting entries, (description, path, optional data)
    each, in order (Boot0100 on), and nothing else; with empty, holding no
    other variable either."""
    variables = Store(store)
    if empty:
        variables.empty()
    variables.clear_boot_entries()
    for number, (description, path, data) in enumerate(entries):
        variables.set(f"Boot{0x100 + number:04X}", GLOBAL_VARIABLE, load_option(description, path, data))
    variables.set("BootOrder", GLOBAL_VARIABLE, b"".join(struct.pack("<H", 0x100 + n) for n in range(len(entries))))
    return bytes(variables.data)
