// The game's bitmap font: the gxFont description format, letters placed on
// whole pixels and centred on the line, turned with the font, and word-wrap
// measuring.
#pragma once

#include "gxFont.h"

class gxFontEx : public gxFontBase {
public:
    gxFontEx(const char* filename, bool mipmap = false);
    ~gxFontEx() override;

    // y names the middle of the first line; a rotated font turns the whole
    // text about (x, y). align: GXTEXT_LEFT, GXTEXT_RIGHT or GXTEXT_CENTER.
    void Draw(float x, float y, int align, const char* text) override;

    // Width up to the first line feed, never below 0.
    float GetLineWidth(const char* text) const;
    // Lines the text takes when wrapped to the limit (0 or less: no limit).
    int GetWrappedLineCount(const char* text, float limit) const;
    // Widest wrapped line and the height of all lines.
    void GetWrappedSize(float* width, float* height, const char* text, float limit) const;

private:
    // Never below 0.
    float Measure(const unsigned char* b, const unsigned char* e) const override;
    int WrapCopy(std::string& text, const char* source, float limit) const;
};
