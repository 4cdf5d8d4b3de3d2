// The script-driven screen over the fake engine: its hit test on small
// generated pictures, the hover and tool flows, and scripts that destroy
// what the screen keeps.
#include "SceneFixture.h"

#include "src/Base/GameManager/GameManager.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "support/TempDir.h"

#include <fstream>

using namespace KelmFramework;

namespace {

// Records every call into the global text "events" (";" after each entry);
// the per-frame calls only count.
const char kScript[] = R"(
events = events or ""
updates = updates or 0
defaults = defaults or 0
function add(s) events = events .. s .. ";" end
function OnSceneLoad(s) screen = s; add("load") end
function OnScreenShown() add("shown") end
function OnUpdate(dt) updates = updates + 1 end
function OnObjectMouseEnter(o) add("E:" .. o:GetName()) end
function OnObjectMouseLeave(o) add("L:" .. o:GetName()) end
function DefaultOnObjectMouseEnter(o) defaults = defaults + 1; lastDefault = o:GetName() end
function OnObjectMouseDown(o) add("down:" .. o:GetName()) end
function OnObjectMouseUp(o) add("up:" .. o:GetName()) end
function OnSetTool(t) add("S:" .. t:GetName()) end
function OnToolApply(t, o) add("A:" .. t:GetName() .. ">" .. o:GetName()) end
function IsExistMiniGame() return true end
function SkipMinigameEnable() add("skip") end
function OnMouseMove(from, to) moved = to.x .. "," .. to.y end
)";

class ScriptedScreenTest : public SceneFixture {
protected:
    ScriptedScreenTest()
    {
        InstallGameObjectFactory();
        // The game's API brings "Vector" for "OnMouseMove".
        RegisterGameLuaApi();
        Run("events = nil updates = nil defaults = nil lastDefault = nil screen = nil");
        path = dir / "screen.lua";
        opaque = Picture(8, 8, 0xFFFFFFFFu);
    }
    ~ScriptedScreenTest() override { Run("screen = nil"); }

    CScriptedScreen* Load(const std::string& more = "")
    {
        std::ofstream(path) << kScript << more;
        screen = LoadScreen(path);
        return screen.Get();
    }
    CGameObject* Add(const std::string& name, gxTexture t, float x, float y, float z, float angle = 0, float scale = 1,
                     float hotX = 0, float hotY = 0)
    {
        gxAnimation* a = Anim(t, 8, 8);
        a->SetHotSpot(hotX, hotY);
        return static_cast<CGameObject*>(screen.Get()->CreateObject(name, a, x, y, z, angle, scale, scale));
    }
    // One frame with the mouse at (x, y) and the given button edges.
    void MouseFrame(float x, float y, int pressed = 0, int released = 0, float dt = 0.1f)
    {
        fake.mouseX = x;
        fake.mouseY = y;
        if (pressed) fake.pressed.insert(pressed);
        if (released) fake.released.insert(released);
        Frame(dt);
        fake.ClearFrameInput();
    }
    // Runs frames until the fade-in ended (0.4 s from 0.2).
    void Shown()
    {
        for (int i = 0; i < 6; ++i) MouseFrame(fake.mouseX, fake.mouseY);
    }
    std::string Events() { return Global("events"); }
    std::string NameAt(float x, float y)
    {
        CGameObject* o = screen.Get()->FindObjectByPos(x, y);
        return o ? o->GetName() : "";
    }

    ktest::TempDir dir;
    std::string path;
    gxTexture opaque = 0;
    TEntityRef<CScriptedScreen> screen;
};

