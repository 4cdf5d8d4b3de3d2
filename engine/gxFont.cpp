/*
 * Parses "[GXFONT]" descriptions line by line and turns them into one sprite per character code.
 * gxReadFontDescription checks the header, then passes each Bitmap path and each Char record to
 * callbacks. gxFontBase::ReadDescription uses those callbacks to load textures and fill the
 * letter, pre and post tables. Measuring, wrapping and alignment all go through Glyph and
 * RawLineWidth, with the subclass's Measure applying its scaling, and gxFont::Draw moves a pen
 * across each line using the same spacing terms. Tint, depth and blend mode are stored on the font
 * and pushed to every existing letter, and letters created later take the stored values.
 */
#include "gxFont.h"

#include "gxResourceScript.h"
#include "gxSprite.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const char kHeader[] = "[GXFONT]";
const size_t kMaxLine = 255;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

void SkipBlanks(const char*& p, const char* end)
{
    while (p < end && IsBlank(*p)) ++p;
}

// Compares only within the line, so a word longer than the remaining bytes never matches.
bool StartsWith(const char* p, const char* end, const char* word)
{
    size_t n = std::strlen(word);
    return size_t(end - p) >= n && std::memcmp(p, word, n) == 0;
}

// "Bitmap = name": blanks may be missing; the name is one word.
bool ParseBitmap(const char* p, const char* end, std::string* name)
{
    // Skips the word Bitmap, which the caller has already matched. Anything after the first blank
    // following the name is ignored.
    p += 6;
    SkipBlanks(p, end);
    if (p >= end || *p != '=') return false;
    ++p;
    SkipBlanks(p, end);
    const char* start = p;
    while (p < end && !IsBlank(*p)) ++p;
    if (p == start) return false;
    name->assign(start, p);
    return true;
}

// "Char = "x" , x , y , w , h , pre , post" or with a hexadecimal code in
// place of the quoted character.
bool ParseChar(const char* p, const char* end, int* code, int v[6])
{
    // The first '=' on the line starts the value, so any text between the keyword and it is
    // ignored.
    const char* eq = static_cast<const char*>(std::memchr(p, '=', size_t(end - p)));
    if (!eq) return false;
    p = eq + 1;
    SkipBlanks(p, end);
    if (p < end && *p == '"') {
        // Exactly one byte, of any value including a quote, must sit between the quotes.
        if (end - p < 3 || p[2] != '"') return false;
        *code = static_cast<unsigned char>(p[1]);
        p += 3;
    } else {
        // Reads hexadecimal digits up to the first other character: "4A" gives 74. A value above
        // 255 is rejected as soon as it is reached.
        int c = 0, digits = 0;
        for (; p < end; ++p, ++digits) {
            int d;
            if (*p >= '0' && *p <= '9') d = *p - '0';
            else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
            else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
            else break;
            c = c * 16 + d;
            if (c > 255) return false;
        }
        if (!digits) return false;
        *code = c;
    }
    // The numbers need their own terminated copy for the integer reader.
    std::string rest(p, end);
    const char* q = rest.c_str();
    // Each of the six numbers must follow a comma, with optional blanks around it. Anything after
    // the sixth number is ignored.
    for (int i = 0; i < 6; ++i) {
        while (IsBlank(*q)) ++q;
        if (*q != ',') return false;
        ++q;
        while (IsBlank(*q)) ++q;
        // A sign or digit must come first, so an empty field fails before the integer reader is
        // called.
        if (*q != '-' && *q != '+' && !(*q >= '0' && *q <= '9')) return false;
        const char* stop = nullptr;
        v[i] = gxParseInt(q, &stop);
        if (stop == q) return false;
        q = stop;
    }
    return true;
}

} // namespace

