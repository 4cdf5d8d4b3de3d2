// Bitmap fonts: letters cut out of a texture, described by a "[GXFONT]" text
// file. gxFont serves resource-script fonts and the built-in console font;
// gxFontEx (gxFontEx.h) serves the game's own text. Text is 8-bit: every byte
// is a character code 0-255.
#pragma once

#include "GX.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class gxSprite;

// Alignment: bits 0-1 horizontal, bits 2-3 vertical (boxes only).
enum {
    GXTEXT_LEFT = 0,
    GXTEXT_RIGHT = 1,
    GXTEXT_CENTER = 2,
    GXTEXT_HORZMASK = 3,
    GXTEXT_TOP = 0,
    GXTEXT_BOTTOM = 4,
    GXTEXT_MIDDLE = 8,
    GXTEXT_VERTMASK = 12,
};

// Reads a font description. bitmap(path) is called for every Bitmap line with
// the texture path (the description's folder + the name) and returns false to
// stop reading; letter(code, v) for every valid Char line with x, y, width,
// height, pre and post in v. Returns false (after logging) when the text is
// not a font description. Exposed for the fuzzer and the tests.
bool gxReadFontDescription(GX* gx, const char* data, size_t size, const char* filename,
                           const std::function<bool(const std::string& path)>& bitmap,
                           const std::function<void(int code, const int v[6])>& letter);

// What both font classes hold and measure alike.
class gxFontBase {
public:
    // Longest text the formatting and wrapping operations handle, in bytes.
    static constexpr size_t kMaxText = 1023;

    gxFontBase(const gxFontBase&) = delete;
    gxFontBase& operator=(const gxFontBase&) = delete;

    // Width of the first line, or of the longest line, times scale and proportion.
    float GetTextWidth(const char* text, bool multiline = false) const;

    // align: GXTEXT_LEFT, GXTEXT_RIGHT or GXTEXT_CENTER (other bits ignored).
    virtual void Draw(float x, float y, int align, const char* text) = 0;
    void DrawFormatted(float x, float y, int align, const char* format, ...) __attribute__((format(printf, 5, 6)));
    // Word-wrapped to w and placed in the box by the horizontal and vertical
    // alignment bits.
    void DrawFormattedInBox(float x, float y, float w, float h, int align, const char* format, ...)
        __attribute__((format(printf, 7, 8)));

    void SetTint(uint32_t color);
    void SetZ(float z);
    void SetBlendMode(int blend);
    uint32_t GetTint() const { return color_; }
    float GetZ() const { return z_; }
    int GetBlendMode() const { return blend_; }

    void SetScale(float v) { scale_ = v; }
    void SetProportion(float v) { proportion_ = v; }
    void SetRotation(float v) { rotation_ = v; }
    void SetTracking(float v) { tracking_ = v; }
    void SetSpacing(float v) { spacing_ = v; }
    void SetHeight(float v) { height_ = v; }
    float GetScale() const { return scale_; }
    float GetProportion() const { return proportion_; }
    float GetRotation() const { return rotation_; }
    float GetTracking() const { return tracking_; }
    float GetSpacing() const { return spacing_; }
    float GetHeight() const { return height_; }

    // The letter of a character code, or null; pre and post spacing.
    gxSprite* GetLetter(unsigned char c) const { return letters_[c].get(); }
    float GetPreWidth(unsigned char c) const { return pre_[c]; }
    float GetPostWidth(unsigned char c) const { return post_[c]; }
    // The font picture (the latest one when the description names several).
    gxTexture GetTexture() const { return texture_; }

protected:
    explicit gxFontBase(bool everyBitmap);
    virtual ~gxFontBase();

    // data == null reads the file. A given texture is owned from now on.
    void ReadDescription(uint32_t size, const char* data, const char* filename, gxTexture tex, bool mipmap);
    // The code whose letter draws c: c, else '?', else -1.
    int Glyph(unsigned char c) const;
    // Unscaled width of the text up to its first line feed or its end.
    float RawLineWidth(const unsigned char* s, const unsigned char* end = nullptr) const;
    // Drawn width of the text from b up to e, its first line feed or its end
    // (e null: one of the latter two); what wrapping and alignment measure.
    virtual float Measure(const unsigned char* b, const unsigned char* e) const = 0;
    // Where a line starts relative to the alignment point.
    float LineOffset(int align, const unsigned char* s) const;
    // Breaks the text into lines no wider than limit by writing line feeds
    // into it; measure(begin, end) gives a segment's width. Returns the number
    // of lines written.
    static int Wrap(std::string& text, float limit,
                    const std::function<float(const unsigned char*, const unsigned char*)>& measure);
    // printf into a string of at most kMaxText bytes.
    static std::string Format(const char* format, va_list ap);

    gxEngineRef gx_;
    gxTexture texture_ = 0;
    // Every texture the font loaded or was given; deleted with the font.
    std::vector<gxTexture> textures_;
    std::unique_ptr<gxSprite> letters_[256];
    float pre_[256] = {};
    float post_[256] = {};
    float height_ = 0;
    float scale_ = 1.0f;
    float proportion_ = 1.0f;
    float rotation_ = 0;
    float tracking_ = 0;
    float spacing_ = 1.0f;
    uint32_t color_ = 0xFFFFFFFF;
    float z_ = 0.5f;
    int blend_ = BLEND_DEFAULT;

private:
    bool everyBitmap_;
};

class gxFont : public gxFontBase {
public:
    gxFont(const char* filename, bool mipmap = false);
    // The built-in font: a description held in the program (size counts
    // everything up to and including its terminating zero, if any), named
    // "SystemFont" in messages, on the given texture, which the font owns.
    static gxFont* gxFontFromMemory(gxTexture tex, const void* description, uint32_t size);
    ~gxFont() override;

    void Draw(float x, float y, int align, const char* text) override;

private:
    gxFont();
    float Measure(const unsigned char* b, const unsigned char* e) const override;
};
