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
    return (w > 0 ? w : 0) * scale_ * proportion_;
}

float gxFontEx::GetLineWidth(const char* text) const
{
    if (!text) return 0;
    return Measure(reinterpret_cast<const unsigned char*>(text), nullptr);
}

float gxFontEx::LineOffset(int align, const unsigned char* s) const
{
    switch (align & GXTEXT_HORZMASK) {
    case GXTEXT_RIGHT:
        return -Measure(s, nullptr);
    case GXTEXT_CENTER:
        return -std::trunc(Measure(s, nullptr) * 0.5f);
    default:
        return 0;
    }
}

void gxFontEx::Draw(float x, float y, int align, const char* text)
{
    if (!text) return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    const float hs = scale_ * proportion_;
    const float c = std::cos(rotation_), sn = std::sin(rotation_);
    const float vy = -height_ * 0.5f;
    float l = LineOffset(align, s);
    for (; *s; ++s) {
        if (*s == '\n') {
            y += std::fabs(std::trunc(height_ * scale_ * spacing_));
            l = LineOffset(align, s + 1);
            continue;
        }
        int g = Glyph(*s);
        if (g < 0) continue;
        l += pre_[g] * hs;
        float dx = l * c - vy * sn;
        float dy = l * sn + vy * c;
        letters_[g]->DrawTransformed(std::trunc(x + dx), std::trunc(y + dy), rotation_, hs, scale_);
        l += (post_[g] + letters_[g]->GetWidth() + tracking_) * hs;
    }
}

void gxFontEx::DrawFormatted(float x, float y, int align, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = Format(format, ap);
    va_end(ap);
    Draw(x, y, align, text.c_str());
}

void gxFontEx::DrawFormattedInBox(float x, float y, float w, float h, int align, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = Format(format, ap);
    va_end(ap);
    int lines = Wrap(text, w, [this](const unsigned char* b, const unsigned char* e) { return Measure(b, e); });
    switch (align & GXTEXT_HORZMASK) {
    case GXTEXT_RIGHT:
        x += w;
        break;
    case GXTEXT_CENTER:
        x += std::trunc(w * 0.5f);
        break;
    }
    float v = h - spacing_ * height_ * scale_ * float(lines);
    if (align & GXTEXT_BOTTOM)
        y += v;
    else if (align & GXTEXT_MIDDLE)
        y += std::trunc(v * 0.5f);
    Draw(x, y, align, text.c_str());
}

int gxFontEx::WrapCopy(std::string& text, const char* source, float limit) const
{
    text.assign(source ? source : "", source ? strnlen(source, kMaxText) : 0);
    if (limit <= 0) limit = 100000000.0f;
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
        float l = Measure(s, nullptr);
        if (l > w) w = l;
        const unsigned char* nl = reinterpret_cast<const unsigned char*>(std::strchr(reinterpret_cast<const char*>(s), '\n'));
        if (!nl) break;
        s = nl + 1;
    }
    if (width) *width = w;
    if (height) *height = spacing_ * height_ * scale_ * float(lines);
}
