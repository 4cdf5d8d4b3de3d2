/*
 * Tests CRunLoop against the LoopGX fake engine, plus the mapping from engine input records to
 * CInputEvent. Recorder is a delegate that appends one line per callback to a vector shared with
 * the fixture, so each test compares one transcript of starts, updates, events and ends. The
 * fixture declares the fake before the scope built from it, so the fake is constructed first and
 * destroyed last. Tests drive the loop through the fake's beforeFrame hook and the delegate's
 * onUpdate hook, and stop it from inside either.
 */
#include "framework/RunLoop.h"
#include "LoopEngine.h"
#include "framework/InputEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KelmFramework;

namespace {

// Middle-button down and up both map to OTHER, as do the unknown types 0 and 99. X, Y and wheel
// pass through unchanged whatever the type.
TEST(InputEvent, MapsEngineRecords)
{
    struct Case {
        int type, key, expected;
    };
    const Case cases[] = {
        {INPUT_KEYDOWN, GXK_A, CInputEvent::KEY_DOWN},
        {INPUT_KEYUP, GXK_ESCAPE, CInputEvent::KEY_UP},
        {INPUT_MBUTTONDOWN, GXK_LBUTTON, CInputEvent::LEFT_BUTTON_DOWN},
        {INPUT_MBUTTONDOWN, GXK_RBUTTON, CInputEvent::RIGHT_BUTTON_DOWN},
        {INPUT_MBUTTONDOWN, GXK_MBUTTON, CInputEvent::OTHER},
        {INPUT_MBUTTONUP, GXK_LBUTTON, CInputEvent::LEFT_BUTTON_UP},
        {INPUT_MBUTTONUP, GXK_RBUTTON, CInputEvent::RIGHT_BUTTON_UP},
        {INPUT_MBUTTONUP, GXK_MBUTTON, CInputEvent::OTHER},
        {INPUT_MOUSEMOVE, 0, CInputEvent::MOUSE_MOVE},
        {INPUT_MOUSEWHEEL, 0, CInputEvent::MOUSE_WHEEL},
        {0, 0, CInputEvent::OTHER},
        {99, 0, CInputEvent::OTHER},
    };
    for (const auto& c : cases) {
        CInputEvent e(LoopGX::Record(c.type, c.key, 12.5f, -3.0f, -2));
        // The type and key are printed so that a failure names its case.
        EXPECT_EQ(e.GetType(), c.expected) << c.type << "/" << c.key;
        EXPECT_EQ(e.GetX(), 12.5f);
        EXPECT_EQ(e.GetY(), -3.0f);
        EXPECT_EQ(e.GetWheel(), -2);
    }
}

// Writes every call into a shared transcript.
struct Recorder : CRunLoopDelegate {
    std::string name;
    std::vector<std::string>* out;
    // The count includes the current update, so n == 2 means the second update.
    std::function<void(CRunLoop*, int)> onUpdate; // with the update's index
    int updates = 0;

