#!/usr/bin/python3
"""Draws the sample game's screens and scenes with Pillow: the two logos, the
load screen with its progress bar, the main menu and its buttons, the level's
phone and top bar, the band behind the message line, and the two levels (a 1024x768 background each and the
findable objects with soft alpha edges). Objects are drawn four times larger
and scaled down, which smooths their edges into the alpha channel. Every
random choice comes from a seeded generator, so the same bytes come out each
time.

usage: make_scenes.py DATA_DIR
"""
import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

UP = 4
DEJAVU = "/usr/share/fonts/truetype/dejavu/"
INK = (30, 22, 14, 255)
GOLD = (236, 196, 96, 255)
GOLD_DARK = (150, 104, 36, 255)
PALE = (255, 246, 220, 255)


# ---- helpers ---------------------------------------------------------------

def font(face, size):
    return ImageFont.truetype(DEJAVU + face, size)


def canvas(w, h, fill=(0, 0, 0, 0)):
    img = Image.new("RGBA", (w * UP, h * UP), fill)
    return img, ImageDraw.Draw(img)


def S(*values):
    """Scales coordinates (flat or as pairs) to the drawing size."""
    out = []
    for v in values:
        if isinstance(v, (tuple, list)):
            out.append(tuple(c * UP for c in v))
        else:
            out.append(int(round(v * UP)))
    return out if len(out) != 1 else out[0]


def box(x0, y0, x1, y1):
    return [x0 * UP, y0 * UP, x1 * UP, y1 * UP]


def pts(points):
    return [(x * UP, y * UP) for x, y in points]


