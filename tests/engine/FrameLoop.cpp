// The frame loop on a hand-run clock: when frames are due, what a frame's
// time is, frame counting, nesting and quitting, inactivity, and the random
// generator.
#include "EngineFixture.h"

#include "platform/QuitRequest.h"

#include <climits>

using FrameLoop = EngineTest;

TEST_F(FrameLoop, WithoutAFrameLimitFramesRunEachMillisecondAndTheWaitSleeps)
{
    Start();
    std::vector<float> times;
    const int readsBefore = plat.ticksCalls;
    EXPECT_TRUE(Run([&](int n) {
        times.push_back(gx->Clock_GetFrameTime());
        return n == 5;
    }));
    for (float t : times) EXPECT_FLOAT_EQ(t, 0.001f);
    // The clock only moves when the loop sleeps: each frame waited by one
    // 1 ms sleep, not by reading the clock until it moved.
    EXPECT_EQ(plat.sleeps, std::vector<uint32_t>(5, 1u));
    EXPECT_LE(plat.ticksCalls - readsBefore, 5 * 4) << "the wait reads the clock in a loop";
    EXPECT_NEAR(gx->Clock_GetTime(), 0.005f, 1e-6);
}

TEST_F(FrameLoop, AFrameLimitSpacesFramesAndSleepsTheRestOfTheFrameTime)
{
    for (uint32_t step : {0u, 1u}) {
        gx->System_SetNumberState(ES_FRAMERATE, 60);
        Start();
        plat.tickStep = step;
        plat.sleeps.clear();
        const int readsBefore = plat.ticksCalls;
        std::vector<uint32_t> starts;
        Run([&](int n) {
            starts.push_back(gx->m_frame.start);
            return n == 6;
        });
        for (size_t i = 1; i < starts.size(); ++i) {
            EXPECT_GE(starts[i] - starts[i - 1], 16u) << step;
            EXPECT_LE(starts[i] - starts[i - 1], 20u) << step;
        }
        // Two sleeps per frame at most (for the next millisecond, then for
        // the rest of the frame time), never a loop on the clock.
        EXPECT_FALSE(plat.sleeps.empty());
        EXPECT_LE(plat.sleeps.size(), 2u * 6u) << step;
        EXPECT_LE(plat.ticksCalls - readsBefore, 6 * 6) << step;
        gx->System_Close();
    }
}

TEST_F(FrameLoop, LongFramesCountAsOneOrdinaryFrame)
{
    for (int rate : {0, 60}) {
        gx->System_SetNumberState(ES_FRAMERATE, rate);
        Start();
        float second = 0;
        Run([&](int n) {
            if (n == 1) plat.now += 500;
            if (n == 2) second = gx->Clock_GetFrameTime();
            return n == 2;
        });
        EXPECT_FLOAT_EQ(second, rate ? 0.016f : 0.01f) << rate;
        gx->System_Close();
    }
}

TEST_F(FrameLoop, FrameRateIsCountedOverMoreThanASecond)
{
    Start();
    plat.now += 1; // the first frame starts 1 ms after the start
    std::vector<int> rates;
    Run([&](int n) {
        rates.push_back(gx->Clock_GetFrameRate());
        if (n == 1) plat.now += 999; // the second frame starts exactly 1000 ms into the window
        if (n == 2) plat.now += 1;   // the third just past it
        return n == 4;
    });
    // The window closes only past 1000 ms, and the closing frame is not counted.
    EXPECT_EQ(rates, (std::vector<int>{0, 0, 2, 2}));
    EXPECT_EQ(gx->m_frame.count, 1);
}

