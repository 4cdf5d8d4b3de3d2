/*
 * Tests ButtonExEntity on a fake engine. Each Step sets the mouse and one frame's key edges, runs
 * a frame, clears the edges and renders. A Recorder listener logs every press, release, enter and
 * leave as text. The fixture loads sprites from an in-memory resource file whose button texture is
 * opaque only in one block, so hits can be checked texel by texel. The script function OnDown
 * counts mouse-down handlers in the Lua global downs. The tests cover which gates block input, hot
 * keys, pixel and rectangle hits, listener lifetime, and building buttons from XML and Lua.
 */
#include "ScriptingFixture.h"

#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "framework/ResourceManager.h"
#include "framework/StringManager.h"
#include "src/Extended/ButtonExEntity.h"
#include "src/Extended/FontRegistry.h"
#include "src/Extended/ScreenEx.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/TextEntity.h"
#include "support/TempDir.h"

#include <fstream>

using KelmFramework::CEntity;

namespace {

// Calls land in a list that outlives the listener.
class Recorder : public CButtonListener {
public:
    // Each callback appends its kind and the button's name, such as "enter b", so tests compare
    // the whole sequence of events in order.
    explicit Recorder(std::vector<std::string>& out) : calls(out) {}
    void ButtonPress(const std::string& n) override { calls.push_back("press " + n); }
    void ButtonRelease(const std::string& n) override { calls.push_back("release " + n); }
    void ButtonMouseEnter(const std::string& n) override { calls.push_back("enter " + n); }
    void ButtonMouseLeave(const std::string& n) override { calls.push_back("leave " + n); }
    std::vector<std::string>& calls;
};

// A listener that is an entity, as screens are.
class ScreenListener : public CEntity, public Recorder {
public:
    // Being both a CEntity and a listener, it can be handed to the manager and destroyed through
    // it, as ListenerDestroyedFirst does.
    explicit ScreenListener(std::vector<std::string>& out) : Recorder(out) {}
};

constexpr int kKey = 0x41; // "A"

// Buttons from Button() sit at (100, 100), so a screen point maps to a texel by subtracting 100
// from each coordinate.
class ButtonTest : public ScriptingFixture {
protected:
    ButtonTest()
    {
        // A 40 x 20 picture on a 64 x 32 surface: opaque only in columns
        // 10-29 of rows 5-14.
        FakeGX::Texture t;
        t.w = 64;
        t.h = 32;
        t.imgW = 40;
        t.imgH = 20;
        t.pixels.assign(64 * 32, 0x00FFFFFF);
        for (int y = 5; y < 15; ++y)
            for (int x = 10; x < 30; ++x) t.pixels[size_t(y) * 64 + size_t(x)] = 0x01000000;
        fake.textureFiles["btn.png"] = t;
        // The surface without a picture around it: any read past it is caught.
        FakeGX::Texture tight;
        tight.w = tight.imgW = 40;
        tight.h = tight.imgH = 20;
        tight.pixels.assign(40 * 20, 0xFF000000);
        fake.textureFiles["tight.png"] = tight;
        // No pixels are assigned, and the fake engine treats this as a texture that cannot be
        // locked.
        FakeGX::Texture unreadable;
        unreadable.w = unreadable.imgW = 40;
        unreadable.h = unreadable.imgH = 20;
        fake.textureFiles["gone.png"] = unreadable;
        // The three button states share one rectangle of btn, so the hit test sees the same opaque
        // block whichever state is current. The rectangle of shifted starts at (30, 10) of a 40 x
        // 20 texture, so most of it lies past the texture's edge.
        fake.files["main.res"] = "Texture btn { filename = btn.png }\n"
                                 "Texture tight { filename = tight.png }\n"
                                 "Texture gone { filename = gone.png }\n"
                                 "Sprite up { texture = btn rect = 0, 0, 40, 20 }\n"
                                 "Sprite over { texture = btn rect = 0, 0, 40, 20 }\n"
                                 "Sprite down { texture = btn rect = 0, 0, 40, 20 }\n"
                                 "Sprite shifted { texture = tight rect = 30, 10, 40, 20 }\n"
                                 "Sprite blank { texture = gone rect = 0, 0, 40, 20 }\n";
        // The library reads main.res through the fake file table, so it is built only after the
        // files above are in place. The manager then resolves sprite names such as "up" against
        // it.
        library.reset(new gxResourceLibrary("main.res"));
        manager->SetResourceLibrary(library.get());
        // The font bitmap reuses the button picture. Main and Other load the same file, so
        // XmlDescription tells them apart only by the entry FindFont returns.
        fake.textureFiles["f.png"] = t;
        fake.files["f.fnt"] = "[GXFONT]\nBitmap=f.png\nChar=\"A\",0,0,10,16,0,0\n";
        AddFont("Main", "f.fnt");
        AddFont("Other", "f.fnt");
        // Script log lines are captured in logged, which XmlDescription uses to count the warnings
        // a bad description produces.
        SetScriptLogTap([this](const std::string& l) { logged.push_back(l); });
        // Every button from Button() runs OnDown on mouse down and on its hot key, so downs counts
        // presses over a whole test.
        Run("downs = 0\nfunction OnDown() downs = downs + 1 end\n");
    }
    ~ButtonTest() override
    {
        // The tap captures this, so it is removed first. The manager and its buttons go before the
        // library that holds their sprites, and the fonts are cleared last.
        SetScriptLogTap(nullptr);
        manager.reset();
        library.reset();
        ClearFonts();
    }
    // Named b, showing up/over/down, with kKey as hot key. A point (100 + u, 100 + v) meets texel
    // (u, v): for example (115, 110) meets (15, 10), inside the opaque block.
    ButtonExEntity* Button(CButtonListener* listener)
    {
        auto* b = new ButtonExEntity("up", "over", "down", "b", listener);
        b->SetXY(100, 100);
        b->SetOnMouseDown("OnDown");
        b->SetHotKey(kKey);
        return b;
    }
    // One frame: the mouse at (x, y) with these key edges; then drawn.
    void Step(float x, float y, std::set<int> pressed = {}, std::set<int> released = {})
    {
        // Edges are cleared after the frame so that a press lasts exactly one frame. Rendering
        // comes last because hit tests use the geometry last drawn, and before any Render the hit
        // area is empty.
        manager->SetMousePosition(x, y);
        fake.pressed = std::move(pressed);
        fake.released = std::move(released);
        Frame();
        fake.ClearFrameInput();
        manager->Render();
    }
    std::unique_ptr<gxResourceLibrary> library;
    // calls gathers the output of every Recorder, and logged gathers script log lines through the
    // tap.
    std::vector<std::string> calls, logged;
};

// Every event is tried in every state. Only "ok" gives the event's calls, downs count, hover and
// pressed flags, and each gate must block all of them. One left-button step over the opaque texel
// yields enter then press in the same frame. The hot key presses without hovering, because the
// mouse stays at (500, 500).
TEST_F(ButtonTest, GateTable)
{
    const float inX = 115, inY = 110, outX = 500, outY = 500; // an opaque texel, and nowhere
    struct Event {
        const char* name;
        std::function<void()> run;
        std::vector<std::string> calls;
        int downs;
        bool hover, pressed;
    } events[] = {
        {"enter", [&]() { Step(inX, inY); }, {"enter b"}, 0, true, false},
        {"press", [&]() { Step(inX, inY, {GXK_LBUTTON}); }, {"enter b", "press b"}, 1, true, true},
        {"release",
         [&]() {
             // The release needs the press frame first, and the second frame carries only the
             // release edge.
             Step(inX, inY, {GXK_LBUTTON});
             Step(inX, inY, {}, {GXK_LBUTTON});
         },
         {"enter b", "press b", "release b"},
         1,
         true,
         false},
        {"hot key", [&]() { Step(outX, outY, {kKey}); }, {"press b"}, 1, false, true},
    };
    const char* states[] = {"paused", "disabled", "input off", "ok"};
    for (const char* state : states) {
        for (const Event& e : events) {
            Recorder screen(calls);
            ButtonExEntity* b = Button(&screen);
            // A first frame draws the button so it has a hit area before the gate is set. The
            // mouse stays away so that no enter is recorded.
            Step(outX, outY);
            if (std::string(state) == "paused") b->Stop();
            if (std::string(state) == "disabled") b->SetEnabled(false);
            if (std::string(state) == "input off") screen.SetAllowInput(false);
            // Clears whatever setting the gate reported (Stop reports a leave, as StopAndResume
            // shows), so only the event's own calls are compared.
            calls.clear();
            // Reset each round, because every round's button runs OnDown.
            Run("downs = 0");
            e.run();
            const bool ok = std::string(state) == "ok";
            EXPECT_EQ(calls, ok ? e.calls : std::vector<std::string>{}) << state << " / " << e.name;
            EXPECT_EQ(Global("downs"), std::to_string(ok ? e.downs : 0)) << state << " / " << e.name;
            EXPECT_EQ(b->IsMouseOver(), ok && e.hover) << state << " / " << e.name;
            EXPECT_EQ(b->IsPressed(), ok && e.pressed) << state << " / " << e.name;
            // The frame after Destroy leaves the next round's button alone to take the mouse and
            // the hot key. This round's listener leaves scope at the end of the iteration.
            b->Destroy();
            Frame();
        }
    }
}

// The down sprite shows only in the frame the hot-key edge arrives. The next frame is back to up
// and not pressed, and only a press is reported, with no release.
TEST_F(ButtonTest, HotKeyPressLooksPressedForOneFrame)
{
    Recorder screen(calls);
    ButtonExEntity* b = Button(&screen);
    Step(500, 500);
    EXPECT_EQ(b->GetCurrentSprite(), library->FindSprite("up"));
    Step(500, 500, {kKey});
    EXPECT_EQ(b->GetCurrentSprite(), library->FindSprite("down"));
    Step(500, 500);
    EXPECT_EQ(b->GetCurrentSprite(), library->FindSprite("up"));
    EXPECT_FALSE(b->IsPressed());
    EXPECT_EQ(calls, std::vector<std::string>{"press b"});
}

TEST_F(ButtonTest, AHotKeyTypedIntoAnOpenConsoleDoesNotPress)
{
    Recorder screen(calls);
    Button(&screen);
    fake.keysTaken = true; // what an open console sets
    Step(500, 500, {kKey});
    EXPECT_TRUE(calls.empty());
    // With the keys free again, the same edge presses the button.
    fake.keysTaken = false;
    Step(500, 500, {kKey});
    EXPECT_EQ(calls, std::vector<std::string>{"press b"});
}

TEST_F(ButtonTest, PixelHits)
{
    ButtonExEntity* b = Button(nullptr);
    EXPECT_TRUE(b->HitTest(100, 100) == false) << "nothing drawn yet: the empty rectangle";
    // After one rendered frame the hit area is the sprite's 40 x 20 picture, tested texel by
    // texel.
    Step(500, 500);
    struct Case {
        const char* what;
        float angle, scale, x, y;
        bool hit;
    } cases[] = {
        {"opaque", 0, 1, 115, 110, true},
        {"transparent", 0, 1, 102, 102, false},
        {"transparent right of the opaque block", 0, 1, 135, 110, false},
        {"outside right", 0, 1, 145, 110, false},
        {"outside left", 0, 1, 99, 110, false},
        {"below the picture", 0, 1, 115, 125, false},
        // (15, 10) scaled by 2 and turned a quarter clockwise lands at (-20, 30).
        {"turned and scaled, opaque", 1.5707963f, 2, 80, 130, true},
        {"turned and scaled, outside", 1.5707963f, 2, 104, 104, false},
        {"scaled, opaque", 0, 2, 130, 120, true},
        {"scaled, transparent", 0, 2, 110, 110, false},
    };
    // Angle and scale work about the button's position. With scale 2, (130, 120) maps back to (15,
    // 10), which is opaque, and (110, 110) maps to (5, 5), which is transparent. (135, 110) is
    // inside the picture but right of the block, and (145, 110) lies past its 40-texel width.
    for (const Case& c : cases) {
        b->SetAngle(c.angle);
        b->SetScale(c.scale);
        EXPECT_EQ(b->HitTest(c.x, c.y), c.hit) << c.what;
    }
    // Reset so the rectangle check below runs unturned and unscaled.
    b->SetAngle(0);
    b->SetScale(1);
    // A hit rectangle replaces the pixel test.
    b->SetRect(0, 0, 10, 10);
    Step(500, 500);
    // The rectangle takes effect once rendered. (102, 102) is a transparent texel but inside it,
    // and (115, 110) is opaque but outside it.
    EXPECT_TRUE(b->HitTest(102, 102));
    EXPECT_FALSE(b->HitTest(115, 110));
}

TEST_F(ButtonTest, PixelTestStaysInsideThePictureAndSurvivesFailedLocks)
{
    gxSprite* shifted = library->FindSprite("shifted");
    gxSprite* blank = library->FindSprite("blank");
    ASSERT_TRUE(shifted && blank);
    // Hit points map to texels by adding the rectangle's (30, 10) corner. (5, 5) reads (35, 15),
    // inside the 40 x 20 texture, while (15, 15) would read (45, 25), so it must miss rather than
    // read past the surface.
    ButtonExEntity* b = CreateButton(shifted, shifted, shifted, "s", nullptr);
    Step(500, 500);
    EXPECT_TRUE(b->HitTest(5, 5)) << "texel (35, 15)";
    EXPECT_FALSE(b->HitTest(15, 15)) << "texel (45, 25) lies past the picture";
    // The texture of blank has no pixels, so its lock fails and the pixel test answers with a
    // miss.
    ButtonExEntity* c = CreateButton(blank, blank, blank, "c", nullptr);
    Step(500, 500);
    EXPECT_FALSE(c->HitTest(5, 5)) << "a texture that cannot be locked is not hit";
}

// A button made from a script's pictures draws its own copies: the script's
// objects may be collected at once, and their textures stay until the
// button goes.
TEST_F(ButtonTest, ButtonsFromAScriptsPicturesOutliveTheirCollection)
{
    // The texture cache reads names of files that exist.
    ktest::TempDir dir;
    // The file only needs to exist. The fake engine supplies its texture, a copy of the one for
    // tight, under the same path.
    const std::string picture = dir / "face.png";
    std::ofstream(picture) << "png";
    fake.textureFiles[picture] = fake.textureFiles["tight.png"];
    // Once the block ends, the script holds no reference to the animation, and the collection runs
    // before the button is ever drawn.
    Run("do\n"
        "  local p = CreateAnimationByTextureName('" +
        picture +
        "')\n"
        "  b = CreateButton(p, p, p, 'scripted', nil)\n"
        "end\n"
        "b:SetXY(100, 100)\n"
        "collectgarbage('collect')");
    // Clearing the quads right before the step leaves only the button's quad, whose texture handle
    // is then looked up among the loaded textures.
    fake.quads.clear();
    Step(500, 500);
    ASSERT_EQ(1u, fake.quads.size());
    const gxTexture texture = fake.quads[0].tex;
    EXPECT_EQ(1u, fake.textures.count(texture)) << "the texture the button draws is loaded";
    // Two steps follow the destroy before the texture is looked up again.
    Run("b:Destroy() b = nil collectgarbage('collect')");
    Step(500, 500);
    Step(500, 500);
    EXPECT_EQ(0u, fake.textures.count(texture)) << "freed with the button";
    // The resource cache's own font goes while this engine is there.
    KelmFramework::CResourceManager::ReleaseEngineResources();
}

// Listeners are removed while their buttons live: one through the manager, since it is an entity,
// and one by delete. Before that, moving from (115, 110) to (315, 310) leaves b and enters c,
// which is also named b, hence "leave b" then "enter b".
TEST_F(ButtonTest, ListenerDestroyedFirst)
{
    auto* screen = new ScreenListener(calls);
    manager->AddEntity(screen);
    ButtonExEntity* b = Button(screen);
    auto* plain = new Recorder(calls);
    ButtonExEntity* c = Button(plain);
    c->SetXY(300, 300);
    Step(500, 500);
    Step(115, 110);
    Step(315, 310);
    EXPECT_EQ(calls, (std::vector<std::string>{"enter b", "leave b", "enter b"}));

    screen->Destroy();
    delete plain;
    calls.clear();
    // With both listeners gone, no call is logged, but the handlers still run. The click on b
    // counts 1, kKey presses both buttons that share it for 2, and the click on c counts 1, so
    // downs reaches 4 from the fixture's 0.
    Step(115, 110, {GXK_LBUTTON});
    Step(115, 110, {}, {GXK_LBUTTON});
    Step(315, 310, {kKey});
    Step(315, 310, {GXK_LBUTTON});
    Step(500, 500);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Global("downs"), "4") << "the buttons still work";
    (void)b;
}

