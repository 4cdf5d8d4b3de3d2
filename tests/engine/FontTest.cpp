// Font descriptions and drawing: what a description file gives, where each
// letter lands for both font classes, and the word-wrap measures.
#include "engine/gxFont.h"
#include "engine/gxFontEx.h"
#include "engine/gxSprite.h"
#include "support/FakeGX.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pic makes a fake texture whose image size equals its texture size, 256 by 256 by default; tests
// register it under a file name so a font's Bitmap line can load it.
FakeGX::Texture Pic(int w = 256, int h = 256)
{
    FakeGX::Texture t;
    t.w = t.imgW = w;
    t.h = t.imgH = h;
    return t;
}

// Join puts eol after every line, the last one too, so {"a","b"} with "\n" gives "a\nb\n"; this
// lets the same description be tried with LF, CR and CRLF line ends.
std::string Join(const std::vector<std::string>& lines, const std::string& eol)
{
    std::string s;
    for (auto& l : lines) s += l + eol;
    return s;
}

// Letter positions (top-left corner) of the quads drawn so far.
std::vector<std::pair<float, float>> Corners(const FakeGX& fake)
{
    std::vector<std::pair<float, float>> out;
    // One entry per quad in draw order, so a letter the font skips leaves no entry at all.
    for (auto& q : fake.quads) out.push_back({q.v[0].x, q.v[0].y});
    return out;
}

using P = std::vector<std::pair<float, float>>;

// ---- reading ----

struct FontCase {
    // Label becomes the test's name once characters other than letters and digits are turned into
    // underscores.
    const char* label;
    std::string file;
    // code -> x, y, w, h, pre, post; absent codes have no letter
    std::vector<std::pair<int, std::vector<float>>> letters;
    // Codes for which GetLetter must return null after reading.
    std::vector<int> absent;
    // The exact messages FakeGX must collect while reading; empty means the file read without
    // complaint.
    std::vector<std::string> log;
};

class FontFiles : public ::testing::TestWithParam<FontCase> {};

TEST_P(FontFiles, ReadAsExpected)
{
    const FontCase& c = GetParam();
    FakeGX fake;
    FakeGX::Scope scope(fake);
    // Description and picture share data\Font, so the Bitmap line's bare file name is looked up
    // next to the description.
    fake.files["data\\Font\\main.fnt"] = c.file;
    fake.textureFiles["data\\Font\\main.png"] = Pic();
    {
        // The inner scope destroys the font before the log and texture checks, so the release of
        // its picture can be checked.
        gxFont font("data\\Font\\main.fnt");
        for (auto& [code, v] : c.letters) {
            gxSprite* s = font.GetLetter((unsigned char)code);
            ASSERT_NE(s, nullptr) << code;
            float x, y, w, h;
            s->GetTextureRect(&x, &y, &w, &h);
            // Rectangle and pre/post widths are compared as one vector so a failure shows the
            // whole letter at once.
            EXPECT_EQ((std::vector<float>{x, y, w, h, font.GetPreWidth((unsigned char)code),
                                          font.GetPostWidth((unsigned char)code)}),
                      v)
                << code;
        }
        for (int code : c.absent) EXPECT_EQ(font.GetLetter((unsigned char)code), nullptr) << code;
    }
    EXPECT_EQ(fake.log, c.log);
    EXPECT_TRUE(fake.textures.empty()); // the picture goes with the font
}