TEST_F(ScriptedScreenTest, HitTestFollowsPixelsDepthAndCreationOrder)
{
    Load();
    // A picture with one transparent texel at (2, 2).
    const gxTexture holed = Picture(8, 8, 0xFF00FF00u);
    SetTexel(holed, 2, 2, 0x00FFFFFFu);

    Add("back", opaque, 100, 100, 0);
    Add("front", holed, 100, 100, 1);
    Add("under", opaque, 200, 100, 0);
    Add("invisible", opaque, 200, 100, 5)->SetObjectOpacity(0.0f);
    Add("skipped", opaque, 300, 100, 5);
    screen.Get()->IgnoreOnTestPoint("skipped");
    Add("turned", opaque, 400, 100, 0, 90.0f, 2.0f); // covers x 384..400, y 100..116
    Add("hot", opaque, 600, 100, 0, 0, 1, 4, 4);     // covers 596..604
    Add("first", opaque, 700, 100, 2);
    Add("second", opaque, 700, 100, 2);
    // More equal hits than a sort's small-range threshold.
    for (int i = 0; i < 40; ++i) Add("t" + std::to_string(i), opaque, 800, 100, 3);
    Add("gone", opaque, 900, 100, 9)->Destroy();

    struct Case {
        float x, y;
        const char* expected;
    };
    const Case cases[] = {
        {103, 103, "front"},  {102.5f, 102.5f, "back"}, // the transparent texel falls through
        {99, 103, ""},        {108, 103, ""},           // outside the frame
        {202, 102, "under"},  {302, 102, ""},           // opacity 0 and ignored names never hit
        {390, 110, "turned"}, {410, 110, ""},           {399, 115, "turned"}, {597, 97, "hot"}, {605, 105, ""},
        {700, 100, "second"}, {804, 104, "t39"},        {902, 102, ""}, // the last made wins; destroyed is skipped
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, NameAt(c.x, c.y)) << c.x << "," << c.y;

    screen.Get()->DoNotIgnoreOnTestPoint("skipped");
    EXPECT_EQ("skipped", NameAt(302, 102));
}

TEST_F(ScriptedScreenTest, NoUpdatesOrClicksBeforeTheFadeInEnds)
{
    Load();
    Add("obj", opaque, 100, 100, 0);
    EXPECT_EQ("load;", Events());
    MouseFrame(104, 104, GXK_LBUTTON);
    MouseFrame(104, 104, 0, GXK_LBUTTON);
    EXPECT_EQ("0", Global("updates"));
    EXPECT_FALSE(screen.Get()->IsInputAllowed());
    Shown();
    EXPECT_TRUE(screen.Get()->IsInputAllowed());
    EXPECT_NE("0", Global("updates"));
    MouseFrame(104, 104, GXK_LBUTTON);
    MouseFrame(104, 104, 0, GXK_LBUTTON);
    EXPECT_EQ("load;E:obj;shown;down:obj;up:obj;", Events());
}

TEST_F(ScriptedScreenTest, HoverSequenceReportsEnterLeaveAndEveryFrame)
{
    Load();
    Add("a", opaque, 100, 100, 0);
    Add("b", opaque, 108, 100, 0);
    Add("edge", opaque, 0, 200, 0);
    Shown();
    Run("events = ''");
    MouseFrame(50, 50);   // nothing there
    MouseFrame(104, 104); // onto a
    MouseFrame(104, 104); // stays
    MouseFrame(110, 104); // straight onto b
    MouseFrame(150, 150); // off
    EXPECT_EQ("E:a;L:a;E:b;L:b;", Events());
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ("3", Global("defaults")) << "a twice, then b once";

    // At x 0 coming from an empty spot there is no enter, but the per-frame call still comes.
    Run("events = '' defaults = 0");
    MouseFrame(0, 204);
    EXPECT_EQ("", Events());
    EXPECT_EQ("1", Global("defaults"));
    EXPECT_EQ("edge", Global("lastDefault"));
}

