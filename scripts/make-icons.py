#!/usr/bin/env python3
"""Draws the terminal's toolbar images and lamps as 16 x 16 PNGs into src/terminal/icons, and the
programs' desktop icons into packaging/icons: scalable (SVG) and 16 to 256 pixels (PNG).

Run it again after changing a picture; the PNGs are kept in the repository so the build needs no Python.
"""
import math
import os
import struct
import zlib

N = 16
OUT = os.path.join(os.path.dirname(__file__), '..', 'src', 'terminal', 'icons')
DESKTOP = os.path.join(os.path.dirname(__file__), '..', 'packaging', 'icons')


def canvas():
    return [[(0, 0, 0, 0)] * N for _ in range(N)]


def put(img, x, y, c):
    if 0 <= x < N and 0 <= y < N:
        img[y][x] = c


def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            put(img, x, y, c)


def frame(img, x0, y0, x1, y1, c):
    for x in range(x0, x1 + 1):
        put(img, x, y0, c)
        put(img, x, y1, c)
    for y in range(y0, y1 + 1):
        put(img, x0, y, c)
        put(img, x1, y, c)


def line(img, x0, y0, x1, y1, c):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        put(img, round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), c)


def disk(img, cx, cy, r, c):
    for y in range(N):
        for x in range(N):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                put(img, x, y, c)


INK = (40, 40, 40, 255)
PAPER = (255, 255, 255, 255)
BLUE = (30, 80, 200, 255)
RED = (200, 30, 30, 255)
GREEN = (20, 150, 40, 255)
GREY = (120, 120, 120, 255)


def page(img):
    rect(img, 2, 1, 11, 14, PAPER)
    frame(img, 2, 1, 11, 14, INK)
    for y in (4, 6, 8, 10):
        line(img, 4, y, 9, y, GREY)


def open_log():
    img = canvas()
    page(img)
    disk(img, 12, 12, 3.5, RED)  # recording
    return img


def close_log():
    img = canvas()
    page(img)
    line(img, 9, 9, 14, 14, RED)
    line(img, 9, 14, 14, 9, RED)
    line(img, 10, 9, 15, 14, RED)
    line(img, 10, 14, 15, 9, RED)
    return img


def handset(img, c):
    rect(img, 2, 5, 4, 10, c)
    rect(img, 11, 5, 13, 10, c)
    rect(img, 3, 3, 12, 5, c)


def dial():
    img = canvas()
    handset(img, GREEN)
    for x in (5, 8, 11):
        for y in (11, 14):
            put(img, x, y, INK)
    return img


def hang_up():
    img = canvas()
    rect(img, 1, 11, 14, 14, GREY)
    handset(img, RED)
    return img


def properties():
    img = canvas()
    disk(img, 8, 8, 6.5, GREY)
    for a in range(0, 360, 45):
        x = 8 + 6.5 * math.cos(math.radians(a))
        y = 8 + 6.5 * math.sin(math.radians(a))
        disk(img, x, y, 1.6, GREY)
    disk(img, 8, 8, 2.5, (0, 0, 0, 0))
    return img


def transmit():
    img = canvas()
    page(img)
    line(img, 7, 12, 14, 12, BLUE)
    line(img, 7, 11, 14, 11, BLUE)
    line(img, 12, 9, 15, 11, BLUE)
    line(img, 12, 14, 15, 12, BLUE)
    return img


def lamp(body):
    img = canvas()
    disk(img, 8, 8, 7.5, INK)
    disk(img, 8, 8, 6.5, body)
    disk(img, 6, 5.5, 1.8, PAPER)  # highlight
    return img


# The desktop icons are drawn as shapes on a 48 x 48 grid: written as SVG for the scalable icon, and
# rasterised with 4 x 4 samples a pixel for the fixed sizes.
ICON_SIZES = (16, 32, 48, 64, 128, 256)


def arc(cx, cy, rx, ry, a0, a1, step=5):
    return [(cx + rx * math.cos(math.radians(a)), cy - ry * math.sin(math.radians(a))) for a in range(a0, a1 + 1, step)]


