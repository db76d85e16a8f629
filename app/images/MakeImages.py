#!/usr/bin/env python3
"""Draws the program's pictures at build time: the program icon (a life buoy), the mascot (an owl with a headset)
and the strip of action images. Shapes are described geometrically and rendered with supersampling; the output
is 32-bit BMP files (straight alpha) and a multi-size ICO file. Usage: MakeImages.py <output folder>"""
import math
import os
import struct
import sys

SS = 3  # supersampling per axis


def render(width, height, shapes):
    """shapes: list of (inside(x, y) -> bool, (r, g, b, a)); later shapes paint over earlier ones."""
    px = []
    offs = [(i + 0.5) / SS for i in range(SS)]
    n = SS * SS
    for y in range(height):
        for x in range(width):
            r = g = b = a = 0.0
            for oy in offs:
                for ox in offs:
                    sx, sy = x + ox, y + oy
                    for inside, col in reversed(shapes):
                        if inside(sx, sy):
                            ca = col[3] / 255.0
                            r += col[0] * ca
                            g += col[1] * ca
                            b += col[2] * ca
                            a += ca
                            break
            if a > 0:
                px.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                px.append((0, 0, 0, 0))
    return px


def circle(cx, cy, rad):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def rect(x0, y0, x1, y1, radius=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        if radius <= 0:
            return True
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def segment(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (width / 2) ** 2
    return inside


def polygon(points):
    def inside(x, y):
        c = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
            j = i
        return c
    return inside


def ring(cx, cy, r0, r1, pred=lambda ang: True):
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        return r0 * r0 <= d2 <= r1 * r1 and pred(math.atan2(y - cy, x - cx))
    return inside


def life_buoy(size):
    c = size / 2.0
    outer, inner = size * 0.47, size * 0.22
    red, white, dark = (214, 40, 40, 255), (250, 250, 250, 255), (90, 20, 20, 255)
    quarter = lambda ang: int(((ang + math.pi / 4) % (2 * math.pi)) / (math.pi / 2)) % 2 == 0
    w = max(1.0, size / 24.0)
    return [
        (ring(c, c, inner - w * 0.6, outer, ), dark),
        (ring(c, c, inner, outer - w * 0.6), white),
        (ring(c, c, inner, outer - w * 0.6, quarter), red),
    ]


def mascot():
    W, H = 168, 200
    teal, dark_teal = (38, 112, 160, 255), (28, 84, 124, 255)
    belly, white, pupil = (222, 236, 246, 255), (255, 255, 255, 255), (30, 34, 44, 255)
    orange, grey, dark = (244, 160, 40, 255), (70, 74, 82, 255), (50, 52, 58, 255)
    cx = 84
    shapes = [
        (ellipse(cx - 26, 190, 14, 6), orange),                      # feet
        (ellipse(cx + 26, 190, 14, 6), orange),
        (polygon([(cx - 56, 40), (cx - 40, 8), (cx - 24, 34)]), dark_teal),   # ear tufts
        (polygon([(cx + 56, 40), (cx + 40, 8), (cx + 24, 34)]), dark_teal),
        (ellipse(cx, 112, 64, 78), teal),                            # body
        (ellipse(cx - 56, 124, 16, 40), dark_teal),                  # wings
        (ellipse(cx + 56, 124, 16, 40), dark_teal),
        (ellipse(cx, 140, 40, 46), belly),                           # belly
        (segment(cx - 18, 128, cx - 8, 136, 3), (190, 210, 226, 255)),  # belly feathers
        (segment(cx - 8, 136, cx + 2, 128, 3), (190, 210, 226, 255)),
        (segment(cx + 2, 150, cx + 12, 158, 3), (190, 210, 226, 255)),
        (segment(cx + 12, 158, cx + 22, 150, 3), (190, 210, 226, 255)),
        (circle(cx - 25, 76, 23), white),                            # eyes
        (circle(cx + 25, 76, 23), white),
        (circle(cx - 22, 79, 11), pupil),
        (circle(cx + 22, 79, 11), pupil),
        (circle(cx - 18, 74, 3.5), white),
        (circle(cx + 26, 74, 3.5), white),
        (polygon([(cx - 9, 96), (cx + 9, 96), (cx, 112)]), orange),  # beak
        (ring(cx, 78, 66, 73, lambda a: a < -0.15 and a > -math.pi + 0.15), grey),  # headset band
        (ellipse(cx - 68, 86, 9, 15), dark),                         # ear cups
        (ellipse(cx + 68, 86, 9, 15), dark),
        (segment(cx + 66, 98, cx + 34, 124, 4), dark),               # microphone
        (circle(cx + 32, 126, 6), dark),
    ]
    return W, H, render(W, H, shapes)


def action_images():
    S = 24
    blue, white, grey = (40, 110, 200, 255), (255, 255, 255, 255), (120, 124, 132, 255)
    images = [
        # 0: information
        [(circle(12, 12, 10.5), blue), (circle(12, 7, 1.8), white), (rect(10.6, 10, 13.4, 18), white)],
        # 1: document
        [(rect(5, 2, 19, 22, 1.5), grey), (rect(6.2, 3.2, 17.8, 20.8, 1), white),
         (rect(8, 7, 16, 8.2), grey), (rect(8, 11, 16, 12.2), grey), (rect(8, 15, 14, 16.2), grey)],
        # 2: command prompt
        [(rect(1.5, 3, 22.5, 21, 2), (30, 32, 38, 255)), (rect(1.5, 3, 22.5, 7, 2), blue),
         (segment(5, 10, 9, 13.5, 2), white), (segment(9, 13.5, 5, 17, 2), white), (rect(11, 16.2, 17, 18), white)],
        # 3: web
        [(circle(12, 12, 10.5), blue),
         (ring(12, 12, 9.2, 10.4), (200, 225, 250, 255)),
         (lambda x, y: abs(((x - 12) / 4.6) ** 2 + ((y - 12) / 10) ** 2 - 1) < 0.22, (200, 225, 250, 255)),
         (lambda x, y: abs(y - 12) < 0.6 and (x - 12) ** 2 + (y - 12) ** 2 < 100, (200, 225, 250, 255)),
         (lambda x, y: abs(x - 12) < 0.6 and (x - 12) ** 2 + (y - 12) ** 2 < 100, (200, 225, 250, 255))],
        # 4: telephone
        [(circle(12, 12, 10.5), (40, 150, 80, 255)), (segment(8, 8, 16, 16, 3.2), white),
         (circle(7.5, 7.5, 2.6), white), (circle(16.5, 16.5, 2.6), white)],
        # 5: e-mail
        [(rect(2, 5, 22, 19, 1.5), grey), (rect(3, 6, 21, 18, 1), (250, 250, 246, 255)),
         (segment(3.5, 6.5, 12, 13, 1.6), grey), (segment(12, 13, 20.5, 6.5, 1.6), grey)],
    ]
    rendered = [render(S, S, shapes) for shapes in images]
    strip = []
    for y in range(S):
        for img in rendered:
            strip.extend(img[y * S:(y + 1) * S])
    return S * len(images), S, strip


def bmp_bytes(width, height, px):
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        rows.append(b"".join(struct.pack("BBBB", p[2], p[1], p[0], p[3]) for p in px[y * width:(y + 1) * width]))
    data = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, len(data), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return header + info + data


def ico_bytes(images):
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for size, px in images:
        xor = b"".join(
            b"".join(struct.pack("BBBB", p[2], p[1], p[0], p[3]) for p in px[y * size:(y + 1) * size])
            for y in range(size - 1, -1, -1))
        stride = ((size + 31) // 32) * 4
        and_rows = []
        for y in range(size - 1, -1, -1):
            bits = bytearray(stride)
            for x in range(size):
                if px[y * size + x][3] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            and_rows.append(bytes(bits))
        info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + stride * size, 0, 0, 0, 0)
        blob = info + xor + b"".join(and_rows)
        entries.append(struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    icon = [(s, render(s, s, life_buoy(s))) for s in (16, 24, 32, 48)]
    with open(os.path.join(out, "OrvelAssistance.ico"), "wb") as f:
        f.write(ico_bytes(icon))
    w, h, px = mascot()
    with open(os.path.join(out, "Mascot.bmp"), "wb") as f:
        f.write(bmp_bytes(w, h, px))
    w, h, px = action_images()
    with open(os.path.join(out, "ActionImages.bmp"), "wb") as f:
        f.write(bmp_bytes(w, h, px))


if __name__ == "__main__":
    main()
