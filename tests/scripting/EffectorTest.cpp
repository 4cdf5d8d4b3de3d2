/*
 * Tests of the animation effector as it drives an auto-registered parent entity named "target":
 * delayed play, a lifetime window that shows the parent only inside it, jumping to the end or
 * start, attaching by name, effectors made from Lua, and handing visibility to a composition
 * element. The fixture creates the parent and the effector, attaches one to the other and routes
 * every script-log line into `log`, which the destructor stops. Visibility() is the stepping
 * helper: each update appends the parent's visible flag.
 */
#include "ScriptingFixture.h"

#include "src/Extended/AnimationEffectorEx.h"
#include "src/Extended/AutoRegisterEntity.h"
#include "src/Extended/Scripting/ScriptLog.h"

using KelmFramework::CAnimationEffector;
using KelmFramework::CEntity;

namespace {

class EffectorTest : public ScriptingFixture {
protected:
    EffectorTest()
    {
        parent = new CAutoRegisterEntity;
        parent->SetName("target");
        fx = new CAutoRegisterAnimationEffector;
        fx->AttachTo(parent);
        SetScriptLogTap([this](const std::string& line) { log.push_back(line); });
    }
    ~EffectorTest() override { SetScriptLogTap(nullptr); }
    // Visible flags of the parent after each update, as '1'/'0'.
    std::string Visibility(int updates, float dt)
    {
        std::string out;
        for (int i = 0; i < updates; ++i) {
            // The effector is stepped directly, not through the manager, so the string's length is
            // exactly the number of updates.
            fx->Update(dt);
            out += parent->GetVisibleFlag() ? '1' : '0';
        }
        return out;
    }