def console_shapes():
    """A sensor on a post sending to a controller: waves between two masts."""
    green = (20, 150, 40, 255)
    shapes = [('rect', 6, 30, 8, 12, (60, 90, 160, 255)),     # the sensor box
              ('rect', 9, 20, 2, 11, INK),                    # its antenna
              ('rect', 33, 28, 10, 14, (90, 90, 90, 255)),    # the controller
              ('rect', 37, 16, 2, 13, INK)]                   # its mast
    for r in (6, 10, 14):                                     # waves from the sensor
        shapes.append(('line', arc(10, 20, r, r * 0.6, -50, 50), 1.5, green))
    shapes.append(('disk', 37.5, 34.5, 2.5, (40, 200, 60, 255)))  # the controller's lamp
    return shapes


def terminal_shapes():
    """A screen with a prompt and a serial plug."""
    return [('rect', 4, 6, 40, 30, INK),
            ('rect', 7, 9, 34, 24, (10, 30, 120, 255)),
            ('rect', 10, 14, 6, 1.5, PAPER),
            ('line', [(10.5, 18), (14.5, 21.5), (10.5, 25)], 1.5, PAPER),
            ('rect', 17, 23.5, 8, 1.5, PAPER),
            ('rect', 18, 37, 12, 7, (90, 90, 90, 255)),          # the plug
            ('rect', 19.5, 39.5, 1.5, 1.5, PAPER), ('rect', 22.5, 39.5, 1.5, 1.5, PAPER),
            ('rect', 25.5, 39.5, 1.5, 1.5, PAPER)]


def css(c):
    return 'rgb(%d,%d,%d)' % c[:3]


def svg(shapes):
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">']
    for s in shapes:
        if s[0] == 'rect':
            out.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>' % (s[1], s[2], s[3], s[4], css(s[5])))
        elif s[0] == 'disk':
            out.append('<circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (s[1], s[2], s[3], css(s[4])))
        else:
            points = ' '.join('%.2f,%.2f' % p for p in s[1])
            out.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="%g" stroke-linecap="round" '
                       'stroke-linejoin="round"/>' % (points, css(s[3]), s[2]))
    return '\n'.join(out) + '\n</svg>\n'


def segment_distance(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def covers(s, x, y):
    if s[0] == 'rect':
        return s[1] <= x < s[1] + s[3] and s[2] <= y < s[2] + s[4]
    if s[0] == 'disk':
        return (x - s[1]) ** 2 + (y - s[2]) ** 2 <= s[3] ** 2
    return any(segment_distance(x, y, a, b) <= s[2] / 2 for a, b in zip(s[1], s[1][1:]))


def raster(shapes, size, samples=4):
    scale = 48 / size
    img = []
    for row in range(size):
        line_ = []
        for col in range(size):
            acc = [0, 0, 0, 0]
            for i in range(samples):
                for j in range(samples):
                    x = (col + (j + 0.5) / samples) * scale
                    y = (row + (i + 0.5) / samples) * scale
                    for s in reversed(shapes):
                        if covers(s, x, y):
                            c = s[-1]
                            acc = [acc[0] + c[0], acc[1] + c[1], acc[2] + c[2], acc[3] + 255]
                            break
            n = samples * samples
            alpha = acc[3] / n
            px = tuple(round(acc[k] / (acc[3] / 255)) if acc[3] else 0 for k in range(3)) + (round(alpha),)
            line_.append(px)
        img.append(line_)
    return img


def png(img, path):
    raw = b''.join(b'\0' + bytes(v for px in row for v in px) for row in img)
    chunk = lambda t, d: struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    size = len(img)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    os.makedirs(OUT, exist_ok=True)
    for name, draw in [('openlog', open_log), ('closelog', close_log), ('dial', dial), ('hangup', hang_up),
                       ('properties', properties), ('transmit', transmit),
                       ('connected', lambda: lamp((40, 200, 60, 255))),
                       ('notconnected', lambda: lamp((220, 40, 40, 255)))]:
        png(draw(), os.path.join(OUT, name + '.png'))
    for name, shapes in [('kelvarn-console', console_shapes()), ('kelvarn-terminal', terminal_shapes())]:
        os.makedirs(os.path.join(DESKTOP, 'scalable'), exist_ok=True)
        with open(os.path.join(DESKTOP, 'scalable', name + '.svg'), 'w') as f:
            f.write(svg(shapes))
        for size in ICON_SIZES:
            folder = os.path.join(DESKTOP, '%dx%d' % (size, size))
            os.makedirs(folder, exist_ok=True)
            png(raster(shapes, size), os.path.join(folder, name + '.png'))
