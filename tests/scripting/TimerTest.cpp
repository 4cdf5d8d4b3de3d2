#include "src/Extended/Timer/Timer.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/Timer/LuaTimer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One scenario: an action added with the given arguments, updated `updates`
// times with dt; `runs` lists, per update, whether the callback ran, and
// `listed` whether the action was still in the list after that update.
struct TimerCase {
    const char* label;
    float delay;
    bool repeat;
    float interval;
    float remaining;
    float dt;
    std::string runs;   // '1' ran, '0' did not, one char per update
    std::string listed; // '1' in the list after the update
};

TEST(TimerTest, DelayRepeatIntervalAndRemainingTime)
{
    const TimerCase cases[] = {
        {"delay 2, run once", 2.0f, false, 0.0f, -1.0f, 0.5f, "000010", "111110"},
        {"no delay, run once", 0.0f, false, 0.0f, -1.0f, 0.5f, "10", "10"},
        {"endless", 0.0f, false, 0.0f, -8.0f, 0.1f, "11111", "11111"},
        {"remaining 1 at 0.4", 0.0f, false, 0.0f, 1.0f, 0.4f, "1110", "1110"},
        {"repeat, interval 0: once, then idle", 0.0f, true, 0.0f, -1.0f, 0.5f, "100000", "111111"},
        {"repeat, interval 0.5 at 0.3", 0.0f, true, 0.5f, -1.0f, 0.3f, "1000100", "1111111"},
    };
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.label);
        Timer timer;
        int ran = 0;
        auto action = timer.Add([&] { ++ran; }, c.delay, "test", c.repeat, c.interval, c.remaining);
        std::string runs, listed;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            int before = ran;
            timer.Update(c.dt);
            runs += ran > before ? '1' : '0';
            listed += timer.GetCount() ? '1' : '0';
        }
        EXPECT_EQ(c.runs, runs);
        EXPECT_EQ(c.listed, listed);
        timer.Clear();
        EXPECT_EQ(0u, timer.GetCount());
    }
}

TEST(TimerTest, DelayCountsDownByTheFrameTime)
{
    Timer timer;
    auto action = timer.Add([] {}, 2.0f);
    const float expected[] = {1.5f, 1.0f, 0.5f, 0.0f};
    for (float e : expected) {
        timer.Update(0.5f);
        EXPECT_FLOAT_EQ(e, action->GetDelay());
    }
}

TEST(TimerTest, RepeatingActionRestartsAfterTheIntervalOvershoots)
{
    Timer timer;
    auto action = timer.Add([] {}, 0.0f, "", true, 0.5f, -1.0f);
    timer.Update(0.3f); // runs
    timer.Update(0.3f); // interval 0.2
    EXPECT_NEAR(0.2f, action->GetInterval(), 1e-6);
    timer.Update(0.3f); // interval -0.1
    EXPECT_NEAR(-0.1f, action->GetInterval(), 1e-6);
    timer.Update(0.3f); // a new activation: no wait, one run, interval back
    EXPECT_NEAR(-0.1f, action->GetDelay(), 1e-6);
    EXPECT_FLOAT_EQ(0.0f, action->GetRemaining());
    EXPECT_FLOAT_EQ(0.5f, action->GetInterval());
}

TEST(TimerTest, TimeDependentActionGetsTheFrameTimeForItsDuration)
{
    Timer timer;
    std::vector<float> seen;
    timer.Add([&](float dt) { seen.push_back(dt); }, 1.0f, 0.25f);
    for (int i = 0; i < 8; ++i) timer.Update(0.25f);
    // One update waits out the delay; the duration 1.0 is used up in steps
    // of 0.25 and the step that takes it below 0 still runs.
    EXPECT_EQ(5u, seen.size());
    EXPECT_EQ(0u, timer.GetCount());
}

TEST(TimerTest, ClearInsideACallbackStopsTheRestOfThePass)
{
    Timer timer;
    std::string order;
    timer.Add([&] { order += 'a'; }, 0.0f, "", false, 0.0f, -8.0f);
    timer.Add(
        [&] {
            order += 'b';
            timer.Clear();
        },
        0.0f);
    timer.Add([&] { order += 'c'; }, 0.0f);
    timer.Update(0.1f);
    EXPECT_EQ("ab", order) << "an action cleared by an earlier one must not run later in the same pass";
    EXPECT_EQ(0u, timer.GetCount());
    timer.Update(0.1f);
    EXPECT_EQ("ab", order);
}

TEST(TimerTest, ActionsAddedInsideACallbackWaitForTheNextPass)
{
    Timer timer;
    int inner = 0;
    timer.Add([&] { timer.Add([&] { ++inner; }, 0.0f); }, 0.0f);
    timer.Update(0.1f);
    EXPECT_EQ(0, inner);
    EXPECT_EQ(2u, timer.GetCount());
    timer.Update(0.1f);
    EXPECT_EQ(1, inner);
}

TEST(TimerTest, HeldActionsOutliveTheTimerSafely)
{
    std::shared_ptr<IAction> kept;
    {
        Timer timer;
        int ran = 0;
        kept = timer.Add([&] { ++ran; }, 5.0f);
        EXPECT_TRUE(kept->IsQueued());
    }
    // The timer finished it on destruction: no way back into a freed list.
    EXPECT_FALSE(kept->IsQueued());
    kept->Finish();
    kept->Update(10.0f);
}

TEST(TimerTest, RefCountedDeletesOnTheLastRelease)
{
    struct Counted : RefCounted {
        explicit Counted(int& d) : deleted(d) {}
        ~Counted() override { ++deleted; }
        int& deleted;
    };
    int deleted = 0;
    auto* c = new Counted(deleted);
    RefCounted::AddRef(c);
    RefCounted::AddRef(c);
    ReleaseRefPointer(c);
    EXPECT_EQ(0, deleted);
    ReleaseRefPointer(c);
    EXPECT_EQ(1, deleted);
    ReleaseRefPointer(nullptr);
}

TEST(TimerTest, ScriptsClearTimersAndGetAnErrorForAGoneOne)
{
    auto& sm = GetScriptManager();
    std::vector<std::string> reports;
    int sink = sm.AddErrorSink([&](const std::string& t) { reports.push_back(t); });
    auto* timer = new Timer;
    int ran = 0;
    timer->Add([&] { ++ran; }, 1.0f);
    sm.SetGlobal("tm", timer);
    sm.DoString("tm:Clear()");
    EXPECT_EQ(0u, timer->GetCount());
    EXPECT_TRUE(reports.empty());
    delete timer;
    // Allocate timers that may take the freed address.
    std::vector<std::unique_ptr<Timer>> others;
    for (int i = 0; i < 8; ++i) others.emplace_back(new Timer);
    sm.DoString("tm:Clear()");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("destroyed timer")) << reports[0];
    sm.DoString("Timer()");
    EXPECT_EQ(2u, reports.size()) << "Timer has no Lua-side constructor";
    sm.DoString("tm = nil");
    sm.RemoveErrorSink(sink);
}

} // namespace