std::vector<FontCase> FontCases()
{
    // The second Char line shows blanks around '=' and commas are allowed and that an unquoted
    // code is read as hexadecimal: 42 is 0x42, which is 'B'. The unknown line gives no letter and
    // no message.
    std::vector<std::string> good = {"[GXFONT]",
                                     "Bitmap=main.png",
                                     "Char=\"A\",0,0,10,16,1,2",
                                     "Char = 42 , 10, 0, 20, 12, -1, -2",
                                     "  not a line we know",
                                     "Char=\" \",1,2,3,4,5,6"};
    std::vector<std::pair<int, std::vector<float>>> want = {
        {'A', {0, 0, 10, 16, 1, 2}}, {'B', {10, 0, 20, 12, -1, -2}}, {' ', {1, 2, 3, 4, 5, 6}}};
    // Expected when the first line is not exactly the header: a trailing blank, a UTF-8 byte order
    // mark and an empty file all give it.
    const char* incorrect = "Font data\\Font\\main.fnt has incorrect format.";
    return {
        {"LF", Join(good, "\n"), want, {'C'}, {}},
        {"CRLF with empty lines", "\r\n\r\n" + Join(good, "\r\n\r\n"), want, {'C'}, {}},
        {"CR", Join(good, "\r"), want, {'C'}, {}},
        {"hex and quoted blank are one letter",
         "[GXFONT]\nBitmap = main.png\nChar=20,1,1,1,1,0,0\nChar=\" \",2,2,2,2,0,0\nChar=ff,3,3,3,3,0,0",
         {{' ', {2, 2, 2, 2, 0, 0}}, {0xFF, {3, 3, 3, 3, 0, 0}}},
         {},
         {}},
        {"bad Char lines are dropped",
         "[GXFONT]\nBitmap=main.png\nChar=100,1,1,1,1,0,0\nChar=\"A\",1,1,1,1,0\nChar \"B\",1,1,1,1,0,0\n"
         "Char=\"CD\",1,1,1,1,0,0\nChar=,1,1,1,1,0,0\nChar=\"E\" 1,1,1,1,0,0\nChar=\"F\",1,x,1,1,0,0\n"
         "Char=\"G\",7,8,9,10,11,12",
         {{'G', {7, 8, 9, 10, 11, 12}}},
         {0, 'A', 'B', 'C', 'E', 'F'},
         {}},
        {"over-long line skipped",
         "[GXFONT]\nBitmap=main.png\nChar=\"A\",1,1,1,1,0,0" + std::string(300, ' ') + "\nChar=\"B\",1,1,1,1,0,0",
         {{'B', {1, 1, 1, 1, 0, 0}}},
         {'A'},
         {"Font data\\Font\\main.fnt, line 3: the line is longer than 255 characters; it is skipped."}},
        {"header with a trailing blank", "[GXFONT] \nBitmap=main.png\nChar=\"A\",1,1,1,1,0,0", {}, {'A'}, {incorrect}},
        {"byte order mark", "\xEF\xBB\xBF[GXFONT]\nBitmap=main.png\nChar=\"A\",1,1,1,1,0,0", {}, {'A'}, {incorrect}},
        {"empty", "", {}, {'A'}, {incorrect}},
        {"truncated", "[GXFONT]\nBitmap=main.png\nChar=\"A\",1,1,1", {}, {'A'}, {}},
        {"missing picture stops reading",
         "[GXFONT]\nChar=\"A\",1,1,1,1,0,0\nBitmap=gone.png\nChar=\"B\",1,1,1,1,0,0",
         {{'A', {1, 1, 1, 1, 0, 0}}},
         {'B'},
         {"Can't load resource: data\\Font\\gone.png"}},
    };
}

// Gtest names allow only letters, digits and underscores, so "CRLF with empty lines" becomes
// "CRLF_with_empty_lines".
INSTANTIATE_TEST_SUITE_P(Descriptions, FontFiles, ::testing::ValuesIn(FontCases()),
                         [](const ::testing::TestParamInfo<FontCase>& i) {
                             std::string s;
                             for (char ch : std::string(i.param.label)) s += isalnum((unsigned char)ch) ? ch : '_';
                             return s;
                         });

// The first path mixes '/' and '\\'. Cutting at its last '/' gives "data/Font\\sub/" as the
// folder, and a path with no separator gives an empty folder. The two picture widths, 256 and 64,
// show which file each font loaded.
TEST(FontFiles, FolderIsCutAtTheLastSeparatorOfEitherKind)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    fake.files["data/Font\\sub/f.fnt"] = "[GXFONT]\nBitmap=p.png\nChar=\"A\",1,1,1,1,0,0\n";
    fake.files["plain.fnt"] = "[GXFONT]\nBitmap=p.png\nChar=\"A\",1,1,1,1,0,0\n";
    fake.textureFiles["data/Font\\sub/p.png"] = Pic();
    fake.textureFiles["p.png"] = Pic(64, 64);
    gxFont a("data/Font\\sub/f.fnt");
    gxFont b("plain.fnt");
    EXPECT_EQ(fake.textures.at(a.GetTexture()).w, 256);
    EXPECT_EQ(fake.textures.at(b.GetTexture()).w, 64);
    EXPECT_TRUE(fake.log.empty());
}

