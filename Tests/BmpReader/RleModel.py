"""An RLE4 and RLE8 bitmap decoded as the format lays it out, independently
of any decoder the tests compare with (BMP Suite's damaged streams read by
today's ImageMagick or Pillow are whatever their version makes of them).

A stream is pairs of bytes: a count above 0 repeats the next byte's pixel
(RLE8) or its two nibbles in turn (RLE4); a count of 0 is an escape: 0 ends
the row, 1 ends the picture, 2 moves right and up by the next two bytes, and
3 or more is that many pixels stored as they are, padded to 16 bits. Pixels
the stream leaves out, by a delta, an early end of row or picture or a stream
cut short, are colour-map entry 0; pixels a run puts outside the picture
are dropped.
"""
import struct

import numpy as np

RLE8, RLE4 = 1, 2


def decode(data):
    """The picture as Red, Green, Blue, Alpha bytes, top row first."""
    off_bits, = struct.unpack_from("<I", data, 10)
    header_size, width, height, _, bit_count, compression = struct.unpack_from("<IiiHHI", data, 14)
    clr_used, = struct.unpack_from("<I", data, 46)
    if (compression, bit_count) not in ((RLE8, 8), (RLE4, 4)):
        raise ValueError("not an RLE4 or RLE8 bitmap")
    entries = min(clr_used or 1 << bit_count, (off_bits - 14 - header_size) // 4)
    colour_map = [(data[at + 2], data[at + 1], data[at], 255)
                  for at in range(14 + header_size, 14 + header_size + 4 * entries, 4)]
    rows = abs(height)
    indices = np.zeros((rows, width), np.int32)
    stream = data[off_bits:]
    x = y = at = 0

    def put(index):
        if x < width and y < rows:
            indices[y, x] = index

    while at + 2 <= len(stream):
        count, value = stream[at], stream[at + 1]
        at += 2
        if count:
            for n in range(count):
                put(value if bit_count == 8 else value >> 4 if n % 2 == 0 else value & 15)
                x += 1
        elif value == 0:
            x, y = 0, y + 1
        elif value == 1:
            break
        elif value == 2:
            if at + 2 > len(stream):
                break
            x, y = x + stream[at], y + stream[at + 1]
            at += 2
        else:
            size = value if bit_count == 8 else (value + 1) // 2
            stored = stream[at:at + size]
            for n in range(min(value, len(stored) * 8 // bit_count)):
                put(stored[n] if bit_count == 8 else stored[n // 2] >> (4 - 4 * (n % 2)) & 15)
                x += 1
            at += size + size % 2
    # An index past the colour map is black, as the reader makes it of uncompressed files.
    lookup = np.array([colour_map[i] if i < entries else (0, 0, 0, 255) for i in range(1 << bit_count)], np.uint8)
    picture = lookup[indices]
    return picture[::-1] if height > 0 else picture
