/*
 * Tests the play field's hint against a fixture that supplies sparks particle data and keeps the
 * field's Hint. Tests drive frames and level scripts through field calls, then read the hint's
 * screen position, depth, time left and emitters. Angles() turns each emitter's offset into a
 * whole degree on a 60-unit circle, so the emitters' rotation can be compared as lists. The cases
 * cover the hint's flight and circling, the order in which script callbacks choose a target,
 * seeded weighted choice, the default depth, and the frame time limit that stops a script looping
 * over hints.
 */
#include "PlayFieldFixture.h"

#include "src/Extended/AnimationEffectorEx.h"
#include "src/Extended/ParticleSystemEntity.h"
#include "src/Extended/SoundEntity.h"
#include "src/Screens/Level/PlayField/Hint.h"
#include "support/TimeStop.h"

#include <cmath>
#include <map>

using KelmFramework::CAnimationEffector;
using KelmFramework::EntityRef;

namespace {

class HintTest : public PlayFieldFixture {
protected:
    HintTest()
    {
        // Puts sparks data under the hint's particle file name in the fake file set, so the
        // emitters the hint creates have a file to load.
        fake.files[Hint::kParticleFile] = SparksFile();
        hint = field->GetHint();
    }
    // Each emitter's angle around the hint, in degrees 0..360.
    std::vector<int> Angles()
    {
        std::vector<int> out;
        for (ParticleSystemEntity* e : hint->GetEmitters()) {
            // Emitter positions are read relative to the hint's centre, so each must lie 60 units
            // from it.
            EXPECT_NEAR(60.0f, std::hypot(e->GetX(), e->GetY()), 1e-2f);
            // atan2 gives -180..180 degrees; for example, an emitter at (0, -60) gives -90, which
            // the next line turns into 270.
            float deg = std::atan2(e->GetY(), e->GetX()) * 180.0f / 3.1415927f;
            // The -0.5 margin keeps a value just below zero, such as -0.3, from becoming 359.7.
            if (deg < -0.5f) deg += 360.0f;
            // A value like 359.7 rounds to 360, and the modulo folds it back to 0.
            out.push_back(int(std::lround(deg)) % 360);
        }
        return out;
    }

