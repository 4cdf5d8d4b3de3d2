// The bottom panel inside a level whose play field and phone are stand-ins.
#include "LevelTestParts.h"

#include "engine/gxAnimation.h"
#include "src/Extended/ParticleSystemEntity.h"
#include "src/Extended/TextEntity.h"
#include "src/Screens/Level/Panel/Panel.h"

using namespace KelmFramework;

namespace {

// Builds a level screen from the test level script and keeps its own clock, which only RunTo
// advances, so timed steps can be checked against seconds since the test began.
class PanelTest : public LevelFixture {
protected:
    // Clears the Lua globals that single tests define, so they do not carry into later tests that
    // run against the same script state.
    ~PanelTest() override { sm().DoString("CreateAnimationByPath = nil PanelOnButtonPress = nil coin = nil"); }
    Panel* MakePanel()
    {
        // One update with zero elapsed time lets the manager take in the new level without moving
        // any timer forward, so a test's clock starts at zero.
        auto* level = new LevelScreen("data/Lua/Levels/test.lua");
        manager->Update(0.0f);
        return level->GetPanel();
    }
    // The current player's saved state, where the coin count and the per-level coin note are kept.
    CGameState* State() { return GameManager::Instance()->GetCurrPlayer()->GetGameState(); }
    // Frames of 0.05 s until the clock reads `until` (seconds since the start).
    void RunTo(float until)
    {
        // The half-frame margin keeps summed 0.05 steps from adding a frame: from clock 1.85 with
        // until 1.9, 1.875 < 1.9 runs one frame to 1.90, then 1.925 < 1.9 stops, even if the sum
        // reads 1.8999.
        while (clock + 0.025f < until) {
            manager->Update(0.05f);
            clock += 0.05f;
        }
    }
    float clock = 0.0f;
};

TEST_F(PanelTest, PlayerWithoutCoinsGetsZero)
{
    // The player must start with no "Coins" state; making the panel is what creates it as "0".
    ASSERT_FALSE(State()->HasState("Coins"));
    Panel* panel = MakePanel();
    EXPECT_EQ("0", State()->GetState("Coins")->Get(0));
    EXPECT_EQ("0", panel->GetCoinText()->GetText());
    EXPECT_FLOAT_EQ(170.0f, panel->GetCoinText()->GetScrX());
    EXPECT_FLOAT_EQ(38.0f, panel->GetCoinText()->GetScrY());
}

TEST_F(PanelTest, CoinCountReadsAndWritesClamped)
{
    Panel* panel = MakePanel();
    struct Case {
        const char* stored;
        unsigned read;
        bool warned;
    };
    // Each case stores a string and reads it back. "-3" reads 0 with no warning, "abc" reads 0 and
    // warns, and "12x" reads its leading 12 with no warning.
    const Case cases[] = {{"5", 5, false}, {"0", 0, false}, {"-3", 0, false}, {"abc", 0, true}, {"12x", 12, false}};
    for (const Case& c : cases) {
        State()->SetState("Coins", c.stored);
        // Cleared before each read, so the warning check sees only that case's reports.
        reports.clear();
        EXPECT_EQ(c.read, panel->GetCoins()) << c.stored;
        EXPECT_EQ(c.warned, Reported("Coins")) << c.stored;
    }
    // A negative count is stored as "0".
    panel->SetCoins(-2);
    EXPECT_EQ("0", State()->GetState("Coins")->Get(0));
    State()->SetState("Coins", "1");
    panel->DecrementCoins();
    // A second decrement at zero leaves "0" and does not wrap the unsigned count.
    panel->DecrementCoins();
    EXPECT_EQ("0", State()->GetState("Coins")->Get(0));
    // The coin text follows the stored count only when UpdateCoins copies it.
    panel->UpdateCoins();
    EXPECT_EQ("0", panel->GetCoinText()->GetText());
}

// A level's coins count once until its win: what an earlier play of the
// level counted (noted beside the count) is not paid again. A state with no
// note (as earlier versions wrote it), another level's, or one that cannot be
// read counts from the first coin.
TEST_F(PanelTest, ALevelsCoinsCountOnceUntilItsWin)
{
    Panel* panel = MakePanel();
    const std::string level = "data/Lua/Levels/Level1.lua";
    struct Case {
        const char* note; // nullptr: no note
        unsigned found;   // coins found in this play
        unsigned paid;
        const char* after; // the note afterwards
    };
    // Each case traces the note through the play. With "2 ...Level1" and 4 coins found, coins 1
    // and 2 were already counted, so 3 and 4 pay 2 and the note becomes "4 ...Level1". Another
    // level's note pays all of its coins. "many", "-4" and a count without its space count from
    // the first coin.
    const Case cases[] = {
        {nullptr, 4, 4, "4 data/Lua/Levels/Level1.lua"},
        {"4 data/Lua/Levels/Level1.lua", 4, 0, "4 data/Lua/Levels/Level1.lua"},
        {"2 data/Lua/Levels/Level1.lua", 4, 2, "4 data/Lua/Levels/Level1.lua"},
        {"3 data/Lua/Levels/Level2.lua", 2, 2, "2 data/Lua/Levels/Level1.lua"},
        {"many data/Lua/Levels/Level1.lua", 1, 1, "1 data/Lua/Levels/Level1.lua"},
        {"-4 data/Lua/Levels/Level1.lua", 1, 1, "1 data/Lua/Levels/Level1.lua"},
        {"4data/Lua/Levels/Level1.lua", 1, 1, "1 data/Lua/Levels/Level1.lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note ? c.note : "no note");
        // Each case starts from 10 coins and a note set only by the case, so the cases do not
        // affect one another.
        State()->SetState("Coins", "10");
        State()->RemoveState(Panel::kLevelCoinsState);
        if (c.note) State()->AddState(Panel::kLevelCoinsState, c.note);
        // The running count of coins found is passed one by one, 1 up to found, as a play would
        // report them.
        for (unsigned found = 1; found <= c.found; ++found) panel->CountLevelCoin(level, found);
        EXPECT_EQ(10 + c.paid, panel->GetCoins());
        ASSERT_TRUE(State()->HasState(Panel::kLevelCoinsState));
        // The note always ends as a single value: the count, a space, then the level path.
        EXPECT_EQ((std::vector<std::string>{c.after}), State()->GetState(Panel::kLevelCoinsState)->GetValues());
    }
    // Two values (a note no version writes) give way to one.
    State()->AddState(Panel::kLevelCoinsState, "x");
    panel->CountLevelCoin(level, 1);
    EXPECT_EQ((std::vector<std::string>{"1 " + level}), State()->GetState(Panel::kLevelCoinsState)->GetValues());
    // Won: the level's next play counts afresh.
    panel->ForgetLevelCoins();
    // ForgetLevelCoins removes the note state entirely; it does not merely empty it.
    EXPECT_FALSE(State()->HasState(Panel::kLevelCoinsState));
    State()->SetState("Coins", "0");
    panel->CountLevelCoin(level, 1);
    EXPECT_EQ(1u, panel->GetCoins());
}

TEST_F(PanelTest, NoCurrentPlayerReadsZeroAndWritesNothing)
{
    Panel* panel = MakePanel();
    // Held before the player is switched off, so the last check reads the very state the panel no
    // longer writes.
    CGameState* state = State();
    state->SetState("Coins", "4");
    GameManager::Instance()->GetCurrPlayer()->SetActive(false);
    EXPECT_EQ(0u, panel->GetCoins());
    panel->SetCoins(9);
    EXPECT_EQ("4", state->GetState("Coins")->Get(0));
}

TEST_F(PanelTest, FlyMoneyInPortalSpendsOneCoinPerSecond)
{
    // A one-frame 8 by 8 animation on the fixture's texture; the script below hands it out for any
    // path.
    gxAnimation coinAnimation(texture, 1, 0.0f, 0, 0, 8, 8);
    luabind::globals(sm().GetLuaState())["coin"] = &coinAnimation;
    sm().DoString("function CreateAnimationByPath(p) return coin end");
    Panel* panel = MakePanel();
    // The text is refreshed to "3" first, so the steps below can watch it fall one second at a
    // time.
    panel->SetCoins(3);
    panel->UpdateCoins();
    panel->FlyMoneyInPortal("data/coin.anim", 500, 300);
    std::vector<TEntityRef<CGameObject>> coins;
    // Every CGameObject child of the play field is collected. TEntityRef lets the later checks
    // tell whether each coin is still alive.
    for (CEntity* c : log.field.Get()->GetChildren())
        if (auto* o = dynamic_cast<CGameObject*>(c)) coins.push_back(o);
    ASSERT_EQ(3u, coins.size());
    EXPECT_EQ("coin2", coins[2].Get()->GetName());
    // The first coin starts at (150, 18).
    EXPECT_FLOAT_EQ(150.0f, coins[0].Get()->GetX());
    EXPECT_FLOAT_EQ(18.0f, coins[0].Get()->GetY());
    // Each coin's Z is taken after the coin before was raised, so later
    // coins are drawn over earlier ones.
    const float phoneZ = 299.5f;
    EXPECT_FLOAT_EQ(phoneZ + 7.0f, coins[0].Get()->GetZ());
    // Worked through: coin0 sits at 299.5 + 7 = 306.5, so coin1 sits at 299.5 + 306.5 + 0.01 =
    // 606.01.
    EXPECT_FLOAT_EQ(phoneZ + coins[0].Get()->GetZ() + 0.01f, coins[1].Get()->GetZ());
    EXPECT_FLOAT_EQ(phoneZ + coins[1].Get()->GetZ() + 0.01f, coins[2].Get()->GetZ());
    for (auto& c : coins) EXPECT_FLOAT_EQ(15.01f, c.Get()->GetLayer());

    // (time, coins stored, coin text): each coin leaves at 2, 3 and 4 s,
    // the text follows 0.1 s later.
    struct Step {
        float time;
        unsigned coins;
        const char* text;
    };
    // At 2.1 s the store has already dropped to 2 while the text still reads "3" until 2.2 s.
    // After 4.2 s nothing changes, up to 6 s.
    const Step steps[] = {{1.9f, 3, "3"}, {2.1f, 2, "3"}, {2.2f, 2, "2"}, {3.1f, 1, "2"},
                          {3.2f, 1, "1"}, {4.1f, 0, "1"}, {4.2f, 0, "0"}, {6.0f, 0, "0"}};
    for (const Step& s : steps) {
        RunTo(s.time);
        EXPECT_EQ(s.coins, panel->GetCoins()) << s.time;
        EXPECT_EQ(s.text, panel->GetCoinText()->GetText()) << s.time;
    }
    for (auto& c : coins) {
        ASSERT_TRUE(c.GetAlive()) << "coins stay in the play field";
        // Spent coins end fully transparent and are not removed.
        EXPECT_FLOAT_EQ(0.0f, c.Get()->GetOpacity());
    }
}

TEST_F(PanelTest, FlyMoneyWithoutAnimationStopsWithAnError)
{
    sm().DoString("function CreateAnimationByPath(p) return nil end");
    Panel* panel = MakePanel();
    panel->SetCoins(2);
    // Cleared so that only reports from FlyMoneyInPortal are checked.
    reports.clear();
    panel->FlyMoneyInPortal("data/coin.anim", 500, 300);
    EXPECT_TRUE(Reported("no coin animation"));
    EXPECT_TRUE(log.field.Get()->GetChildren().empty());
    RunTo(5.0f);
    // With no animation, no coins are spent even after 5 s.
    EXPECT_EQ(2u, panel->GetCoins());
}

TEST_F(PanelTest, ButtonPressDropsTheToolFirst)
{
    Panel* panel = MakePanel();
    // After the panel script, which has its own.
    sm().DoString("pressed = '' function PanelOnButtonPress(n) pressed = n end");
    // A held tool named "saw", set on the level log's tool field.
    auto* tool = new CGameObject("saw", nullptr, 0, 0, 0, 0, 1, 1);
    log.tool = tool;
    panel->SetAllowInput(false);
    // Input that is switched off is not switched back on while the tool is held.
    panel->AllowInput(true);
    EXPECT_FALSE(panel->IsInputAllowed()) << "input stays off while a tool is held";
    panel->ButtonPress("Map");
    EXPECT_EQ("Map", Global("pressed"));
    // Pressing a button drops the tool before the script hears the press: the tool reference is
    // cleared, the tool fades to 0 and SetTool nil is logged exactly once.
    EXPECT_FALSE(log.tool.IsValid() && log.tool.Get());
    EXPECT_FLOAT_EQ(0.0f, tool->GetOpacity());
    EXPECT_EQ(1, log.count("SetTool nil"));
    // With the tool gone, the same request now turns input on.
    panel->AllowInput(true);
    EXPECT_TRUE(panel->IsInputAllowed());
}

TEST_F(PanelTest, NotesFadeFromTheValueReached)
{
    Panel* panel = MakePanel();
    std::vector<ParticleSystemEntity*> notes = panel->GetNotes();
    // The panel has four note emitters. Each starts transparent and takes on its parent's opacity.
    ASSERT_EQ(4u, notes.size());
    for (ParticleSystemEntity* n : notes) {
        ASSERT_NE(nullptr, n);
        EXPECT_FLOAT_EQ(0.0f, n->GetOpacity());
        EXPECT_TRUE(n->IsAffectedByParentOpacity());
    }
    panel->ShowNotes();
    RunTo(0.5f);
    float reached = notes[0]->GetOpacity();
    // After 0.5 s the fade-in is only part of the way, which leaves room to see where the fade-out
    // starts.
    EXPECT_GT(reached, 0.2f);
    EXPECT_LT(reached, 0.8f);
    panel->HideNotes();
    RunTo(0.6f);
    // 0.1 s after HideNotes the opacity is just below the value reached, not below full opacity,
    // so the fade-out starts from where the fade-in stopped.
    EXPECT_LT(notes[0]->GetOpacity(), reached);
    EXPECT_GT(notes[0]->GetOpacity(), reached - 0.2f);
    RunTo(2.0f);
    for (ParticleSystemEntity* n : notes) EXPECT_FLOAT_EQ(0.0f, n->GetOpacity());
}

} // namespace
