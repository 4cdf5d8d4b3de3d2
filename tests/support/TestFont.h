// A bitmap font description for tests: every printable letter 10 wide, the
// blank 5; lines 16 high; all cut from one picture.
#pragma once

#include "support/FakeGX.h"

#include <cstdio>
#include <string>

inline std::string TestFontDescription(const std::string& picture)
{
    std::string d = "[GXFONT]\nBitmap=" + picture + "\nChar=20,0,0,5,16,0,0\n";
    char line[64];
    for (int c = 0x21; c < 0x7F; ++c) {
        std::snprintf(line, sizeof line, "Char=%x,0,0,10,16,0,0\n", c);
        d += line;
    }
    return d;
}

// The picture "f.png" (256 by 256) and its description "f.fnt" in the fake
// engine's files.
inline void AddTestFontFiles(FakeGX& fake)
{
    FakeGX::Texture t;
    t.w = t.imgW = 256;
    t.h = t.imgH = 256;
    fake.textureFiles["f.png"] = t;
    fake.files["f.fnt"] = TestFontDescription("f.png");
}