// Each Bitmap line in this description loads a new picture. gxFontEx ties each letter to the
// picture read before it, while gxFont keeps only the first. A is 20 high and B 30, and the
// extended font reports 30.
TEST(FontFiles, SeveralPicturesAreKeptUntilTheFontGoes)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    fake.files["f.fnt"] =
        "[GXFONT]\nBitmap=one.png\nChar=\"A\",1,1,1,20,0,0\nBitmap=two.png\nChar=\"B\",1,1,1,30,0,0\n";
    fake.textureFiles["one.png"] = Pic(64, 64);
    fake.textureFiles["two.png"] = Pic(128, 128);
    {
        gxFontEx ex("f.fnt");
        EXPECT_EQ(fake.textures.size(), 2u);
        EXPECT_NE(ex.GetLetter('A')->GetTexture(), ex.GetLetter('B')->GetTexture());
        EXPECT_EQ(fake.textures.at(ex.GetLetter('B')->GetTexture()).w, 128);
        EXPECT_FLOAT_EQ(ex.GetHeight(), 30);
    }
    EXPECT_TRUE(fake.textures.empty());
    {
        // The plain font keeps its first picture.
        gxFont font("f.fnt");
        EXPECT_EQ(fake.textures.size(), 1u);
        EXPECT_EQ(font.GetLetter('A')->GetTexture(), font.GetLetter('B')->GetTexture());
    }
    EXPECT_TRUE(fake.textures.empty());
    EXPECT_EQ(fake.releases, 2 + 4); // two fonts and their four letters
}

// The Bitmap line is ignored here. The letters use the texture passed in, and deleting the font
// removes that texture. The length given includes the terminating null.
TEST(FontFiles, BuiltInFontFromMemoryOwnsItsTexture)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    gxTexture tex = fake.AddTexture(512, 512, 512, 512);
    std::string desc = "[GXFONT]\nBitmap=ignored.png\nChar=\"A\",1,1,10,32,-1,-1\n";
    gxFont* f = gxFont::gxFontFromMemory(tex, desc.c_str(), uint32_t(desc.size() + 1));
    ASSERT_NE(f->GetLetter('A'), nullptr);
    EXPECT_EQ(f->GetLetter('A')->GetTexture(), tex);
    EXPECT_FLOAT_EQ(f->GetHeight(), 32);
    delete f;
    EXPECT_TRUE(fake.textures.empty());
    EXPECT_TRUE(fake.log.empty());
}

// ---- drawing ----

// A: 10 wide, pre 1, post 2; B: 20 wide; ?: 5 wide; lines 16 high.
const char* kDrawFont = "[GXFONT]\nBitmap=f.png\nChar=\"A\",0,0,10,16,1,2\nChar=\"B\",10,0,20,16,0,0\n"
                        "Char=\"?\",30,0,5,16,0,0\n";

// Each test gets a fresh FakeGX, installed by the scope, with f.fnt and its picture ready to load.
class FontDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.files["f.fnt"] = kDrawFont;
        fake.textureFiles["f.png"] = Pic();
    }
    FakeGX fake;
    FakeGX::Scope scope{fake};
};

TEST_F(FontDraw, PlainFontAlignmentsLineFeedsAndFallback)
{
    gxFont font("f.fnt");
    // pre 1 + 10 + post 2 for A, then 20 for B: 33.
    EXPECT_FLOAT_EQ(font.GetTextWidth("AB"), 33);
    // With false only the text before the line feed is measured: A, 13. With true the result is
    // 53, the ABB line: 13 + 20 + 20.
    EXPECT_FLOAT_EQ(font.GetTextWidth("A\nABB", false), 13);
    EXPECT_FLOAT_EQ(font.GetTextWidth("A\nABB", true), 53);

    struct Case {
        int align;
        const char* text;
        P where;
    } cases[] = {
        {GXTEXT_LEFT, "AB", {{101, 50}, {113, 50}}},
        {GXTEXT_RIGHT, "AB", {{68, 50}, {80, 50}}},
        {GXTEXT_CENTER, "AB", {{85, 50}, {97, 50}}}, // 100 - trunc(16.5)
        {3, "AB", {{101, 50}, {113, 50}}},
        {GXTEXT_RIGHT, "AB\nB", {{68, 50}, {80, 50}, {80, 66}}},
        {GXTEXT_LEFT,
         "AZ\x80"
         "B",
         {{101, 50}, {113, 50}, {118, 50}, {123, 50}}},
    };
    for (const Case& c : cases) {
        fake.quads.clear();
        // At x 100, left alignment draws A at 100 + pre 1 = 101 and B at 100 + 13 = 113. Right
        // alignment starts at 100 - 33 = 67, so A lands at 68. Align 3 behaves like left. Z and
        // \x80 are unknown and are drawn as the 5-wide '?', at 113 and 118, which puts B at 123.
        font.Draw(100, 50, c.align, c.text);
        EXPECT_EQ(Corners(fake), c.where) << c.text << " align " << c.align;
    }

    // Scale and proportion widen the steps; a line feed moves by the scaled height.
    fake.quads.clear();
    font.SetScale(2);
    font.SetProportion(0.5f);
    font.SetSpacing(1.5f);
    font.Draw(0, 0, GXTEXT_LEFT, "A\nA");
    // Scale 2 with proportion 0.5 keeps widths: A's pre is 1 × 2 × 0.5 = 1 and its quad is 10
    // wide. The height doubles to 32, and the line feed moves by 16 × 2 × 1.5 = 48.
    EXPECT_EQ(Corners(fake), (P{{1, 0}, {1, 48}}));
    EXPECT_FLOAT_EQ(fake.quads[0].v[1].x - fake.quads[0].v[0].x, 10);
    EXPECT_FLOAT_EQ(fake.quads[0].v[3].y - fake.quads[0].v[0].y, 32);
}

