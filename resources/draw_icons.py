#!/usr/bin/env python3
"""Draws the program's icons as PNG files beside this script.

open-folder.png     16 x 16 with alpha: a yellow open folder, a blue curved arrow at its upper
                    right, the two lowest rows empty (the Open command's picture).
morvane-16.png,     the application icon: a plain application window, white inside, with a
morvane-32.png,     dark blue frame and title bar; 16 colours, magenta transparent. The 256 pixel
morvane-256.png     one is for software centres and large icon views; it is installed, not built in.

Run it once after changing a drawing; the PNG files are kept in the repository.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(name, width, height, colour_type, bit_depth, rows, extra=b""):
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


OPEN_FOLDER = [
    ".........bbbb...",
    "........b....b..",
    "........b..bbbbb",
    "........b...bbb.",
    ".kkkk........b..",
    "kooook..........",
    "kooooookkkkkk...",
    "koooooooooook...",
    "kooookkkkkkkkkkk",
    "koookYYYYYYYYYk.",
    "kookyyyyyyyyyk..",
    "kokyyyyyyyyyk...",
    "kkyyyyyyyyyk....",
    "kkkkkkkkkkkk....",
    "................",
    "................",
]
FOLDER_COLOURS = {
    ".": (0, 0, 0, 0),
    "k": (120, 84, 0, 255),      # outline
    "o": (226, 172, 36, 255),    # back of the folder
    "y": (255, 214, 60, 255),    # front flap
    "Y": (255, 238, 150, 255),   # light on the flap's edge
    "b": (24, 84, 214, 255),     # arrow
}

# The sixteen colours of the classic palette; magenta stands for transparent.
PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128),
    (128, 0, 0), (128, 0, 128), (128, 128, 0), (192, 192, 192),
    (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255),
    (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
]
NAVY, SILVER, GREY, MAGENTA, WHITE = 1, 7, 8, 13, 15


# How each size is drawn: the frame's thickness, the empty rows above the window, the title bar's
# height below the top frame, the side of the square button in it, the shadow's thickness.
WINDOW_SIZES = {
    16: dict(frame=1, top=1, title=3, button=2, shadow=1),
    32: dict(frame=1, top=2, title=6, button=4, shadow=1),
    256: dict(frame=6, top=16, title=48, button=32, shadow=8),
}


def application_window(size):
    """A window filling the icon but a shadow at the right and the bottom."""
    frame, top, title, button, shadow = WINDOW_SIZES[size].values()
    pixels = [[MAGENTA] * size for _ in range(size)]
    right, bottom = size - 1 - shadow, size - 1 - shadow
    for y in range(top, bottom + 1):
        for x in range(0, right + 1):
            edge = x < frame or x > right - frame or y < top + frame or y > bottom - frame
            pixels[y][x] = NAVY if edge or y < top + frame + title else WHITE
    # The button sits in the middle of the title bar, as far from the right frame as from its
    # top and bottom.
    gap = (title - button) // 2
    button_top = top + frame + gap
    button_right = right - frame - max(gap, frame)
    for y in range(button_top, button_top + button):
        for x in range(button_right - button + 1, button_right + 1):
            pixels[y][x] = SILVER
    for y in range(top + shadow, bottom + shadow + 1):
        for x in range(right + 1, size):
            pixels[y][x] = GREY
    for y in range(bottom + 1, size):
        for x in range(shadow, right + shadow + 1):
            pixels[y][x] = GREY
    return pixels


def pack_nibbles(row):
    return bytes((row[i] << 4) | row[i + 1] for i in range(0, len(row), 2))


def main():
    rows = [b"".join(bytes(FOLDER_COLOURS[c]) for c in line) for line in OPEN_FOLDER]
    write_png("open-folder.png", 16, 16, 6, 8, rows)
    palette = chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
    alpha = chunk(b"tRNS", bytes(0 if i == MAGENTA else 255 for i in range(16)))
    for size in WINDOW_SIZES:
        pixels = application_window(size)
        write_png(f"morvane-{size}.png", size, size, 3, 4, [pack_nibbles(r) for r in pixels],
                  palette + alpha)


if __name__ == "__main__":
    main()
