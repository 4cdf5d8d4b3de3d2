// The resource script's tokens and blocks: keyword splitting, numbers and
// colours, line counting, put-back, includes and every error line.
#include "engine/gxResourceKinds.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxResourceScript.h"
#include "support/FakeGX.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

// One token as read: its type code, its text and the line that the parser reports right after
// reading it; == compares all three, so a line count that is off fails the test.
struct Tok {
    int type;
    std::string text;
    int line;
    bool operator==(const Tok& o) const { return type == o.type && text == o.text && line == o.line; }
};

// Lets gtest print tokens readably when vectors of them differ.
std::ostream& operator<<(std::ostream& os, const Tok& t)
{
    return os << "{" << t.type << ", \"" << t.text << "\", " << t.line << "}";
}

// Reads tokens up to and including TTEND. The guard stops after 1000 tokens, so a parser that
// never reaches TTEND ends the test instead of hanging it.
std::vector<Tok> Tokens(const std::string& script)
{
    RScriptParser p("s.res", script.c_str());
    std::vector<Tok> out;
    for (int guard = 0; guard < 1000; ++guard) {
        int t = p.NextToken();
        out.push_back({t, p.TokenText(), p.GetLine()});
        if (t == TTEND) break;
    }
    return out;
}

TEST(ResourceScriptTokens, KeywordsNumbersStringsAndLines)
{
    // The fake collects log lines; the test ends by checking that the tokens produced none.
    FakeGX fake;
    FakeGX::Scope scope(fake);
    std::vector<Tok> want = {
        {RES_SPRITE, "Sprite", 1}, {TTSTRING, "ball", 1},
        {TTOPENBLOCK, "{", 1},     {TTPAR_RECT, "rect", 2},
        {TTEQUALS, "=", 2},        {TTNUMBER, "0", 2},
        {TTSEPARATOR, ",", 2},     {TTNUMBER, "-1.5", 2},
        {TTPAR_COLOR, "color", 3}, {TTEQUALS, "=", 3},
        {TTSTRING, "80FF00FF", 3}, {TTPAR_TEXTURE, "texture", 4},
        {TTEQUALS, "=", 4},        {TTSTRING, "my file.png", 4},
        {TTCLOSEBLOCK, "}", 5},    {TTEND, "", 6},
    };
    std::string body = "Sprite ball {\n rect=0,-1.5 ; comment\n color = 80FF00FF\n texture = \"my file.png\"\n}\n";
    EXPECT_EQ(Tokens(body), want);
    // CR LF and a lone CR count the same lines.
    std::string crlf, cr;
    // Builds the same script with CR LF and with lone CR line ends; an identical token list shows
    // that each form counts as exactly one line end.
    for (char c : body) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    EXPECT_EQ(Tokens(crlf), want);
    EXPECT_EQ(Tokens(cr), want);
    EXPECT_TRUE(fake.log.empty());
}

TEST(ResourceScriptTokens, PrefixesSplitAndNumbersWithLetters)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    // Keywords win as prefixes; quoted names never split.
    EXPECT_EQ(Tokens("sprite_ball \"sprite_ball\" falsehood"), (std::vector<Tok>{{TTPAR_SPRITE, "sprite", 1},
                                                                                 {TTSTRING, "_ball", 1},
                                                                                 {TTSTRING, "sprite_ball", 1},
                                                                                 {TTBOOL, "false", 1},
                                                                                 {TTSTRING, "hood", 1},
                                                                                 {TTEND, "", 1}}));
    // Digits then hexadecimal letters form one word; 0x is a number and a word.
    EXPECT_EQ(Tokens("12AB 0xFF 1.2.3 ALPHABLEND ALPHA RECT rect"),
              (std::vector<Tok>{{TTSTRING, "12AB", 1},
                                {TTNUMBER, "0", 1},
                                {TTSTRING, "xFF", 1},
                                {TTNUMBER, "1.2.3", 1},
                                {TTCON_ALPHABLND, "ALPHABLEND", 1},
                                {TTCON_ALPHA, "ALPHA", 1},
                                {TTCON_RECT, "RECT", 1},
                                {TTPAR_RECT, "rect", 1},
                                {TTEND, "", 1}}));
}