TEST_F(FontDraw, NoQuestionMarkSkipsUnknownLetters)
{
    fake.files["g.fnt"] = "[GXFONT]\nBitmap=f.png\nChar=\"A\",0,0,10,16,0,0\n";
    gxFont font("g.fnt");
    font.Draw(0, 0, GXTEXT_LEFT, "AZA");
    // Without a '?' letter Z draws nothing and takes no room, so the second A follows right after
    // the first at 10.
    EXPECT_EQ(Corners(fake), (P{{0, 0}, {10, 0}}));
    EXPECT_FLOAT_EQ(font.GetTextWidth("AZA"), 20);
}

TEST_F(FontDraw, TintDepthAndBlendReachEveryLetter)
{
    gxFont font("f.fnt");
    font.SetTint(0x80112233);
    font.SetZ(0.25f);
    font.SetBlendMode(BLEND_COLORADD);
    font.Draw(0, 0, GXTEXT_LEFT, "AB");
    ASSERT_EQ(fake.quads.size(), 2u);
    // Tint and depth are checked on all four vertices of every quad, and the blend mode on every
    // quad.
    for (auto& q : fake.quads) {
        EXPECT_EQ(q.blend, BLEND_COLORADD);
        for (auto& v : q.v) {
            EXPECT_EQ(v.col, 0x80112233u);
            EXPECT_FLOAT_EQ(v.z, 0.25f);
        }
    }
}

// Unlike gxFont, the given y is the middle of the line: 50 - 16 / 2 puts the letter tops at 42.
// GetLineWidth measures only up to the first line feed, giving 33. The second line's centred B
// starts at 100 - 10 = 90.
TEST_F(FontDraw, ExtendedFontCentresOnTheLineOnWholePixels)
{
    gxFontEx font("f.fnt");
    EXPECT_FLOAT_EQ(font.GetLineWidth("AB\nBBBB"), 33);
    struct Case {
        int align;
        const char* text;
        P where;
    } cases[] = {
        {GXTEXT_LEFT, "AB", {{101, 42}, {113, 42}}},
        {GXTEXT_RIGHT, "AB", {{68, 42}, {80, 42}}},
        {GXTEXT_CENTER, "AB", {{85, 42}, {97, 42}}},
        {GXTEXT_CENTER, "AB\nB", {{85, 42}, {97, 42}, {90, 58}}},
        {GXTEXT_LEFT, "Z", {{100, 42}}},
    };
    for (const Case& c : cases) {
        fake.quads.clear();
        font.Draw(100, 50, c.align, c.text);
        EXPECT_EQ(Corners(fake), c.where) << c.text << " align " << c.align;
    }
    // Fractions are cut toward zero.
    fake.quads.clear();
    font.SetTracking(0.5f);
    font.Draw(10.7f, 20.9f, GXTEXT_LEFT, "AA");
    // First A: 10.7 + pre 1 = 11.7, cut to 11. Top: 20.9 - 8 = 12.9, cut to 12.
    EXPECT_EQ(Corners(fake), (P{{11, 12}, {25, 12}}));

    // A half turn puts the line to the left of (x, y), upside down.
    fake.quads.clear();
    font.SetTracking(0);
    font.SetRotation(3.14159265f);
    // A half turn about (100, 50) maps (x, y) to (200 - x, 100 - y). The unturned corners (100,
    // 42) and (120, 58) go to (100, 58) and (80, 42). The 1-pixel tolerance allows for the rounded
    // pi.
    font.Draw(100, 50, GXTEXT_LEFT, "B");
    ASSERT_EQ(fake.quads.size(), 1u);
    EXPECT_NEAR(fake.quads[0].v[0].x, 100, 1.0f);
    EXPECT_NEAR(fake.quads[0].v[0].y, 58, 1.0f);
    EXPECT_NEAR(fake.quads[0].v[2].x, 80, 1.0f);
    EXPECT_NEAR(fake.quads[0].v[2].y, 42, 1.0f);
}

