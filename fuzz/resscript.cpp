// Resource scripts over an in-memory file set: the input is split into up to
// four scripts ("a.res" .. "d.res") at each line "#@"; the tokenizer walks the
// first, then the library reads "a.res" (with its includes), creates every
// resource, frees the groups and goes.
#include "engine/gxEmitter.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxResourceScript.h"
#include "tests/support/FakeGX.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Sizes a real device would refuse stay out of the test engine's memory.
class FuzzGX : public FakeGX {
public:
    gxTarget Target_New(int w, int h, bool z) override
    {
        if (w > 4096 || h > 4096) return 0;
        return FakeGX::Target_New(w, h, z);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzGX fake;
    FakeGX::Scope scope(fake);
    std::string in(reinterpret_cast<const char*>(data), size);
    const char* names[] = {"a.res", "b.res", "c.res", "d.res"};
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t cut = i < 3 ? in.find("\n#@", start) : std::string::npos;
        fake.files[names[i]] = in.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (cut == std::string::npos) break;
        start = cut + 3;
    }
    FakeGX::Texture pic;
    pic.w = pic.h = pic.imgW = pic.imgH = 64;
    fake.textureFiles["t.png"] = pic;
    fake.files["f.fnt"] = "[GXFONT]\nBitmap=t.png\nChar=\"A\",0,0,8,8,0,0\n";
    fake.files["s.txt"] = "[GXSTRINGTABLE]\nA=\"a\"\n";
    fake.files["p.psi"] = std::string(128, '\x01');

    {
        RScriptParser p("a.res", fake.files["a.res"].c_str());
        for (int n = 0; n < 100000; ++n) {
            int t = p.NextToken();
            p.TokenInt();
            p.TokenFloat();
            p.TokenHex();
            p.TokenBool();
            if (t == TTEND) break;
            if (n % 7 == 3) {
                p.PutBack();
                if (p.NextToken() != t) __builtin_trap(); // put back reads the same token
            }
        }
    }
    {
        gxResourceLibrary lib("a.res");
        lib.LoadAll(1);
        lib.LoadAll(0);
        lib.FindSprite("s");
        lib.FindAnimation("a");
        gxEmitter* e = lib.FindParticleSystem("p");
        lib.FreeAll(1);
        if (e && lib.FindParticleSystem("p") == e) {
            // Still held: it must not draw with a sprite freed with group 1.
            e->Start();
            e->Advance(0.1f);
            e->Draw();
        }
        lib.LoadAll(0);
        lib.FreeAll(0);
        lib.LoadAll(0);
    }
    if (!fake.textures.empty()) __builtin_trap(); // everything made was given back
    return 0;
}