TEST(ResourceScriptTokens, UnterminatedStringEndsAtTheLineAndCountsIt)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    EXPECT_EQ(
        Tokens("\"open\nnext \"x\r\ny\n;last comment"),
        (std::vector<Tok>{
            {TTSTRING, "open", 2}, {TTSTRING, "next", 2}, {TTSTRING, "x", 2}, {TTSTRING, "y", 3}, {TTEND, "", 4}}));
    EXPECT_EQ(
        Tokens("\"open\rnext \"x\ry"),
        (std::vector<Tok>{
            {TTSTRING, "open", 2}, {TTSTRING, "next", 2}, {TTSTRING, "x", 3}, {TTSTRING, "y", 3}, {TTEND, "", 3}}));
}

TEST(ResourceScriptTokens, PutBackRestoresPositionAndLine)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    RScriptParser p("s.res", "a\n\n  \"quoted\n b"); // the open string ends at the line end
    p.NextToken();
    EXPECT_EQ(p.NextToken(), TTSTRING);
    EXPECT_STREQ(p.TokenText(), "quoted");
    EXPECT_EQ(p.GetLine(), 4); // the line end that ended it was consumed
    p.PutBack();
    EXPECT_EQ(p.GetLine(), 3);
    EXPECT_EQ(p.NextToken(), TTSTRING);
    EXPECT_STREQ(p.TokenText(), "quoted");
    EXPECT_EQ(p.NextToken(), TTSTRING);
    EXPECT_STREQ(p.TokenText(), "b");
    EXPECT_EQ(p.GetLine(), 4);
}

TEST(ResourceScriptTokens, LongTokensAreCutAndLogged)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    // The 200-character word is cut to 127; the other 73 characters are dropped rather than
    // returned as a second token, and a single log line reports the cut.
    std::string word(200, 'w');
    RScriptParser p("s.res", (word + " next").c_str());
    EXPECT_EQ(p.NextToken(), TTSTRING);
    EXPECT_EQ(std::string(p.TokenText()), std::string(127, 'w'));
    EXPECT_EQ(p.NextToken(), TTSTRING);
    EXPECT_STREQ(p.TokenText(), "next");
    ASSERT_EQ(fake.log.size(), 1u);
    EXPECT_EQ(fake.log[0],
              "s.res, line 1: Token '" + std::string(127, 'w') + "' is too long; it is cut to 127 characters.");
}

TEST(ResourceScriptTokens, ValueForms)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    // Each text is read four ways from the same token. Text that starts with a letter gives int 0,
    // and "80ff00FF" gives 80 from its leading digits. 99999999999 saturates the int at
    // 2147483647, while the float keeps the value. Both "true" and "Tiny" read as true.
    struct Case {
        const char* text;
        int i;
        float f;
        bool b;
        uint32_t hex;
    } cases[] = {
        {"42", 42, 42.0f, false, 0x42},
        {"-1", -1, -1.0f, false, 0xFFFFFFD1},
        {"1.5", 1, 1.5f, false, 0xFFFFFFE5},
        {"FFFFFFFF", 0, 0.0f, false, 0xFFFFFFFF},
        {"80ff00FF", 80, 80.0f, false, 0x80FF00FF},
        {"true", 0, 0.0f, true, 0xFFFE},
        {"Tiny", 0, 0.0f, true, 0xFFFF},
        {"99999999999", 2147483647, 99999999999.0f, false, 0x99999999},
    };
    for (const Case& c : cases) {
        RScriptParser p("s.res", c.text);
        p.NextToken();
        EXPECT_EQ(p.TokenInt(), c.i) << c.text;
        EXPECT_FLOAT_EQ(p.TokenFloat(), c.f) << c.text;
        EXPECT_EQ(p.TokenBool(), c.b) << c.text;
        EXPECT_EQ(p.TokenHex(), c.hex) << c.text;
    }
}

