#!/usr/bin/env python3
"""Draws the program's pictures at build time: the program icon (a life buoy), the mascot (an owl with a headset)
and the strip of action images. Shapes are described geometrically and rendered with supersampling; the output
is 32-bit BMP files (straight alpha) and a multi-size ICO file. The pictures are drawn at each display scale given
(in percent; 100 when none is), named Name.bmp at 100 % and Name-<percent>.bmp at the others.
Usage: MakeImages.py <output folder> [percent ...]"""
import math
import os
import struct
import sys

SS = 3  # supersampling per axis


def render(width, height, shapes, scale=1.0):
    """shapes: list of (inside(x, y) -> bool, (r, g, b, a)); later shapes paint over earlier ones. The shapes are
    described at 100 %; the picture is width x height pixels at the given scale. A shape with a bounding box
    (its bbox attribute, at 100 %) is only tested for the pixels that the box touches."""
    px = []
    offs = [(i + 0.5) / SS for i in range(SS)]
    n = SS * SS
    ordered = list(reversed(shapes))
    boxes = [getattr(inside, "bbox", None) for inside, _ in ordered]
    for y in range(height):
        y0, y1 = y / scale, (y + 1) / scale
        row = [(k, s) for k, s in enumerate(ordered) if boxes[k] is None or (boxes[k][1] <= y1 and boxes[k][3] >= y0)]
        for x in range(width):
            x0, x1 = x / scale, (x + 1) / scale
            candidates = [s for k, s in row if boxes[k] is None or (boxes[k][0] <= x1 and boxes[k][2] >= x0)]
            if not candidates:
                px.append((0, 0, 0, 0))
                continue
            r = g = b = a = 0.0
            for oy in offs:
                sy = (y + oy) / scale
                for ox in offs:
                    sx = (x + ox) / scale
                    for inside, col in candidates:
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


def boxed(inside, x0, y0, x1, y1):
    inside.bbox = (x0, y0, x1, y1)
    return inside


def circle(cx, cy, rad):
    return boxed(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad, cx - rad, cy - rad, cx + rad, cy + rad)


def ellipse(cx, cy, rx, ry):
    return boxed(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0, cx - rx, cy - ry, cx + rx, cy + ry)


def rect(x0, y0, x1, y1, radius=0.0):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        if radius <= 0:
            return True
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return boxed(inside, x0, y0, x1, y1)


def segment(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (width / 2) ** 2
    h = width / 2
    return boxed(inside, min(ax, bx) - h, min(ay, by) - h, max(ax, bx) + h, max(ay, by) + h)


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
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return boxed(inside, min(xs), min(ys), max(xs), max(ys))


def ring(cx, cy, r0, r1, pred=lambda ang: True):
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        return r0 * r0 <= d2 <= r1 * r1 and pred(math.atan2(y - cy, x - cx))
    return boxed(inside, cx - r1, cy - r1, cx + r1, cy + r1)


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


def scaled(size, percent):
    """A size at 100 % at another scale, rounded as the program rounds it (half away from zero)."""
    return (size * percent + 50) // 100


def mascot(percent=100):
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
    return scaled(W, percent), scaled(H, percent), render(scaled(W, percent), scaled(H, percent), shapes,
                                                          percent / 100.0)


def action_images(percent=100):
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
    P = scaled(S, percent)
    rendered = [render(P, P, shapes, percent / 100.0) for shapes in images]
    strip = []
    for y in range(P):
        for img in rendered:
            strip.extend(img[y * P:(y + 1) * P])
    return P * len(images), P, strip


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


def picture_name(name, percent):
    return name + (".bmp" if percent == 100 else "-%d.bmp" % percent)


def main():
    out = sys.argv[1]
    percents = [int(p) for p in sys.argv[2:]] or [100]
    os.makedirs(out, exist_ok=True)
    # The small icon at each usual scale (16 at 100 % up to 36 at 225 %), the large one up to 96 at 300 %.
    icon = [(s, render(s, s, life_buoy(s))) for s in (16, 20, 24, 28, 32, 36, 40, 48, 64, 96)]
    with open(os.path.join(out, "OrvelAssistance.ico"), "wb") as f:
        f.write(ico_bytes(icon))
    for percent in percents:
        for name, draw in (("Mascot", mascot), ("ActionImages", action_images)):
            w, h, px = draw(percent)
            with open(os.path.join(out, picture_name(name, percent)), "wb") as f:
                f.write(bmp_bytes(w, h, px))


if __name__ == "__main__":
    main()