// Stop reports a leave although the mouse never entered. The mouse is then moved onto an opaque
// texel and the button is forced pressed, with no frame between. Resume re-checks the hover,
// reports enter and clears the press, and the next Render picks the over sprite.
TEST_F(ButtonTest, StopAndResume)
{
    Recorder screen(calls);
    ButtonExEntity* b = Button(&screen);
    Step(500, 500);
    b->Stop();
    EXPECT_EQ(calls, std::vector<std::string>{"leave b"});
    manager->SetMousePosition(115, 110);
    b->SetPressed(true);
    b->Resume();
    EXPECT_EQ(calls, (std::vector<std::string>{"leave b", "enter b"}));
    EXPECT_FALSE(b->IsPressed());
    manager->Render();
    EXPECT_EQ(b->GetCurrentSprite(), library->FindSprite("over"));
}

TEST_F(ButtonTest, XmlDescription)
{
    XMLDocument doc("Screen");
    ASSERT_TRUE(doc.LoadFromText("<Screen><Button sprite_up='up' sprite_over='over' sprite_down='down' "
                                 "message='Camera' x='10' y='90d' z='3' other='ignored'>"
                                 "<rect x='0' y='0' w='40' h='20'/>"
                                 "<caption text_alias='CAMERA' font='Other' x='5' y='6' z='2'/>"
                                 "<unknown/></Button></Screen>"));
    Recorder screen(calls);
    // The message becomes the name. y='90d' reads as 90 degrees in radians, giving 1.5707963. The
    // unknown attribute and the unknown child are ignored without a log line.
    auto* b = new ButtonExEntity(*doc.GetRoot()->ChildElements()[0], &screen);
    EXPECT_EQ(b->GetName(), "Camera");
    EXPECT_FLOAT_EQ(b->GetX(), 10);
    EXPECT_FLOAT_EQ(b->GetY(), 1.5707963f);
    EXPECT_FLOAT_EQ(b->GetZ(), 3);
    CTextEntity* caption = b->GetCaption();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->GetText(), KelmFramework::StringManager::Instance()->GetString("CAMERA"));
    EXPECT_EQ(caption->GetFont(), FindFont("Other"));
    EXPECT_FLOAT_EQ(caption->GetX(), 5);
    EXPECT_FLOAT_EQ(caption->GetY(), 6);
    EXPECT_FLOAT_EQ(caption->GetZ(), 2);
    EXPECT_EQ(caption->GetParent(), b);

    // The rectangle hits on transparent texels too.
    Step(500, 500);
    // The button sits at (10, about 1.57), so (12, 3) is about (2, 1.4) inside it. That is a
    // transparent texel of btn, yet it lies inside the rect, so the mouse enters.
    Step(12, 3);
    EXPECT_EQ(calls, std::vector<std::string>{"enter Camera"});
    EXPECT_TRUE(logged.empty());

    // Bad descriptions: unknown sprites and fonts, numbers that are not.
    ASSERT_TRUE(doc.LoadFromText("<B sprite_up='nope' message='Broken' x='abc'><rect w='x'/><caption font='Nope'/>"
                                 "</B>"));
    logged.clear();
    // Built from the root, which carries the attributes. Only the unknown sprite and the unknown
    // font are logged, each with the missing name in quotes, while unreadable numbers fall back to
    // 0 silently.
    auto* bad = new ButtonExEntity(*doc.GetRoot(), &screen);
    Step(0, 0);
    EXPECT_EQ(bad->GetCurrentSprite(), nullptr);
    EXPECT_FLOAT_EQ(bad->GetX(), 0);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("\"nope\""), std::string::npos);
    EXPECT_NE(logged[1].find("\"Nope\""), std::string::npos);
}

