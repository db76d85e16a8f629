#!/usr/bin/env python3
"""Writes the pictures of the widget layer's tests and their resource script: picture 501 drawn at 100 % (4 x 2,
red), 150 % (6 x 3, green) and 300 % (12 x 6, blue), with the ids of those scales (501 + 1000 x the scale's place),
and 502, a strip of two 16 x 16 images. Usage: MakeTestPictures.py <output folder>"""
import os
import struct
import sys


def bmp(width, height, bgra):
    data = bytes(bgra) * (width * height)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, len(data), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info)) + info + data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = [(501, 4, 2, (0, 0, 255, 255)), (2501, 6, 3, (0, 255, 0, 255)), (6501, 12, 6, (255, 0, 0, 255)),
                (502, 32, 16, (128, 128, 128, 255))]
    lines = []
    for ident, w, h, colour in pictures:
        name = os.path.join(out, "picture%d.bmp" % ident)
        with open(name, "wb") as f:
            f.write(bmp(w, h, colour))
        lines.append('%d BITMAP "%s"\n' % (ident, name))
    with open(os.path.join(out, "TestPictures.rc"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