    Hint* hint = nullptr;
};

TEST_F(HintTest, TimelineFlightCirclingAndEnd)
{
    ASSERT_NE(nullptr, hint);
    EXPECT_TRUE(hint->IsHidden()) << "hidden until the first hint";
    EXPECT_TRUE(hint->IsPaused());
    EXPECT_EQ("hint", hint->GetSound()->GetTrackName());

    field->HintAt(700, 200, 33);
    EXPECT_FALSE(hint->IsHidden());
    EXPECT_FLOAT_EQ(33, hint->GetZ());
    EXPECT_FLOAT_EQ(4.0f, hint->GetTimeLeft());
    EXPECT_EQ((std::vector<int>{0, 90, 180, 270}), Angles());

    // The first zero-length frame only admits the new entities; the second updates them so the
    // screen position is set.
    Frame(0.0f); // admission of the new entities
    Frame(0.0f);
    EXPECT_FLOAT_EQ(100, hint->GetScrX()) << "the flight starts at the phone's side";
    EXPECT_FLOAT_EQ(464, hint->GetScrY());
    struct Step {
        float dt;
        float x, y; // expected hint position after it
        std::vector<int> angles;
    };
    // Each half second the hint covers half of the flight from (100, 464) to (700, 200): the
    // midpoint is (400, 332), and it arrives after 1 s. Meanwhile the emitters turn a quarter
    // turn, which shifts every angle by 90.
    const Step steps[] = {
        {0.5f, 400, 332, {90, 180, 270, 0}},
        {0.5f, 700, 200, {180, 270, 0, 90}},
        {0.5f, 700, 200, {270, 0, 90, 180}},
    };
    for (const Step& s : steps) {
        Frame(s.dt);
        EXPECT_NEAR(s.x, hint->GetScrX(), 0.01f);
        EXPECT_NEAR(s.y, hint->GetScrY(), 0.01f);
        EXPECT_EQ(s.angles, Angles());
    }
    ParticleSystemEntity* first = hint->GetEmitters()[0];
    EXPECT_GT(first->GetParticleSystem()->GetParticlesAlive(), 0);
    // This brings the total frame time to 1.5 + 2.5 = 4 s, which uses up the hint's 4 seconds.
    for (int i = 0; i < 5; ++i) Frame(0.5f);
    EXPECT_LE(hint->GetTimeLeft(), 0.0f);
    EXPECT_EQ(0, first->GetParticleSystem()->GetParticlesAlive()) << "spent: halted and cleared";
    EXPECT_EQ(4u, hint->GetEmitters().size()) << "the emitters stay until the next hint";

    // A second hint replaces the emitters at once and restarts the time.
    std::vector<EntityRef> old;
    // EntityRef lets the test check later that each old emitter is dead without using a freed
    // pointer.
    for (ParticleSystemEntity* e : hint->GetEmitters()) old.emplace_back(e);
    field->HintAt(300, 300, 1);
    EXPECT_FLOAT_EQ(4.0f, hint->GetTimeLeft());
    for (const EntityRef& r : old) EXPECT_EQ(nullptr, r.GetAlive());
    EXPECT_EQ(4u, hint->GetEmitters().size());

    field->HideHint();
    EXPECT_EQ(0.0f, hint->GetTimeLeft());
    EXPECT_TRUE(hint->GetEmitters().empty());
    EXPECT_FALSE(hint->IsHidden()) << "the entity itself stays shown";
    // Three seconds of frames give any emitter that is waiting to be removed time to go before the
    // children are checked.
    for (int i = 0; i < 30; ++i) Frame(0.1f);
    for (KelmFramework::CEntity* child : hint->GetChildren())
        EXPECT_EQ(nullptr, dynamic_cast<ParticleSystemEntity*>(child)) << "no emitter left";
}

TEST_F(HintTest, DecisionTable)
{
    Object("cup", 300, 300);
    Object("key", 400, 300);
    Object("map", 500, 300);
    struct Case {
        const char* what;
        const char* script;
        bool result;
        const char* target; // "" for no hint shown
        bool error;         // an unknown name was logged
    };
    // The table follows the chosen order. Known findable names come first, and unknown ones are
    // logged and skipped. With none left, the additional hint objects are tried. With none of
    // those, the result is HintCloseButton's answer, or false when that function is absent.
    const Case cases[] = {
        {"a findable object", "function GetFindableObjects(all, out) out:push_back('key') end", true, "key", false},
        {"unknown findable names are skipped",
         "function GetFindableObjects(all, out) out:push_back('ghost') out:push_back('map') end", true, "map", true},
        {"only unknown findable names fall through to the additional ones",
         "function GetFindableObjects(all, out) out:push_back('ghost') end "
         "function GetAdditionalHintObjects(out) out:push_back('cup') out:push_back('cup') end",
         true, "cup", true},
        {"additional names only", "function GetAdditionalHintObjects(out) out:push_back('key') end", true, "key",
         false},
        {"nothing: the close button answers true",
         "function GetAdditionalHintObjects(out) out:push_back('ghost') end "
         "function HintCloseButton() return true end",
         true, "", true},
        {"nothing: the close button answers false", "function HintCloseButton() return false end", false, "", false},
        {"nothing and no close button", "", false, "", false},
    };
    for (const Case& c : cases) {
        // Each case starts from the same state: no hint, the three callbacks cleared, GetHintZ
        // answering 42, and an empty report list.
        field->HideHint();
        Run("GetFindableObjects = nil GetAdditionalHintObjects = nil HintCloseButton = nil "
            "function GetHintZ(o) return 42 end");
        Run(c.script);
        Frame(0.0f);
        reports.clear();
        // Moving the hint off screen means a leftover position cannot pass for the target's
        // position.
        hint->SetXY(-1, -1);
        const bool result = field->Hint();
        EXPECT_EQ(c.result, result) << c.what;
        if (*c.target) {
            CGameObject* target = field->GetObject(c.target);
            EXPECT_FLOAT_EQ(4.0f, hint->GetTimeLeft()) << c.what;
            EXPECT_FLOAT_EQ(target->GetScrX(), hint->GetScrX()) << c.what;
            EXPECT_FLOAT_EQ(42, hint->GetZ()) << c.what;
        } else {
            EXPECT_EQ(0.0f, hint->GetTimeLeft()) << c.what;
        }
        bool logged = false;
        // A report counts only if it has both "Error" and the unknown name "ghost".
        for (const std::string& r : reports)
            if (r.find("Error") != std::string::npos && r.find("ghost") != std::string::npos) logged = true;
        EXPECT_EQ(c.error, logged) << c.what;
    }
}

TEST_F(HintTest, RandomChoiceFollowsTheSeedAndCountsRepeats)
{
    Object("cup", 300, 300);
    Object("key", 400, 300);
    // cup is pushed twice and key once, so cup should be chosen about two times in three.
    Run("function GetFindableObjects(all, out) "
        "  for i = 0, all:size() - 1 do if all:get(i) == 'cup' then out:push_back('cup') out:push_back('cup') end end "
        "  out:push_back('key') end");
    auto pick = [&] {
        field->Hint();
        EXPECT_FLOAT_EQ(4.0f, hint->GetTimeLeft());
        // The objects sit at different x values, so the hint's x tells which one was chosen.
        return hint->GetScrX() == 300 ? std::string("cup") : std::string("key");
    };
    std::map<std::string, int> counts;
    fake.seed = 7;
    std::vector<std::string> firstRun;
    for (int i = 0; i < 300; ++i) {
        std::string p = pick();
        ++counts[p];
        if (i < 10) firstRun.push_back(p);
    }
    // With 300 picks at 2:1, the expected counts are about 200 to 100. The check only asks that
    // cup exceeds 1.5 times the key count.
    EXPECT_GT(counts["cup"], counts["key"] * 3 / 2) << "named twice, chosen about twice as often";
    // Setting seed 7 again must repeat the first ten choices of the long run.
    fake.seed = 7;
    std::vector<std::string> again;
    for (int i = 0; i < 10; ++i) again.push_back(pick());
    EXPECT_EQ(firstRun, again) << "a fixed seed gives the same choices";
}

TEST_F(HintTest, WithoutGetHintZTheHintLiesAtZeroDepth)
{
    Object("cup", 300, 300);
    Run("GetHintZ = nil function GetFindableObjects(all, out) out:push_back('cup') end");
    EXPECT_TRUE(field->Hint());
    EXPECT_EQ(0.0f, hint->GetZ());
}

TEST_F(HintTest, ALevelLoopingOverHintsRunsOutOfItsFrameTime)
{
    // Each hint asks the level's script again: every such call used to
    // restart the count of the limits, so the loop never ended.
    Object("cup", 300, 300);
    // OnUpdate calls play_field:Hint for 3 s of CPU time, and each call runs the level's script
    // again. looped is set only if the loop finishes.
    Run("function GetFindableObjects(all, out) out:push_back('cup') end function GetHintZ(o) return 1 end "
        "function OnUpdate(dt)\n"
        "  local t = os.clock() while os.clock() - t < 3 do play_field:Hint() end looped = true\n"
        "end");
    reports.clear();
    // The frame limit is lowered to 0.3 s so only the time limit can end the loop. It is restored
    // afterwards so later calls get the normal frame limit.
    sm().SetTimeLimits(CScriptManager::kStartupSeconds, 0.3);
    sm().CallFunctionWithFloat("OnUpdate", 0.016f);
    sm().SetTimeLimits(CScriptManager::kStartupSeconds, CScriptManager::kFrameSeconds);
    EXPECT_EQ("nil", Global("looped"));
    ASSERT_EQ(1u, reports.size()) << reports[0];
    EXPECT_TRUE(ktest::StoppedByTime(reports[0], ":2: ", 0.3)) << reports[0];
}

} // namespace