TEST(ResourceScriptTokens, FloatsIgnoreTheProcessLocale)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    // The locale is process-wide, so the current LC_NUMERIC name is saved for restoring; set
    // records whether a comma locale could be installed.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    // Any locale whose decimal mark is a comma; skip quietly when none is installed.
    bool set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    RScriptParser p("s.res", "2.5");
    p.NextToken();
    EXPECT_FLOAT_EQ(p.TokenFloat(), 2.5f);
    EXPECT_FLOAT_EQ(gxParseFloat("0.25"), 0.25f);
    // Restored before the test ends, so later tests parse under the saved locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!set) GTEST_LOG_(INFO) << "no comma locale installed; checked in the C locale only";
}

// ---- blocks ----

struct ScriptCase {
    // Becomes the test name, with non-alphanumeric characters changed to underscores.
    const char* label;
    std::vector<std::pair<std::string, std::string>> files; // first is the main script
    // Expected log, compared exactly and in order.
    std::vector<std::string> log;
    // Kind and name pairs that FindRes must find; absent lists pairs it must not find.
    std::vector<std::pair<int, std::string>> present;
    std::vector<std::pair<int, std::string>> absent;
};

class ResourceScriptBlocks : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ResourceScriptBlocks, ReadsAsExpected)
{
    const ScriptCase& c = GetParam();
    FakeGX fake;
    FakeGX::Scope scope(fake);
    // Scripts are served from the fake's files map, not from disk.
    for (auto& [name, text] : c.files) fake.files[name] = text;
    {
        // With no files given, the library asks for main.res, which is missing.
        gxResourceLibrary lib(c.files.empty() ? "main.res" : c.files[0].first.c_str());
        for (auto& [kind, name] : c.present) EXPECT_NE(lib.FindRes(kind, name.c_str()), nullptr) << name;
        for (auto& [kind, name] : c.absent) EXPECT_EQ(lib.FindRes(kind, name.c_str()), nullptr) << name;
        // Include lines never become resources of their own.
        EXPECT_EQ(lib.GetCount(RES_INCLUDE), 0u);
    }
    // Checked after the library's scope has closed, so lines written while it is torn down are
    // compared too.
    EXPECT_EQ(fake.log, c.log);
}