TEST_F(FontDraw, FormattedTextIsCutAt1023Characters)
{
    gxFontEx ex("f.fnt");
    gxFont font("f.fnt");
    std::string many(2000, 'A');
    ex.DrawFormatted(0, 0, GXTEXT_LEFT, "%s", many.c_str());
    // 2000 letters are formatted but 1023 quads come out.
    EXPECT_EQ(fake.quads.size(), 1023u);
    fake.quads.clear();
    font.DrawFormatted(0, 0, GXTEXT_LEFT, "%s", many.c_str());
    EXPECT_EQ(fake.quads.size(), 1023u);
    // Data is never a format.
    fake.quads.clear();
    // The six characters of the argument are drawn as text. The unknown %, n and s fall back to
    // '?', so there are six quads.
    font.DrawFormatted(0, 0, GXTEXT_LEFT, "%s", "%s%n%A");
    EXPECT_EQ(fake.quads.size(), 6u);
}

// Every letter 10 wide, the blank 5, lines 16 high.
const char* kWrapFont = "[GXFONT]\nBitmap=f.png\nChar=\" \",0,0,5,16,0,0\nChar=\"a\",0,0,10,16,0,0\n"
                        "Char=\"b\",0,0,10,16,0,0\n";

TEST_F(FontDraw, WrapTable)
{
    fake.files["w.fnt"] = kWrapFont;
    gxFontEx font("w.fnt");
    struct Case {
        const char* text;
        float limit;
        int lines;
        float width;
    } cases[] = {
        {"aaa bbb", 100, 1, 65},
        {"aaa bbb", 50, 2, 30},
        {"aaa bbb", 0, 1, 65},  // no limit
        {"aaa bbb", -5, 1, 65}, // no limit
        {"aaaaaaaa", 50, 1, 80},
        // An over-long word keeps one line of its own.
        {"aaaaaaaa bb", 50, 2, 80},
        {"bb aaaaaaaa bb", 50, 3, 80},
        {"aaaaaaaa\nbb", 50, 2, 80},
        {"aa\nbb", 100, 2, 20},
        {"a b a b a b", 30, 3, 25},
        {"", 10, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(font.GetWrappedLineCount(c.text, c.limit), c.lines) << c.text << " / " << c.limit;
        float w = -1, h = -1;
        font.GetWrappedSize(&w, &h, c.text, c.limit);
        EXPECT_FLOAT_EQ(w, c.width) << c.text << " / " << c.limit;
        EXPECT_FLOAT_EQ(h, 16.0f * float(c.lines)) << c.text << " / " << c.limit;
    }
}

TEST_F(FontDraw, BoxPlacementAgreesWithTheDrawnLines)
{
    fake.files["w.fnt"] = kWrapFont;
    gxFontEx ex("w.fnt");
    gxFont plain("w.fnt");

    // Two lines in a 50 x 100 box, centred both ways: x 25, y 0 + (100 - 32) / 2.
    ex.DrawFormattedInBox(0, 0, 50, 100, GXTEXT_CENTER | GXTEXT_MIDDLE, "%s", "aaa bbb");
    // Two 16-high lines in 100 give a first line at 34. The extended font takes that as the line's
    // middle, so letters start at 34 - 8 = 26. "aaa" is 30 wide and centred on 25, so it starts at
    // 10.
    EXPECT_EQ(Corners(fake), (P{{10, 26}, {20, 26}, {30, 26}, {10, 42}, {20, 42}, {30, 42}}));

    // An over-long word alone is one line: the bottom of two lines of text.
    fake.quads.clear();
    ex.DrawFormattedInBox(0, 0, 50, 100, GXTEXT_LEFT | GXTEXT_BOTTOM, "%s", "aaaaaaaa bb");
    ASSERT_EQ(fake.quads.size(), 10u);
    // Bottom alignment puts the first of the two lines at 100 - 32 = 68, which is the middle of
    // the line for the extended font, so letter tops are at 60.
    EXPECT_FLOAT_EQ(fake.quads.front().v[0].y, 68 - 8);
    EXPECT_FLOAT_EQ(fake.quads.back().v[0].y, 84 - 8);

    // The plain font: y is the top of the first line.
    fake.quads.clear();
    plain.DrawFormattedInBox(10, 0, 50, 100, GXTEXT_RIGHT | GXTEXT_BOTTOM, "%s", "aaa bbb");
    // Here 68 is the top of the first line. Right-aligned at 10 + 50 = 60, "aaa" starts at 30.
    EXPECT_EQ(Corners(fake), (P{{30, 68}, {40, 68}, {50, 68}, {30, 84}, {40, 84}, {50, 84}}));
}

} // namespace
