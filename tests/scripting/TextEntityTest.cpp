// Text entities and the font registry over the fake engine, and one clipped
// text on real OpenGL.
#include "ScriptingFixture.h"

#include "engine/GX_Impl.h"
#include "platform/GLDevice.h"
#include "src/Extended/FontRegistry.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/TextEntity.h"
#include "support/FakePlatform.h"
#include "support/GLTestWindow.h"
#include "support/ImageFiles.h"
#include "support/TempDir.h"
#include "support/TestFont.h"

#include <SDL.h>

#include <cstdlib>

using KelmFramework::CEntity;

namespace {

// Records every listener call as "press", "release", "enter" or "leave" followed by the button
// name, in call order, so a test can compare the whole sequence of reports against one expected
// vector.
class Recorder : public CButtonListener {
public:
    void ButtonPress(const std::string& n) override { calls.push_back("press " + n); }
    void ButtonRelease(const std::string& n) override { calls.push_back("release " + n); }
    void ButtonMouseEnter(const std::string& n) override { calls.push_back("enter " + n); }
    void ButtonMouseLeave(const std::string& n) override { calls.push_back("leave " + n); }
    std::vector<std::string> calls;
};

// Every test starts with two registered fonts, "Main" and a green-tinted "Other" (0xFF00FF00),
// both loaded from the test's f.fnt. Script log lines are captured in `logged`.
class TextEntityTest : public ScriptingFixture {
protected:
    TextEntityTest()
    {
        // The test font files must be in the fake platform before AddFont reads f.fnt.
        AddTestFontFiles(fake);
        AddFont("Main", "f.fnt");
        AddFont("Other", "f.fnt")->SetTint(0xFF00FF00);
        SetScriptLogTap([this](const std::string& line) { logged.push_back(line); });
    }
    ~TextEntityTest() override
    {
        // The tap's lambda captures this, so the tap is removed before the fixture goes. Clearing
        // the registry keeps fonts from one test out of the next.
        SetScriptLogTap(nullptr);
        ClearFonts();
    }
    // Every text made here uses "Main" and sits at (100, 50).
    CTextEntity* Text(const std::string& text)
    {
        CTextEntity* t = CreateTextEntity("Main", text);
        t->SetXY(100, 50);
        return t;
    }
    void MouseFrame(float x, float y)
    {
        // The mouse position is set before the frame, so that frame's update sees the new position
        // and can report enter or leave.
        manager->SetMousePosition(x, y);
        Frame();
    }
    std::vector<std::string> logged;
};

TEST_F(TextEntityTest, ExplodeTextTable)
{
    CTextEntity* text = Text("");
    struct Case {
        const char* text;
        float width, height;
        std::vector<std::string> pages;
    } cases[] = {
        {"", 100, 100, {}},
        {"   ", 100, 100, {}},
        {"  One   short  sentence. ", 1000, 100, {"One short sentence."}},
        {"Wait... Why?", 1000, 100, {"Wait... Why?"}},
        // "Wait..." is one sentence: it keeps its three dots.
        {"Wait... Why?", 80, 16, {"Wait...", "Why?"}},
        // Two words a line, two lines a page.
        {"Aaa bbb. Ccc ddd. Eee fff. Ggg hhh. Iii jjj.",
         80,
         32,
         {"Aaa bbb. Ccc ddd.", "Eee fff. Ggg hhh.", "Iii jjj."}},
        // A height above 0 up to one line step: one line a page.
        {"Aaa bbb. Ccc ddd.", 80, 3, {"Aaa bbb.", "Ccc ddd."}},
        // A height of 0 or less: every split starts with an empty page.
        {"Aaa bbb. Ccc ddd.", 80, 0, {"", "Aaa bbb.", "", "", "Ccc ddd."}},
        {"Aaa bbb. Ccc ddd.", 80, -5, {"", "Aaa bbb.", "", "", "Ccc ddd."}},
        // A word wider than the box takes a line of its own.
        {"Aaaaaaaaaaaa bb.", 80, 100, {"Aaaaaaaaaaaa bb."}},
        {"Aaaaaaaaaaaa bb.", 80, 16, {"Aaaaaaaaaaaa", "bb."}},
        {"Aaaaaaaaaaaa", 5, 16, {"Aaaaaaaaaaaa"}},
        {"No end mark here", 1000, 100, {"No end mark here"}},
    };
    // The failure message prints the text and the box, so a failing row can be told apart from the
    // others.
    for (const Case& c : cases)
        EXPECT_EQ(text->ExplodeText(c.text, c.width, c.height), c.pages) << c.text << " " << c.width << "x" << c.height;

    // SplitIntoPages on empty text gives one empty page, while ExplodeText gives no pages at all.
    EXPECT_EQ(text->SplitIntoPages("", 100, 100), std::vector<std::string>{""});
    // Height 0: the first page is empty, then one page a line.
    EXPECT_EQ(text->SplitIntoPages("aaaaaaaa bbbbbbbbb", 0, 0),
              (std::vector<std::string>{"", "aaaaaaaa", "bbbbbbbbb"}));
    // At width 80, "Aaa bbb" fits on one line and "ccc" goes to the next. With height 0 an empty
    // page comes first; with height 3 it does not.
    EXPECT_EQ(text->SplitIntoPages("Aaa bbb ccc", 80, 0), (std::vector<std::string>{"", "Aaa bbb", "ccc"}));
    EXPECT_EQ(text->SplitIntoPages("Aaa bbb ccc", 80, 3), (std::vector<std::string>{"Aaa bbb", "ccc"}));
}

// The registry font gets a tint, tracking, spacing and blend mode unlike the text's own settings,
// and the parent adds opacity, scale and angle. The checks then show that the text's settings last
// only for its own draw.
TEST_F(TextEntityTest, DrawLeavesTheRegistryFontAndClipAsTheyWere)
{
    FontPtr font = FindFont("Main");
    font->SetTint(0xFF112233);
    font->SetTracking(-3);
    font->SetSpacing(0.7f);
    font->SetBlendMode(6);
    CTextEntity* parent = Text("");
    parent->SetOpacity(0.5f);
    parent->SetScale(2);
    parent->SetAngle(0.25f);
    CTextEntity* text = Text("AB");
    text->AttachTo(parent);
    text->SetColor(0xFFFFFFFF);
    text->SetTracking(4);
    text->SetSpacing(2);
    text->SetFontScale(1.5f);
    text->SetBlendMode(2);
    text->EnableClipping(10, 20, 30, 40);
    // The clip is preset to 7 as a marker, so the check below can see that Render reset it to the
    // whole screen.
    fake.clipX = fake.clipY = fake.clipW = fake.clipH = 7;
    Frame();
    // Frame's quads are dropped, so only those drawn by this Render are counted: one per letter of
    // "AB".
    fake.quads.clear();
    manager->Render();

    ASSERT_EQ(fake.quads.size(), 2u);
    EXPECT_EQ(fake.quads[0].v[0].col, 0x7FFFFFFFu); // alpha 255 x 0.5, truncated
    EXPECT_EQ(fake.quads[0].blend, 2);
    EXPECT_EQ(fake.clipX + fake.clipY + fake.clipW + fake.clipH, 0) << "whole screen again";
    // The registry font keeps scale 1 and rotation 0, even though the parent has scale 2 and angle
    // 0.25 and the text sets font scale 1.5.
    EXPECT_EQ(font->GetTint(), 0xFF112233u);
    EXPECT_FLOAT_EQ(font->GetTracking(), -3);
    EXPECT_FLOAT_EQ(font->GetSpacing(), 0.7f);
    EXPECT_FLOAT_EQ(font->GetScale(), 1);
    EXPECT_FLOAT_EQ(font->GetRotation(), 0);
    EXPECT_EQ(font->GetBlendMode(), 6);

    // An empty text draws nothing and leaves the clip alone.
    text->SetText("");
    fake.clipX = 7;
    fake.quads.clear();
    manager->Render();
    EXPECT_TRUE(fake.quads.empty());
    EXPECT_EQ(fake.clipX, 7);
}

// "AB C" measures 35 at scale 1 and 70 at scale 2: the scale is applied exactly once. With no
// argument the text's own "AB" is measured, giving 20 x 2 = 40.
TEST_F(TextEntityTest, WidthCountsTheScreenScaleOnce)
{
    CTextEntity* text = Text("AB");
    EXPECT_FLOAT_EQ(text->GetWidth("AB C"), 35);
    EXPECT_FLOAT_EQ(text->GetWidth("AB\nCCCC"), 20);
    text->SetScale(2);
    EXPECT_FLOAT_EQ(text->GetWidth("AB C"), 70);
    EXPECT_FLOAT_EQ(text->GetWidth(), 40);
    // A border width of -1 falls back to the measured text width. A border width of 300 replaces
    // it.
    text->SetBorderSize(-1, 100);
    EXPECT_FLOAT_EQ(text->GetWidth(), 40);
    text->SetBorderSize(300, 100);
    EXPECT_FLOAT_EQ(text->GetWidth(), 300);
    EXPECT_FLOAT_EQ(FindFont("Main")->GetScale(), 1);
}

TEST_F(TextEntityTest, FontsByNameUnknownNamesAndReplacedFonts)
{
    CTextEntity* text = Text("AB");
    EXPECT_EQ(text->GetColor(), 0xFFFFFFFFu);
    // Switching fonts takes the new font's tint as the text's color.
    text->SetFont("Other");
    EXPECT_EQ(text->GetColor(), 0xFF00FF00u);

    // Registering the name again leaves the font this text draws with alive.
    FontPtr old = FindFont("Other");
    std::weak_ptr<gxFontEx> watch = old;
    old.reset();
    AddFont("Other", "f.fnt");
    // The text still holds the old "Other" font after the name is registered again, so the font is
    // not freed.
    EXPECT_FALSE(watch.expired());
    Frame();
    fake.quads.clear();
    manager->Render();
    EXPECT_EQ(fake.quads.size(), 2u);

    // An unknown name: nothing drawn, one log line however often it is asked for.
    logged.clear();
    text->SetFont("Nope");
    // The unknown name is asked for three times in all: twice through SetFont and once through the
    // factory.
    CTextEntity* second = CreateTextEntity("Nope", "CD");
    second->SetFont("Nope");
    // Once the text moves to "Nope" it releases the replaced font, and that was its last
    // reference.
    EXPECT_TRUE(watch.expired());
    fake.quads.clear();
    manager->Render();
    EXPECT_TRUE(fake.quads.empty());
    EXPECT_FLOAT_EQ(text->GetWidth(), 0);
    // With no font to measure, ExplodeText returns the whole text as a single page.
    EXPECT_EQ(text->ExplodeText("A b. C d.", 10, 10), std::vector<std::string>{"A b. C d."});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("\"Nope\""), std::string::npos);

