#!/usr/bin/python3
"""Makes the game's bitmap fonts from free fonts of the system.

system OUTPUT.cpp [TTF]
    The built-in console font "SystemFont": a 512x512 RGBA picture of the
    letters 0x20-0xFF (Windows code page 1252) drawn from a free monospace
    font, and its font description ("[GXFONT]" with one Char line per letter,
    32 pixels high, nine rows starting at y = 1, 34, ..., 265). Writes a C++
    source that carries both in the program, so the console can draw text with
    no data files at all.

game DATA_DIR
    The ten fonts of the font registry: DATA_DIR/Font/<name>.fnt and its
    picture <name>.png, one per row of GAME_FONTS.

usage: make_fonts.py system OUTPUT.cpp [TTF] | make_fonts.py game DATA_DIR
"""
import io
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
TTF = DEJAVU + "DejaVuSansMono.ttf"
SIZE = 512
CELL_H = 32
ROW_Y = [1 + 33 * i for i in range(9)]
FIRST, LAST = 0x20, 0xFF

# The registry's fonts. Their tracking and line spacing are set by the program
# (negative tracking, spacing below 1), so each letter's cell carries that much
# margin around the glyph: the text then runs at the face's own advance and
# line height. The margin holds an outline, which keeps tinted text readable
# on any picture. Fonts the program does not tint carry their own colour.
#   file, face, pixel size, tracking, spacing, fill, outline (RGBA), outline width[, cell height]
# A cell height sets the line step (cell height * spacing) where the program
# lays lines out with its own fixed step.
WHITE = (255, 255, 255, 255)
SHADE = (24, 16, 8, 200)
GAME_FONTS = [
    # Large: the program draws it scaled down (the coin counter at 0.6, the
    # phone's empty gallery at 0.7) and at full size ("PAUSE").
    ("default", "DejaVuSans.ttf", 38, -8, 1.0, WHITE, SHADE, 2),
    ("default14", "DejaVuSans.ttf", 14, -8, 1.0, WHITE, SHADE, 1),
    ("arial20", "DejaVuSans.ttf", 20, -11, 0.7, WHITE, SHADE, 2),
    # The phone's task lines: the program adds its blue to the letters and
    # steps wrapped lines 18 pixels apart at scale 0.9, 13 of them for the
    # letters; pale letters with a thin dark edge read on the dark screen.
    ("arial18", "DejaVuSans.ttf", 15, -11, 0.7, (218, 228, 236, 255), (0, 0, 0, 150), 1, 29),
    ("century_schoolbook20", "DejaVuSerif.ttf", 20, -9, 0.7, WHITE, SHADE, 2),
    ("nic", "DejaVuSans-Bold.ttf", 18, 0, 1.0, (250, 236, 200, 255), (60, 36, 16, 220), 1),
    ("century_sch24_2", "DejaVuSerif.ttf", 24, -8, 0.7, WHITE, SHADE, 2),
    ("window_text_28", "DejaVuSerif-Bold.ttf", 28, -4, 0.75, WHITE, SHADE, 2),
    ("main", "DejaVuSans-Bold.ttf", 22, -4, 1.0, (255, 214, 120, 255), (70, 36, 10, 230), 2),
]


def letter(code):
    """The character of a code: game text is authored on Windows, so the upper
    half follows its code page (Latin-1 where the page has a hole)."""
    try:
        return bytes([code]).decode("cp1252")
    except UnicodeDecodeError:
        return bytes([code]).decode("latin-1")


def char_key(code):
    return '"%s"' % chr(code) if 0x20 <= code <= 0x7E else "%02X" % code


def png_bytes(img):
    out = io.BytesIO()
    img.save(out, format="PNG", optimize=True)
    return out.getvalue()