TEST_F(FrameLoop, FirstFrameEndingTheLoopSkipsRenderAndFlushesInput)
{
    Start();
    int renders = 0;
    g_onRender = [&] { ++renders; };
    gx->System_SetCallbackState(ES_ONRENDER, RenderThunk);
    Push(FakePlatform::Key(GXK_A, true, 'a'));
    bool pressedInFrame = false;
    EXPECT_TRUE(Run([&](int) {
        pressedInFrame = gx->Input_WasPressed(GXK_A);
        return true;
    }));
    EXPECT_TRUE(pressedInFrame);
    EXPECT_EQ(renders, 0);
    EXPECT_FALSE(gx->Input_WasPressed(GXK_A));
    gxInputRecord r;
    EXPECT_FALSE(gx->Input_NextEvent(&r));
    EXPECT_EQ(gx->m_frame.nesting, 0);
    EXPECT_FALSE(gx->m_window.active);
}

TEST_F(FrameLoop, RenderFollowsEachFrame)
{
    Start();
    std::vector<std::string> order;
    g_onRender = [&] { order.push_back("render"); };
    gx->System_SetCallbackState(ES_ONRENDER, RenderThunk);
    Run([&](int n) {
        order.push_back("frame");
        return n == 3;
    });
    EXPECT_EQ(order, (std::vector<std::string>{"frame", "render", "frame", "render", "frame"}));
}

TEST_F(FrameLoop, QuitEndsTheLoopBeforeTheNextFrame)
{
    Start();
    int frames = 0;
    EXPECT_TRUE(Run([&](int) {
        ++frames;
        Push(FakePlatform::Make(platform::EventType::Quit));
        return false;
    }));
    EXPECT_EQ(frames, 1);
    // The quit is sticky: a later loop returns at once, until the next start.
    EXPECT_TRUE(Run([&](int) {
        ADD_FAILURE() << "a frame ran after the quit";
        return true;
    }));
}

TEST_F(FrameLoop, QuitInsideNestedLoopsEndsEveryLevel)
{
    Start();
    int outer = 0, inner = 0;
    int nestingInside = 0;
    static std::function<bool()> s_inner;
    s_inner = [&] {
        ++inner;
        nestingInside = gx->m_frame.nesting;
        if (inner == 2) Push(FakePlatform::Make(platform::EventType::Quit));
        return inner > 50; // a loop that misses the quit still ends
    };
    EXPECT_TRUE(Run([&](int) {
        ++outer;
        gx->System_SetCallbackState(ES_ONFRAME, [] { return s_inner(); });
        EXPECT_TRUE(gx->System_Start());
        gx->System_SetCallbackState(ES_ONFRAME, FrameThunk);
        EXPECT_TRUE(gx->m_window.active) << "only the outermost return clears the active flag";
        return outer > 50;
    }));
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(inner, 2);
    EXPECT_EQ(nestingInside, 2);
    EXPECT_EQ(gx->m_frame.nesting, 0);
    EXPECT_FALSE(gx->m_window.active);
    s_inner = nullptr;

    // The quit stays until the engine is started again.
    gx->System_Close();
    Start();
    EXPECT_TRUE(Run([&](int n) { return n == 2; }));
}

TEST_F(FrameLoop, InactiveWindowStopsFramesUnlessKeepRunning)
{
    Start();
    int sleepsWhileInactive = 0;
    float timeAtFocusLoss = -1;
    int framesWhileInactive = 0;
    bool inactive = false;
    plat.onSleep = [&] {
        if (inactive && ++sleepsWhileInactive == 20) {
            Push(FakePlatform::Make(platform::EventType::FocusGained));
            inactive = false;
        }
    };
    Run([&](int n) {
        if (n == 2) {
            Push(FakePlatform::Make(platform::EventType::FocusLost));
            inactive = true;
            timeAtFocusLoss = gx->Clock_GetTime();
        } else if (inactive) {
            ++framesWhileInactive;
        }
        return n == 4;
    });
    EXPECT_EQ(sleepsWhileInactive, 20);
    EXPECT_EQ(framesWhileInactive, 0);
    // The clock does not run while inactive: the frame after a 20 ms pause is
    // a long frame, but no time piles up beyond it.
    EXPECT_LT(gx->Clock_GetTime(), timeAtFocusLoss + 0.05f);

    // With keep-running, frames go on while the window is inactive.
    gx->System_SetFlagState(ES_KEEPRUNNING, true);
    Push(FakePlatform::Make(platform::EventType::FocusLost));
    int frames = 0;
    Run([&](int n) {
        frames = n;
        return n == 5;
    });
    EXPECT_EQ(frames, 5);
}