TEST_F(ScriptedScreenTest, ToolFollowsIsAppliedAndGoesHome)
{
    Load();
    CGameObject* key = Add("key", opaque, 10, 20, 4);
    Add("door", opaque, 300, 300, 0);
    Add("hammer", opaque, 50, 60, 6);
    Shown();
    // The held tool is under the mouse itself; scripts keep it out of the hit test.
    screen.Get()->IgnoreOnTestPoint("key");
    screen.Get()->IgnoreOnTestPoint("hammer");
    Run("events = ''");

    screen.Get()->SetTool(key);
    EXPECT_EQ(CScriptedScreen::kToolDepth, key->GetZ());
    MouseFrame(250, 250);
    EXPECT_EQ(250, key->GetScrX());
    MouseFrame(304, 304, GXK_LBUTTON);
    EXPECT_EQ("S:key;E:door;A:key>door;", Events());
    EXPECT_EQ(nullptr, screen.Get()->GetTool());

    // Fades out at once, back home once 0.3 s have passed (the timer runs an
    // action in the first frame that starts after its delay).
    MouseFrame(304, 304, 0, 0, 0.2f);
    MouseFrame(304, 304, 0, 0, 0.2f);
    EXPECT_NE(10, key->GetX());
    MouseFrame(304, 304, 0, 0, 0.2f);
    EXPECT_EQ(10, key->GetX());
    EXPECT_EQ(20, key->GetY());
    EXPECT_EQ(4, key->GetZ());
    MouseFrame(304, 304);
    EXPECT_EQ(0.0f, key->GetOpacity()) << "faded out";

    // A second tool taken while one is held: the first one goes home as well.
    key->SetObjectOpacity(1.0f);
    screen.Get()->SetTool(key);
    MouseFrame(500, 500);
    CGameObject* hammer = static_cast<CGameObject*>(screen.Get()->GetObject("hammer"));
    screen.Get()->SetTool(hammer);
    for (int i = 0; i < 6; ++i) MouseFrame(520, 520);
    EXPECT_EQ(10, key->GetX());
    EXPECT_EQ(4, key->GetZ());
    EXPECT_EQ(520, hammer->GetScrX());
    EXPECT_EQ(hammer, screen.Get()->GetTool());
}

TEST_F(ScriptedScreenTest, ScriptsDestroyingTheHoveredObjectOrTheToolDoNotCrash)
{
    Load(R"(
function OnObjectMouseEnter(o) add("E:" .. o:GetName()); if o:GetName() == "a" then screen:DeleteObject("a") end end
function OnSetTool(t) add("S:" .. t:GetName()); t:Destroy() end
function OnObjectMouseDown(o) add("down:" .. o:GetName()); o:Destroy() end
)");
    Add("a", opaque, 100, 100, 0);
    CGameObject* tool = Add("tool", opaque, 10, 10, 0);
    Add("c", opaque, 200, 100, 0);
    screen.Get()->IgnoreOnTestPoint("c");
    Shown();
    MouseFrame(104, 104); // enter: the script deletes it
    for (int i = 0; i < 3; ++i) MouseFrame(105, 105);
    EXPECT_EQ(nullptr, screen.Get()->GetHovered());

    screen.Get()->SetTool(tool); // the script destroys the tool at once
    for (int i = 0; i < 3; ++i) MouseFrame(106, 106);
    EXPECT_EQ(nullptr, screen.Get()->GetTool());
    screen.Get()->SetTool(nullptr);

    screen.Get()->DoNotIgnoreOnTestPoint("c");
    MouseFrame(204, 104);
    MouseFrame(204, 104, GXK_LBUTTON); // the script destroys it in the click
    for (int i = 0; i < 3; ++i) MouseFrame(204, 104, GXK_LBUTTON, GXK_LBUTTON);
    EXPECT_EQ("load;shown;E:a;S:tool;E:c;down:c;", Events());
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ScriptedScreenTest, SkipKeyWorksOnlyWithTheDeveloperSwitch)
{
    Load();
    Shown();
    for (const char* on : {"0", "1"}) {
        fake.settings["SYSTEM"]["DevConsole"] = on;
        Run("events = ''");
        fake.pressed.insert('S');
        Frame();
        fake.ClearFrameInput();
        EXPECT_EQ(std::string(on) == "1" ? "skip;" : "", Events()) << on;
    }
}

TEST_F(ScriptedScreenTest, ALoadOfAScreenFromItsOwnSetUpIsRefusedAtOnce)
{
    // Each load would run the same set-up again, without end.
    Run("loads = 0");
    Load("function OnLostFocus() end\n"
         "function OnSceneLoad(s) screen = s; loads = loads + 1; load_screen('" +
         path + "') end\n");
    ASSERT_NE(nullptr, screen.Get());
    EXPECT_EQ("1", Global("loads"));
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("load_screen(\"" + path + "\") refused")) << reports[0];
    // Once set up, a screen may load the next one.
    Run("loads = 0 nextScreen = load_screen('" + path + "')");
    EXPECT_EQ("1", Global("loads"));
    EXPECT_EQ(2u, reports.size());
}

} // namespace