    // The text is drawn as it stands: "%" is a letter like any other.
    text->SetFont("Main");
    text->SetText("%s%n%d");
    fake.quads.clear();
    manager->Render();
    // Six characters give six quads, so no format sequence was expanded.
    EXPECT_EQ(fake.quads.size(), 6u);
}

TEST_F(TextEntityTest, GameFontsWithTheirSpacing)
{
    // The description names f.png, so the fake texture is copied under data\Font as well.
    fake.files["data\\Font\\main.fnt"] = TestFontDescription("f.png");
    fake.textureFiles["data\\Font\\f.png"] = fake.textureFiles["f.png"];
    // Clearing drops the fixture's "Main" and "Other", so the count of 10 comes from
    // RegisterGameFonts alone.
    ClearFonts();
    RegisterGameFonts();
    EXPECT_EQ(GetFontRegistry().GetCount(), 10u);
    struct Case {
        const char* name;
        float tracking, spacing;
    } cases[] = {{"Default", -8, 1},     {"Default1", -8, 1},        {"Default14", -8, 1},
                 {"Arial20", -11, 0.7f}, {"Arial18", -11, 0.7f},     {"Schoolbook20", -9, 0.7f},
                 {"Nic", 0, 1},          {"CenturySch24", -8, 0.7f}, {"WindowText28", -4, 0.75f},
                 {"Main", -4, 1}};
    for (const Case& c : cases) {
        FontPtr font = FindFont(c.name);
        ASSERT_TRUE(font) << c.name;
        EXPECT_FLOAT_EQ(font->GetTracking(), c.tracking) << c.name;
        EXPECT_FLOAT_EQ(font->GetSpacing(), c.spacing) << c.name;
    }
    // Files that are missing still give fonts: they draw nothing.
    EXPECT_FLOAT_EQ(FindFont("Main")->GetHeight(), 16);
    EXPECT_FLOAT_EQ(FindFont("Nic")->GetHeight(), 0);
    // The factory shares the registry's font object; the check compares pointers.
    EXPECT_TRUE(CreateTextEntity("Main", "x")->GetFont() == FindFont("Main"));
}

