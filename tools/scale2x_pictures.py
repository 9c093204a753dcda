#!/usr/bin/env python3
"""Writes the @2x pictures beside resources/138, 141, 145, 146 (.bmp) and
128 (.png), for screens at twice the density.

Scale2x (EPX) doubles each pixel and rounds the corners that its neighbours
agree on. It invents no colour, so the 8-bit pictures keep their palette and
their light-grey background, on which the transparency rule depends.
Run from the repository root: python3 tools/scale2x_pictures.py
"""
import struct
import sys
import zlib


def scale2x(pixels, width, height):
    """pixels: row-major list; returns the 2w x 2h list."""
    out = [None] * (4 * width * height)
    at = lambda x, y: pixels[min(max(y, 0), height - 1) * width + min(max(x, 0), width - 1)]
    for y in range(height):
        for x in range(width):
            p = at(x, y)
            a, b, c, d = at(x, y - 1), at(x + 1, y), at(x - 1, y), at(x, y + 1)
            e0 = a if (c == a and c != d and a != b) else p
            e1 = b if (a == b and a != c and b != d) else p
            e2 = c if (d == c and d != b and c != a) else p
            e3 = d if (b == d and b != a and d != c) else p
            o = (2 * y) * (2 * width) + 2 * x
            out[o], out[o + 1] = e0, e1
            out[o + 2 * width], out[o + 2 * width + 1] = e2, e3
    return out


def scale_bmp(src, dst):
    data = open(src, 'rb').read()
    offset = struct.unpack_from('<I', data, 10)[0]
    header_size, width, height, _, bits = struct.unpack_from('<IiiHH', data, 14)
    if bits != 8 or height <= 0:
        sys.exit(f'{src}: only bottom-up 8-bit pictures are handled')
    stride = (width + 3) & ~3
    rows = [data[offset + r * stride: offset + r * stride + width] for r in range(height)]
    pixels = [v for row in reversed(rows) for v in row]  # top row first
    big = scale2x(pixels, width, height)
    w2, h2 = 2 * width, 2 * height
    stride2 = (w2 + 3) & ~3
    body = b''.join(bytes(big[r * w2:(r + 1) * w2]) + b'\0' * (stride2 - w2) for r in reversed(range(h2)))
    info = bytearray(data[14:offset])  # info header and palette, as they were
    struct.pack_into('<iiHHII', info, 4, w2, h2, 1, 8, 0, len(body))
    file_header = struct.pack('<2sIHHI', b'BM', offset + len(body), 0, 0, offset)
    open(dst, 'wb').write(file_header + bytes(info) + body)


def png_chunks(data):
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack_from('>I4s', data, pos)
        yield kind, data[pos + 8: pos + 8 + length]
        pos += 12 + length


def scale_png(src, dst):
    data = open(src, 'rb').read()
    chunks = list(png_chunks(data))
    width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', chunks[0][1])
    if depth != 8 or colour != 6 or interlace:
        sys.exit(f'{src}: only 8-bit RGBA pictures are handled')
    raw = zlib.decompress(b''.join(c for k, c in chunks if k == b'IDAT'))
    bpp, stride = 4, width * 4
    rows, prev = [], bytearray(stride)
    for r in range(height):
        kind, line = raw[r * (stride + 1)], bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up, ul = prev[i], (prev[i - bpp] if i >= bpp else 0)
            if kind == 1: line[i] = (line[i] + left) & 255
            elif kind == 2: line[i] = (line[i] + up) & 255
            elif kind == 3: line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - ul
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - ul)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else ul)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        prev = line
    pixels = [row[i:i + 4] for row in rows for i in range(0, stride, 4)]
    big = scale2x(pixels, width, height)
    w2, h2 = 2 * width, 2 * height
    body = b''.join(b'\0' + b''.join(big[r * w2:(r + 1) * w2]) for r in range(h2))

    def chunk(kind, payload):
        return struct.pack('>I', len(payload)) + kind + payload + struct.pack('>I', zlib.crc32(kind + payload))
    ihdr = struct.pack('>IIBBBBB', w2, h2, 8, 6, 0, 0, 0)
    open(dst, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(body, 9)) + chunk(b'IEND', b''))


if __name__ == '__main__':
    for n in (138, 141, 145, 146):
        scale_bmp(f'resources/{n}.bmp', f'resources/{n}@2x.bmp')
    scale_png('resources/128.png', 'resources/128@2x.png')