std::vector<ScriptCase> BlockCases()
{
    return {
        {"all kinds",
         {{"main.res",
           "Resource r { filename = a.bin resgroup = 1 }\n"
           "Texture t { filename = t.png mipmap = true }\n"
           "Sound s { filename = s.wav }\nMusic m { filename = m.mod amplify = 20 }\n"
           "Stream st { filename = s.ogg }\nTarget tg { size = 64, 32 zbuffer = true }\n"
           "Sprite sp { texture = t rect = 0,0,8,8 }\nAnimation an { texture = t frames = 4 fps = 10 mode = "
           "REVERSE }\n"
           "Font f { filename = f.fnt }\nParticle p { filename = p.psi sprite = sp }\n"
           "Distortion d { texture = t mesh = 3, 3 }\nStringTable tab { filename = t.txt }\n"}},
         {},
         {{RES_RESOURCE, "r"},
          {RES_TEXTURE, "t"},
          {RES_EFFECT, "s"},
          {RES_MUSIC, "m"},
          {RES_STREAM, "st"},
          {RES_TARGET, "tg"},
          {RES_SPRITE, "sp"},
          {RES_ANIMATION, "an"},
          {RES_FONT, "f"},
          {RES_PARTICLE, "p"},
          {RES_DISTORT, "d"},
          {RES_STRTABLE, "tab"}},
         {}},
        {"last line a comment without line end", {{"main.res", "Sprite a { }\n; done"}}, {}, {{RES_SPRITE, "a"}}, {}},
        {"missing script", {}, {"Can't load resource: main.res", "Script 'main.res' not found."}, {}, {}},
        {"duplicate in one kind",
         {{"main.res", "Sprite a { rect = 1,1,1,1 }\nTexture a { }\nSprite a { rect = 2,2,2,2 }\nSprite b {}"}},
         {"main.res, line 3: Resource 'a' of the same type already has been defined."},
         {{RES_SPRITE, "a"}, {RES_TEXTURE, "a"}, {RES_SPRITE, "b"}},
         {}},
        {"unquoted name split by a keyword",
         {{"main.res", "Sprite sprite_ball { }\nSprite ok { }"}},
         {"main.res, line 1: Illegal resource syntax, '_ball' found; '{' expected."},
         {{RES_SPRITE, "ok"}},
         {{RES_SPRITE, "sprite"}}},
        {"unknown base",
         {{"main.res", "Sprite b : nobase { }"}},
         {"main.res, line 1: Base resource 'nobase' is not defined."},
         {{RES_SPRITE, "b"}},
         {}},
        {"unrecognized word",
         {{"main.res", "hello world\nSprite a {}"}},
         {"main.res, line 1: Unrecognized resource specificator 'hello'."},
         {{RES_SPRITE, "a"}},
         {}},
        {"missing close",
         {{"main.res", "Sprite a { rect = 0,0,1,1\nSprite b { }"}},
         {"main.res, line 2: '}' missed, 'Sprite' encountered."},
         {{RES_SPRITE, "a"}, {RES_SPRITE, "b"}},
         {}},
        {"error lines counted with CR line ends",
         {{"main.res", "Sprite a {\r}\rSprite a {\r}\r"}},
         {"main.res, line 3: Resource 'a' of the same type already has been defined."},
         {{RES_SPRITE, "a"}},
         {}},
        {"missing close at the end",
         {{"main.res", "Sprite a { rect = 0,0,1,1\n"}},
         {"main.res, line 2: '}' missed, '<EOF>' encountered."},
         {{RES_SPRITE, "a"}},
         {}},
        {"unsupported parameter and value",
         {{"main.res", "Sprite a { fps = 3 frames = 2, 4 CIRCLE blendmode = COLORADD, LOOP zorder = 1 }\nSprite b {}"}},
         {"main.res, line 1: Unsupported resource parameter 'fps'.",
          "main.res, line 1: Unsupported resource parameter 'frames'.", "main.res, line 1: Unsupported value 'LOOP'."},
         {{RES_SPRITE, "a"}, {RES_SPRITE, "b"}},
         {}},
        {"include and cycle",
         {{"main.res", "Include \"b.res\"\nSprite a {}\nInclude main.res\n"},
          {"b.res", "Sprite fromb {}\nInclude main.res\nInclude b.res\n"}},
         {"b.res, line 2: Script 'main.res' already has been parsed.",
          "b.res, line 3: Script 'b.res' already has been parsed.",
          "main.res, line 3: Script 'main.res' already has been parsed."},
         {{RES_SPRITE, "a"}, {RES_SPRITE, "fromb"}},
         {}},
        {"include not found",
         {{"main.res", "Include gone.res\nSprite a {}"}},
         {"Can't load resource: gone.res", "main.res, line 1: Script 'gone.res' not found."},
         {{RES_SPRITE, "a"}},
         {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Scripts, ResourceScriptBlocks, ::testing::ValuesIn(BlockCases()),
                         [](const ::testing::TestParamInfo<ScriptCase>& i) {
                             std::string s;
                             // gtest parameter names may hold only letters, digits and
                             // underscores.
                             for (char ch : std::string(i.param.label)) s += isalnum((unsigned char)ch) ? ch : '_';
                             return s;
                         });

TEST(ResourceScriptBlocks, ValuesLandInTheDescriptions)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    fake.files["main.res"] =
        "Sprite a { texture = tex.png rect = 1, 2, 30, 40 hotspot = 5, 6 blendmode = COLORADD, ALPHABLEND, NOZWRITE\n"
        "  color = 80FF00FF zorder = 0.25 flip = true, false resgroup = 7 }\n"
        "Sprite b : a { rect = 9, 9, 9, 9 }\n"
        "Animation an { frames = 6 fps = 24.5 mode = REVERSE, PINGPONG, NOLOOP blendmode = ZWRITE }\n"
        "Font f { filename = \"data\\Font\\f.fnt\" scale = 2 proportion = 0.5 tracking = 1 spacing = 1.5 "
        "rotation = -0.5 color = FF00FF00 zorder = 0.1 mipmap = TRUE }\n"
        "Target t { size = 640, 480 }\nMusic m { amplify = 75 }\nDistortion d { mesh = 4, 5 rect = 1,2,3,4 }\n";
    gxResourceLibrary lib("main.res");
    EXPECT_TRUE(fake.log.empty()) << fake.log[0];

    auto* a = static_cast<RSprite*>(lib.FindRes(RES_SPRITE, "a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->texname, "tex.png");
    EXPECT_EQ((std::vector<float>{a->tx, a->ty, a->w, a->h, a->hotx, a->hoty}),
              (std::vector<float>{1, 2, 30, 40, 5, 6}));
    // The three blend words combine into a single field.
    EXPECT_EQ(a->blend, 3);
    EXPECT_EQ(a->color, 0x80FF00FFu);
    EXPECT_FLOAT_EQ(a->z, 0.25f);
    EXPECT_TRUE(a->bXFlip);
    EXPECT_FALSE(a->bYFlip);
    EXPECT_EQ(a->resgroup, 7);

    // A copy of every base setting, then its own rectangle.
    auto* b = static_cast<RSprite*>(lib.FindRes(RES_SPRITE, "b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->name, "b");
    EXPECT_EQ(b->texname, "tex.png");
    EXPECT_EQ((std::vector<float>{b->tx, b->ty, b->w, b->h, b->hotx, b->hoty}), (std::vector<float>{9, 9, 9, 9, 5, 6}));
    EXPECT_EQ(b->blend, 3);
    EXPECT_EQ(b->color, 0x80FF00FFu);
    EXPECT_EQ(b->resgroup, 7);
    // b's own handle is zero.
    EXPECT_EQ(b->handle, 0u);

    auto* an = static_cast<RAnimation*>(lib.FindRes(RES_ANIMATION, "an"));
    ASSERT_NE(an, nullptr);
    EXPECT_EQ(an->frames, 6);
    EXPECT_FLOAT_EQ(an->fps, 24.5f);
    EXPECT_EQ(an->mode, 3);
    EXPECT_EQ(an->blend, 6);

    auto* f = static_cast<RFont*>(lib.FindRes(RES_FONT, "f"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->filename, "data\\Font\\f.fnt");
    EXPECT_EQ((std::vector<float>{f->scale, f->proportion, f->tracking, f->spacing, f->rotation, f->z}),
              (std::vector<float>{2, 0.5f, 1, 1.5f, -0.5f, 0.1f}));
    EXPECT_EQ(f->color, 0xFF00FF00u);
    EXPECT_TRUE(f->mipmap);

    auto* t = static_cast<RTarget*>(lib.FindRes(RES_TARGET, "t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 640);
    EXPECT_EQ(t->height, 480);
    // zbuffer is false when the block does not set it.
    EXPECT_FALSE(t->zbuffer);
    EXPECT_EQ(static_cast<RMusic*>(lib.FindRes(RES_MUSIC, "m"))->amplify, 75);
    auto* d = static_cast<RDistort*>(lib.FindRes(RES_DISTORT, "d"));
    // mesh gives columns then rows; the third rect value lands in w.
    EXPECT_EQ(d->cols, 4);
    EXPECT_EQ(d->rows, 5);
    EXPECT_EQ(d->w, 3);
}

} // namespace
