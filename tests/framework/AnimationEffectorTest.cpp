/*
 * Checks CAnimationEffector, which holds time-sorted keys per channel and, once attached to a
 * parent entity and started with Play, moves its time on each Update by dt. Each update writes the
 * resulting values into the parent's position, angle, opacity and scale. Target records every x
 * written, so a table of frames can pin both the values and their order within one update; mode
 * numbers in that table are the raw bits passed to SetMode. Further tests cover key editing, the
 * parent's stop, resume and destroy through EntityManager, and AddBezierKeys sampling a curve into
 * keys.
 */
#include "EntityTestUtil.h"

#include "framework/AnimationEffector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace KelmFramework;

namespace {

// A parent that records every x it is moved to.
class Target : public CEntity {
public:
    void OnPositionChanged() override
    {
        xs.push_back(GetX());
        CEntity::OnPositionChanged();
    }
    std::vector<float> xs;
};

// One Update's dt, the x values written during it in order, and whether the effector reports
// paused afterwards.
struct Frame {
    float dt;
    std::vector<float> xs; // x values applied during this update, in order
    bool paused;
};

struct PlayCase {
    const char* what;
    std::vector<std::pair<float, float>> keys; // channel x: time, value
    int mode;
    std::vector<Frame> frames;
};

// Worked cases on keys 0 to 1 going from 0 to 100. Straight play writes 100 twice on reaching the
// end and reports paused only after the next update. Loop (4) jumps to 0 on passing the end,
// dropping the overshoot, so the next 0.25 gives 25. Ping-pong (8) stops at 100, then comes back
// 75 and 0 before rising again. Reverse (1) starts at the end, so 0.25 gives 75.
const PlayCase kPlays[] = {
    {"two keys, half steps",
     {{0, 0}, {1, 100}},
     0,
     {{0.5f, {50}, false}, {0.5f, {100, 100}, false}, {0.5f, {100}, true}}},
    {"one big step ends at once", {{0, 0}, {1, 100}}, 2, {{3, {100}, true}}},
    {"a step over a key lands on it", {{0, 0}, {1, 10}, {2, 30}}, 0, {{1.5f, {15, 10}, false}, {1.5f, {30}, true}}},
    {"loop restarts at the first key",
     {{0, 0}, {1, 100}},
     4,
     {{0.5f, {50}, false}, {0.75f, {0}, false}, {0.25f, {25}, false}}},
    {"ping-pong turns at the end",
     {{0, 0}, {1, 100}},
     8,
     {{0.5f, {50}, false}, {0.75f, {100}, false}, {0.25f, {75}, false}, {1.0f, {0}, false}, {0.25f, {25}, false}}},
    {"reverse runs from the end",
     {{0, 0}, {1, 100}},
     1,
     {{0.25f, {75}, false}, {0.75f, {0, 0}, false}, {0.1f, {0}, true}}},
};

class KeyFramePlay : public ::testing::TestWithParam<PlayCase> {};

TEST_P(KeyFramePlay, AppliesTheTableOfValues)
{
    const PlayCase& c = GetParam();
    Target parent;
    CAnimationEffector fx;
    fx.AttachTo(&parent);
    for (auto& k : c.keys) fx.SetKey(CAnimationEffector::CHANNEL_X, k.first, k.second);
    fx.SetMode(c.mode);
    EXPECT_TRUE(fx.IsPaused()); // waits for Play
    fx.Play();
    EXPECT_FALSE(fx.IsPaused());
    int i = 0;
    for (const Frame& f : c.frames) {
        parent.xs.clear();
        fx.Update(f.dt);
        ASSERT_EQ(parent.xs.size(), f.xs.size()) << c.what << " frame " << i;
        for (size_t j = 0; j < f.xs.size(); ++j) EXPECT_NEAR(parent.xs[j], f.xs[j], 1e-4) << c.what << " frame " << i;
        EXPECT_EQ(fx.IsPaused(), f.paused) << c.what << " frame " << i;
        ++i;
    }
}

// Cases are named by their index in kPlays.
INSTANTIATE_TEST_SUITE_P(AnimationEffector, KeyFramePlay, ::testing::ValuesIn(kPlays),
                         [](const ::testing::TestParamInfo<PlayCase>& p) { return std::to_string(p.index); });

// Set with ping-pong and loop together: after passing the end the mode reads 9, having gained the
// reverse bit (1 in the table) and lost the loop bit. Back at time 0 it reads 8 again and x is 0.
TEST(AnimationEffector, PingPongAlternatesModesAndDropsTheLoopBit)
{
    CEntity parent;
    CAnimationEffector fx;
    fx.AttachTo(&parent);
    fx.SetKey(CAnimationEffector::CHANNEL_X, 0, 0);
    fx.SetKey(CAnimationEffector::CHANNEL_X, 1, 100);
    fx.SetMode(CAnimationEffector::MODE_PINGPONG | CAnimationEffector::MODE_LOOP);
    fx.Play();
    fx.Update(1.5f);
    EXPECT_EQ(fx.GetMode(), 9);
    EXPECT_FLOAT_EQ(fx.GetTime(), 1);
    fx.Update(1.5f);
    EXPECT_EQ(fx.GetMode(), 8);
    EXPECT_FLOAT_EQ(fx.GetTime(), 0);
    EXPECT_FLOAT_EQ(parent.GetX(), 0);
}

// With an animation time of 2 past the last key at 1, reverse starts at time 2 and Play already
// writes 100. At 1.5 there is nothing after the last key, so no value is written; at 0.5, x is 50.
TEST(AnimationEffector, ReverseWithALongerDurationHoldsTheLastValues)
{
    Target parent;
    CAnimationEffector fx;
    fx.AttachTo(&parent);
    fx.SetKey(CAnimationEffector::CHANNEL_X, 0, 0);
    fx.SetKey(CAnimationEffector::CHANNEL_X, 1, 100);
    fx.SetAnimationTime(2);
    fx.SetMode(CAnimationEffector::MODE_REVERSE);
    fx.Play();
    EXPECT_FLOAT_EQ(fx.GetTime(), 2);
    EXPECT_FLOAT_EQ(parent.GetX(), 100);
    parent.xs.clear();
    fx.Update(0.5f); // 1.5: after the last key
    EXPECT_TRUE(parent.xs.empty());
    fx.Update(1.0f); // 0.5
    EXPECT_FLOAT_EQ(parent.GetX(), 50);
}

// Every channel from 1 to 7 gets a key of 0 at time 0, and Play writes those at once, so opacity
// reads 0 before any update. The opacity key of 4 reaches the parent as 1.
TEST(AnimationEffector, ChannelsDriveTheirProperties)
{
    CEntity parent;
    CAnimationEffector fx;
    fx.AttachTo(&parent);
    for (int ch = 1; ch <= 7; ++ch) fx.SetKey(ch, 0, 0);
    fx.SetKey(CAnimationEffector::CHANNEL_Y, 1, 10);
    fx.SetKey(CAnimationEffector::CHANNEL_ANGLE, 1, 2);
    fx.SetKey(CAnimationEffector::CHANNEL_OPACITY, 1, 4); // applied clamped
    fx.SetKey(CAnimationEffector::CHANNEL_SCALE, 1, 3);
    fx.SetKey(CAnimationEffector::CHANNEL_SCALEX, 1, 5);
    fx.SetKey(CAnimationEffector::CHANNEL_SCALEY, 1, 6);
    fx.Play();
    EXPECT_FLOAT_EQ(parent.GetOpacity(), 0);
    fx.Update(1);
    EXPECT_FLOAT_EQ(parent.GetY(), 10);
    EXPECT_FLOAT_EQ(parent.GetAngle(), 2);
    EXPECT_FLOAT_EQ(parent.GetOpacity(), 1);
    // Scale (both) is applied before the single scales of later channels.
    EXPECT_FLOAT_EQ(parent.GetScaleX(), 5);
    EXPECT_FLOAT_EQ(parent.GetScaleY(), 6);
}

// Setting a key at an existing time replaces its value, so three SetKey calls leave two keys,
// sorted by time. The animation time follows the latest key time, 2. Channels 0 and 8 are ignored,
// and removing or erasing keys, or adding an earlier one, never shortens the animation time. Play
// without a parent stays paused.
TEST(AnimationEffector, KeyBookkeeping)
{
    CAnimationEffector fx;
    fx.SetKey(1, 2, 5);
    fx.SetKey(1, 2, 7);
    fx.SetKey(1, 0.5f, 1);
    ASSERT_EQ(fx.GetKeys(1).size(), 2u);
    EXPECT_FLOAT_EQ(fx.GetKeys(1)[0].time, 0.5f);
    ASSERT_NE(fx.FindKey(1, 2), nullptr);
    EXPECT_FLOAT_EQ(fx.FindKey(1, 2)->value, 7);
    EXPECT_FLOAT_EQ(fx.GetAnimationTime(), 2);

    fx.SetKey(0, 9, 1);
    fx.SetKey(8, 9, 1);
    EXPECT_EQ(fx.FindKey(0, 9), nullptr);
    EXPECT_EQ(fx.FindKey(8, 9), nullptr);
    EXPECT_FLOAT_EQ(fx.GetAnimationTime(), 2);

    fx.RemoveKey(1, 0.5f);
    EXPECT_EQ(fx.GetKeys(1).size(), 1u);
    fx.EraseAllKeys();
    EXPECT_TRUE(fx.GetKeys(1).empty());
    EXPECT_FLOAT_EQ(fx.GetAnimationTime(), 2);
    fx.SetKey(1, 1, 0);
    EXPECT_FLOAT_EQ(fx.GetAnimationTime(), 2);

    // Without a parent nothing plays.
    fx.Play();
    EXPECT_TRUE(fx.IsPaused());
}

// Erasing every key in the middle of play, updating with none and then adding a key must keep
// working; the final x is what the test pins.
TEST(AnimationEffector, ErasingKeysWhilePlayingIsSafe)
{
    CEntity parent;
    CAnimationEffector fx;
    fx.AttachTo(&parent);
    fx.SetKey(1, 0, 0);
    fx.SetKey(1, 1, 10);
    fx.SetKey(1, 2, 20);
    fx.Play();
    fx.Update(1.5f);
    fx.EraseAllKeys();
    fx.Update(0.1f);
    fx.SetKey(1, 0, 3);
    fx.Update(0.1f);
    EXPECT_FLOAT_EQ(parent.GetX(), 10);
}

// Managed by EntityManager, the effector is kept out of the render list. While its parent is
// stopped, a 0.5 update moves nothing, and after Resume the next 0.5 gives 50, so the stopped time
// is not counted. Destroying the parent ends the effector.
TEST(AnimationEffector, IsInvisibleAndFrozenWithItsParent)
{
    EntityManager manager;
    auto* parent = new CEntity;
    auto* fx = new CAnimationEffector;
    manager.AddEntity(parent);
    manager.AddEntity(fx);
    fx->AttachTo(parent);
    fx->SetKey(1, 0, 0);
    fx->SetKey(1, 1, 100);
    fx->Play();
    manager.Update(0);
    EXPECT_FALSE(fx->IsInRenderList());
    parent->Stop();
    manager.Update(0.5f);
    EXPECT_FLOAT_EQ(parent->GetX(), 0);
    parent->Resume();
    manager.Update(0.5f);
    EXPECT_FLOAT_EQ(parent->GetX(), 50);
    parent->Destroy();
    EXPECT_FALSE(fx->IsAlive());
}

TEST(AnimationEffector, BezierKeysSampleTheCurve)
{
    CAnimationEffector fx;
    // Four samples over a duration of 2 starting at time 1 give five keys, 0.5 apart from 1 to 3,
    // on both the x and y channels.
    AddBezierKeys(fx, gxVector(0, 0), gxVector(0, 100), gxVector(100, 100), gxVector(100, 0), 4, 2, 1);
    const auto& xs = fx.GetKeys(CAnimationEffector::CHANNEL_X);
    const auto& ys = fx.GetKeys(CAnimationEffector::CHANNEL_Y);
    ASSERT_EQ(xs.size(), 5u);
    ASSERT_EQ(ys.size(), 5u);
    const float times[] = {1, 1.5f, 2, 2.5f, 3};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(xs[i].time, times[i]);
    EXPECT_FLOAT_EQ(xs.front().value, 0);
    EXPECT_FLOAT_EQ(ys.front().value, 0);
    EXPECT_NEAR(xs.back().value, 100, 1e-3);
    EXPECT_NEAR(ys.back().value, 100, 1e-3);
    // Midpoint: weights 1/8, 3/8, 3/8, 1/8 of start, control1, control2, end.
    EXPECT_NEAR(xs[2].value, 50, 1e-3);
    EXPECT_NEAR(ys[2].value, 50, 1e-3);
    EXPECT_NEAR(ys[1].value, 0.75f * 0.75f * 0.25f * 3 * 100 + 0.25f * 0.25f * 0.25f * 100, 1e-3);

    // t is summed in single precision: with ten samples the last lies just past 1.
    CAnimationEffector ten;
    AddBezierKeys(ten, gxVector(0, 0), gxVector(0, 0), gxVector(1, 1), gxVector(1, 1), 10, 1, 0);
    // Exact float comparison: ten additions of the step land one float step above 1.
    EXPECT_EQ(ten.GetKeys(1).back().time, 1.0000001f);

    CAnimationEffector one;
    // Zero samples still leave one key, at the starting point's x of 3.
    AddBezierKeys(one, gxVector(3, 4), gxVector(0, 0), gxVector(1, 1), gxVector(1, 1), 0, 1, 0);
    ASSERT_EQ(one.GetKeys(1).size(), 1u);
    EXPECT_FLOAT_EQ(one.GetKeys(1)[0].value, 3);

    CAnimationEffector huge;
    // The sample count is held to kMaxBezierSamples, giving that many keys plus one.
    AddBezierKeys(huge, gxVector(0, 0), gxVector(0, 0), gxVector(1, 1), gxVector(1, 1), 1 << 30, 1, 0);
    EXPECT_EQ(int(huge.GetKeys(1).size()), kMaxBezierSamples + 1);
}

} // namespace