// The local rect is 50 x 20 at (100, 50), so (110, 55) is inside and both (0, 0) and (500, 55) are
// outside. The first frame outside reports nothing, and a stopped text reports nothing at all.
TEST_F(TextEntityTest, MouseReportsGoToALiveUnpausedListener)
{
    auto* screen = new Recorder;
    CTextEntity* text = new CTextEntity("line", screen);
    manager->AddEntity(text);
    text->SetXY(100, 50);
    text->SetLocalRect(0, 0, 50, 20);
    MouseFrame(0, 0);
    MouseFrame(110, 55);
    MouseFrame(500, 55);
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"enter line", "leave line"}));

    text->Stop();
    MouseFrame(110, 55);
    MouseFrame(500, 55);
    EXPECT_EQ(screen->calls.size(), 2u) << "paused: nothing";
    text->Resume();

    // The listener goes first: the text no longer reports to it.
    delete screen;
    MouseFrame(110, 55);
    MouseFrame(500, 55);
}

// SetColor takes a hex string. CTextEntity('named', nil) builds a text with no listener. A border
// width of 10 overrides the measured width, so w2 is 10, while w for 'AB' is 20. Globals are
// compared as strings.
TEST_F(TextEntityTest, LuaClassAndFactory)
{
    Run("t = CreateTextEntity('Main', 'Hello')\n"
        "t:SetColor('0x80FF0000')\n"
        "w = t:GetWidth('AB')\n"
        "t2 = CTextEntity('named', nil)\n"
        "t2:SetFont('Other')\n"
        "t2:SetText('x')\n"
        "t2:SetBorderSize(10, 20)\n"
        "w2 = t2:GetWidth()\n"
        "txt = t:GetText()\n");
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(Global("w"), "20");
    EXPECT_EQ(Global("w2"), "10");
    EXPECT_EQ(Global("txt"), "Hello");
}