bool gxReadFontDescription(GX* gx, const char* data, size_t size, const char* filename,
                           const std::function<bool(const std::string& path)>& bitmap,
                           const std::function<void(int code, const int v[6])>& letter)
{
    const char* name = filename ? filename : "";
    const char* text = data ? data : "";
    // The text ends at the first zero byte within size, or at size.
    const size_t n = data ? strnlen(data, size) : 0;
    const char* end = text + n;

    // Texture names are relative to the description's own folder.
    std::string folder(name);
    size_t cut = folder.find_last_of("\\/");
    // Keeps everything up to and including the last slash or backslash: "fonts/a.fnt" gives
    // "fonts/", and a bare name gives an empty folder.
    folder.resize(cut == std::string::npos ? 0 : cut + 1);

    const char* p = text;
    int lineNo = 1;
    bool first = true, headerOk = false;
    while (p < end) {
        // Any run of line ends is one separator: empty lines vanish.
        while (p < end && (*p == '\r' || *p == '\n')) {
            if (*p == '\n' || p + 1 >= end || p[1] != '\n') ++lineNo;
            ++p;
        }
        if (p >= end) break;
        const char* line = p;
        while (p < end && *p != '\r' && *p != '\n') ++p;
        const size_t len = size_t(p - line);

        if (first) {
            first = false;
            // The first non-empty line must equal the header exactly, with no trailing blanks;
            // otherwise reading stops and the text is rejected.
            headerOk = len == sizeof(kHeader) - 1 && std::memcmp(line, kHeader, len) == 0;
            if (!headerOk) break;
            continue;
        }
        if (len > kMaxLine) {
            if (gx)
                gx->System_WriteLog("Font %s, line %d: the line is longer than 255 characters; it is skipped.", name,
                                    lineNo);
            continue;
        }
        if (StartsWith(line, p, "Bitmap")) {
            std::string file;
            // A line that does not parse is ignored. A bitmap callback returning false ends
            // reading, but the result is still true because the header was valid.
            if (ParseBitmap(line, p, &file) && !bitmap(folder + file)) return true;
        } else if (StartsWith(line, p, "Char")) {
            int code = 0, v[6];
            // Char lines that do not parse are skipped silently, and lines starting with any other
            // word are ignored.
            if (ParseChar(line, p, &code, v)) letter(code, v);
        }
    }
    // Also reached for empty text, where no line was seen at all.
    if (first || !headerOk) {
        if (gx) gx->System_WriteLog("Font %s has incorrect format.", name);
        return false;
    }
    return true;
}

// ---- gxFontBase ----

gxFontBase::gxFontBase(bool everyBitmap) : everyBitmap_(everyBitmap) {}

gxFontBase::~gxFontBase()
{
    // Letters are released before the textures are deleted, since each sprite was built on one of
    // them.
    for (auto& l : letters_) l.reset();
    if (gx_)
        for (gxTexture t : textures_) gx_->Texture_Delete(t);
}

