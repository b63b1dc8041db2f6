#!/usr/bin/env python3
"""Makes the hostile pictures of docs/reliability.md in a folder.

Each is small on disk and asks a reader for far more than it holds: image
data that inflates past the header in the form the decoder reads it (raw
deflate behind CgBI chunks), a TGA file shorter than its header, a
progressive JPEG of many empty scans. Beside them, a valid top-down BMP.

Usage: make_pictures.py FOLDER
"""
import os
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(
        ">I", zlib.crc32(body))


def png(chunks):
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunk(k, d) for k, d in chunks)


def rgba_header(width, height):
    return struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)


def raw_deflated_zeros(size):
    """Raw deflate data (no zlib header) of `size` zero bytes, and two bytes
    after it: the decoder wants bits beyond the last code of the stream."""
    deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = bytes(1 << 20)
    out = []
    left = size
    while left > 0:
        step = min(left, len(zeros))
        out.append(deflater.compress(zeros[:step]))
        left -= step
    out.append(deflater.flush())
    return b"".join(out) + b"\0\0"


def cgbi_bomb(inflated):
    """A 64 x 64 RGBA picture behind two CgBI chunks, its data raw deflate
    that inflates to `inflated` bytes (the picture needs 16448)."""
    return png([(b"CgBI", b""), (b"CgBI", b""),
                (b"IHDR", rgba_header(64, 64)),
                (b"IDAT", raw_deflated_zeros(inflated)), (b"IEND", b"")])


def short_tga():
    """17 bytes, one short of a TGA header: true colour, 16384 x 16384, 32
    bits a pixel, no image descriptor and no pixels."""
    return struct.pack("<BBBHHBHHHHB", 0, 0, 2, 0, 0, 0, 0, 0, 16384, 16384,
                       32)


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg_of_empty_scans(side, scans):
    """A progressive grey JPEG of side x side pixels and `scans` DC scans
    without any coded data: the decoder reads zeros for each, over every
    block of the picture."""
    tables = segment(0xDB, bytes([0]) + bytes([1] * 64))
    # One DC code: category 0, one bit long.
    huffman = segment(0xC4, bytes([0x00, 1] + [0] * 15 + [0]))
    frame = segment(0xC2, struct.pack(">BHHB", 8, side, side, 1) +
                    bytes([1, 0x11, 0]))
    scan = segment(0xDA, bytes([1, 1, 0x00, 0, 0, 0]))
    return (b"\xFF\xD8" + tables + huffman + frame + scan * scans +
            b"\xFF\xD9")


def top_down_bmp(width, height):
    """A 24-bit BMP stored from the top (a negative height), each row's
    pixels the row's number (blue), its column (green) and 0x40 (red)."""
    row_bytes = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes([y & 0xFF, x & 0xFF, 0x40])
        pixels += row + bytes(row_bytes - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, -height, 1, 24, 0,
                       len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0,
                         14 + len(info))
    return header + info + pixels


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    pictures = {
        "cgbi-bomb-2gib.png": cgbi_bomb(2 << 30),
        "short-header.tga": short_tga(),
        "scans-2000.jpg": jpeg_of_empty_scans(16000, 2000),
        "scans-200.jpg": jpeg_of_empty_scans(16000, 200),
        "top-down.bmp": top_down_bmp(468, 390),
    }
    for name, data in pictures.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