// ---- real OpenGL ----

SDL_Window* g_window = nullptr;
// The engine builds its device through this factory, so g_window must be set before the engine
// asks for it.
platform::IGraphicsDevice* MakeGL(void*)
{
    return new platform::GLDevice(g_window);
}

// The single glyph is 8 px wide, so the left-aligned "AAAA" at x 0 covers columns 0 to 31. The
// clip, 10 wide starting at x 10, keeps only columns 10 to 19. Column 5 is covered by a letter but
// clipped, so it stays black.
TEST(TextEntityGL, ClippedTextPixels)
{
    constexpr int W = 64, H = 48;
    g_window = OpenTestGLWindow(W, H);
    ASSERT_NE(g_window, nullptr) << SDL_GetError();

    ktest::TempDir app;
    // One letter: an opaque white 8 x 8 square.
    ktest::WriteFile(app / "w.png", imgfile::Png(std::vector<uint32_t>(64, 0xFFFFFFFF), 8, 8));
    ktest::WriteFile(app / "w.fnt", "[GXFONT]\nBitmap=w.png\nChar=\"A\",0,0,8,8,0,0\n");

    FakePlatform plat;
    // The temp folder is given as the application folder, with a trailing slash, so w.fnt added by
    // name is looked up there.
    ktest::EnvVar appDir("KV_APP_DIR", (app.Path() + "/").c_str());
    // The factory is installed before CreateEngine, so the engine draws on real OpenGL.
    GX_Impl::Gfx_SetDeviceFactory(&MakeGL);
    GX_Impl* gx = static_cast<GX_Impl*>(CreateEngine(GX_VERSION));
    ASSERT_NE(gx, nullptr);
    gx->System_SetFlagState(ES_SOUNDON, false);
    gx->System_SetFlagState(ES_WINDOWED, true);
    // The engine's size matches the 64 x 48 window, so back-buffer pixels map one-to-one onto the
    // indexes used below.
    gx->System_SetNumberState(ES_WIDTH, W);
    gx->System_SetNumberState(ES_HEIGHT, H);
    ASSERT_TRUE(gx->System_Initiate()) << gx->System_LastErrorText();

    // The buffer receives W x H 32-bit pixels read back after presenting.
    std::vector<uint32_t> px(size_t(W) * H);
    {
        AddFont("White", "w.fnt");
        KelmFramework::EntityManager manager;
        CTextEntity* text = CreateTextEntity("White", "AAAA");
        text->SetTextAlignment(0);
        text->SetXY(0, 24); // the line's middle: letters cover rows 20-27
        text->EnableClipping(10, 0, 10, 48);
        // One update runs before rendering, as Frame does before Render in the fake tests.
        manager.Update(0.1f);
        ASSERT_TRUE(gx->Gfx_BeginScene(0));
        gx->Gfx_ClearScreen(0xFF000000);
        manager.Render();
        gx->Gfx_PresentScene();
        ASSERT_TRUE(gx->Gfx_Device()->ReadBackBuffer(px.data()));
        // The manager, the text and the fonts all go at the end of this block, before the engine
        // is released below.
        ClearFonts();
    }
    // Alpha is masked off, so only the RGB bytes are compared.
    auto at = [&](int x, int y) { return px[size_t(y) * W + size_t(x)] & 0xFFFFFF; };
    EXPECT_EQ(at(9, 24), 0u) << "left of the clip";
    EXPECT_EQ(at(10, 24), 0xFFFFFFu);
    EXPECT_EQ(at(19, 20), 0xFFFFFFu);
    EXPECT_EQ(at(19, 27), 0xFFFFFFu);
    EXPECT_EQ(at(20, 24), 0u) << "right of the clip";
    EXPECT_EQ(at(15, 19), 0u) << "above the letters";
    EXPECT_EQ(at(15, 28), 0u) << "below the letters";
    EXPECT_EQ(at(5, 24), 0u);

    while (GX_Impl::Instance()) GX_Impl::Instance()->Release();
    // The factory is reset, so later engines do not build GL devices on the destroyed window.
    GX_Impl::Gfx_SetDeviceFactory(nullptr);
    SDL_DestroyWindow(g_window);
    g_window = nullptr;
}

} // namespace

