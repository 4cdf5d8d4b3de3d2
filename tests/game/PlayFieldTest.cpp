/*
 * Checks the play field through the fixture: texel picking, hover, presses and the Lua callbacks
 * they fire, the name map, miss series and punishment, debug keys, script loading, and the Lua
 * binding. Most tests place 8x8 objects, move the pointer, run frames, and compare the callback
 * trace from Calls with an exact string, so any change in callback order shows up. Table-driven
 * tests reset or build state for each row and tag each failure with the row's label.
 */
#include "PlayFieldFixture.h"

#include "framework/Tree.h"
#include "src/Extended/Console.h"
#include "src/Extended/MouseHolder.h"

#include <functional>
#include <limits>

using KelmFramework::EntityRef;

namespace {

using PlayFieldTest = PlayFieldFixture;

// The object's corner sits at (300, 300), so texel (6, 1) covers 306..307 by 301..302. Rotated 90
// degrees about that corner, local (6.5, 1.5) maps to (298.5, 306.5). At scale 2, the same texel
// sits at (313, 303), and the frame reaches 316.
TEST_F(PlayFieldTest, HitTableOnAnEightByEightPicture)
{
    struct Case {
        const char* what;
        std::function<void(PlayFieldTest&)> make;
        float x, y;
        const char* expected; // "" for no hit
    };
    const Case cases[] = {
        {"opaque texel", [](PlayFieldTest& t) { t.Object("a", 300, 300); }, 301, 301, "a"},
        {"transparent texel inside the frame", [](PlayFieldTest& t) { t.Object("a", 300, 300); }, 306.5f, 301.5f, ""},
        {"outside the frame", [](PlayFieldTest& t) { t.Object("a", 300, 300); }, 309, 301, ""},
        {"rotated 90 degrees: opaque", [](PlayFieldTest& t) { t.Object("a", 300, 300, 1, 90); }, 293.5f, 301.5f, "a"},
        {"rotated 90 degrees: transparent", [](PlayFieldTest& t) { t.Object("a", 300, 300, 1, 90); }, 298.5f, 306.5f,
         ""},
        {"scaled 2x: far corner", [](PlayFieldTest& t) { t.Object("a", 300, 300, 1, 0, 2); }, 315, 315, "a"},
        {"scaled 2x: transparent", [](PlayFieldTest& t) { t.Object("a", 300, 300, 1, 0, 2); }, 313, 303, ""},
        {"scaled 2x: beyond", [](PlayFieldTest& t) { t.Object("a", 300, 300, 1, 0, 2); }, 317, 301, ""},
        {"scale 0", [](PlayFieldTest& t) { t.Object("a", 300, 300, 1, 0, 0); }, 300, 300, ""},
        {"opacity 0", [](PlayFieldTest& t) { t.Object("a", 300, 300)->SetObjectOpacity(0); }, 301, 301, ""},
        {"hidden", [](PlayFieldTest& t) { t.Object("a", 300, 300)->SetVisible(false); }, 301, 301, ""},
        {"ignored name",
         [](PlayFieldTest& t) {
             t.Object("a", 300, 300);
             t.field->IgnoreOnTestPoint("a");
         },
         301, 301, ""},
        {"greater Z made first",
         [](PlayFieldTest& t) {
             t.Object("high", 300, 300, 5);
             t.Object("low", 300, 300, 1);
         },
         301, 301, "high"},
        {"greater Z made last",
         [](PlayFieldTest& t) {
             t.Object("low", 300, 300, 1);
             t.Object("high", 300, 300, 5);
         },
         301, 301, "high"},
        {"a NaN depth sorts lowest",
         [](PlayFieldTest& t) {
             t.Object("a", 300, 300, 1);
             t.Object("nan", 300, 300, std::numeric_limits<float>::quiet_NaN());
         },
         301, 301, "a"},
        {"x = 199 still finds (only hover skips the strip)", [](PlayFieldTest& t) { t.Object("a", 196, 300); }, 199,
         301, "a"},
    };
    for (const Case& c : cases) {
        // Clearing the objects and lifting the ignore on "a", which one row sets, gives each row
        // an empty field.
        for (CGameObject* o : field->GetObjects()) o->Destroy();
        field->DoNotIgnoreOnTestPoint("a");
        Frame(0);
        c.make(*this);
        // The field is never enabled here, so picking is expected to work without it.
        CGameObject* hit = field->FindObjectByPos(c.x, c.y);
        EXPECT_EQ(std::string(c.expected), hit ? hit->GetName() : "") << c.what;
    }
}

// Object "a" spans x from 196 to 204. While the field is disabled, nothing hovers. Once it is
// enabled, 199 and 199.9 give no hover while 200 and 203 do, which produces enter, leave, enter.
TEST_F(PlayFieldTest, TheStripLeftOfTwoHundredNeverHovers)
{
    Object("a", 196, 300);
    const float table[][2] = {{199, 0}, {200, 1}, {199.9f, 0}, {203, 1}};
    for (const auto& row : table) {
        Mouse(row[0], 301);
        Frame();
        EXPECT_EQ(nullptr, field->GetHoveredObject()) << "disabled: no hover at all";
    }
    field->SetEnabled(true);
    // Drops anything the disabled pass recorded.
    Calls();
    for (const auto& row : table) {
        Mouse(row[0], 301);
        Frame();
        EXPECT_EQ(row[1] != 0, field->GetHoveredObject() != nullptr) << row[0];
    }
    EXPECT_EQ("enter a|leave a|enter a", Calls());
}

TEST_F(PlayFieldTest, AFindCallsBackInItsOrderAndRemovesTheObjectByIdentity)
{
    field->SetEnabled(true);
    CGameObject* a = Object("a", 300, 300, 2);
    Object("b", 500, 300, 7);
    // The mouse-down finds the object from Lua in the middle of the press and returns false, so
    // the press counts as no miss.
    Run("function OnObjectMouseDown(o) rec('down ' .. o:GetName()) play_field:OnObjectFound(o) return false end");
    Mouse(301, 301);
    Frame();
    Press();
    // The first enter comes from the plain frame. Everything from down onward happens in the one
    // press frame, which ends with a second leave.
    EXPECT_EQ("enter a|down a|leave a|found a|level a|leave a", Calls());
    EXPECT_FALSE(field->HasObject("a"));
    EXPECT_EQ(1u, field->GetObjects().size());
    EXPECT_EQ(nullptr, a->GetParent()) << "detached from the field";
    EXPECT_TRUE(a->IsAlive()) << "the level owns its flight now";
    // With b at Z 7, the top Z is 7.01 (see LuaSurface), and the found object is lifted 10 above
    // that.
    EXPECT_FLOAT_EQ(7.01f + 10.0f, a->GetZ());
    EXPECT_EQ(0, field->GetMissCount()) << "a find is no miss";
}

// The pointer arrives with the press, in one frame: the press acts on what
// is under it, not on what the last frame's hover saw (nothing, or another).
TEST_F(PlayFieldTest, APressActsOnWhatIsUnderItInTheFrameThePointerArrives)
{
    field->SetEnabled(true);
    Object("a", 300, 300, 2);
    Object("b", 500, 300, 2);
    Run("function OnObjectMouseDown(o) rec('down ' .. o:GetName()) return false end");
    const struct {
        float fromX, toX;
        const char* calls;
    } cases[] = {{700, 301, "enter a|down a"}, {501, 301, "leave b|enter a|down a"}};
    for (const auto& c : cases) {
        Mouse(c.fromX, 301);
        Frame();
        Calls();
        Mouse(c.toX, 301);
        Press();
        EXPECT_EQ(c.calls, Calls()) << "from " << c.fromX;
        EXPECT_EQ(0, field->GetMissCount()) << "from " << c.fromX;
    }
}

TEST_F(PlayFieldTest, TwoObjectsOfOneNameEachStayFindable)
{
    CGameObject* first = Object("coin", 300, 300);
    CGameObject* second = Object("coin", 500, 300);
    // Two objects share the name "coin". The map points to the newer one, yet both stay listed and
    // pickable, and finding one removes only that object.
    EXPECT_EQ(second, field->GetObject("coin")) << "the name maps to the newer one";
    EXPECT_EQ(first, field->FindObjectByPos(301, 301)) << "the older one is still hit";
    field->OnObjectFound(first);
    EXPECT_EQ(second, field->GetObject("coin")) << "finding the older one keeps the newer one's name";
    EXPECT_EQ(1u, field->GetObjects().size());
    field->OnObjectFound(second);
    EXPECT_FALSE(field->HasObject("coin"));
    EXPECT_TRUE(field->GetObjects().empty());
    EXPECT_EQ("leave coin|found coin|level coin|leave coin|found coin|level coin", Calls());
}

// Each unknown-name lookup, from C++ or Lua, and a Lua find of nil must report an error and leave
// the objects unchanged. reports is cleared for each row, so every row has to raise its own error.
TEST_F(PlayFieldTest, UnmappedNamesGiveNullAndAnErrorAndCreateNothing)
{
    Object("a", 300, 300);
    const std::vector<std::function<void()>> lookups = {
        [&] { EXPECT_EQ(nullptr, field->GetObject("nope")); },
        [&] { field->RemoveObject("nope"); },
        [&] { field->DeleteObject("nope"); },
        [&] {
            Run("x = play_field:GetObject('nope') == nil");
            EXPECT_EQ("true", Global("x"));
        },
        [&] { Run("play_field:OnObjectFound(nil)"); },
    };
    for (const auto& lookup : lookups) {
        reports.clear();
        lookup();
        EXPECT_TRUE(Reported("Error")) << reports.size();
        EXPECT_FALSE(field->HasObject("nope"));
    }
    EXPECT_EQ(1u, field->GetObjects().size());
    EXPECT_EQ("", Calls());
}

TEST_F(PlayFieldTest, DeleteObjectDestroysAndCreateObjectRefusesNil)
{
    // The script drops its copy and collects garbage before the checks, so the objects have to
    // survive without it.
    SetGlobal("anim", *Anim(texture, 8, 8)); // a Lua-owned copy
    Run("o1 = play_field:CreateObject('one', anim, 300, 300, 1, 0, 1, 1) "
        "o2 = play_field:CreateObject('two', anim, 400, 300, 1, 0, 1, 1) "
        "anim = nil collectgarbage() "
        "none = play_field:CreateObject('none', nil, 1, 1, 1, 0, 1, 1) == nil");
    EXPECT_EQ("true", Global("none"));
    EXPECT_TRUE(Reported("no animation"));
    ASSERT_TRUE(field->HasObject("one"));
    EntityRef one(field->GetObject("one"));
    Run("play_field:DeleteObject('one')");
    EXPECT_FALSE(field->HasObject("one"));
    // Deleting drops the name at once, but the object dies only in a later frame, so two frames
    // run before the check.
    Frame();
    Frame();
    EXPECT_FALSE(Alive(one));
    EXPECT_TRUE(field->HasObject("two"));
}

TEST_F(PlayFieldTest, AScriptDestroyingTheHoveredObjectLeavesNothingBehind)
{
    field->SetEnabled(true);
    EntityRef a(Object("a", 300, 300));
    Mouse(301, 301);
    Frame();
    ASSERT_EQ(a.Get(), field->GetHoveredObject());
    // Each update destroys whatever lies under the hovered point. Afterwards the field must hold
    // no hover, object or name, and a later press records nothing beyond the first enter.
    Run("function OnUpdate(dt) local o = play_field:FindObjectByPos(Vector(301, 301)) if o then o:Destroy() end end");
    for (int i = 0; i < 30; ++i) Frame(0.1f);
    EXPECT_FALSE(Alive(a));
    EXPECT_EQ(nullptr, field->GetHoveredObject());
    EXPECT_TRUE(field->GetObjects().empty());
    EXPECT_FALSE(field->HasObject("a"));
    Press();
    EXPECT_EQ("enter a", Calls());
}

// The first press, after a pause, is not counted. Each later press 0.3 s apart on bare ground adds
// one. The sixth press resets the count to 0, starts the punishment and disables the field.
TEST_F(PlayFieldTest, MissSeriesPunishesAtTheSixthQuickPressAfterAPause)
{
    field->SetEnabled(true);
    struct Step {
        float gap; // seconds since the previous press
        float x;
        int countAfter;
        bool punished;
    };
    const Step steps[] = {
        {2.0f, 500, 0, false}, // after a pause: not counted
        {0.3f, 500, 1, false}, {0.3f, 500, 2, false}, {0.3f, 500, 3, false},
        {0.3f, 500, 4, false}, {0.3f, 500, 0, true},
    };
    for (const Step& s : steps) {
        Mouse(s.x, 400);
        // Press itself advances 0.3 s, so the rest of the gap runs first: a gap of 2.0 becomes a
        // 1.7 s frame followed by the press.
        if (s.gap > 0.3f) Frame(s.gap - 0.3f);
        Press(GXK_LBUTTON, 0.3f);
        EXPECT_EQ(s.countAfter, field->GetMissCount());
        EXPECT_EQ(s.punished, field->IsPunishing());
    }
    EXPECT_FALSE(field->GetEnabled());
    Press(GXK_LBUTTON, 0.3f);
    EXPECT_EQ(0, field->GetMissCount()) << "clicks during the punishment do nothing";
    // The punishment must end within twenty 0.1 s frames and leave the field enabled again.
    for (int i = 0; i < 20 && field->IsPunishing(); ++i) Frame(0.1f);
    EXPECT_FALSE(field->IsPunishing());
    EXPECT_TRUE(field->GetEnabled());
}

TEST_F(PlayFieldTest, MissSeriesResets)
{
    field->SetEnabled(true);
    Object("a", 600, 300);
    struct Case {
        const char* what;
        std::function<void()> breaker;
        int countAfter;
    };
    // A hit, a press in the strip left of x 200, a press 1.6 s after the last one, or leaving the
    // field each end the series. A press on an object whose mouse-down returns true continues it
    // to 3.
    const Case cases[] = {
        {"a hit",
         [&] {
             // With miss false, the object's mouse-down answers as a hit; miss is restored for the
             // later rows.
             Run("miss = false");
             Mouse(601, 301);
             Frame(0);
             Press(GXK_LBUTTON, 0.3f);
             Run("miss = true");
         },
         0},
        {"a click in the strip",
         [&] {
             Mouse(150, 400);
             Press(GXK_LBUTTON, 0.3f);
         },
         0},
        {"a slow click",
         [&] {
             Mouse(500, 400);
             Frame(1.3f);
             Press(GXK_LBUTTON, 0.3f);
         },
         0},
        {"leaving the field", [&] { field->OnMouseOver(false); }, 0},
        {"a miss on an object",
         [&] {
             Mouse(601, 301);
             Frame(0);
             Press(GXK_LBUTTON, 0.3f);
         },
         3},
    };
    // Each row first builds a count of 2: after a 2 s pause, the first press is uncounted and the
    // next two count.
    for (const Case& c : cases) {
        Mouse(500, 400);
        Frame(2.0f);
        Press(GXK_LBUTTON, 0.3f);
        Press(GXK_LBUTTON, 0.3f);
        Press(GXK_LBUTTON, 0.3f);
        ASSERT_EQ(2, field->GetMissCount()) << c.what;
        c.breaker();
        EXPECT_EQ(c.countAfter, field->GetMissCount()) << c.what;
    }
}

TEST_F(PlayFieldTest, PhoneAwayMakesAPressOnAnObjectAMissWithoutAsking)
{
    field->SetEnabled(true);
    Object("a", 600, 300);
    Mouse(601, 301);
    Frame();
    // With the phone home, DefaultOnObjectMouseEnter runs on every hovered frame. Once the phone
    // is away, the default stops, and pressing the object skips OnObjectMouseDown. Of the two
    // presses after the pause, only the second counts.
    Run("function DefaultOnObjectMouseEnter(o) rec('default') end");
    Frame();
    Frame();
    EXPECT_EQ("enter a|default|default", Calls()) << "every frame while hovered and the phone is home";
    level->phone.home = false;
    Frame(2.0f);
    Press(GXK_LBUTTON, 0.3f);
    Press(GXK_LBUTTON, 0.3f);
    EXPECT_EQ(1, field->GetMissCount());
    EXPECT_EQ("", Calls()) << "no OnObjectMouseDown, no default hover";
}

TEST_F(PlayFieldTest, DoNotIgnoreOfANameNotIgnoredRaisesWithoutErasing)
{
    field->IgnoreOnTestPoint("a");
    CGameObject* a = Object("a", 300, 300);
    // pcall catches the error. "a" must remain ignored until it is lifted by name.
    Run("ok = pcall(function() play_field:DoNotIgnoreOnTestPoint('b') end)");
    EXPECT_EQ("false", Global("ok"));
    EXPECT_TRUE(field->IsIgnoredOnTestPoint(a));
    Run("play_field:DoNotIgnoreOnTestPoint('a') ignored = play_field:IsIgnoredOnTestPoint(play_field:GetObject('a'))");
    EXPECT_EQ("false", Global("ignored"));
}

// The keys act only once DevConsole is "1". Tab toggles a colour change on task objects only.
// Shift with Ctrl, a held digit, then a letter, calls StartLevelById once per press. H recharges
// the phone hint, and Space finds "task".
TEST_F(PlayFieldTest, DebugKeysFireOncePerPressAndOnlyWithCheats)
{
    field->SetEnabled(true);
    level->tasks = {"task"};
    CGameObject* task = Object("task", 300, 300);
    CGameObject* other = Object("other", 400, 300);
    Run("function StartLevelById(n) rec('level ' .. n) end "
        "function GetFindableObjects(all, out) out:push_back('photo') out:push_back('task') end "
        "function IsPhotoObjects(o) return o:GetName() == 'photo' end");
    Object("photo", 500, 300);

    Press(GXK_TAB);
    EXPECT_FALSE(field->IsHighlightOn()) << "no cheats, no keys";
    fake.settings["SYSTEM"]["DevConsole"] = "1";
    Press(GXK_TAB);
    EXPECT_TRUE(field->IsHighlightOn());
    EXPECT_EQ(0xFF888800u, task->GetAnimation().GetColor());
    EXPECT_EQ(0xFFFFFFFFu, other->GetAnimation().GetColor());
    Press(GXK_TAB);
    EXPECT_EQ(0xFFFFFFFFu, task->GetAnimation().GetColor());

    // The digit is pressed in one frame and stays held for two more, yet it appears only once in
    // the trace.
    fake.held = {GXK_SHIFT, GXK_CTRL};
    fake.pressed.insert(GXK_0 + 3);
    fake.held.insert(GXK_0 + 3);
    Frame();
    fake.pressed.clear();
    Frame();
    Frame();
    fake.pressed.insert(GXK_A + 1);
    Frame();
    fake.pressed.clear();
    fake.held.clear();
    EXPECT_EQ("level 29|level 2", Calls()) << "a held digit starts its level once";

    Press(GXK_A + ('H' - 'A'));
    EXPECT_EQ(1, level->phone.recharges);
    Press(GXK_SPACE);
    EXPECT_EQ("leave task|found task|level task", Calls());
    EXPECT_FALSE(field->HasObject("task"));
}

// While the developer console is visible, Tab and Space reach neither the highlight nor the
// finder. After the grave key hides the console, the next Tab works.
TEST_F(PlayFieldTest, AnOpenDeveloperConsoleTakesTheLevelsKeys)
{
    field->SetEnabled(true);
    level->tasks = {"task"};
    fake.settings["SYSTEM"]["DevConsole"] = "1";
    Object("task", 300, 300);
    Run("function GetFindableObjects(all, out) out:push_back('task') end "
        "function IsPhotoObjects(o) return false end");
    struct Root : KelmFramework::CTreeRoot<KelmFramework::CElement> {};
    Root root;
    KelmFramework::CPointer<CConsole> console(new CConsole);
    AttachConsoleTo(root, console.Get());
    console->SetVisible(true);
    console->Update(0.1f);
    Press(GXK_TAB);
    Press(GXK_SPACE);
    EXPECT_FALSE(field->IsHighlightOn());
    EXPECT_TRUE(field->HasObject("task")) << "Space typed into the console found nothing";
    EXPECT_EQ("", Calls());
    // Hidden again, the keys are the level's from the next frame on.
    fake.pressed.insert(GXK_GRAVE);
    // The grave key exists for this console update only and is cleared before the field runs a
    // frame.
    console->Update(0.1f);
    fake.ClearFrameInput();
    EXPECT_FALSE(console->IsVisible());
    Press(GXK_TAB);
    EXPECT_TRUE(field->IsHighlightOn());
    console->DetachFromRoot();
}

// Load runs the script and calls OnScenePreLoad with the field itself. OnGainFocus runs it again
// without that hook. Destroying the level frees the field after a frame, which calls OnSceneFree.
TEST_F(PlayFieldTest, LoadRunsTheScriptAndDestructionFreesTheScene)
{
    const std::string path = ::testing::TempDir() + "field_level.lua";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fputs(
            "loaded = (loaded or 0) + 1 function OnScenePreLoad(f) rec('preload ' .. tostring(f == play_field)) end "
            "function OnSceneFree() rec('free') end",
            f);
        std::fclose(f);
    }
    field->Load(path);
    EXPECT_EQ(path, field->GetName());
    EXPECT_EQ("preload true", Calls());
    field->OnGainFocus();
    EXPECT_EQ("2", Global("loaded")) << "focus runs the script again";
    EXPECT_EQ("", Calls()) << "without OnScenePreLoad";
    EntityRef ref(field);
    level->Destroy();
    Frame();
    EXPECT_FALSE(Alive(ref));
    EXPECT_EQ("free", Calls());
    std::remove(path.c_str());
}