TEST_F(ButtonTest, LuaClassCaptionAndFactory)
{
    // Builds the button wholly from Lua, naming the sprites as strings. For a key the string table
    // lacks, the caption holds whatever StringManager returns for it.
    Run("b = ButtonExEntity('up', 'over', 'down', 'lua', nil)\n"
        "b:SetRect(0, 0, 10, 10)\n"
        "b:SetCaption('MISSING_KEY')\n"
        "caption = b:GetCaption():GetText()\n"
        "b:SetEnabled(false)\n"
        "enabled = b:IsEnabled()\n"
        "over = b:IsMouseOver()\n"
        "b:SetHotKey(65)\n"
        "b:SetPressed(true)\n"
        "b:SetOnMouseDown('OnDown')\n");
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(Global("caption"), KelmFramework::StringManager::Instance()->GetString("MISSING_KEY"));
    EXPECT_EQ(Global("enabled"), "false");
    EXPECT_EQ(Global("over"), "false");
    Frame();
    Frame();
}

} // namespace

namespace {

// A script that builds a button wrongly gets a script error, and what it made
// is freed with its Lua object (the sanitizer build's leak check sees the
// rest). A second constructor call on a made button would replace its C++
// half and lose the first one's holder.
TEST_F(ButtonTest, BadLuaConstructionsFailWithoutLeaks)
{
    // A screen entity serves as a valid listener. gone is a Sprite already destroyed, and two
    // frames run before it is offered as a listener.
    sm().SetGlobal("screen", new CScreenEx("listener"));
    Run("b = nil gone = Sprite() gone:Destroy()");
    Frame();
    Frame();
    struct Case {
        const char* script;
        const char* error; // null: none
    } cases[] = {
        {"b = ButtonExEntity()", "No matching overload"},
        {"b = ButtonExEntity('up', 'over', 'down')", "No matching overload"},
        {"b = ButtonExEntity(1, {}, nil, 'x', nil)", "No matching overload"},
        {"b = ButtonExEntity('up', 'over', 'down', 'x', 5)", "No matching overload"},
        {"b = ButtonExEntity('up', 'over', 'down', 'x', Sprite())", "No matching overload"},
        {"b = ButtonExEntity('up', 'over', 'down', 'x', gone)", "destroyed entity"},
        {"b = ButtonExEntity('nope', 'nope', 'nope', 'x', nil)", nullptr},
        {"b = ButtonExEntity('up', 'over', 'down', 'x', screen)", nullptr},
        {"b = ButtonExEntity('up', 'over', 'down', 'x', nil) ButtonExEntity.__init(b, 'up', 'over', 'down', 'y', nil)",
         "made already"},
        {"b = ButtonExEntity('up', 'over', 'down', 'x', nil) b:Destroy() "
         "ButtonExEntity.__init(b, 'up', 'over', 'down', 'y', nil)",
         "made already"},
    };
    // Wrong argument counts or types fail overload resolution. Unknown sprite names and a screen
    // listener still build a button with no error. A second __init on a built or destroyed button
    // is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        reports.clear();
        // Counts live and pending entities so the check below catches anything a construction
        // leaves beyond the one button and its caption.
        const size_t before = manager->GetEntities().size() + manager->GetPending().size();
        Run(c.script);
        if (c.error) {
            ASSERT_EQ(1u, reports.size());
            EXPECT_NE(std::string::npos, reports[0].find(c.error)) << reports[0];
        } else {
            EXPECT_TRUE(reports.empty()) << reports[0];
        }
        // At most the one button and its caption.
        EXPECT_LE(manager->GetEntities().size() + manager->GetPending().size(), before + 2);
        // Whenever a button exists it is the first one, named x, even after a refused __init that
        // names y.
        if (Global("b") != "nil") {
            Run("name = b:GetName()");
            EXPECT_EQ("x", Global("name"));
            Run("b:Destroy()");
        }
        // The global is dropped and collected each round, so the next case starts with no button.
        Run("b = nil collectgarbage()");
        Frame();
    }
    Run("screen = nil gone = nil collectgarbage()");
}

} // namespace
