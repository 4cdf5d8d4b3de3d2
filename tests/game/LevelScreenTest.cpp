// The level screen over the fake engine, with stand-ins for its play field
// and phone and the real panel.
#include "LevelTestParts.h"

#include "engine/gxAnimation.h"
#include "framework/AnimationEffector.h"
#include "src/Extended/ParticleSystemEntity.h"
#include "src/Extended/TextEntity.h"
#include "src/Screens/Common/PauseScreen.h"
#include "src/Screens/Level/Panel/Panel.h"

#include <cmath>

using namespace KelmFramework;

namespace {

// Level tests over the fake parts. The constructor defines Lua callbacks that count wins and
// arrivals at the panel in wins and reached.
class LevelScreenTest : public LevelFixture {
protected:
    LevelScreenTest()
    {
        sm().DoString("wins = 0; reached = 0; function OnWin() wins = wins + 1 end "
                      "function OnObjectReachPanel(o) reached = reached + 1 end");
    }
    ~LevelScreenTest() override
    {
        // This clears every callback that these tests define, so none of them carries over.
        sm().DoString("OnWin = nil OnObjectReachPanel = nil IsExistMiniGame = nil OnObjectFound = nil");
    }
    LevelScreen* MakeLevel()
    {
        // The fake play field only records this path in log.calls. No file is read.
        auto* level = new LevelScreen("data/Lua/Levels/test.lua");
        // levelRef lets tests check afterwards whether the level was deleted.
        levelRef = level;
        // New entities join the manager's list on the next frame.
        manager->Update(0.0f);
        return level;
    }
    CGameObject* Object(const std::string& name, float x = 100, float y = 50)
    {
        // The fixture owns each animation, so it outlives the object that draws it.
        animations.emplace_back(new gxAnimation(texture, 1, 0.0f, 0, 0, 8, 8));
        auto* o = new CGameObject(name, animations.back().get(), x, y, 1.0f, 0.0f, 1.0f, 1.0f);
        // The object joins the fake field only while that field is still alive.
        if (CEntity* field = log.field.Get()) o->AttachTo(field);
        return o;
    }
    // What the play field does on a find: report it, then let the object go.
    void Find(LevelScreen* level, CGameObject* o)
    {
        level->OnObjectFound(o);
        o->Detach();
    }
    void Run(float seconds, float dt = 0.25f)
    {
        // The same 1e-4 slack as in the integration test keeps float rounding from adding a frame.
        for (float t = 0; t < seconds - 1e-4f; t += dt) manager->Update(dt);
    }
    int Wins() { return std::stoi(Global("wins")); }
    static Task MakeTask(const std::string& key, std::vector<std::string> names)
    {
        // The plural text is the key plus "s", so MakeTask("vase", ...) yields the texts "vase"
        // and "vases".
        Task t(key, key + "s");
        for (const std::string& n : names) t.AddObject(n);
        return t;
    }
    std::vector<std::unique_ptr<gxAnimation>> animations;
    TEntityRef<LevelScreen> levelRef;
};

TEST_F(LevelScreenTest, ConstructionMakesThePartsInOrderAndLoadsTheScript)
{
    LevelScreen* level = MakeLevel();
    ASSERT_TRUE(log.phone && log.field && level->GetPanel());
    EXPECT_EQ(level, log.field.Get()->GetParent());
    EXPECT_EQ(level, log.phone.Get()->GetParent());
    // The phone sits at Z 299.5 on layer 15. The panel is just below it, at Z 297.4 on layer 10.
    EXPECT_FLOAT_EQ(299.5f, log.phone.Get()->GetZ());
    EXPECT_FLOAT_EQ(15.0f, log.phone.Get()->GetLayer());
    EXPECT_FLOAT_EQ(297.4f, level->GetPanel()->GetZ());
    EXPECT_FLOAT_EQ(10.0f, level->GetPanel()->GetLayer());
    // Construction loads the script first, then fills the task list and shows it, in exactly this
    // order.
    std::vector<std::string> expected = {"Load data/Lua/Levels/test.lua", "FillTaskList", "SetVisibleTaskList"};
    EXPECT_EQ(expected, log.calls);
    EXPECT_EQ(manager->GetTopScreen(), level->GetPanel());
}

TEST_F(LevelScreenTest, FlightFollowsItsKeysAndTimeline)
{
    LevelScreen* level = MakeLevel();
    level->AddTask(MakeTask("key", {"key"}));
    CGameObject* o = Object("key");
    // The starting scale of 0.5 is the base that the scale keys below are checked against.
    o->SetScale(0.5f);
    TEntityRef<CGameObject> ref(o);
    Find(level, o);

    EXPECT_EQ(1, level->GetFlyingCount());
    EXPECT_EQ(1u, level->GetTask("key")->GetNumberOfPendingObjects());
    // The flying object's Z is the phone's Z plus the field's answer. The fake answers 6.99 + 0.01
    // = 7.0, since the detached object is no longer its child, giving 306.5.
    EXPECT_FLOAT_EQ(299.5f + 7.0f, o->GetZ());
    EXPECT_FLOAT_EQ(15.0f, o->GetLayer());
    CAnimationEffector* e = nullptr;
    for (CEntity* c : o->GetChildren())
        if (auto* a = dynamic_cast<CAnimationEffector*>(c)) e = a;
    ASSERT_NE(nullptr, e);
    struct Key {
        int channel;
        float time, value;
    };
    // The scale pulses between 0.5 and 0.75 (1.5 times the start) every 0.3 s, then grows to 2.5
    // by 2.0 s. The opacity stays 1 until 2.0 s and drops to 0 by 2.1 s. The position holds at the
    // start (100, 50) until 1.0 s, then reaches the fake task position (600, 400) at 2.0 s.
    const Key keys[] = {
        {CAnimationEffector::CHANNEL_SCALE, 0.0f, 0.5f},   {CAnimationEffector::CHANNEL_SCALE, 0.3f, 0.75f},
        {CAnimationEffector::CHANNEL_SCALE, 0.6f, 0.5f},   {CAnimationEffector::CHANNEL_SCALE, 0.9f, 0.75f},
        {CAnimationEffector::CHANNEL_SCALE, 2.0f, 2.5f},   {CAnimationEffector::CHANNEL_OPACITY, 1.0f, 1.0f},
        {CAnimationEffector::CHANNEL_OPACITY, 2.0f, 1.0f}, {CAnimationEffector::CHANNEL_OPACITY, 2.1f, 0.0f},
        {CAnimationEffector::CHANNEL_X, 1.0f, 100.0f},     {CAnimationEffector::CHANNEL_Y, 1.0f, 50.0f},
        {CAnimationEffector::CHANNEL_X, 2.0f, 600.0f},     {CAnimationEffector::CHANNEL_Y, 2.0f, 400.0f},
    };
    for (const Key& k : keys) {
        AnimationKey* found = e->FindKey(k.channel, k.time);
        ASSERT_NE(nullptr, found) << k.channel << " @" << k.time;
        EXPECT_NEAR(k.value, found->value, 1e-3f) << k.channel << " @" << k.time;
    }
    EXPECT_EQ(21u, e->GetKeys(CAnimationEffector::CHANNEL_X).size());

    // Timeline: the tail at +1.0 s, the arrival at +2.0 s, gone after +2.3 s.
    Run(0.75f);
    // At 0.75 s there is no particle tail yet. By 1.25 s there is one.
    EXPECT_EQ(nullptr, o->GetParticleSystem());
    Run(0.5f);
    EXPECT_NE(nullptr, o->GetParticleSystem());
    EXPECT_EQ("0", Global("reached"));
    Run(0.5f); // 1.75 s
    EXPECT_EQ(1, level->GetFlyingCount());
    EXPECT_EQ(0, log.count("UpdateTaskList"));
    // Landing between 1.75 s and 2.25 s ends the flight, updates the task list once, calls
    // OnObjectReachPanel and clears the pending object. The object stays alive while it fades.
    Run(0.5f); // 2.25 s
    EXPECT_EQ(0, level->GetFlyingCount());
    EXPECT_EQ(1, log.count("UpdateTaskList"));
    EXPECT_EQ("1", Global("reached"));
    EXPECT_EQ(0u, level->GetTask("key")->GetNumberOfPendingObjects());
    EXPECT_TRUE(ref.GetAlive());
    Run(1.0f); // 3.25 s: faded out and deleted
    EXPECT_FALSE(ref.IsValid());
}

TEST_F(LevelScreenTest, CompletionTable)
{
    struct Case {
        const char* name;
        bool taskLeft;
        bool miniGame;
        float opacity;
        float seconds;
        int wins;
    };
    // A win needs no task object left, no mini-game and full opacity. With 0.25 s frames, two
    // frames (0.5 s) give no win and three frames (0.75 s) give one. Twenty frames still give only
    // one.
    const Case cases[] = {
        {"no task, after 0.5 s", false, false, 1.0f, 0.75f, 1},
        {"no task, too early", false, false, 1.0f, 0.5f, 0},
        {"a task object left", true, false, 1.0f, 2.0f, 0},
        {"a mini-game", false, true, 1.0f, 2.0f, 0},
        {"fading in", false, false, 0.5f, 2.0f, 0},
        {"many frames, once", false, false, 1.0f, 5.0f, 1},
    };
    for (const Case& c : cases) {
        sm().DoString(std::string("wins = 0; function IsExistMiniGame() return ") + (c.miniGame ? "true" : "false") +
                      " end");
        LevelScreen* level = MakeLevel();
        if (c.taskLeft) level->AddTask(MakeTask("key", {"key"}));
        level->SetOpacity(c.opacity);
        Run(c.seconds);
        EXPECT_EQ(c.wins, Wins()) << c.name;
        // Each case's level is destroyed and the deletion is run before the next case builds a new
        // one.
        level->Destroy();
        manager->Update(0.0f);
    }
}

TEST_F(LevelScreenTest, F10WinsTheLevelOnlyWithTheDeveloperSwitch)
{
    sm().DoString("won = 0 function OnWinLevel() won = won + 1 end");
    LevelScreen* level = MakeLevel();
    level->AddTask(MakeTask("key", {"key"}));
    // The key code 121 is what these tests treat as F10.
    const int kF10 = 121;
    // F10 is pressed once with the switch off and once with it on. Each press lasts one frame,
    // followed by a frame without input, so only the second press can win.
    for (const char* on : {"0", "1"}) {
        fake.settings["SYSTEM"]["DevConsole"] = on;
        fake.pressed.insert(kF10);
        manager->Update(0.1f);
        fake.ClearFrameInput();
        manager->Update(0.1f);
    }
    EXPECT_EQ("1", Global("won")) << "one press with the switch on, one frame each";
    sm().DoString("OnWinLevel = nil won = nil");
}

// The level keeps its parts by checked references: once they are deleted,
// nothing the level or its panel does reaches them (ASan watches).
TEST_F(LevelScreenTest, PartsThatAreGoneAreNoLongerCalled)
{
    LevelScreen* level = MakeLevel();
    level->AddTask(MakeTask("key", {"key"}));
    CGameObject* o = Object("key");
    // The object is detached first, so destroying the field does not delete it.
    o->Detach();
    log.field.Get()->Destroy();
    log.phone.Get()->Destroy();
    // This update carries out both deletions, so the level's checked references are empty from
    // here on.
    manager->Update(0.0f);
    ASSERT_FALSE(log.field.IsValid() || log.phone.IsValid());
    EXPECT_EQ(nullptr, level->GetPlayField());
    EXPECT_EQ(nullptr, level->GetPhone());
    EXPECT_EQ(nullptr, level->GetPhoneField());
    EXPECT_EQ(nullptr, level->GetFieldPhone());
    EXPECT_EQ(nullptr, level->GetPanelField());
    // Calls are cleared here, so any later call that reaches the fakes would show up in log.calls.
    log.calls.clear();

    level->ScreenShow();
    level->OnObjectFound(o);
    level->GetPanel()->ButtonPress("Map");
    level->GetPanel()->OnLostFocus();
    Run(3.0f);
    level->ScreenHide();
    EXPECT_EQ(std::vector<std::string>{}, log.calls);
    // The find still counts against the task, but no flight starts without a phone.
    EXPECT_FALSE(level->HasTaskObjects());
    EXPECT_EQ(0, level->GetFlyingCount());
}

TEST_F(LevelScreenTest, WinComesOnlyAfterTheLastFlightLands)
{
    LevelScreen* level = MakeLevel();
    level->AddTask(MakeTask("key", {"key"}));
    Run(1.0f);
    Find(level, Object("key"));
    Run(1.75f);
    EXPECT_EQ(0, Wins());
    Run(0.5f);
    EXPECT_EQ(1, Wins());
    Run(2.0f);
    EXPECT_EQ(1, Wins());
}

TEST_F(LevelScreenTest, TwoTasksHoldingOneNameKeepTheLevelWinnable)
{
    LevelScreen* level = MakeLevel();
    // Two tasks both need "coin". Two finds must satisfy both, so the level can still be won.
    level->AddTask(MakeTask("coins", {"coin"}));
    level->AddTask(MakeTask("more coins", {"coin"}));
    EXPECT_EQ(2, level->GetNTasks());
    Panel* panel = level->GetPanel();
    panel->SetCoins(0);
    CGameObject* a = Object("coin");
    CGameObject* b = Object("coin");
    Find(level, a);
    Find(level, b);
    // Coins count at once; the text changes when they land.
    EXPECT_EQ(2u, panel->GetCoins());
    // The coin count changes at the find, but the text shows the new count only after the coins
    // land, about 2 s later.
    EXPECT_EQ("0", panel->GetCoinText()->GetText());
    EXPECT_FALSE(level->HasTaskObjects());
    Run(2.25f);
    EXPECT_EQ("2", panel->GetCoinText()->GetText());
    EXPECT_EQ(0, level->GetFlyingCount());
    EXPECT_EQ(1, Wins());
}

TEST_F(LevelScreenTest, TaskQueries)
{
    LevelScreen* level = MakeLevel();
    Task a = MakeTask("vase", {"vase", "cup"});
    level->AddTask(a);
    // Adding the same task a second time does not make a second entry. The count stays at 2 with
    // "empty".
    level->AddTask(a);
    level->AddTask(MakeTask("empty", {}));
    EXPECT_EQ(2, level->GetNTasks());
    EXPECT_TRUE(level->IsTaskObject("cup"));
    EXPECT_EQ("vase", level->GetTaskByAlias("vase")->GetTextSingular());
    // A task with no objects can be looked up by no object name, because the alias lookup goes by
    // object name.
    EXPECT_EQ(nullptr, level->GetTaskByAlias("empty")) << "no name maps to it";
    EXPECT_EQ(nullptr, level->GetTaskByAlias("nothing"));
    reports.clear();
    EXPECT_EQ(nullptr, level->GetTask("ghost"));
    EXPECT_TRUE(Reported("ghost"));
    EXPECT_FALSE(level->IsTaskObject("ghost")) << "a lookup creates no entry";
    // The listed copy is not the script's task.
    a.OnObjectFound("vase");
    EXPECT_EQ(2u, level->GetTask("vase")->GetNumberOfObjects());
}

TEST_F(LevelScreenTest, ObjectWithoutTaskIsLoggedAndStillFlies)
{
    LevelScreen* level = MakeLevel();
    reports.clear();
    TEntityRef<CGameObject> ref(Object("stray"));
    Find(level, ref.Get());
    EXPECT_TRUE(Reported("stray"));
    EXPECT_EQ(1, level->GetFlyingCount());
    // A find with no matching task is reported but still flies, and after 3.5 s the object is
    // gone.
    Run(3.5f);
    EXPECT_EQ(0, level->GetFlyingCount());
    EXPECT_FALSE(ref.IsValid());
}

TEST_F(LevelScreenTest, ObjectDestroyedByAScriptInFlightStillLands)
{
    LevelScreen* level = MakeLevel();
    level->AddTask(MakeTask("key", {"key"}));
    TEntityRef<CGameObject> ref(Object("key"));
    Find(level, ref.Get());
    Run(0.5f);
    // A script deletes the object 0.5 s into its flight. OnObjectReachPanel is then never called,
    // but the find still counts and the level wins.
    ref.Get()->Destroy();
    Run(3.0f);
    EXPECT_EQ(0, level->GetFlyingCount());
    EXPECT_EQ("0", Global("reached"));
    EXPECT_EQ(1, Wins());
}

TEST_F(LevelScreenTest, DestroySelfInFlightCancelsTheFlight)
{
    LevelScreen* level = MakeLevel();
    level->AddTask(MakeTask("key", {"key"}));
    TEntityRef<CGameObject> ref(Object("key"));
    Find(level, ref.Get());
    Run(1.25f); // the tail is on
    ASSERT_NE(nullptr, ref.Get()->GetParticleSystem());
    EntityRef tail(ref.Get()->GetParticleSystem());
    // DestroySelf after the tail has started cancels the flight. The object and its tail are
    // deleted, and there is no arrival, task list update or win.
    level->DestroySelf();
    Run(3.0f);
    EXPECT_FALSE(ref.IsValid());
    EXPECT_FALSE(tail.IsValid());
    EXPECT_EQ("0", Global("reached"));
    EXPECT_EQ(0, log.count("UpdateTaskList"));
    EXPECT_EQ(0, Wins());
}

TEST_F(LevelScreenTest, ScreenDestroyInFlightLeavesNoEntityOfTheLevel)
{
    // The count is taken before the level exists, so every entity the level makes must be gone
    // afterwards.
    size_t before = manager->GetEntities().size();
    LevelScreen* level = MakeLevel();
    level->AddTask(MakeTask("key", {"key"}));
    TEntityRef<CGameObject> ref(Object("key"));
    Find(level, ref.Get());
    Run(0.5f);
    level->ScreenDestroy();
    Run(3.0f);
    EXPECT_FALSE(levelRef.IsValid());
    EXPECT_FALSE(ref.IsValid());
    EXPECT_FALSE(log.field.IsValid());
    EXPECT_FALSE(log.phone.IsValid());
    EXPECT_EQ(before, manager->GetEntities().size());
    EXPECT_EQ(0, Wins());
}

TEST_F(LevelScreenTest, FastFindNeedsNoFlight)
{
    sm().DoString("found = '' function OnObjectFound(o) found = o:GetName() end");
    LevelScreen* level = MakeLevel();
    level->AddTask(MakeTask("key", {"key"}));
    CGameObject* o = Object("key");
    // A fast find calls the script's OnObjectFound at once and starts no flight. The object stays
    // in the field, and the win follows after three frames.
    level->OnObjectFoundFast(o);
    EXPECT_EQ("key", Global("found"));
    EXPECT_FALSE(level->HasTaskObjects());
    EXPECT_EQ(0, level->GetFlyingCount());
    EXPECT_EQ(log.field.Get(), o->GetParent());
    Run(0.75f);
    EXPECT_EQ(1, Wins());
}

TEST_F(LevelScreenTest, ShowEnablesTheFieldAndPanelUnlessAMiniGameRuns)
{
    for (bool miniGame : {false, true}) {
        sm().DoString(std::string("function IsExistMiniGame() return ") + (miniGame ? "true" : "false") + " end");
        // The log is shared across cases, so enabled is reset before each pass.
        log.enabled = false;
        LevelScreen* level = MakeLevel();
        level->GetPanel()->SetAllowInput(false);
        level->SetOpacity(0.0f);
        level->ScreenShow();
        Run(1.0f);
        // After showing, the field is enabled and the panel takes input only when no mini-game
        // runs. Hiding always disables the field.
        EXPECT_EQ(!miniGame, log.enabled) << miniGame;
        EXPECT_EQ(!miniGame, level->GetPanel()->IsInputAllowed()) << miniGame;
        level->ScreenHide();
        EXPECT_FALSE(log.enabled);
        level->Destroy();
        manager->Update(0.0f);
    }
}

TEST_F(LevelScreenTest, PauseButtonOpensThePauseScreenAndResumeAnswerResumes)
{
    sm().DoString("pressed = '' function OnButtonPress(n) pressed = n end");
    LevelScreen* level = MakeLevel();
    // Buttons other than "Pause" are passed to the script's OnButtonPress.
    level->ButtonPress("Menu");
    EXPECT_EQ("Menu", Global("pressed"));
    level->ButtonPress("Pause");
    auto* pause = dynamic_cast<CPauseScreen*>(manager->GetTopScreen());
    ASSERT_NE(nullptr, pause);
    // The pause screen goes on top at layer 50000.
    EXPECT_FLOAT_EQ(50000.0f, pause->GetLayer());
    level->Stop();
    EXPECT_TRUE(level->IsPaused());
    // Only the answer "Resume" unpauses. "SetPaused" leaves the level paused.
    level->OnAnswer("SetPaused", 0);
    EXPECT_TRUE(level->IsPaused());
    level->OnAnswer("Resume", 0);
    EXPECT_FALSE(level->IsPaused());
}

TEST_F(LevelScreenTest, LuaSeesTasksAsHandlesThatOutliveTheLevel)
{
    LevelScreen* level = MakeLevel();
    level->AddTask(MakeTask("key", {"key", "key2"}));
    luabind::globals(sm().GetLuaState())["level"] = level;
    sm().DoString("t = level:GetTask('key2') n = t:GetNumberOfObjects() "
                  "none = level:GetTaskByAlias('nothing') == nil "
                  "panel = level:GetPanel() ~= nil");
    EXPECT_EQ("2", Global("n"));
    EXPECT_EQ("true", Global("none"));
    EXPECT_EQ("true", Global("panel"));
    level->Destroy();
    Run(0.5f);
    // The task handle Lua took from GetTask still answers after the level has been deleted.
    sm().DoString("n = t:GetNumberOfObjects()");
    EXPECT_EQ("2", Global("n"));
    sm().DoString("t = nil level = nil");
}

TEST_F(LevelScreenTest, LoadLevelFadesInFromNinetyFivePercent)
{
    // load_level called from Lua builds a level through the fake factory. The fake field's parent
    // is therefore that new level.
    sm().DoString("load_level('data/Lua/Levels/a.lua')");
    auto* level = dynamic_cast<LevelScreen*>(log.field.Get()->GetParent());
    ASSERT_NE(nullptr, level);
    EXPECT_FLOAT_EQ(0.95f, level->GetOpacity());
    EXPECT_TRUE(level->IsShowing());
}

} // namespace