// A text entity's copy lies outside the script state's memory cap and is
// laid out each frame: a text far longer than any screen shows is refused,
// by the factory and by SetText, as one script error; a long page is taken.
TEST_F(TextEntityTest, ATextFarLongerThanAScreenIsRefused)
{
    // A length of 2^20 (1,048,576) is refused whether it comes through the factory or through
    // SetText. A length of 2^16 (65,536) is accepted through both.
    struct Case {
        const char* lua;
        bool refused;
    };
    const Case cases[] = {
        {"t = CreateTextEntity('Main', ('x'):rep(2^20))", true},
        {"t = CreateTextEntity('Main', '') t:SetText(('x'):rep(2^20))", true},
        {"t = CreateTextEntity('Main', ('x'):rep(2^16)) t:SetText(('y'):rep(2^16))", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lua);
        reports.clear();
        Run(c.lua);
        if (c.refused) {
            ASSERT_EQ(1u, reports.size());
            EXPECT_NE(std::string::npos, reports[0].find("a text entity's text may hold at most")) << reports[0];
        } else {
            EXPECT_TRUE(reports.empty()) << reports[0];
        }
        // A refused factory call leaves t nil, hence the check. The frame lets the destroyed
        // entity leave the manager before the next case starts.
        Run("if t then t:Destroy() t = nil end");
        Frame();
    }
}