TEST_F(PlayFieldTest, LuaSurface)
{
    Object("a", 300, 300, 4);
    // Exercises most of the Lua binding in one script, then reads the results back from globals.
    Run("level_ok = play_field:GetLevelScreen() ~= nil "
        "z = play_field:GetMaxObjectsZ() "
        "play_field:SetEnabled(true) enabled = play_field:GetEnabled() "
        "play_field:Stop() "
        "timer_ok = play_field:GetTimer() ~= nil "
        "play_field:IgnoreOnTestPoint('a') ignored = play_field:IsIgnoredOnTestPoint(play_field:GetObject_2('a')) "
        "has = play_field:HasObject('a') and not play_field:HasObject('b') "
        "play_field:Hint(500, 300, 2) hinted = play_field:Hint() "
        "play_field:HideHint() play_field:SetTool(play_field:GetObject('a')) tool = play_field:GetTool():GetName() "
        "play_field:SetTool(nil) no_tool = play_field:GetTool() == nil");
    EXPECT_EQ("true", Global("level_ok"));
    // A single object at Z 4 gives a top Z of 4.01. Only four characters are compared, because the
    // printed number may carry more digits.
    EXPECT_EQ("4.01", Global("z").substr(0, 4));
    EXPECT_EQ("true", Global("enabled"));
    // Stop from Lua paused the field; Go below resumes it.
    EXPECT_TRUE(field->IsPaused());
    EXPECT_EQ("true", Global("timer_ok"));
    EXPECT_EQ("true", Global("ignored"));
    EXPECT_EQ("true", Global("has"));
    EXPECT_EQ("false", Global("hinted")) << "nothing findable, no close button";
    EXPECT_EQ("a", Global("tool"));
    EXPECT_EQ("true", Global("no_tool"));
    Run("play_field:Go()");
    EXPECT_FALSE(field->IsPaused());
}