// A signal's quit request reaches the game only in a frame: an inactive
// window (minimised, or its window manager gone) still runs frames once one
// is noted, and only then.
TEST_F(FrameLoop, AnInactiveWindowRunsFramesOnceAQuitIsNoted)
{
    Start();
    int sleepsWhileInactive = 0;
    int sleepsBeforeTheFirstInactiveFrame = -1;
    int framesWhileInactive = 0;
    bool inactive = false;
    plat.onSleep = [&] {
        if (inactive && ++sleepsWhileInactive == 10) platform::NoteQuitRequest();
        // Without frames the loop would wait for ever: end it to fail.
        if (sleepsWhileInactive == 1000) Push(FakePlatform::Make(platform::EventType::Quit));
    };
    Run([&](int n) {
        if (n == 1) {
            Push(FakePlatform::Make(platform::EventType::FocusLost));
            inactive = true;
            return false;
        }
        if (framesWhileInactive++ == 0) sleepsBeforeTheFirstInactiveFrame = sleepsWhileInactive;
        return framesWhileInactive == 3;
    });
    platform::ClearQuitRequest();
    EXPECT_FALSE(gx->m_window.active);
    EXPECT_EQ(sleepsBeforeTheFirstInactiveFrame, 10) << "a frame ran while inactive before the quit request";
    EXPECT_EQ(framesWhileInactive, 3);
}

TEST_F(FrameLoop, FocusCallbacksFollowActivation)
{
    static std::vector<std::string>* s_calls;
    std::vector<std::string> calls;
    s_calls = &calls;
    gx->System_SetCallbackState(ES_ONFOCUSOUT, [] {
        s_calls->push_back("out");
        return true;
    });
    gx->System_SetCallbackState(ES_ONFOCUSIN, [] {
        s_calls->push_back("in");
        return true;
    });
    Start();
    gx->System_SetFlagState(ES_KEEPRUNNING, true);
    Push(FakePlatform::Make(platform::EventType::FocusLost));
    Push(FakePlatform::Make(platform::EventType::FocusLost)); // no change, no call
    Push(FakePlatform::Make(platform::EventType::FocusGained));
    Push(FakePlatform::Make(platform::EventType::Minimized)); // minimised counts as inactive
    Push(FakePlatform::Make(platform::EventType::Restored));
    Run([&](int n) { return n == 1; });
    EXPECT_EQ(calls, (std::vector<std::string>{"out", "in", "out", "in"}));
}

TEST_F(FrameLoop, ArmedDeadlineTogglesBackToFullScreen)
{
    static int s_changed;
    s_changed = 0;
    gx->System_SetCallbackState(ES_ONMODECHANGED, [] {
        ++s_changed;
        return true;
    });
    Start();
    gx->m_window.winTabDeadline = 0.010f;
    bool windowedAt5 = true;
    Run([&](int n) {
        if (n == 5) windowedAt5 = gx->m_window.windowed;
        return n == 20;
    });
    EXPECT_EQ(s_changed, 1);
    EXPECT_FALSE(gx->m_window.windowed);
    EXPECT_TRUE(windowedAt5);
    EXPECT_LT(gx->m_window.winTabDeadline, 0);
}