def down(img):
    return img.resize((img.width // UP, img.height // UP), Image.LANCZOS)


def shade(c, f):
    """The colour c made darker (f < 1) or lighter (f > 1)."""
    if f <= 1:
        rgb = [int(v * f) for v in c[:3]]
    else:
        rgb = [int(v + (255 - v) * (f - 1)) for v in c[:3]]
    return tuple(rgb) + tuple(c[3:])


def save(img, data, rel):
    path = os.path.join(data, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if rel.endswith(".jpg"):
        img.convert("RGB").save(path, format="JPEG", quality=86, optimize=True)
    else:
        img.save(path, format="PNG", optimize=True)


def vgrad(w, h, top, bottom):
    mask = Image.linear_gradient("L").resize((w, h))
    return Image.composite(Image.new("RGB", (w, h), bottom[:3]), Image.new("RGB", (w, h), top[:3]), mask)


def vignette(img, strength=0.55):
    w, h = img.size
    mask = Image.radial_gradient("L").resize((w, h)).point(lambda v: int(min(255, v * strength * 1.3)))
    return Image.composite(Image.new("RGB", (w, h), (0, 0, 0)), img, mask)


def soft_shadow(img, offset=(3, 4), radius=3, alpha=110):
    """Puts a blurred shadow of an RGBA picture's shape under it (same size;
    the picture must leave room for the offset)."""
    a = img.split()[3].point(lambda v: v * alpha // 255)
    sh = Image.new("RGBA", img.size, (0, 0, 0, 0))
    sh.putalpha(a)
    sh = sh.filter(ImageFilter.GaussianBlur(radius * UP if img.width > 400 else radius))
    out = Image.new("RGBA", img.size, (0, 0, 0, 0))
    out.paste(sh, offset, sh)
    out.alpha_composite(img)
    return out


def text_centered(d, xy, text, fnt, fill, stroke=0, stroke_fill=None):
    d.text(xy, text, font=fnt, fill=fill, anchor="mm", stroke_width=stroke, stroke_fill=stroke_fill)


# ---- logos and the load screen ---------------------------------------------

def larkspur_logo():
    """The publisher's mark: a spike of larkspur blossoms and the name, dark on
    the white logo screen."""
    w, h = 440, 220
    img, d = canvas(w, h)
    d.line(pts([(80, 200), (84, 120), (92, 30)]), fill=(70, 110, 60, 255), width=S(4))
    for i in range(9):
        y = 190 - i * 18
        x = 84 + i * 0.9 + (6 if i % 2 else -6)
        r = 17 - i * 1.3
        col = (96 + i * 10, 70 + i * 6, 200 - i * 4, 255)
        for k in range(5):
            a = k * 2 * math.pi / 5 + i
            cx, cy = x + math.cos(a) * r * 0.55, y + math.sin(a) * r * 0.55
            d.ellipse(box(cx - r * 0.5, cy - r * 0.5, cx + r * 0.5, cy + r * 0.5), fill=col)
        d.ellipse(box(x - r * 0.2, y - r * 0.2, x + r * 0.2, y + r * 0.2), fill=(250, 240, 170, 255))
    text_centered(d, S(280, 100), "LARKSPUR", font("DejaVuSerif-Bold.ttf", 40 * UP), (60, 40, 120, 255))
    text_centered(d, S(280, 146), "G  A  M  E  S", font("DejaVuSans.ttf", 18 * UP), (110, 96, 150, 255))
    return down(img)


def gear(d, cx, cy, r, teeth, fill, hole=None):
    poly = []
    for k in range(teeth * 4):
        a = k * 2 * math.pi / (teeth * 4)
        rr = r if (k % 4) in (0, 1) else r * 0.82
        poly.append((cx + math.cos(a) * rr, cy + math.sin(a) * rr))
    d.polygon(pts(poly), fill=fill)
    if hole:
        d.ellipse(box(cx - r * 0.35, cy - r * 0.35, cx + r * 0.35, cy + r * 0.35), fill=hole)


def tavik_logo(w=440, h=220, small=False):
    """The maker's mark: two meshing gears and the name."""
    img, d = canvas(w, h)
    k = w / 440
    # The small mark stands on the credits' dark sea: its slate parts are
    # drawn pale there.
    slate = (52, 60, 72, 255) if not small else (200, 206, 218, 255)
    gear(d, 90 * k, 100 * k, 62 * k, 12, slate, (0, 0, 0, 0))
    gear(d, 160 * k, 150 * k, 36 * k, 9, (196, 120, 40, 255), (0, 0, 0, 0))
    text_centered(d, S(300 * k, 96 * k), "TAVIK", font("DejaVuSans-Bold.ttf", int(52 * k * UP)),
                  slate if not small else (230, 232, 240, 255))
    text_centered(d, S(300 * k, 146 * k), "W O R K S", font("DejaVuSans.ttf", int(22 * k * UP)),
                  (196, 120, 40, 255))
    return down(img)


def korvalin_mini(lift=0):
    """The game's name as a small emblem for the credits. Its file has the
    emblem lifted to the picture's top: the credits draw it from the middle
    of the picture just above their first heading, which it must not touch."""
    w, h = 360, 140
    img, d = canvas(w, h)
    t = -lift
    d.ellipse(box(10, 20 + t, 110, 120 + t), fill=(20, 60, 80, 255), outline=GOLD, width=S(4))
    d.arc(box(28, 40 + t, 92, 104 + t), 200, 340, fill=(120, 200, 220, 255), width=S(5))
    d.polygon(pts([(60, 36 + t), (70, 70 + t), (60, 104 + t), (50, 70 + t)]), fill=GOLD)
    text_centered(d, S(235, 58 + t), "KORVALIN", font("DejaVuSerif-Bold.ttf", 36 * UP), (240, 226, 180, 255),
                  stroke=S(2), stroke_fill=(20, 30, 40, 255))
    text_centered(d, S(235, 100 + t), "Norrow Deep", font("DejaVuSerif-Italic.ttf", 22 * UP), (150, 210, 230, 255))
    return down(img)


def deep_water(w, h, seed):
    """A dark sea-blue picture with light shafts and drifting motes."""
    rnd = random.Random(seed)
    img = vgrad(w, h, (18, 62, 88), (4, 14, 26)).convert("RGBA")
    rays = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    rd = ImageDraw.Draw(rays)
    for _ in range(7):
        x = rnd.uniform(0.1, 0.9) * w
        spread = rnd.uniform(40, 120)
        rd.polygon([(x - 20, 0), (x + 20, 0), (x + spread + 200, h), (x - spread + 120, h)],
                   fill=(140, 210, 230, rnd.randint(14, 30)))
    rays = rays.filter(ImageFilter.GaussianBlur(18))
    img.alpha_composite(rays)
    motes = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    md = ImageDraw.Draw(motes)
    for _ in range(160):
        x, y, r = rnd.uniform(0, w), rnd.uniform(0, h), rnd.uniform(0.8, 2.6)
        md.ellipse([x - r, y - r, x + r, y + r], fill=(200, 240, 255, rnd.randint(40, 140)))
    img.alpha_composite(motes.filter(ImageFilter.GaussianBlur(0.8)))
    return img


def sea_with_floor(top, fill):
    """Deep water over a sea floor silhouette whose ridge runs at y = top."""
    w, h = 1024, 768
    img = deep_water(w, h, 11)
    d = ImageDraw.Draw(img)
    rnd = random.Random(12)
    floor = [(0, h)]
    for x in range(0, w + 32, 32):
        floor.append((x, top + 22 * math.sin(x / 90.0) + rnd.uniform(-8, 8)))
    floor.append((w, h))
    d.polygon(floor, fill=fill)
    return img, d


def load_background():
    # The sea floor lies behind the bar.
    img, d = sea_with_floor(640, (6, 20, 30, 255))
    title = korvalin_mini().resize((720, 280), Image.LANCZOS)
    img.alpha_composite(title, (152, 200))
    d.rectangle([80, 718, 944 + 26, 760], fill=(0, 0, 0, 90))
    return vignette(img.convert("RGB"), 0.45)


def credits_background():
    """The load screen's sea without its title and bar: the credits scroll
    over it and the credits screen shows the title apart, above the text."""
    img, _ = sea_with_floor(680, (10, 30, 42, 255))
    return vignette(img.convert("RGB"), 0.35)


def load_part():
    """One pixel column of the progress bar; the bar is 870 of them."""
    img = Image.new("RGBA", (1, 14))
    for y in range(14):
        t = y / 13
        img.putpixel((0, y), (int(250 - 60 * t), int(214 - 90 * t), int(110 - 70 * t), 255))
    return img


def load_border():
    w, h = 880, 24
    img, d = canvas(w, h)
    d.rounded_rectangle(box(0.5, 0.5, w - 0.5, h - 0.5), radius=S(6), outline=GOLD_DARK, width=S(3))
    d.rounded_rectangle(box(2.5, 2.5, w - 2.5, h - 2.5), radius=S(4), outline=GOLD, width=S(1.5))
    return down(img)


# ---- menu ------------------------------------------------------------------

def menu_background():
    w, h = 1024, 768
    img = deep_water(w, h, 21)
    d = ImageDraw.Draw(img)
    rnd = random.Random(22)
    # Rocks and kelp at both sides frame the menu.
    for side in (0, 1):
        for k in range(6):
            x = (40 + k * 36) if side == 0 else (w - 40 - k * 36)
            top = rnd.uniform(380, 560)
            sway = rnd.uniform(-30, 30)
            pts_ = [(x + sway * (1 - t / 10) ** 2 + 8 * math.sin(t), top + (h - top) * t / 10) for t in range(11)]
            d.line(pts_, fill=(20, 70 + k * 6, 50, 255), width=int(rnd.uniform(6, 12)), joint="curve")
    for k in range(18):
        x = rnd.uniform(0, w)
        r = rnd.uniform(30, 90)
        d.ellipse([x - r, h - r * 0.6, x + r, h + r * 0.6], fill=(8 + k % 3 * 4, 24, 34, 255))
    title = korvalin_mini().resize((540, 210), Image.LANCZOS)
    img.alpha_composite(title, (242, 24))
    return vignette(img.convert("RGB"), 0.5)


def button_sheet(w, h, faces, radius=10):
    """Three button faces (up, over, down) stacked in one picture."""
    sheet = Image.new("RGBA", (w, h * 3), (0, 0, 0, 0))
    for i, (fill, edge, glow) in enumerate(faces):
        img, d = canvas(w, h)
        d.rounded_rectangle(box(1, 1, w - 1, h - 1), radius=S(radius), fill=edge)
        d.rounded_rectangle(box(3, 3, w - 3, h - 3), radius=S(radius - 2), fill=fill)
        d.rounded_rectangle(box(5, 5, w - 5, h * 0.45), radius=S(radius - 4), fill=glow)
        sheet.paste(down(img), (0, h * i))
    return sheet


MENU_FACES = [((28, 70, 96, 235), (200, 160, 80, 255), (70, 120, 150, 120)),
              ((40, 100, 130, 245), (250, 214, 120, 255), (110, 170, 200, 140)),
              ((16, 44, 64, 250), (170, 120, 50, 255), (40, 80, 110, 100))]


def menu_frame():
    w, h = 440, 500
    img, d = canvas(w, h)
    d.rounded_rectangle(box(2, 2, w - 2, h - 2), radius=S(18), fill=(6, 24, 36, 255), outline=GOLD_DARK,
                        width=S(3))
    d.rounded_rectangle(box(8, 8, w - 8, h - 8), radius=S(14), outline=(236, 196, 96, 120), width=S(1))
    return down(img)


# ---- the level's phone and top bar -------------------------------------------

PHONE_W, PHONE_H = 250, 690
# The wallpaper's place; the body leaves it open. The task lines run from 50
# to 210, so the screen reaches past them.
SCREEN_BOX = (36, 27, 226, 367)
# The task list starts close to the wallpaper's top, so the body draws the
# screen on above it in the wallpaper's top colour (the letters keep a
# margin), and its own top edge reaches up to leave room for that.
SCREEN_TOP_BAND = 6
WALLPAPER_TOP = (18, 34, 52)
BODY_TOP = 4


def phone_body():
    img, d = canvas(PHONE_W, PHONE_H)
    d.rounded_rectangle(box(2, BODY_TOP, PHONE_W - 2, PHONE_H - 2), radius=S(34), fill=(16, 18, 22, 255),
                        outline=(90, 96, 110, 255), width=S(3))
    d.rounded_rectangle(box(8, BODY_TOP + 6, PHONE_W - 8, PHONE_H - 8), radius=S(28), outline=(44, 48, 58, 255),
                        width=S(2))
    x0, y0, x1, y1 = SCREEN_BOX
    top = y0 - SCREEN_TOP_BAND
    d.rounded_rectangle(box(x0 - 4, top - 4, x1 + 4, y1 + 4), radius=S(8), fill=(50, 54, 64, 255))
    d.rectangle(box(x0, top, x1, y0), fill=WALLPAPER_TOP + (255,))
    d.rectangle(box(x0, y0, x1, y1), fill=(0, 0, 0, 0))
    # Speaker grille where the music notes rise.
    for row in range(7):
        for col in range(9):
            cx, cy = 66 + col * 18 + (9 if row % 2 else 0), 520 + row * 20
            if cx < 226:
                d.ellipse(box(cx - 4, cy - 4, cx + 4, cy + 4), fill=(40, 44, 52, 255))
    d.ellipse(box(115, 668, 135, 680), fill=(60, 64, 76, 255))
    return down(img)


def phone_wallpaper():
    w, h = SCREEN_BOX[2] - SCREEN_BOX[0], SCREEN_BOX[3] - SCREEN_BOX[1]
    # A dark screen: the program draws the task lines and texts on it by
    # adding their colour to pale letters.
    img = vgrad(w, h, WALLPAPER_TOP, (8, 18, 30)).convert("RGBA")
    bubbles = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(bubbles)
    rnd = random.Random(31)
    for _ in range(12):
        x, y, r = rnd.uniform(0, w), rnd.uniform(0, h), rnd.uniform(10, 40)
        d.ellipse([x - r, y - r, x + r, y + r], fill=(120, 170, 220, 14))
    img.alpha_composite(bubbles.filter(ImageFilter.GaussianBlur(1.5)))
    return img


def viewfinder():
    w = h = 172
    img, d = canvas(w, h)
    c = (255, 255, 255, 230)
    for sx in (0, 1):
        for sy in (0, 1):
            x = 6 if sx == 0 else w - 6
            y = 6 if sy == 0 else h - 6
            dx = 30 if sx == 0 else -30
            dy = 30 if sy == 0 else -30
            d.line(pts([(x, y + dy), (x, y), (x + dx, y)]), fill=c, width=S(4), joint="curve")
    d.ellipse(box(w / 2 - 5, h / 2 - 5, w / 2 + 5, h / 2 + 5), outline=c, width=S(2))
    d.ellipse(box(w - 30, 16, w - 18, 28), fill=(230, 40, 40, 230))
    return down(img)


def marker():
    img, d = canvas(10, 10)
    d.ellipse(box(1, 1, 9, 9), fill=(40, 70, 140, 255))
    d.ellipse(box(2.5, 2.5, 6, 6), fill=(150, 190, 250, 255))
    return down(img)


def hint_face(fill, rim, bulb, glow=False):
    img, d = canvas(64, 64)
    d.ellipse(box(2, 2, 62, 62), fill=rim)
    d.ellipse(box(6, 6, 58, 58), fill=fill)
    if glow:
        d.ellipse(box(12, 10, 52, 50), fill=(255, 250, 200, 90))
    d.ellipse(box(22, 14, 42, 36), fill=bulb)
    d.rectangle(box(26, 35, 38, 44), fill=(150, 150, 160, 255))
    d.line(pts([(26, 39), (38, 39)]), fill=(90, 90, 100, 255), width=S(1))
    return down(img)


def hint_sheet():
    faces = [hint_face((40, 80, 150, 255), (200, 200, 210, 255), (255, 226, 90, 255)),
             hint_face((60, 110, 190, 255), (240, 240, 250, 255), (255, 240, 140, 255), glow=True),
             hint_face((30, 60, 110, 255), (160, 160, 170, 255), (230, 190, 60, 255)),
             hint_face((60, 60, 64, 255), (110, 110, 116, 255), (120, 120, 110, 255))]
    sheet = Image.new("RGBA", (64 * 4, 64), (0, 0, 0, 0))
    for i, f in enumerate(faces):
        sheet.paste(f, (64 * i, 0))
    return sheet


def hint_timer(frames=16):
    """The recharge ring drawn over the hint button: it fills clockwise."""
    strip = Image.new("RGBA", (64 * frames, 64), (0, 0, 0, 0))
    for k in range(frames):
        img, d = canvas(64, 64)
        d.arc(box(3, 3, 61, 61), 0, 360, fill=(0, 0, 0, 110), width=S(5))
        end = -90 + 360 * (k + 1) / frames
        d.arc(box(3, 3, 61, 61), -90, end, fill=(120, 230, 140, 255), width=S(5))
        strip.paste(down(img), (64 * k, 0))
    return strip


def arrow_sheet(direction):
    sheet = Image.new("RGBA", (32, 96), (0, 0, 0, 0))
    for i, col in enumerate([(200, 210, 230, 255), (255, 255, 255, 255), (140, 150, 170, 255)]):
        img, d = canvas(32, 32)
        d.ellipse(box(1, 1, 31, 31), fill=(20, 30, 50, 200))
        tri = [(20, 8), (10, 16), (20, 24)] if direction < 0 else [(12, 8), (22, 16), (12, 24)]
        d.polygon(pts(tri), fill=col)
        sheet.paste(down(img), (0, 32 * i))
    return sheet


TAB_FACES = [((44, 50, 62, 255), (120, 126, 140, 255), (70, 78, 94, 160)),
             ((60, 68, 84, 255), (180, 186, 200, 255), (100, 110, 130, 170)),
             ((30, 90, 140, 255), (150, 200, 240, 255), (60, 130, 180, 160))]


def coin(size=32):
    img, d = canvas(size, size)
    s = size
    d.ellipse(box(1, 1, s - 1, s - 1), fill=GOLD_DARK)
    d.ellipse(box(2.5, 2.5, s - 2.5, s - 2.5), fill=GOLD)
    d.ellipse(box(s * 0.22, s * 0.22, s * 0.78, s * 0.78), outline=GOLD_DARK, width=S(1.5))
    d.polygon(pts([(s / 2, s * 0.3), (s * 0.6, s / 2), (s / 2, s * 0.7), (s * 0.4, s / 2)]), fill=GOLD_DARK)
    d.arc(box(4, 4, s - 4, s - 4), 200, 260, fill=PALE, width=S(1.5))
    return down(img)


def message_band():
    """The dark, see-through band behind the message line; the game repeats
    it over the lines' size, so it is one plain colour."""
    return Image.new("RGBA", (16, 16), (14, 26, 36, 200))


def panel_bar():
    w, h = 1024, 52
    img, d = canvas(w, h)
    d.rectangle(box(0, 0, w, h - 6), fill=(14, 26, 36, 230))
    d.rectangle(box(0, h - 8, w, h - 5), fill=GOLD_DARK)
    d.rectangle(box(0, h - 5, w, h - 3), fill=(0, 0, 0, 90))
    out = down(img)
    out.alpha_composite(coin(24), (132, 22))
    return out


# ---- level objects -----------------------------------------------------------

def obj(w, h):
    return canvas(w, h)


def key_iron():
    img, d = obj(80, 36)
    c, e = (120, 110, 100, 255), (50, 44, 40, 255)
    d.ellipse(box(2, 4, 30, 32), fill=e)
    d.ellipse(box(5, 7, 27, 29), fill=c)
    d.ellipse(box(11, 13, 21, 23), fill=(0, 0, 0, 0))
    d.rectangle(box(26, 15, 74, 21), fill=e)
    d.rectangle(box(27, 16, 73, 20), fill=c)
    d.rectangle(box(60, 20, 66, 30), fill=e)
    d.rectangle(box(68, 20, 74, 27), fill=e)
    return down(img)


def candle():
    img, d = obj(40, 96)
    d.ellipse(box(2, 78, 38, 94), fill=(150, 120, 60, 255))
    d.ellipse(box(5, 80, 35, 90), fill=(200, 170, 90, 255))
    d.rounded_rectangle(box(11, 30, 29, 86), radius=S(3), fill=(244, 236, 210, 255))
    d.polygon(pts([(11, 34), (16, 42), (16, 54), (11, 50)]), fill=(230, 220, 190, 255))
    d.line(pts([(20, 30), (20, 22)]), fill=INK, width=S(2))
    d.ellipse(box(14, 2, 26, 24), fill=(255, 170, 40, 220))
    d.ellipse(box(17, 8, 23, 22), fill=(255, 240, 170, 255))
    return down(img)


def book():
    img, d = obj(84, 60)
    d.polygon(pts([(4, 18), (62, 6), (80, 22), (22, 40)]), fill=(120, 30, 30, 255))
    d.polygon(pts([(4, 18), (22, 40), (22, 56), (4, 34)]), fill=(90, 20, 20, 255))
    d.polygon(pts([(22, 40), (80, 22), (80, 38), (22, 56)]), fill=(240, 232, 210, 255))
    for k in range(4):
        d.line(pts([(24, 44 + k * 3), (78, 26 + k * 3)]), fill=(200, 190, 170, 255), width=S(1))
    d.line(pts([(30, 22), (58, 14)]), fill=GOLD, width=S(2))
    return down(img)


def hat():
    img, d = obj(104, 64)
    d.ellipse(box(2, 40, 102, 62), fill=(40, 36, 44, 255))
    d.rounded_rectangle(box(22, 6, 82, 52), radius=S(8), fill=(54, 48, 60, 255))
    d.rectangle(box(22, 36, 82, 46), fill=(150, 40, 40, 255))
    d.ellipse(box(22, 2, 82, 14), fill=(66, 60, 72, 255))
    return down(img)


def pocket_watch():
    img, d = obj(64, 84)
    d.ellipse(box(24, 2, 40, 18), outline=GOLD_DARK, width=S(3))
    d.rectangle(box(28, 14, 36, 24), fill=GOLD_DARK)
    d.ellipse(box(4, 20, 60, 80), fill=GOLD_DARK)
    d.ellipse(box(8, 24, 56, 76), fill=GOLD)
    d.ellipse(box(12, 28, 52, 72), fill=(250, 246, 236, 255))
    for k in range(12):
        a = k * math.pi / 6
        d.line(pts([(32 + 17 * math.cos(a), 50 + 17 * math.sin(a)), (32 + 19 * math.cos(a), 50 + 19 * math.sin(a))]),
               fill=INK, width=S(1))
    d.line(pts([(32, 50), (32, 37)]), fill=INK, width=S(2))
    d.line(pts([(32, 50), (42, 54)]), fill=INK, width=S(2))
    return down(img)


def scissors(scale=1.0):
    w, h = int(80 * scale), int(48 * scale)
    img, d = obj(w, h)
    k = scale
    blade = (200, 206, 214, 255)
    d.polygon(pts([(30 * k, 22 * k), (78 * k, 6 * k), (80 * k, 10 * k), (34 * k, 28 * k)]), fill=blade)
    d.polygon(pts([(30 * k, 26 * k), (78 * k, 42 * k), (80 * k, 38 * k), (34 * k, 20 * k)]), fill=shade(blade, 0.8))
    for cy in (12, 36):
        d.ellipse(box(2 * k, (cy - 10) * k, 26 * k, (cy + 10) * k), fill=(180, 40, 40, 255))
        d.ellipse(box(8 * k, (cy - 5) * k, 20 * k, (cy + 5) * k), fill=(0, 0, 0, 0))
    d.ellipse(box(30 * k, 20 * k, 38 * k, 28 * k), fill=INK)
    return down(img)


def parcel():
    img, d = obj(130, 96)
    d.polygon(pts([(4, 30), (70, 10), (126, 26), (60, 48)]), fill=(196, 150, 96, 255))
    d.polygon(pts([(4, 30), (60, 48), (60, 92), (4, 72)]), fill=(168, 124, 74, 255))
    d.polygon(pts([(60, 48), (126, 26), (126, 68), (60, 92)]), fill=(142, 102, 58, 255))
    return down(img)


# Alpha 1: it changes no colour a player can see, yet the scene's hit test
# (alpha above 0) counts it, so a tool's target is solid where a player aims
# at it and not only on its visible strokes. Put in after the scaling down,
# whose ringing would wipe so faint a value out next to a strong edge.
HIT_ONLY = 1


def convex_hull(points):
    pts_ = sorted(set(points))
    if len(pts_) < 3:
        return pts_

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    lower, upper = [], []
    for p in pts_:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts_):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


def hit_area(img, points, rgb):
    """Gives the clear pixels of the picture inside the convex hull of its
    drawn pixels and the polygon (picture coordinates) alpha HIT_ONLY: each
    row of the target is then solid from its first drawn pixel to its last."""
    alpha = img.split()[3]
    w, h = img.size
    corners = list(points)
    for y in range(h):
        xs = [x for x in range(w) if alpha.getpixel((x, y)) > 0]
        if xs:
            corners += [(xs[0], y), (xs[-1], y)]
    inside = Image.new("L", img.size, 0)
    ImageDraw.Draw(inside).polygon(convex_hull(corners), fill=255)
    clear = img.split()[3].point(lambda v: 255 if v == 0 else 0)
    img.paste(Image.new("RGBA", img.size, rgb + (HIT_ONLY,)), (0, 0), ImageChops.multiply(inside, clear))
    return img


def ribbon():
    img, d = obj(130, 96)
    red, dark = (200, 30, 50, 255), (140, 16, 30, 255)
    d.polygon(pts([(34, 20), (42, 18), (100, 38), (92, 40)]), fill=red)
    d.polygon(pts([(20, 36), (28, 39), (28, 82), (20, 79)]), fill=dark)
    d.polygon(pts([(92, 40), (100, 38), (100, 80), (92, 83)]), fill=dark)
    d.polygon(pts([(28, 39), (98, 15), (104, 17), (34, 42)]), fill=red)
    d.ellipse(box(52, 18, 70, 30), fill=dark)
    d.polygon(pts([(60, 24), (40, 8), (44, 26)]), fill=red)
    d.polygon(pts([(62, 24), (84, 10), (80, 28)]), fill=red)
    # The whole parcel under the ribbon, and its bow, take the scissors.
    return hit_area(down(img), [(4, 30), (40, 8), (84, 10), (126, 26), (126, 68), (60, 92), (4, 72)], (168, 124, 74))


def letter():
    img, d = obj(70, 48)
    d.polygon(pts([(4, 10), (64, 4), (66, 40), (6, 44)]), fill=(246, 240, 222, 255))
    d.line(pts([(4, 10), (36, 28), (64, 4)]), fill=(200, 190, 170, 255), width=S(2))
    d.ellipse(box(30, 22, 42, 34), fill=(170, 20, 30, 255))
    return down(img)


def portrait():
    img, d = obj(124, 156)
    d.rectangle(box(2, 2, 122, 154), fill=GOLD_DARK)
    d.rectangle(box(8, 8, 116, 148), fill=GOLD)
    d.rectangle(box(14, 14, 110, 142), fill=(60, 80, 70, 255))
    d.ellipse(box(40, 36, 84, 86), fill=(226, 190, 160, 255))
    d.pieslice(box(26, 80, 98, 170), 180, 360, fill=(40, 50, 90, 255))
    d.ellipse(box(38, 28, 86, 60), fill=(70, 44, 30, 255))
    d.ellipse(box(52, 56, 58, 62), fill=INK)
    d.ellipse(box(66, 56, 72, 62), fill=INK)
    d.arc(box(54, 64, 70, 76), 20, 160, fill=(140, 60, 50, 255), width=S(2))
    return down(img)


def lamp():
    img, d = obj(90, 140)
    d.polygon(pts([(20, 10), (70, 10), (86, 60), (4, 60)]), fill=(220, 200, 150, 255))
    d.rectangle(box(42, 60, 48, 124), fill=(90, 70, 50, 255))
    d.ellipse(box(22, 118, 68, 136), fill=(70, 54, 40, 255))
    # Players click the lamp anywhere between its shade and its foot, not
    # only on the thin stand: all of that takes the click.
    return hit_area(down(img), [], (90, 70, 50))


def shell():
    img, d = obj(70, 60)
    for k in range(7):
        a = math.pi * (0.15 + 0.7 * k / 6)
        d.line(pts([(35, 54), (35 - 32 * math.cos(a), 54 - 44 * math.sin(a))]), fill=(200, 140, 120, 255), width=S(9))
    d.pieslice(box(3, 10, 67, 98), 180, 360, fill=(250, 206, 180, 200))
    for k in range(7):
        a = math.pi * (0.15 + 0.7 * k / 6)
        d.line(pts([(35, 54), (35 - 30 * math.cos(a), 54 - 42 * math.sin(a))]), fill=(210, 150, 130, 255), width=S(2))
    d.rectangle(box(26, 50, 44, 58), fill=(220, 160, 140, 255))
    return down(img)


def bottle():
    img, d = obj(40, 100)
    d.rounded_rectangle(box(6, 38, 34, 96), radius=S(6), fill=(40, 120, 70, 210))
    d.polygon(pts([(6, 44), (14, 26), (26, 26), (34, 44)]), fill=(40, 120, 70, 210))
    d.rectangle(box(14, 6, 26, 28), fill=(40, 120, 70, 210))
    d.rectangle(box(13, 2, 27, 10), fill=(150, 110, 70, 255))
    d.rectangle(box(10, 56, 30, 78), fill=(236, 226, 196, 255))
    d.line(pts([(10, 44), (10, 90)]), fill=(200, 255, 220, 160), width=S(2))
    return down(img)


def lantern():
    img, d = obj(64, 104)
    frame = (50, 46, 40, 255)
    d.arc(box(20, 2, 44, 26), 180, 360, fill=frame, width=S(3))
    d.polygon(pts([(12, 22), (52, 22), (46, 32), (18, 32)]), fill=frame)
    d.rectangle(box(16, 32, 48, 86), fill=(255, 220, 120, 200))
    d.ellipse(box(26, 48, 38, 74), fill=(255, 250, 210, 255))
    for x in (16, 32, 46):
        d.rectangle(box(x, 32, x + 3, 86), fill=frame)
    d.polygon(pts([(10, 86), (54, 86), (50, 100), (14, 100)]), fill=frame)
    return down(img)


def teapot():
    img, d = obj(100, 72)
    body = (70, 110, 170, 255)
    d.ellipse(box(22, 16, 78, 68), fill=body)
    d.polygon(pts([(74, 40), (96, 18), (98, 24), (80, 52)]), fill=body)
    d.arc(box(6, 24, 34, 56), 90, 270, fill=body, width=S(5))
    d.ellipse(box(36, 8, 64, 20), fill=shade(body, 0.8))
    d.ellipse(box(46, 2, 54, 10), fill=shade(body, 0.7))
    d.arc(box(30, 24, 62, 52), 200, 250, fill=(220, 234, 255, 255), width=S(3))
    return down(img)


def apple():
    img, d = obj(52, 56)
    d.ellipse(box(4, 10, 28, 52), fill=(200, 30, 30, 255))
    d.ellipse(box(22, 10, 48, 52), fill=(190, 24, 24, 255))
    d.line(pts([(26, 14), (28, 2)]), fill=(80, 50, 20, 255), width=S(3))
    d.ellipse(box(28, 2, 44, 10), fill=(60, 150, 60, 255))
    d.ellipse(box(12, 18, 18, 28), fill=(255, 190, 190, 200))
    return down(img)


def garden_key(scale=1.0):
    w, h = int(84 * scale), int(36 * scale)
    img, d = obj(w, h)
    k = scale
    d.ellipse(box(2 * k, 4 * k, 30 * k, 32 * k), fill=GOLD_DARK)
    d.ellipse(box(6 * k, 8 * k, 26 * k, 28 * k), fill=GOLD)
    d.ellipse(box(12 * k, 14 * k, 20 * k, 22 * k), fill=(0, 0, 0, 0))
    d.rectangle(box(28 * k, 15 * k, 80 * k, 21 * k), fill=GOLD_DARK)
    d.rectangle(box(64 * k, 21 * k, 70 * k, 32 * k), fill=GOLD_DARK)
    d.rectangle(box(74 * k, 21 * k, 80 * k, 28 * k), fill=GOLD_DARK)
    return down(img)


def chest():
    img, d = obj(150, 110)
    wood, dark = (130, 80, 40, 255), (80, 46, 20, 255)
    d.rounded_rectangle(box(4, 4, 146, 50), radius=S(18), fill=wood)
    d.rectangle(box(4, 40, 146, 106), fill=shade(wood, 0.85))
    for x in (20, 126):
        d.rectangle(box(x, 4, x + 8, 106), fill=dark)
    d.rectangle(box(4, 46, 146, 54), fill=dark)
    return down(img)


def padlock():
    img, d = obj(40, 52)
    d.arc(box(8, 2, 32, 30), 180, 360, fill=(150, 150, 160, 255), width=S(5))
    d.rectangle(box(8, 14, 12, 24), fill=(150, 150, 160, 255))
    d.rectangle(box(28, 14, 32, 24), fill=(150, 150, 160, 255))
    d.rounded_rectangle(box(3, 22, 37, 50), radius=S(4), fill=GOLD_DARK)
    d.ellipse(box(16, 30, 24, 38), fill=INK)
    d.rectangle(box(18, 36, 22, 44), fill=INK)
    # The opening in the shackle takes the key as well.
    return hit_area(down(img), [(8, 2), (32, 2), (37, 22), (37, 50), (3, 50), (3, 22)], (110, 68, 34))


def pearl():
    img, d = obj(36, 36)
    d.ellipse(box(3, 3, 33, 33), fill=(230, 226, 236, 255))
    d.ellipse(box(8, 7, 18, 17), fill=(255, 255, 255, 255))
    d.arc(box(3, 3, 33, 33), 20, 120, fill=(180, 176, 200, 255), width=S(2))
    return down(img)


def bird():
    img, d = obj(90, 70)
    body = (70, 120, 200, 255)
    d.ellipse(box(14, 22, 66, 58), fill=body)
    d.ellipse(box(50, 10, 76, 36), fill=body)
    d.polygon(pts([(74, 22), (88, 26), (74, 30)]), fill=(240, 170, 40, 255))
    d.ellipse(box(62, 17, 68, 23), fill=INK)
    d.polygon(pts([(16, 36), (2, 30), (4, 46)]), fill=shade(body, 0.7))
    d.pieslice(box(22, 26, 58, 56), 180, 340, fill=shade(body, 0.8))
    d.ellipse(box(30, 40, 58, 58), fill=(240, 120, 80, 255))
    d.line(pts([(36, 56), (34, 68)]), fill=INK, width=S(2))
    d.line(pts([(46, 56), (46, 68)]), fill=INK, width=S(2))
    return down(img)


def bench():
    img, d = obj(220, 110)
    wood = (120, 86, 56, 255)
    for k in range(3):
        d.rectangle(box(6, 10 + k * 14, 214, 20 + k * 14), fill=shade(wood, 1 - 0.08 * k))
    d.rectangle(box(6, 56, 214, 68), fill=wood)
    for x in (20, 190):
        d.rectangle(box(x, 60, x + 10, 106), fill=(50, 50, 54, 255))
    return down(img)


# ---- level backgrounds -----------------------------------------------------

def planks(d, rnd, x0, y0, x1, y1, base, vertical=True, width=56):
    if vertical:
        x = x0
        while x < x1:
            w = width + rnd.uniform(-8, 8)
            c = shade(base, rnd.uniform(0.82, 1.12))
            d.rectangle([x, y0, x + w, y1], fill=c)
            for _ in range(14):
                gx = x + rnd.uniform(4, w - 4)
                d.line([(gx, y0), (gx + rnd.uniform(-6, 6), y1)], fill=shade(c, rnd.uniform(0.8, 0.95)), width=1)
            d.line([(x, y0), (x, y1)], fill=shade(base, 0.45), width=3)
            x += w
    else:
        y = y0
        while y < y1:
            h = width + rnd.uniform(-4, 4)
            c = shade(base, rnd.uniform(0.82, 1.12))
            d.rectangle([x0, y, x1, y + h], fill=c)
            for _ in range(10):
                gy = y + rnd.uniform(3, h - 3)
                d.line([(x0, gy), (x1, gy + rnd.uniform(-4, 4))], fill=shade(c, rnd.uniform(0.8, 0.95)), width=1)
            d.line([(x0, y), (x1, y)], fill=shade(base, 0.45), width=3)
            y += h


def attic_background():
    w, h = 1024, 768
    rnd = random.Random(41)
    img = Image.new("RGB", (w, h), (90, 60, 36))
    d = ImageDraw.Draw(img)
    planks(d, rnd, 0, 0, w, 560, (120, 82, 50), vertical=True, width=58)
    planks(d, rnd, 0, 560, w, h, (100, 66, 40), vertical=False, width=34)
    # Roof beams slanting in from the corners.
    d.polygon([(0, 0), (360, 0), (0, 300)], fill=(60, 38, 22))
    d.polygon([(w, 0), (w - 360, 0), (w, 300)], fill=(60, 38, 22))
    d.line([(0, 300), (360, 0)], fill=(40, 24, 14), width=14)
    d.line([(w, 300), (w - 360, 0)], fill=(40, 24, 14), width=14)
    # Round window with a night sky.
    cx, cy, r = 600, 150, 92
    d.ellipse([cx - r - 14, cy - r - 14, cx + r + 14, cy + r + 14], fill=(70, 46, 26))
    sky = vgrad(2 * r, 2 * r, (16, 26, 60), (50, 70, 120))
    m = Image.new("L", (2 * r, 2 * r), 0)
    ImageDraw.Draw(m).ellipse([0, 0, 2 * r - 1, 2 * r - 1], fill=255)
    img.paste(sky, (cx - r, cy - r), m)
    for _ in range(30):
        sx, sy = rnd.uniform(cx - r * 0.7, cx + r * 0.7), rnd.uniform(cy - r * 0.7, cy + r * 0.7)
        d.ellipse([sx - 1, sy - 1, sx + 1, sy + 1], fill=(240, 240, 255))
    d.ellipse([cx + 20, cy - 50, cx + 56, cy - 14], fill=(250, 246, 220))
    d.line([(cx - r, cy), (cx + r, cy)], fill=(70, 46, 26), width=8)
    d.line([(cx, cy - r), (cx, cy + r)], fill=(70, 46, 26), width=8)
    # A table, a chest of drawers and shelves.
    d.rectangle([430, 470, 760, 486], fill=(84, 52, 28))
    for x in (446, 736):
        d.rectangle([x, 486, x + 14, 640], fill=(70, 42, 22))
    d.rectangle([800, 300, 1000, 560], fill=(96, 60, 32))
    for k in range(3):
        y = 318 + k * 80
        d.rectangle([814, y, 986, y + 66], fill=(116, 76, 42))
        d.ellipse([892, y + 28, 906, y + 42], fill=(200, 170, 90))
    for y in (250, 380):
        d.rectangle([230, y, 400, y + 12], fill=(84, 52, 28))
        d.polygon([(240, y + 12), (252, y + 12), (240, y + 40)], fill=(70, 42, 22))
    for k in range(7):
        bx = 238 + k * 20
        d.rectangle([bx, 250 - 40 - (k % 3) * 8, bx + 16, 250], fill=[(120, 40, 40), (40, 70, 120), (60, 100, 50)][k % 3])
    # Warm light from the window, dark corners.
    light = Image.new("L", (w, h), 0)
    ImageDraw.Draw(light).polygon([(cx - 60, cy), (cx + 60, cy), (cx + 260, h), (cx - 200, h)], fill=60)
    light = light.filter(ImageFilter.GaussianBlur(40))
    img = Image.composite(Image.new("RGB", (w, h), (255, 230, 170)), img, light)
    return vignette(img, 0.55)


def garden_background():
    w, h = 1024, 768
    rnd = random.Random(51)
    img = vgrad(w, h, (250, 170, 110), (120, 90, 150))
    d = ImageDraw.Draw(img)
    d.ellipse([700, 120, 800, 220], fill=(255, 226, 160))
    for k, col in enumerate([(120, 110, 150), (90, 100, 120), (70, 96, 90)]):
        base = 300 + k * 50
        poly = [(0, h)]
        for x in range(0, w + 40, 40):
            poly.append((x, base + 40 * math.sin(x / (140 + k * 40) + k) + rnd.uniform(-6, 6)))
        poly.append((w, h))
        d.polygon(poly, fill=col)
    # Grass with tufts.
    d.rectangle([0, 470, w, h], fill=(70, 120, 60))
    for _ in range(900):
        x, y = rnd.uniform(0, w), rnd.uniform(470, h)
        l = rnd.uniform(6, 18)
        d.line([(x, y), (x + rnd.uniform(-4, 4), y - l)], fill=shade((70, 120, 60), rnd.uniform(0.7, 1.3)), width=2)
    # Stone path.
    for k in range(9):
        cx, cy = 560 + k * 30 * math.sin(k / 2.0), 760 - k * 32
        rr = 46 - k * 3
        d.ellipse([cx - rr, cy - rr * 0.35, cx + rr, cy + rr * 0.35], fill=(150, 146, 140), outline=(100, 96, 90))
    # Stone wall at the back.
    for row in range(4):
        for col in range(24):
            x = col * 46 + (23 if row % 2 else 0) + 200
            y = 420 + row * 16
            d.rectangle([x, y, x + 44, y + 14], fill=shade((150, 140, 130), rnd.uniform(0.75, 1.05)))
    # A tree on the right with a branch for the bird.
    d.polygon([(860, 770), (900, 200), (940, 200), (980, 770)], fill=(80, 56, 36))
    d.line([(920, 300), (760, 250)], fill=(80, 56, 36), width=18)
    d.line([(900, 220), (820, 150)], fill=(80, 56, 36), width=12)
    for _ in range(70):
        x, y = rnd.uniform(720, 1024), rnd.uniform(40, 260)
        r = rnd.uniform(20, 46)
        d.ellipse([x - r, y - r, x + r, y + r], fill=shade((60, 110, 60), rnd.uniform(0.7, 1.2)))
    # Flower bushes.
    for _ in range(14):
        x, y = rnd.uniform(220, 700), rnd.uniform(480, 560)
        r = rnd.uniform(24, 40)
        d.ellipse([x - r, y - r * 0.7, x + r, y + r * 0.7], fill=(50, 100, 50))
        for _ in range(8):
            fx, fy = x + rnd.uniform(-r, r) * 0.8, y + rnd.uniform(-r, r) * 0.5
            d.ellipse([fx - 4, fy - 4, fx + 4, fy + 4], fill=[(240, 120, 160), (250, 220, 90), (200, 160, 240)][_ % 3])
    return vignette(img.filter(ImageFilter.GaussianBlur(0.6)), 0.45)


# ---- everything -------------------------------------------------------------

def pictures():
    """(relative file, picture) pairs, in the order they are written."""
    out = [
        ("Pictures/Logo/larkspur.png", larkspur_logo()),
        ("Pictures/Logo/tavik.png", tavik_logo()),
        ("Pictures/Logo/tavik_mini.png", tavik_logo(220, 110, small=True)),
        ("Pictures/Logo/korvalin_mini.png", korvalin_mini(lift=18)),
        ("Pictures/Load/background.jpg", load_background()),
        ("Pictures/Load/part.png", load_part()),
        ("Pictures/Menu/credits.jpg", credits_background()),
        ("Pictures/Load/border.png", load_border()),
        ("Pictures/Menu/background.jpg", menu_background()),
        ("Pictures/Menu/button.png", button_sheet(260, 54, MENU_FACES, radius=12)),
        ("Pictures/Menu/small_button.png", button_sheet(56, 44, MENU_FACES, radius=10)),
        ("Pictures/Menu/frame.png", menu_frame()),
        ("Pictures/Phone/body.png", phone_body()),
        ("Pictures/Phone/wallpaper.png", phone_wallpaper()),
        ("Pictures/Phone/viewfinder.png", viewfinder()),
        ("Pictures/Phone/marker.png", marker()),
        ("Pictures/Phone/hint.png", hint_sheet()),
        ("Pictures/Phone/hint_timer.png", hint_timer()),
        ("Pictures/Phone/tab.png", button_sheet(84, 34, TAB_FACES, radius=8)),
        ("Pictures/Phone/arrow_left.png", arrow_sheet(-1)),
        ("Pictures/Phone/arrow_right.png", arrow_sheet(1)),
        ("Pictures/Panel/bar.png", panel_bar()),
        ("Pictures/Panel/button.png", button_sheet(90, 32, MENU_FACES, radius=8)),
        ("Pictures/Common/coin.png", coin()),
        ("Pictures/Common/message_band.png", message_band()),
        ("Levels/Level1/background.jpg", attic_background()),
        ("Levels/Level1/key.png", key_iron()),
        ("Levels/Level1/candle.png", candle()),
        ("Levels/Level1/book.png", book()),
        ("Levels/Level1/hat.png", hat()),
        ("Levels/Level1/watch.png", pocket_watch()),
        ("Levels/Level1/scissors.png", scissors()),
        ("Levels/Level1/scissors_big.png", scissors(1.7)),
        ("Levels/Level1/parcel.png", parcel()),
        ("Levels/Level1/ribbon.png", ribbon()),
        ("Levels/Level1/letter.png", letter()),
        ("Levels/Level1/portrait.png", portrait()),
        ("Levels/Level1/lamp.png", lamp()),
        ("Levels/Level2/background.jpg", garden_background()),
        ("Levels/Level2/shell.png", shell()),
        ("Levels/Level2/bottle.png", bottle()),
        ("Levels/Level2/lantern.png", lantern()),
        ("Levels/Level2/teapot.png", teapot()),
        ("Levels/Level2/apple.png", apple()),
        ("Levels/Level2/key.png", garden_key()),
        ("Levels/Level2/key_big.png", garden_key(1.6)),
        ("Levels/Level2/chest.png", chest()),
        ("Levels/Level2/padlock.png", padlock()),
        ("Levels/Level2/pearl.png", pearl()),
        ("Levels/Level2/bird.png", bird()),
        ("Levels/Level2/bench.png", bench()),
    ]
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    for rel, img in pictures():
        save(img, sys.argv[1], rel)
    return 0


if __name__ == "__main__":
    sys.exit(main())