void gxFontBase::ReadDescription(uint32_t size, const char* data, const char* filename, gxTexture tex, bool mipmap)
{
    // A given texture becomes current and is deleted with the font. Without an engine it is still
    // kept, but no description is read.
    if (tex) {
        texture_ = tex;
        textures_.push_back(tex);
    }
    if (!gx_) return;
    std::string copy;
    if (!data) {
        uint32_t got = 0;
        void* block = gx_->Resource_ReadFile(filename, &got);
        if (!block) return; // the loader has said why
        // The block is copied up to its first zero byte and released at once, so the parser works
        // on the copy.
        copy.assign(static_cast<const char*>(block), strnlen(static_cast<const char*>(block), got));
        gx_->Resource_ReleaseFile(block);
    } else {
        copy.assign(data, strnlen(data, size));
    }

    gxReadFontDescription(
        gx_.get(), copy.data(), copy.size(), filename,
        [&](const std::string& path) {
            // Unless every bitmap is wanted, Bitmap lines that come after a texture exists are
            // passed over and reading continues. A texture that fails to load stops reading.
            if (!everyBitmap_ && texture_) return true;
            gxTexture t = gx_->Texture_FromFile(path.c_str(), 0, mipmap);
            if (!t) return false;
            texture_ = t;
            textures_.push_back(t);
            return true;
        },
        [&](int code, const int v[6]) {
            // A repeated code replaces the earlier letter. Each letter takes the texture that is
            // current when its line is read, along with the font's present tint, depth and blend
            // mode. The font height grows to the tallest letter.
            letters_[code] = std::make_unique<gxSprite>(texture_, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
            letters_[code]->SetTint(color_);
            letters_[code]->SetZ(z_);
            letters_[code]->SetBlendMode(blend_);
            pre_[code] = float(v[4]);
            post_[code] = float(v[5]);
            if (float(v[3]) > height_) height_ = float(v[3]);
        });
}

int gxFontBase::Glyph(unsigned char c) const
{
    if (letters_[c]) return c;
    // Characters with no letter of their own are drawn and measured as '?' when the font has one.
    if (letters_[static_cast<unsigned char>('?')]) return '?';
    return -1;
}

float gxFontBase::RawLineWidth(const unsigned char* s, const unsigned char* end) const
{
    float w = 0;
    // With end null, only a zero byte or a line feed stops the loop. Each letter adds tracking,
    // pre, its width and post: with tracking 1, pre 0, width 8 and post 1, "ab" measures 20.
    // Characters with no letter and no '?' add nothing.
    for (; (end ? s < end : true) && *s && *s != '\n'; ++s) {
        int g = Glyph(*s);
        if (g < 0) continue;
        w += tracking_ + pre_[g] + letters_[g]->GetWidth() + post_[g];
    }
    return w;
}

float gxFontBase::GetTextWidth(const char* text, bool multiline) const
{
    if (!text) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    float w = RawLineWidth(s);
    // Every line after a line feed is measured again and the widest is kept. Scale and proportion
    // are applied once, at the end.
    if (multiline) {
        for (; *s; ++s) {
            if (*s != '\n') continue;
            float l = RawLineWidth(s + 1);
            if (l > w) w = l;
        }
    }
    return w * scale_ * proportion_;
}

void gxFontBase::SetTint(uint32_t color)
{
    color_ = color;
    for (auto& l : letters_)
        if (l) l->SetTint(color, -1);
}

void gxFontBase::SetZ(float z)
{
    z_ = z;
    for (auto& l : letters_)
        if (l) l->SetZ(z, -1);
}

void gxFontBase::SetBlendMode(int blend)
{
    blend_ = blend;
    for (auto& l : letters_)
        if (l) l->SetBlendMode(blend);
}

int gxFontBase::Wrap(std::string& text, float limit,
                     const std::function<float(const unsigned char*, const unsigned char*)>& measure)
{
    // Works in place: only blanks are turned into line feeds, so the length never changes.
    unsigned char* s = reinterpret_cast<unsigned char*>(&text[0]);
    size_t lineStart = 0, wordStart = 0;
    int breaks = 0;
    for (;;) {
        size_t wordEnd = wordStart;
        while (s[wordEnd] && s[wordEnd] != ' ' && s[wordEnd] != '\n') ++wordEnd;
        // Measures from the line start to the end of the current word. With every letter 1 wide
        // and a limit of 10, "aaaa bbbb cccc" fits through "bbbb" (9) but not "cccc" (14). The
        // blank at index 9 therefore becomes a line feed, and 2 is returned.
        if (limit < measure(s + lineStart, s + wordEnd)) {
            if (wordStart != lineStart) {
                // Break before the word: the blank in front of it ends the line.
                s[wordStart - 1] = '\n';
                lineStart = wordStart;
                ++breaks;
            } else if (s[wordEnd] == ' ') {
                // A word too wide on its own keeps its line; the line ends after
                // it (counted below, as every line feed is).
                s[wordEnd] = '\n';
            }
        }
        // Each line feed, whether written or already present, starts a new line at the byte after
        // it.
        if (s[wordEnd] == '\n') {
            ++breaks;
            lineStart = wordStart = wordEnd + 1;
        } else if (!s[wordEnd]) {
            break;
        } else {
            wordStart = wordEnd + 1;
        }
    }
    return breaks + 1;
}

float gxFontBase::LineOffset(int align, const unsigned char* s) const
{
    // Right alignment ends the line at the point. Centring truncates the half width to whole
    // units.
    switch (align & GXTEXT_HORZMASK) {
    case GXTEXT_RIGHT:
        return -Measure(s, nullptr);
    case GXTEXT_CENTER:
        return -std::trunc(Measure(s, nullptr) * 0.5f);
    default:
        return 0;
    }
}

std::string gxFontBase::Format(const char* format, va_list ap)
{
    char buf[kMaxText + 1];
    buf[0] = 0;
    if (!format) return std::string();
    // Output longer than kMaxText bytes is cut off there, and an encoding error gives an empty
    // string.
    int r = std::vsnprintf(buf, sizeof buf, format, ap);
    if (r < 0) return std::string();
    return std::string(buf);
}

void gxFontBase::DrawFormatted(float x, float y, int align, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = Format(format, ap);
    va_end(ap);
    Draw(x, y, align, text.c_str());
}

void gxFontBase::DrawFormattedInBox(float x, float y, float w, float h, int align, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = Format(format, ap);
    va_end(ap);
    int lines = Wrap(text, w, [this](const unsigned char* b, const unsigned char* e) { return Measure(b, e); });
    // The horizontal bits move x to the box's right edge or its truncated middle, where Draw then
    // aligns each line.
    switch (align & GXTEXT_HORZMASK) {
    case GXTEXT_RIGHT:
        x += w;
        break;
    case GXTEXT_CENTER:
        x += std::trunc(w * 0.5f);
        break;
    }
    // v is the height left below the wrapped lines. With h 100 and 3 lines of height 16 at spacing
    // and scale 1, 52 is left, so bottom alignment adds 52 and middle adds 26. The bottom bit wins
    // when both are set.
    float v = h - spacing_ * height_ * scale_ * float(lines);
    if (align & GXTEXT_BOTTOM) y += v;
    else if (align & GXTEXT_MIDDLE) y += std::trunc(v * 0.5f);
    Draw(x, y, align, text.c_str());
}

// ---- gxFont ----

gxFont::gxFont() : gxFontBase(false) {}

gxFont::gxFont(const char* filename, bool mipmap) : gxFontBase(false)
{
    // With no data and no texture, the file is read and its first Bitmap line supplies the
    // texture.
    ReadDescription(0, nullptr, filename, 0, mipmap);
}

gxFont* gxFont::gxFontFromMemory(gxTexture tex, const void* description, uint32_t size)
{
    gxFont* f = new gxFont();
    // A null description reads as empty text, which is logged as a format error, but the font is
    // still returned. When a nonzero texture is given, the description's Bitmap lines are passed
    // over.
    f->ReadDescription(size, description ? static_cast<const char*>(description) : "", "SystemFont", tex, false);
    return f;
}

gxFont::~gxFont() = default;

float gxFont::Measure(const unsigned char* b, const unsigned char* e) const
{
    return RawLineWidth(b, e) * scale_ * proportion_;
}

void gxFont::Draw(float x, float y, int align, const char* text)
{
    if (!text) return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    // Horizontal positions and the horizontal scale use scale times proportion; the vertical scale
    // is scale alone.
    const float hs = scale_ * proportion_;
    float pen = x + LineOffset(align, s);
    for (; *s; ++s) {
        if (*s == '\n') {
            // Each line feed moves down by the truncated line height and realigns the pen for the
            // next line.
            y += std::trunc(scale_ * height_ * spacing_);
            pen = x + LineOffset(align, s + 1);
            continue;
        }
        int g = Glyph(*s);
        if (g < 0) continue;
        // The pen advances by pre before drawing and by width, post and tracking after, matching
        // RawLineWidth.
        pen += pre_[g] * hs;
        letters_[g]->DrawTransformed(pen, y, rotation_, hs, scale_);
        pen += (post_[g] + letters_[g]->GetWidth() + tracking_) * hs;
    }
}