TEST(FrameDelaySmoother, DelayTable)
{
    const struct {
        float average, t;
        uint32_t f;
        int delay;
    } table[] = {
        {0, 20, 0, 1},       // first sample moves the average 5%: 1 ms
        {300, 300, 16, 317}, // 300 stretched to 333 (divides a second), minus the fixed 16
        {300, 300, 400, 0},  // below the fixed frame time: nothing extra
        {2000, 2000, 0, 0},  // beyond a second there is nothing to divide
        {20, 40, 0, 28},     // a sudden rise moves the average 40%: 28, stretched to 28.57, cut to 28
    };
    for (const auto& row : table) {
        FrameLoopState::DelaySmoother s;
        s.average = row.average;
        EXPECT_EQ(s.ComputeDelay(row.t, row.f), row.delay) << row.average << " " << row.t;
    }
}

using Random = EngineTest;

TEST_F(Random, KnownSequences)
{
    gx->Random_SetSeed(5);
    EXPECT_EQ(gx->Random_Integer(0, 9), 3);
    gx->Random_SetSeed(5);
    EXPECT_EQ(gx->Random_Integer(0, 99), 13);
    gx->Random_SetSeed(1);
    EXPECT_EQ(gx->Random_Integer(0, 9), 9);
    // Integer and real draws share one sequence.
    gx->Random_SetSeed(5);
    gx->Random_Real(0, 1);
    int afterReal = gx->Random_Integer(0, 1000000);
    gx->Random_SetSeed(5);
    gx->Random_Integer(0, 9);
    EXPECT_EQ(gx->Random_Integer(0, 1000000), afterReal);
}

TEST_F(Random, BoundsAreKept)
{
    gx->Random_SetSeed(77);
    for (int i = 0; i < 20000; ++i) {
        int a = gx->Random_Integer(-3, 4);
        EXPECT_TRUE(a >= -3 && a <= 4);
        int b = gx->Random_Integer(10, 2); // reversed: still between them
        EXPECT_TRUE(b >= 2 && b <= 10) << b;
        int c = gx->Random_Integer(INT_MAX, INT_MIN + 1);
        EXPECT_TRUE(c >= INT_MIN + 1 && c <= INT_MAX);
        float r = gx->Random_Real(1.0f, 2.0f);
        EXPECT_TRUE(r >= 1.0f && r <= 2.0f) << r;
        float s = gx->Random_Real(2.0f, -1.0f);
        EXPECT_TRUE(s >= -1.0f && s <= 2.0f) << s;
    }
    EXPECT_EQ(gx->Random_Integer(5, 4), 5) << "max = min - 1 gives min";
    EXPECT_EQ(gx->Random_Integer(INT_MIN + 1, INT_MIN), INT_MIN + 1);
    gx->Random_Integer(INT_MIN, INT_MAX); // the whole range: no overflow, no division by zero
    EXPECT_EQ(gx->Random_Integer(7, 7), 7);
}

TEST_F(Random, BothEndsOfTheRealRangeAreReachable)
{
    // r runs through 0..65535 with the seed's top half; search for the two ends.
    bool low = false, high = false;
    for (int seed = 1; seed < 2000000 && !(low && high); ++seed) {
        gx->Random_SetSeed(seed);
        float v = gx->Random_Real(1.0f, 2.0f);
        low |= v == 1.0f;
        high |= v == 2.0f;
    }
    EXPECT_TRUE(low);
    EXPECT_TRUE(high);
}

TEST_F(Random, BatteryStatus)
{
    const struct {
        platform::PowerInfo::State state;
        int percent;
        int level;
    } table[] = {
        {platform::PowerInfo::Unknown, -1, -2},   {platform::PowerInfo::NoBattery, -1, -1},
        {platform::PowerInfo::Charging, 50, -1},  {platform::PowerInfo::Charged, 100, -1},
        {platform::PowerInfo::OnBattery, 57, 57}, {platform::PowerInfo::OnBattery, -1, 255},
    };
    for (const auto& row : table) {
        plat.power.state = row.state;
        plat.power.percent = row.percent;
        gx->Battery_Poll();
        EXPECT_EQ(gx->System_GetNumberState(ES_BATTERYLEVEL), row.level);
    }
}
