#!/usr/bin/env python3
"""Compares two PNG files pixel for pixel.

    pngcmp.py A.png B.png   exit 0 when both hold the same pixels, else 1
    pngcmp.py --info A.png  prints the size and the number of colours

A reader of its own for what browsers write (8 bits a sample, no
interlacing), so that the comparison does not rest on a converter that could
treat both pictures alike and hide a difference. Exit code 2: not a PNG it
reads.
"""
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}  # grey, RGB, grey + alpha, RGBA


class Unreadable(Exception):
    pass


def read_png(path):
    """Returns (width, height, channels, rows), rows a list of bytes."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise Unreadable(f'{path}: not a PNG file')
    pos, header, idat = 8, None, []
    while pos + 8 <= len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise Unreadable(f'{path}: chunk {kind!r} is cut short')
        crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length] or b'\0\0\0\0')
        if zlib.crc32(kind + body) != crc:
            raise Unreadable(f'{path}: chunk {kind!r} fails its CRC')
        pos += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat.append(body)
        elif kind == b'IEND':
            break
    if header is None or not idat:
        raise Unreadable(f'{path}: no IHDR or no IDAT')
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace != 0:
        raise Unreadable(f'{path}: depth {depth}, colour type {colour}, interlace '
                         f'{interlace}: only 8-bit grey/RGB/RGBA without interlacing')
    bpp = CHANNELS[colour]
    stride = width * bpp
    raw = zlib.decompress(b''.join(idat))
    if len(raw) != height * (stride + 1):
        raise Unreadable(f'{path}: {len(raw)} bytes of pixel data, expected {height * (stride + 1)}')
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:    # Sub
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif kind == 2:  # Up
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 255
        elif kind == 3:  # Average
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 255
        elif kind == 4:  # Paeth
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = previous[i]
                c = previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + pred) & 255
        elif kind != 0:
            raise Unreadable(f'{path}: row {y} has filter type {kind}')
        rows.append(bytes(line))
        previous = line
    return width, height, bpp, rows


def rgba(bpp, row):
    """The row's pixels as RGBA tuples, whatever the colour type."""
    px = [row[i:i + bpp] for i in range(0, len(row), bpp)]
    if bpp == 4:
        return [tuple(p) for p in px]
    if bpp == 3:
        return [(p[0], p[1], p[2], 255) for p in px]
    if bpp == 2:
        return [(p[0], p[0], p[0], p[1]) for p in px]
    return [(p[0], p[0], p[0], 255) for p in px]


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == '--info':
            w, h, bpp, rows = read_png(argv[2])
            colours = set()
            for row in rows:
                colours.update(rgba(bpp, row))
            print(f'{w}x{h} {len(colours)} colours')
            return 0
        if len(argv) != 3:
            print(__doc__.strip(), file=sys.stderr)
            return 2
        a, b = read_png(argv[1]), read_png(argv[2])
    except (OSError, Unreadable, zlib.error) as e:
        print(f'pngcmp: {e}', file=sys.stderr)
        return 2
    if a[:2] != b[:2]:
        print(f'{argv[1]} is {a[0]}x{a[1]}, {argv[2]} is {b[0]}x{b[1]}')
        return 1
    differ, first = 0, None
    for y, (ra, rb) in enumerate(zip(a[3], b[3])):
        if a[2] == b[2] and ra == rb:
            continue
        for x, (pa, pb) in enumerate(zip(rgba(a[2], ra), rgba(b[2], rb))):
            if pa != pb:
                differ += 1
                first = first or (x, y, pa, pb)
    if differ:
        x, y, pa, pb = first
        print(f'{differ} pixels differ; the first at ({x},{y}): {pa} against {pb}')
        return 1
    print(f'{a[0]}x{a[1]}: equal pixel for pixel')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
