#!/usr/bin/env python3
"""Draws the terminal's toolbar images and lamps as 16 x 16 PNGs into src/terminal/icons, and the
programs' 48 x 48 desktop icons into packaging/icons.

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


def console_icon():
    """A sensor on a post sending to a controller: waves between two masts."""
    global N
    N = 48
    img = canvas()
    rect(img, 6, 30, 13, 41, (60, 90, 160, 255))       # the sensor box
    rect(img, 9, 20, 10, 30, INK)                       # its antenna
    rect(img, 33, 28, 42, 41, (90, 90, 90, 255))        # the controller
    rect(img, 37, 16, 38, 28, INK)
    for r in (6, 10, 14):                               # waves from the sensor
        for a in range(-50, 51, 4):
            put(img, round(10 + r * math.cos(math.radians(a))), round(20 - r * math.sin(math.radians(a)) * 0.6), GREEN)
    disk(img, 37.5, 34.5, 2.5, (40, 200, 60, 255))      # its lamp
    N = 16
    return img


def terminal_icon():
    """A screen with a prompt and a serial plug."""
    global N
    N = 48
    img = canvas()
    rect(img, 4, 6, 43, 35, INK)
    rect(img, 7, 9, 40, 32, (10, 30, 120, 255))
    for x in range(10, 16):
        put(img, x, 14, PAPER)
    line(img, 10, 18, 14, 21, PAPER)
    line(img, 14, 21, 10, 24, PAPER)
    rect(img, 17, 23, 24, 24, PAPER)
    rect(img, 18, 37, 29, 43, (90, 90, 90, 255))        # the plug
    for x in (20, 23, 26):
        put(img, x, 40, PAPER)
    N = 16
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
    os.makedirs(DESKTOP, exist_ok=True)
    png(console_icon(), os.path.join(DESKTOP, 'kelvarn-console.png'))
    png(terminal_icon(), os.path.join(DESKTOP, 'kelvarn-terminal.png'))