TEST_F(PlayFieldTest, HeldToolFollowsTheMouseAndIsAppliedOnAPress)
{
    field->SetEnabled(true);
    Object("a", 600, 300);
    CGameObject* tool = Object("key", 300, 600);
    // The held tool is kept out of picking, so the press reaches "a". Each frame moves the tool to
    // the pointer, and the press applies the tool instead of calling mouse-down, so no miss is
    // counted.
    field->IgnoreOnTestPoint("key");
    field->SetTool(tool);
    Mouse(601, 301);
    Frame();
    EXPECT_FLOAT_EQ(601, tool->GetScrX());
    EXPECT_FLOAT_EQ(301, tool->GetScrY());
    Press();
    EXPECT_EQ("settool key|enter a|apply key a", Calls());
    EXPECT_EQ(0, field->GetMissCount());
}

// A held tool used on the bare scene tells the level ("OnToolMiss"), so it
// can say why nothing happened; in the phone's strip, or for a level without
// the callback, the press stays a plain miss.
TEST_F(PlayFieldTest, HeldToolOnTheBareSceneTellsTheLevel)
{
    field->SetEnabled(true);
    CGameObject* tool = Object("key", 300, 600);
    field->IgnoreOnTestPoint("key");
    field->SetTool(tool);
    // Drops the settool record.
    Calls();
    struct Case {
        const char* script;
        float x;
        const char* calls;
    };
    const Case cases[] = {
        {"function OnToolMiss(t) rec('miss ' .. t:GetName()) end", 600, "miss key"},
        {"", 150, ""},
        {"OnToolMiss = nil", 600, ""},
    };
    for (const Case& c : cases) {
        // The empty script keeps the hook from the previous row, and the press lands in the strip
        // instead.
        Run(c.script);
        reports.clear();
        Mouse(c.x, 300);
        Frame();
        Press();
        EXPECT_EQ(c.calls, Calls()) << c.script << " at " << c.x;
        EXPECT_EQ(tool, field->GetTool());
        for (const std::string& report : reports) EXPECT_EQ(std::string::npos, report.find("OnToolMiss")) << report;
        // A 2 s frame breaks any miss series before the next row starts.
        Frame(2.0f);
    }
    // The fixture's destructor does not clear this hook, so the test clears it here.
    Run("OnToolMiss = nil");
}

} // namespace