    Recorder(std::string n, std::vector<std::string>* o) : name(std::move(n)), out(o) {}
    void OnRunStart(CRunLoop*) override { out->push_back(name + " start"); }
    void OnRunEnd(CRunLoop*) override { out->push_back(name + " end"); }
    void OnUpdate(CRunLoop* loop, float dt) override
    {
        ++updates;
        out->push_back(name + " update " + std::to_string(dt));
        // The hook runs after the transcript line, so a Stop from the hook is logged after that
        // update.
        if (onUpdate) onUpdate(loop, updates);
    }
    void OnEvent(CRunLoop*, CInputEvent* e) override
    {
        out->push_back(name + " event " + std::to_string(e->GetType()));
    }
};

class RunLoopTest : public ::testing::Test {
protected:
    LoopGX fake;
    FakeGX::Scope scope{fake};
    std::vector<std::string> log;
};

// Trace: frame 1 queues a left click, then gives update 1 and event 1. Frame 2 queues a click and
// a key-up; update 2 calls Stop, yet events 1 and 8 are still delivered. Frame 3 ends the loop
// with no update. Event types are logged as the enum's integer values.
TEST_F(RunLoopTest, StopInAFrameEndsAtTheNextFrameStartAfterItsEvents)
{
    Recorder d("main", &log);
    CPointer<CRunLoop> loop(new CRunLoop(&d));
    fake.frameTime = 0.25f;
    fake.beforeFrame = [&](int frame) {
        fake.events.push_back(LoopGX::Record(INPUT_MBUTTONDOWN, GXK_LBUTTON));
        if (frame == 2) fake.events.push_back(LoopGX::Record(INPUT_KEYUP, GXK_A));
    };
    d.onUpdate = [&](CRunLoop* l, int n) {
        EXPECT_EQ(CRunLoop::GetCurrent(), loop.Get());
        EXPECT_TRUE(l->IsRunning());
        if (n == 2) l->Stop();
    };
    loop->Run();
    const std::vector<std::string> expected = {
        "main start",   "main update 0.250000", "main event 1", "main update 0.250000",
        "main event 1", "main event 8",         "main end",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(fake.frames, 3); // the third frame only ended the loop
    EXPECT_FALSE(loop->IsRunning());
    EXPECT_FALSE(loop->IsStopRequested());
    EXPECT_EQ(CRunLoop::GetCurrent(), nullptr);
    EXPECT_EQ(loop->GetRefCount(), 1); // only the test's pointer: the loop gave back its own
}

// The outer loop's first update runs the inner loop to completion; the inner loop stops on its own
// second update. The fake's frameTime is left unset here, and every update is expected with dt 0.
TEST_F(RunLoopTest, NestedLoopRunsInsideAFrameAndReturnsToTheOuterOne)
{
    Recorder outer("outer", &log), inner("inner", &log);
    CPointer<CRunLoop> a(new CRunLoop(&outer));
    CPointer<CRunLoop> b(new CRunLoop(&inner));
    outer.onUpdate = [&](CRunLoop* l, int n) {
        if (n == 1) {
            b->Run();
            log.push_back("back in outer, depth " + std::to_string(CRunLoop::GetDepth()));
        }
        if (n == 2) l->Stop();
    };
    inner.onUpdate = [&](CRunLoop* l, int n) {
        EXPECT_EQ(CRunLoop::GetDepth(), 2);
        EXPECT_EQ(CRunLoop::GetCurrent(), b.Get());
        if (n == 2) l->Stop();
    };
    a->Run();
    const std::vector<std::string> expected = {
        "outer start",
        "outer update 0.000000",
        "inner start",
        "inner update 0.000000",
        "inner update 0.000000",
        "inner end",
        "back in outer, depth 1",
        "outer update 0.000000",
        "outer end",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(CRunLoop::GetDepth(), 0);
    // One engine start for each Run call, nested or not.
    EXPECT_EQ(fake.startCalls, 2);
}

// With maxFrames at 2, the fake ends the run by itself. The loop is released inside the inner
// block, and the end callback and the cleared current loop are checked afterwards.
TEST_F(RunLoopTest, EngineLeavingByItselfEndsTheLoopCleanly)
{
    // The window was closed: the engine loop returns without the loop having
    // been stopped.
    Recorder d("main", &log);
    fake.maxFrames = 2;
    {
        CPointer<CRunLoop> loop(new CRunLoop(&d));
        loop->Run();
        EXPECT_FALSE(loop->IsRunning());
    }
    EXPECT_EQ(log.back(), "main end");
    EXPECT_EQ(CRunLoop::GetCurrent(), nullptr);
}

// Each frame queues two events and no delegate is set. Calling Stop from beforeFrame on frame 3
// still leaves the frame count at 3.
TEST_F(RunLoopTest, LoopWithoutDelegateStillDrainsEvents)
{
    CPointer<CRunLoop> loop(new CRunLoop());
    fake.beforeFrame = [&](int frame) {
        fake.events.push_back(LoopGX::Record(INPUT_MOUSEMOVE));
        fake.events.push_back(LoopGX::Record(INPUT_KEYDOWN));
        if (frame == 3) loop->Stop();
    };
    loop->Run();
    EXPECT_EQ(fake.eventsLeft, (std::vector<size_t>{0, 0}));
    EXPECT_EQ(fake.frames, 3);
}

} // namespace