def build_system(ttf):
    font = ImageFont.truetype(ttf, 22)
    img = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    ascent, _ = font.getmetrics()
    lines = ["[GXFONT]"]
    codes = list(range(FIRST, LAST + 1))
    per_row = (len(codes) + len(ROW_Y) - 1) // len(ROW_Y)
    for i, code in enumerate(codes):
        row, col = divmod(i, per_row)
        ch = letter(code)
        width = max(1, int(round(font.getlength(ch)))) if code != 0x7F else 1
        # Two pixels of margin keep linear filtering from bleeding neighbours.
        x = 1 + col * 20
        y = ROW_Y[row]
        if code != 0x7F and ch.isprintable():
            draw.text((x, y + (CELL_H - 4 - ascent) // 2 + 2), ch, font=font, fill=(255, 255, 255, 255))
        lines.append("Char=%s,%d,%d,%d,%d,-1,-1" % (char_key(code), x, y, width + 2, CELL_H))
    return png_bytes(img), ("\n".join(lines) + "\n").encode("latin-1")


def build_game_font(name, face, px, tracking, spacing, fill, outline, stroke, cell=None):
    """One registry font: (picture PNG bytes, description bytes)."""
    font = ImageFont.truetype(DEJAVU + face, px)
    ascent, descent = font.getmetrics()
    line_h = ascent + descent
    # Horizontal margin: what the tracking takes back, and room for the outline.
    pad_x = max(stroke + 1, (-tracking + 1) // 2)
    # pre + post + 2 * pad_x + tracking = 0: each letter advances by its glyph.
    rest = -2 * pad_x - tracking
    pre, post = rest // 2, rest - rest // 2
    # Vertical margin: the line step (cell height * spacing) is the face's line.
    cell_h = cell or max(line_h + 2 * stroke, int(math.ceil(line_h / spacing)))
    pad_y = (cell_h - line_h) // 2
    codes = [c for c in range(FIRST, LAST + 1) if c != 0x7F and letter(c).isprintable()]
    cells = []
    for code in codes:
        ch = letter(code)
        cells.append((code, ch, max(1, int(round(font.getlength(ch)))) + 2 * pad_x))
    # Rows of cells in a picture 512 wide, one pixel between cells against
    # filtering bleed; the height is the next power of two.
    x, y, placed = 1, 1, []
    for code, ch, w in cells:
        if x + w + 1 > SIZE:
            x, y = 1, y + cell_h + 1
        placed.append((code, ch, x, y, w))
        x += w + 1
    height = 1 << (y + cell_h + 1 - 1).bit_length()
    img = Image.new("RGBA", (SIZE, height), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    lines = ["[GXFONT]", "Bitmap=%s.png" % name]
    for code, ch, cx, cy, w in placed:
        if ch != " ":
            draw.text((cx + pad_x, cy + pad_y), ch, font=font, fill=fill,
                      stroke_width=stroke, stroke_fill=outline)
        lines.append("Char=%s,%d,%d,%d,%d,%d,%d" % (char_key(code), cx, cy, w, cell_h, pre, post))
    return png_bytes(img), ("\r\n".join(lines) + "\r\n").encode("latin-1")


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def make_game_fonts(data_dir):
    folder = os.path.join(data_dir, "Font")
    os.makedirs(folder, exist_ok=True)
    for row in GAME_FONTS:
        png, desc = build_game_font(*row)
        write_if_changed(os.path.join(folder, row[0] + ".png"), png)
        write_if_changed(os.path.join(folder, row[0] + ".fnt"), desc)


def as_array(name, data):
    out = ["const unsigned char %s[] = {" % name]
    for i in range(0, len(data), 16):
        out.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
    out.append("};")
    out.append("const unsigned int %sSize = %d;" % (name, len(data)))
    return "\n".join(out)


def make_system_font(output, ttf):
    png, desc = build_system(ttf)
    src = [
        "// Generated by tools/make_fonts.py; do not edit.",
        "#include \"framework/SystemFontData.h\"",
        "",
        "namespace KelmFramework {",
        as_array("kSystemFontPng", png),
        "",
        "// The description, with its terminating zero counted in the size.",
        as_array("kSystemFontDescription", desc + b"\0"),
        "} // namespace KelmFramework",
        "",
    ]
    with open(output, "w") as f:
        f.write("\n".join(src))


def main():
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "system":
        make_system_font(args[1], args[2] if len(args) > 2 else TTF)
        return 0
    if len(args) == 2 and args[0] == "game":
        make_game_fonts(args[1])
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
