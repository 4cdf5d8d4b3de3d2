// A bitmap font description for tests: every printable letter 10 wide, the
// blank 5; lines 16 high; all cut from one picture.
#pragma once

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
