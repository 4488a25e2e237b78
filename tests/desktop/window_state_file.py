"""The window state file as the tests write and read it: a little-endian u64 count, then per entry
the u64 label length, the label, and width, height, x, y and four flags."""

import struct
from pathlib import Path

IDENTIFIER = "com.example.tovix"
# Below a configuration folder.
PATH = Path(IDENTIFIER) / ".window-state"
ENTRY = struct.Struct("<ddiiBBBB")  # after the label: width, height, x, y, maximized, visible, decorated, fullscreen


def encode(entries: list[tuple[str, tuple]]) -> bytes:
    out = struct.pack("<Q", len(entries))
    for label, fields in entries:
        raw = label.encode()
        out += struct.pack("<Q", len(raw)) + raw + ENTRY.pack(*fields)
    return out


def decode(data: bytes) -> dict[str, tuple]:
    (count,), pos, entries = struct.unpack_from("<Q", data), 8, {}
    for _ in range(count):
        (length,) = struct.unpack_from("<Q", data, pos)
        label = data[pos + 8:pos + 8 + length].decode()
        pos += 8 + length
        entries[label] = ENTRY.unpack_from(data, pos)
        pos += ENTRY.size
    return entries
