#!/usr/bin/python3
"""Draws the game's small pictures with Pillow: the window icon, the cursors
(the drawn arrow with its glint animation, the zoom and the hand) and the
particle sprites. Each picture is drawn four times larger and scaled down,
which smooths its edges into the alpha channel.

usage: make_pictures.py DATA_DIR
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

UP = 4  # drawing scale before the smoothing reduction
INK = (30, 22, 14, 255)
GOLD = (236, 196, 96, 255)
PALE = (255, 246, 220, 255)


def canvas(w, h):
    img = Image.new("RGBA", (w * UP, h * UP), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def scaled(points):
    return [(x * UP, y * UP) for x, y in points]


def down(img):
    return img.resize((img.width // UP, img.height // UP), Image.LANCZOS)


def save(img, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.save(path, format="PNG", optimize=True)


ARROW = [(1, 1), (1, 23), (7, 18), (11, 27), (15, 25), (11, 17), (19, 17)]


def arrow(glint=None):
    """The arrow cursor; glint (0-1) puts a bright band across it."""
    img, d = canvas(32, 32)
    d.polygon(scaled(ARROW), fill=INK)
    inner = [(2.5, 4.5), (2.5, 19.5), (7.5, 15.5), (11.5, 24.5), (13, 23.8), (9, 15), (15.5, 15)]
    d.polygon(scaled(inner), fill=GOLD)
    if glint is not None:
        band, bd = canvas(32, 32)
        c = -6 + 40 * glint
        bd.polygon(scaled([(c - 3, 0), (c + 1, 0), (c - 27, 32), (c - 31, 32)]), fill=PALE)
        mask, md = canvas(32, 32)
        md.polygon(scaled(inner), fill=(255, 255, 255, 255))
        img.paste(band, (0, 0), Image.composite(band, Image.new("RGBA", band.size), mask.split()[3]))
    return down(img)


def arrow_strip(frames=8):
    strip = Image.new("RGBA", (32 * frames, 32), (0, 0, 0, 0))
    for k in range(frames):
        strip.paste(arrow(k / (frames - 1)), (32 * k, 0))
    return strip


def zoom():
    """A magnifying glass; the lens centre (12, 12) is the hot spot."""
    img, d = canvas(32, 32)
    d.line(scaled([(18, 18), (29, 29)]), fill=INK, width=7 * UP)
    d.line(scaled([(19, 19), (28, 28)]), fill=(150, 96, 48, 255), width=4 * UP)
    d.ellipse(scaled([(2, 2), (22, 22)]), fill=INK)
    d.ellipse(scaled([(4, 4), (20, 20)]), fill=(200, 230, 255, 110), outline=GOLD, width=2 * UP)
    d.arc(scaled([(7, 7), (17, 17)]), 190, 260, fill=(255, 255, 255, 220), width=UP * 3 // 2)
    return down(img)


def hand():
    """An open hand pointing up; the tip of the index finger (11, 1) is the
    hot spot."""
    img, d = canvas(32, 32)
    skin, edge = (250, 222, 186, 255), INK
    fingers = [(8.5, 1, 13.5, 16), (13.5, 3, 18.5, 17), (18.5, 5, 23.5, 18), (23.5, 8, 27.5, 19)]
    for shape, grow in ((edge, 1.2), (skin, 0)):
        for x0, y0, x1, y1 in fingers:
            d.rounded_rectangle(scaled([(x0 - grow, y0 - grow), (x1 + grow, y1 + grow)]), radius=2.5 * UP, fill=shape)
        d.polygon(scaled([(3 - grow, 14), (8, 13 - grow), (13, 21), (9, 23 + grow)]), fill=shape)
        d.rounded_rectangle(scaled([(8 - grow, 12 - grow), (27.5 + grow, 28 + grow)]), radius=6 * UP, fill=shape)
    return down(img)


def icon():
    """64x64: a gold disc with a dark keyhole, the game's mark."""
    img, d = canvas(64, 64)
    d.ellipse(scaled([(2, 2), (62, 62)]), fill=INK)
    d.ellipse(scaled([(5, 5), (59, 59)]), fill=GOLD)
    d.ellipse(scaled([(10, 10), (54, 54)]), outline=(180, 130, 50, 255), width=2 * UP)
    d.ellipse(scaled([(24, 16), (40, 32)]), fill=INK)
    d.polygon(scaled([(27, 28), (37, 28), (40, 48), (24, 48)]), fill=INK)
    return down(img)


def particles():
    """One 64x32 picture: a soft glow (0, 0, 16, 16), a note (16, 0, 16, 16)
    and a four-pointed star (32, 0, 32, 32), all white so the particle colours
    tint them."""
    sheet = Image.new("RGBA", (64, 32), (0, 0, 0, 0))
    glow = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    px = glow.load()
    for y in range(16):
        for x in range(16):
            r = math.hypot(x - 7.5, y - 7.5) / 7.5
            px[x, y] = (255, 255, 255, int(255 * max(0.0, 1 - r) ** 2))
    sheet.paste(glow, (0, 0))
    img, d = canvas(16, 16)
    d.ellipse(scaled([(2, 10), (8, 15)]), fill=(255, 255, 255, 255))
    d.rectangle(scaled([(6.8, 2), (8, 12.5)]), fill=(255, 255, 255, 255))
    d.polygon(scaled([(6.8, 1.5), (13, 4), (13, 7), (8, 5)]), fill=(255, 255, 255, 255))
    sheet.paste(down(img), (16, 0))
    img, d = canvas(32, 32)
    c = 16
    d.polygon(scaled([(c, 1), (c + 2.5, c - 2.5), (31, c), (c + 2.5, c + 2.5), (c, 31), (c - 2.5, c + 2.5),
                      (1, c), (c - 2.5, c - 2.5)]), fill=(255, 255, 255, 255))
    star = down(img).filter(ImageFilter.GaussianBlur(0.6))
    sheet.paste(star, (32, 0))
    return sheet


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    data = sys.argv[1]
    save(icon(), os.path.join(data, "icon.png"))
    save(arrow(), os.path.join(data, "Cursor", "arrow.png"))
    save(arrow_strip(), os.path.join(data, "Cursor", "arrow_anim.png"))
    save(zoom(), os.path.join(data, "Cursor", "zoom.png"))
    save(hand(), os.path.join(data, "Cursor", "arms.png"))
    save(particles(), os.path.join(data, "ParticleSystem", "particles.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
