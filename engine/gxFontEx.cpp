/*
 * Draws and measures text with a gxFontBase bitmap font. Draw walks the text byte by byte, maps
 * each byte to a glyph and places that glyph's letter sprite along a line that is turned by the
 * font's rotation, truncating positions to whole pixels. Measure scales the base's raw line width
 * by scale and proportion and clamps it at 0. The wrap functions copy the text and pass Measure to
 * the base's Wrap as its width test, so wrapping uses the same widths as drawing.
 */
#include "gxFontEx.h"

#include "gxSprite.h"

#include <cmath>
#include <cstring>

gxFontEx::gxFontEx(const char* filename, bool mipmap) : gxFontBase(true)
{
    ReadDescription(0, nullptr, filename, 0, mipmap);
}

gxFontEx::~gxFontEx() = default;

float gxFontEx::Measure(const unsigned char* b, const unsigned char* e) const
{
    float w = RawLineWidth(b, e);
    // A negative raw width is clamped to 0 before scaling, so callers never get a negative size.
    return (w > 0 ? w : 0) * scale_ * proportion_;
}

float gxFontEx::GetLineWidth(const char* text) const
{
    if (!text) return 0;
    // A null end pointer lets Measure run to the first line feed, which gives the width of the
    // first line only.
    return Measure(reinterpret_cast<const unsigned char*>(text), nullptr);
}

void gxFontEx::Draw(float x, float y, int align, const char* text)
{
    if (!text) return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    const float hs = scale_ * proportion_;
    // Each letter's offset (l along the line, vy across it) goes through this rotation; vy is
    // minus half the unscaled height, which puts y at the middle of the line.
    const float c = std::cos(rotation_), sn = std::sin(rotation_);
    const float vy = -height_ * 0.5f;
    float l = LineOffset(align, s);
    for (; *s; ++s) {
        if (*s == '\n') {
            // The step is the scaled line height times spacing, truncated to whole pixels, and it
            // is never upward; e.g. height 20, scale 1.5, spacing 1.1 gives 33. It goes straight
            // down the screen, not along the rotation.
            y += std::fabs(std::trunc(height_ * scale_ * spacing_));
            l = LineOffset(align, s + 1);
            continue;
        }
        int g = Glyph(*s);
        // A byte with no glyph is skipped and adds no advance.
        if (g < 0) continue;
        l += pre_[g] * hs;
        float dx = l * c - vy * sn;
        float dy = l * sn + vy * c;
        // The truncation keeps letters on whole pixels; hs and scale_ are passed as the sprite's
        // two scales.
        letters_[g]->DrawTransformed(std::trunc(x + dx), std::trunc(y + dy), rotation_, hs, scale_);
        // The advance is the glyph's post offset, the letter width and the tracking, all scaled by
        // hs.
        l += (post_[g] + letters_[g]->GetWidth() + tracking_) * hs;
    }
}

int gxFontEx::WrapCopy(std::string& text, const char* source, float limit) const
{
    // At most kMaxText bytes are copied; a null source becomes empty text.
    text.assign(source ? source : "", source ? strnlen(source, kMaxText) : 0);
    // A limit of 0 or less stands for no limit.
    if (limit <= 0) limit = 100000000.0f;
    // Wrap works on the copy and returns its line count; GetWrappedSize then splits that copy at
    // line feeds.
    return Wrap(text, limit, [this](const unsigned char* b, const unsigned char* e) { return Measure(b, e); });
}

int gxFontEx::GetWrappedLineCount(const char* text, float limit) const
{
    std::string buf;
    return WrapCopy(buf, text, limit);
}

void gxFontEx::GetWrappedSize(float* width, float* height, const char* text, float limit) const
{
    std::string buf;
    int lines = WrapCopy(buf, text, limit);
    // The widest line as it is drawn.
    float w = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(buf.c_str());
    for (;;) {
        // Each pass measures one wrapped line, because Measure with a null end stops at the next
        // line feed.
        float l = Measure(s, nullptr);
        if (l > w) w = l;
        const unsigned char* nl =
            reinterpret_cast<const unsigned char*>(std::strchr(reinterpret_cast<const char*>(s), '\n'));
        if (!nl) break;
        s = nl + 1;
    }
    if (width) *width = w;
    // Unlike Draw's per-line step, this height is not truncated; e.g. 3 lines, height 20, scale 1,
    // spacing 1.1 gives 66.
    if (height) *height = spacing_ * height_ * scale_ * float(lines);
}
