// Font descriptions: both font classes read the input, then draw, measure
// and wrap text taken from its tail.
#include "engine/gxFont.h"
#include "engine/gxFontEx.h"
#include "tests/support/FakeGX.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    std::string file(reinterpret_cast<const char*>(data), size);
    fake.files["data\\Font\\f.fnt"] = file;
    FakeGX::Texture pic;
    pic.w = pic.h = pic.imgW = pic.imgH = 64;
    fake.textureFiles["data\\Font\\f.png"] = pic;
    fake.textureFiles["data\\Font\\g.png"] = pic;

    // Text to draw: the last bytes of the input, any byte values.
    std::string text = file.substr(size > 48 ? size - 48 : 0);
    {
        gxFont font("data\\Font\\f.fnt");
        for (int align = 0; align < 4; ++align) font.Draw(10, 20, align, text.c_str());
        font.DrawFormattedInBox(0, 0, 40, 100, GXTEXT_CENTER | GXTEXT_MIDDLE, "%s", text.c_str());
        font.GetTextWidth(text.c_str(), true);
    }
    {
        gxFontEx ex("data\\Font\\f.fnt");
        ex.SetRotation(0.5f);
        for (int align = 0; align < 3; ++align) ex.Draw(10, 20, align, text.c_str());
        ex.DrawFormattedInBox(0, 0, 40, 100, GXTEXT_RIGHT | GXTEXT_BOTTOM, "%s", text.c_str());
        ex.GetWrappedLineCount(text.c_str(), 30);
        float w, h;
        ex.GetWrappedSize(&w, &h, text.c_str(), 0);
        ex.GetLineWidth(text.c_str());
    }
    if (!fake.textures.empty()) __builtin_trap(); // every picture goes with its font
    return 0;
}