    CEntity* parent;
    CAutoRegisterAnimationEffector* fx;
    std::vector<std::string> log;
};

TEST_F(EffectorTest, PlayAtWaitsOnTheStartKeysThenPlaysTheWholeFrame)
{
    fx->SetKey(CAnimationEffector::CHANNEL_X, 0, 0);
    fx->SetKey(CAnimationEffector::CHANNEL_X, 1, 100);
    parent->SetX(55);
    // The parent's X of 55 is replaced at once by the first key's value, 0, while the delay runs.
    fx->PlayAt(0.5f);
    EXPECT_FLOAT_EQ(0, parent->GetX());
    for (int i = 0; i < 3; ++i) {
        fx->Update(0.125f);
        EXPECT_FLOAT_EQ(0, parent->GetX()) << "frame " << i + 1;
        EXPECT_TRUE(fx->IsDelayPending());
    }
    // Four steps of 0.125 use up the 0.5 delay exactly. The frame that ends the delay still
    // advances the animation by its full dt: X = 100 * 0.125 = 12.5.
    fx->Update(0.125f);
    EXPECT_FALSE(fx->IsDelayPending());
    EXPECT_FLOAT_EQ(12.5f, parent->GetX());
}

struct LifeCase {
    const char* label;
    float duration; // last key time
    float from, to;
    float dt;
    std::string visible; // parent's visible flag after each update
};

TEST_F(EffectorTest, LifeTimeWindowShowsTheParentOnlyInside)
{
    const LifeCase cases[] = {
        // The window raises a 1.5 s animation to 2 s; it ends inside.
        {"window 1..2 on 1.5 s", 1.5f, 1.0f, 2.0f, 0.25f, "0001111111"},
        {"window 0.5..1 on 2 s", 2.0f, 0.5f, 1.0f, 0.25f, "0111000000"},
    };
    for (const LifeCase& c : cases) {
        SCOPED_TRACE(c.label);
        fx->EraseAllKeys();
        // Resets the length left over from the previous case, which the window may have raised.
        fx->SetAnimationTime(0);
        fx->SetKey(CAnimationEffector::CHANNEL_X, 0, 0);
        fx->SetKey(CAnimationEffector::CHANNEL_X, c.duration, 10);
        parent->SetVisible(false);
        fx->SetLifeTime(c.from, c.to);
        // Setting the window lengthens the animation to its end when that end lies past the last
        // key.
        EXPECT_FLOAT_EQ(std::max(c.duration, c.to), fx->GetAnimationTime());
        fx->Play();
        EXPECT_EQ(c.visible, Visibility(int(c.visible.size()), c.dt));
        EXPECT_TRUE(fx->IsPaused()) << "stopped at the end";
    }
}

TEST_F(EffectorTest, SetToFinishAppliesTheLastKeysAndTheWindow)
{
    fx->SetKey(CAnimationEffector::CHANNEL_OPACITY, 0, 1);
    fx->SetKey(CAnimationEffector::CHANNEL_OPACITY, 2, 0.25f);
    fx->SetLifeTime(0, 1);
    fx->Play();
    EXPECT_TRUE(parent->GetVisibleFlag());
    fx->SetToFinish();
    EXPECT_FLOAT_EQ(0.25f, parent->GetOpacity());
    EXPECT_TRUE(fx->IsPaused());
    EXPECT_FALSE(parent->GetVisibleFlag()) << "time 2 lies outside the window";
    fx->SetToStart();
    EXPECT_TRUE(parent->GetVisibleFlag());
}

TEST_F(EffectorTest, AttachingByNameFindsTheEntityOrWarns)
{
    auto* other = new CAutoRegisterEntity;
    other->SetName("other");
    Frame(); // admitted, so the manager finds them by name
    fx->AttachTo(std::string("other"));
    EXPECT_EQ(other, fx->GetParent());
    fx->AttachTo(std::string("nobody.here"));
    EXPECT_EQ(other, fx->GetParent()) << "an unknown name leaves the effector where it was";
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("Warning: Attaching to a NULL object", log[0]);
}

TEST_F(EffectorTest, ScriptsCreateAttachAndPlayEffectors)
{
    sm().SetGlobal("target", parent);
    Run("fx = CreateAnimationEffector() fx:AttachTo(target) fx:SetKey(1, 0, 0) fx:SetKey(1, 1, 100) fx:Play() "
        "byName = AutoRegAnimationEffector() byName:AttachTo('target') "
        "plain = AnimationEffector() plain:AttachTo(target) plain:SetKey(2, 0, 0) plain:SetKey(2, 1, 40) plain:Play()");
    EXPECT_TRUE(reports.empty()) << reports[0];
    Frame(0.5f); // admitted
    Frame(0.5f);
    EXPECT_FLOAT_EQ(50, parent->GetX());
    EXPECT_FLOAT_EQ(20, parent->GetY()) << "a Lua-made effector belongs to the manager and is updated";
    Run("fx:Destroy() byName:Destroy() plain:Destroy()");
    Frame();
    Run("fx:Play()");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("destroyed entity"));
    Run("fx, byName, plain, target = nil");
}

TEST_F(EffectorTest, CompositionMarkerHandsVisibilityToTheParent)
{
    struct Element : CAutoRegisterEntity, ILifeTimeTarget {
        void SetLifeTimeVisible(bool v) override { seen += v ? '1' : '0'; }
        std::string seen;
    };
    auto* element = new Element;
    // The element is both the parent entity and the lifetime target.
    fx->AttachTo(element);
    fx->SetKey(CAnimationEffector::CHANNEL_X, 0, 0);
    fx->SetKey(CAnimationEffector::CHANNEL_X, 1, 1);
    fx->SetLifeTime(0.5f, 1);
    fx->Play();
    SetCompositionMarker(true);
    // At time 0.25, outside the 0.5..1 window, the target is told '0'. The next step reaches 0.75,
    // inside the window, and it is told '1'. Meanwhile the element's own visible flag is left
    // untouched.
    fx->Update(0.25f);
    fx->Update(0.5f);
    SetCompositionMarker(false);
    EXPECT_EQ("01", element->seen);
    EXPECT_TRUE(element->GetVisibleFlag());
}

} // namespace
