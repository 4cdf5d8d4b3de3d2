/*
 * Tests the application object against the fixture's gx and platform objects, with no real window.
 * The desktop size and the Windowed setting, set before Init, decide whether the window is forced
 * to full screen and which message boxes appear. Later tests drive the app through engine
 * callbacks (focus, mode query, mode change), cursor modes, rendering and input records passed to
 * OnEvent. They then read back gx flags, quads, pointer warps and frame counts. DispatchTest
 * builds one fixed tree of Probe elements, whose shared log shows which element received each
 * event and in what order.
 */
#include "AppFixture.h"
#include "engine/gxAnimation.h"
#include "framework/RenderContext.h"

using namespace KelmFramework;

namespace {

// Exact texts the tests compare against: this one when Init or a recheck forces full screen,
// kCannot when a switch to windowed is refused.
const std::string kForcing =
    "Warning!: Your screen resolution is not supported for windowed game mode.\nGame will be automatically switched "
    "to full screen.";
const std::string kCannot =
    "Warning!: The game cannot be switched to windowed mode\nbecause your screen resolution is not supported.";

class ApplicationTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The game's texts, with the built-in window-mode messages.
        StringManager::Instance()->LoadWithDefaults("data\\Text\\English.txt");
    }
    // Sets the desktop and the Windowed setting before MakeApp, since Init reads both; a failing
    // Init is recorded, but the reference is still returned so the case goes on.
    TestApp& Start(int desktopW, int desktopH, bool windowed)
    {
        platform.desktop.width = desktopW;
        platform.desktop.height = desktopH;
        Setting("SYSTEM", "Windowed", windowed ? "1" : "0");
        TestApp& a = MakeApp();
        EXPECT_TRUE(a.Init());
        return a;
    }
};

TEST_F(ApplicationTest, WindowFitTable)
{
    struct Case {
        const char* name;
        int desktopW, desktopH;
        bool windowed;       // configured
        bool fullAfterStart; // after Init
        // Expected IsWindowTooLarge: true when the desktop is not larger in both sizes than in the
        // equal rows, so 1920x768 counts; a 0x0 desktop is never too large.
        bool tooLarge;
        // Message boxes expected from Init, in order.
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"equal desktop, windowed: forced", 1024, 768, true, true, true, {kForcing}},
        {"equal desktop, full screen", 1024, 768, false, true, true, {}},
        {"wider but not taller: forced", 1920, 768, true, true, true, {kForcing}},
        {"larger desktop, windowed", 1280, 1024, true, false, false, {}},
        {"larger desktop, full screen", 1280, 1024, false, true, false, {}},
        {"unknown desktop size", 0, 0, true, false, false, {}},
    };
    // Each case gets a new app from Start, and the boxes are cleared before every step so each
    // expectation sees only that step's boxes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.messageBoxes.clear();
        TestApp& a = Start(c.desktopW, c.desktopH, c.windowed);
        EXPECT_EQ(a.IsFullScreen(), c.fullAfterStart);
        EXPECT_EQ(platform.messageBoxes, c.boxes);
        const bool tooLarge = c.tooLarge;
        EXPECT_EQ(a.IsWindowTooLarge(), tooLarge);

        // Alt+Enter from full screen: the engine asks first.
        platform.messageBoxes.clear();
        if (a.IsFullScreen()) {
            // ES_ONMODEQUERY is the engine asking before Alt+Enter: it answers false and shows
            // kCannot when the window is too large.
            EXPECT_EQ(gx.callbacks.at(ES_ONMODEQUERY)(), !tooLarge);
            EXPECT_EQ(platform.messageBoxes, tooLarge ? std::vector<std::string>{kCannot} : std::vector<std::string>{});
        }
        // The game's own switch: windowed is refused while too large, full screen always works.
        platform.messageBoxes.clear();
        // Leaves full screen exactly when the window is not too large: 1920x768 stays full and
        // shows kCannot, while 1280x1024 goes windowed with no box.
        a.SwitchFullScreen(false);
        EXPECT_EQ(a.IsFullScreen(), tooLarge);
        EXPECT_EQ(platform.messageBoxes, tooLarge ? std::vector<std::string>{kCannot} : std::vector<std::string>{});
        a.SwitchFullScreen(true);
        EXPECT_TRUE(a.IsFullScreen());
        // modeChanges counts only ES_ONMODECHANGED callbacks, which SwitchFullScreen does not
        // raise.
        EXPECT_EQ(a.modeChanges, 0); // the application's own switches are no engine toggles
    }
}

// A held warning: the forced switch happens at once, the box only when the
// caller settles that it is still meant, and then once.
TEST_F(ApplicationTest, HeldFullScreenWarningIsShownOnlyWhenStillMeant)
{
    struct Case {
        const char* name;
        bool windowed; // configured
        // The value passed to the first SettleFullScreenWarning.
        bool meant;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"forced, still meant", true, true, {kForcing}},
        {"forced, moot", true, false, {}},
        {"not forced", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.messageBoxes.clear();
        platform.desktop.width = 1024;
        platform.desktop.height = 768;
        Setting("SYSTEM", "Windowed", c.windowed ? "1" : "0");
        TestApp& a = MakeApp();
        // Must come before Init, because Init does the forced switch.
        a.HoldFullScreenWarning();
        ASSERT_TRUE(a.Init());
        EXPECT_TRUE(a.IsFullScreen());
        EXPECT_TRUE(platform.messageBoxes.empty());
        a.SettleFullScreenWarning(c.meant);
        EXPECT_EQ(platform.messageBoxes, c.boxes);
        // A second settle, even with true, shows nothing: the first settle used up the held box,
        // whatever its value.
        a.SettleFullScreenWarning(true);
        EXPECT_EQ(platform.messageBoxes, c.boxes) << "shown once";
        // Held no more: a later forced switch warns at once.
        platform.messageBoxes.clear();
        // Putting the engine back into windowed mode on the 1024x768 desktop makes the next check
        // force full screen again, and now it warns at once in every case, the not-forced one
        // included.
        gx.System_SetFlagState(ES_WINDOWED, true);
        a.CheckWindowFitsDesktop();
        EXPECT_EQ(platform.messageBoxes, std::vector<std::string>{kForcing});
    }
}

TEST_F(ApplicationTest, RegainingFocusRechecksTheDesktop)
{
    TestApp& a = Start(1280, 1024, true);
    ASSERT_FALSE(a.IsFullScreen());
    a.SetCursorVisible(true);
    // Losing focus hides the cursor. Regaining focus shows it again and rereads the desktop, now
    // shrunk to 1024x768, so the windowed game is forced to full screen with kForcing and the
    // stored desktop width follows.
    gx.callbacks.at(ES_ONFOCUSOUT)();
    EXPECT_FALSE(a.IsCursorVisible());
    platform.desktop.width = 1024;
    platform.desktop.height = 768;
    gx.callbacks.at(ES_ONFOCUSIN)();
    EXPECT_TRUE(a.IsCursorVisible());
    EXPECT_TRUE(a.IsFullScreen());
    EXPECT_EQ(platform.messageBoxes, std::vector<std::string>{kForcing});
    EXPECT_EQ(a.GetDesktopWidth(), 1024);
    // Back to a large desktop: windowed is allowed again.
    platform.desktop.width = 1600;
    platform.desktop.height = 1200;
    // A second focus-in on 1600x1200 clears the too-large state, so the switch to windowed below
    // is allowed.
    gx.callbacks.at(ES_ONFOCUSIN)();
    EXPECT_FALSE(a.IsWindowTooLarge());
    a.SwitchFullScreen(false);
    EXPECT_FALSE(a.IsFullScreen());
    gx.callbacks.at(ES_ONMODECHANGED)();
    EXPECT_EQ(a.modeChanges, 1);
}

TEST_F(ApplicationTest, InitLiftsTheFrameLimitAndMakesTheRenderContext)
{
    EXPECT_EQ(CRenderContext::GetDefault(), nullptr);
    TestApp& a = Start(1920, 1080, true);
    // Init sets the engine's frame rate number to 0, which this test takes as lifting the frame
    // limit.
    EXPECT_EQ(gx.numbers[ES_FRAMERATE], 0);
    ASSERT_NE(CRenderContext::GetDefault(), nullptr);
    EXPECT_EQ(GetApplication(), &a);
    // Destroying the application removes the default render context again.
    app.reset();
    EXPECT_EQ(CRenderContext::GetDefault(), nullptr);
}

TEST_F(ApplicationTest, CursorModes)
{
    struct Case {
        int mode;
        bool hideMouse; // engine state afterwards
        // Whether SetCursorMode warped the pointer exactly once.
        bool refreshed;
    };
    // Starting in mode 2, each row follows the previous one.
    const Case cases[] = {
        {2, false, false}, // the current mode: nothing at all
        {0, true, true},   {1, true, true},  {1, true, false},
        {3, false, true},  {4, false, true}, {7, false, true}, // stored, the pointer refreshed only
        {0, true, true},   {7, true, true},
    };
    TestApp& a = Start(1920, 1080, true);
    // Setting the current mode does nothing. Modes 0 and 1 set ES_NOMOUSE, modes 3 and 4 clear it,
    // and mode 7 leaves it as it was (false after 4, true after 0). Each real change warps once; a
    // repeat such as 1 then 1 does not.
    ASSERT_EQ(a.GetCursorMode(), 2);
    // Starts cleared so the first row, which changes nothing, shows the flag left untouched.
    gx.flags[ES_NOMOUSE] = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const int warps = gx.pointerWarps;
        a.SetCursorMode(c.mode);
        EXPECT_EQ(a.GetCursorMode(), c.mode);
        EXPECT_EQ(gx.flags[ES_NOMOUSE], c.hideMouse);
        EXPECT_EQ(gx.pointerWarps - warps, c.refreshed ? 1 : 0);
    }
}

TEST_F(ApplicationTest, CursorIsDrawnByModeAndVisibility)
{
    gx.textures[1] = FakeGX::Texture{64, 64, 64, 64, std::vector<uint32_t>(64 * 64, 0)};
    gxAnimation anim(1, 2, 10.0f, 0, 0, 16, 16);
    CPointer<CCursor> cursor(new CCursor());
    cursor->SetAnimation(&anim);
    cursor->SetSmallDrawing(true);
    TestApp& a = Start(1920, 1080, true);
    a.SetCursor(cursor.Get());
    // Two references: the test's CPointer and the one the application takes in SetCursor.
    // SetCursor(nullptr) drops the application's, leaving 1.
    EXPECT_EQ(cursor->GetRefCount(), 2);
    gx.mouseX = 30;
    gx.mouseY = 40;
    a.Frame();
    struct Case {
        int mode;
        bool visible;
        size_t quads;
        float x;
    };
    // Mode 1 draws one quad at the mouse x when visible and nothing when hidden. Mode 4 draws at x
    // 50, 20 to the right of the mouse. Modes 2 and 3 draw no quad.
    const Case cases[] = {{1, true, 1, 30}, {1, false, 0, 0}, {4, true, 1, 50}, {2, true, 0, 0}, {3, true, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        a.SetCursorMode(c.mode);
        a.SetCursorVisible(c.visible);
        gx.quads.clear();
        a.Render();
        ASSERT_EQ(gx.quads.size(), c.quads);
        if (c.quads) {
            EXPECT_NEAR(gx.quads[0].v[0].x, c.x, 0.01f);
        }
    }
    // The cursor's animation runs with the application's update.
    anim.Play();
    // A zero step, then 0.15 s, after which the cursor animation is on frame 1: the application's
    // Update advances the cursor it holds.
    a.Update(0.0f);
    a.Update(0.15f);
    EXPECT_EQ(anim.GetFrame(), 1);
    a.SetCursor(nullptr);
    EXPECT_EQ(cursor->GetRefCount(), 1);
}

TEST_F(ApplicationTest, FrameStampRunsFrom1To1000AndWraps)
{
    TestApp& a = Start(1920, 1080, true);
    // Each Render bumps the default context's frame stamp: 1000 renders reach 1000, and the 1001st
    // wraps to 1.
    for (int i = 0; i < 1000; ++i) a.Render();
    EXPECT_EQ(CRenderContext::GetDefault()->GetFrameStamp(), 1000);
    a.Render();
    EXPECT_EQ(CRenderContext::GetDefault()->GetFrameStamp(), 1);
}

// An element that accepts hits inside its rectangle and logs what reaches it.
struct Probe : CElement {
    std::string name;
    float x0, y0, x1, y1;
    bool consume;
    std::vector<std::string>* log;
    Probe(std::string n, float ax, float ay, float bx, float by, std::vector<std::string>* l, bool c = true)
        : name(std::move(n)), x0(ax), y0(ay), x1(bx), y1(by), consume(c), log(l)
    {
    }
    // Half-open rectangle: x0 and y0 are inside, x1 and y1 are not.
    bool HitTest(float x, float y) override { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    // Logs the event and returns consume, so a Probe built with false lets the event go on along
    // its responder chain.
    bool Note(const char* what)
    {
        log->push_back(name + " " + what);
        return consume;
    }
    bool OnLeftButtonDown(CInputEvent*) override { return Note("ldown"); }
    bool OnLeftButtonUp(CInputEvent*) override { return Note("lup"); }
    bool OnRightButtonDown(CInputEvent*) override { return Note("rdown"); }
    bool OnMouseWheel(CInputEvent*) override { return Note("wheel"); }
    bool OnMouseEnter(CInputEvent*) override { return Note("enter"); }
    bool OnMouseExit(CInputEvent*) override { return Note("exit"); }
    bool OnKeyDown(CInputEvent*) override { return Note("key"); }
    void Update(float dt) override
    {
        log->push_back(name + " update");
        CElement::Update(dt);
    }
};

class DispatchTest : public ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        a = &Start(1920, 1080, true);
        // front gets order 2 though attached first. nohit covers everything but is excluded from
        // the hit search, and child declines its events and passes them to back.
        back = new Probe("back", 0, 0, 500, 500, &log);
        front = new Probe("front", 100, 100, 300, 300, &log);
        child = new Probe("child", 150, 150, 200, 200, &log, false);
        hidden = new Probe("nohit", 0, 0, 1000, 1000, &log);
        hidden->SetNoHit(true);
        front->SetOrder(2);
        a->AttachChild(front);
        a->AttachChild(back);
        a->AttachChild(hidden);
        front->AttachChild(child);
        child->SetNextResponder(back); // an unconsumed event goes on
    }
    // Sets the mouse to the event's point as well, then hands one recorded input event to the
    // application's OnEvent.
    void Event(int type, int key, float x, float y)
    {
        gx.mouseX = x;
        gx.mouseY = y;
        CPointer<CInputEvent> e(new CInputEvent(LoopGX::Record(type, key, x, y)));
        a->OnEvent(a->GetMainRunLoop(), e.Get());
    }
    TestApp* a = nullptr;
    Probe *back, *front, *child, *hidden;
    std::vector<std::string> log;
};

TEST_F(DispatchTest, TopmostElementAndChildrenWinTheHitSearch)
{
    EXPECT_EQ(a->FindElementAt(nullptr, 160, 160), child);
    EXPECT_EQ(a->FindElementAt(nullptr, 120, 120), front); // later in order, drawn on top
    EXPECT_EQ(a->FindElementAt(nullptr, 50, 50), back);
    EXPECT_EQ(a->FindElementAt(nullptr, 700, 700), nullptr); // only the no-hit element there
    // With a root given, the search stays inside front's subtree, so a point outside it finds
    // nothing.
    EXPECT_EQ(a->FindElementAt(front, 50, 50), nullptr);
}

TEST_F(DispatchTest, EventsFollowTheHoverAndTheResponderChain)
{
    // A hover change is logged as the old element's exit before the new one's enter. Only left
    // down, right down and wheel reach elements, and a moving mouse that stays on one element logs
    // nothing.
    Event(INPUT_MOUSEMOVE, 0, 160, 160);
    Event(INPUT_MBUTTONDOWN, GXK_LBUTTON, 160, 160); // child declines, back consumes
    Event(INPUT_MBUTTONDOWN, GXK_MBUTTON, 160, 160); // middle button: ignored
    Event(INPUT_KEYDOWN, GXK_A, 160, 160);           // keys: ignored
    Event(INPUT_MOUSEMOVE, 0, 120, 120);
    Event(INPUT_MOUSEWHEEL, 0, 120, 120);
    Event(INPUT_MOUSEMOVE, 0, 120, 121); // same element: nothing
    Event(INPUT_MOUSEMOVE, 0, 800, 800);
    Event(INPUT_MBUTTONDOWN, GXK_RBUTTON, 800, 800); // the application declines
    const std::vector<std::string> expected = {"child enter", "child ldown", "back ldown", "child exit",
                                               "front enter", "front wheel", "front exit"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(a->GetHoverElement(), nullptr);
}

TEST_F(DispatchTest, PausedTopElementsAreNotUpdated)
{
    back->SetPaused(true);
    // The paused back logs no update line at all.
    a->Update(0.1f);
    // Order of the list; the child is updated by its parent.
    EXPECT_EQ(log, (std::vector<std::string>{"front update", "child update", "nohit update"}));
}

// Records the points a drag callback receives.
struct PointLog : CInvocationArg<Point> {
    std::vector<std::pair<float, float>>* out;
    explicit PointLog(std::vector<std::pair<float, float>>* o) : out(o) {}
    // Always bound, so the application invokes it.
    bool IsBound() const override { return true; }
    void Invoke(Point p) override { out->emplace_back(p.x, p.y); }
};

TEST_F(DispatchTest, MouseDragCapturesEventsUntilTheButtonGoesUp)
{
    std::vector<std::pair<float, float>> moves, ends;
    gx.held.insert(GXK_LBUTTON);
    gx.mouseX = 5;
    gx.mouseY = 6;
    // Starts the drag with the left button held; the move callback at once gets the current mouse
    // point, 5,6.
    a->BeginMouseDrag(new PointLog(&moves), new PointLog(&ends));
    a->BeginMouseDrag(new PointLog(&moves), new PointLog(&ends)); // already captured: ignored
    Event(INPUT_MOUSEMOVE, 0, 160, 160);
    Event(INPUT_MBUTTONDOWN, GXK_RBUTTON, 160, 160); // dropped while captured
    // Releasing the left button calls the end callback with the release point and clears
    // FLAG_DRAG_CAPTURED; no Probe sees any captured event.
    Event(INPUT_MBUTTONUP, GXK_LBUTTON, 170, 171);
    EXPECT_EQ(moves, (std::vector<std::pair<float, float>>{{5, 6}, {160, 160}}));
    EXPECT_EQ(ends, (std::vector<std::pair<float, float>>{{170, 171}}));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(a->GetFlags() & CApplication::FLAG_DRAG_CAPTURED, 0u);

    // A button released elsewhere ends the drag at the next event.
    a->BeginMouseDrag(new PointLog(&moves), new PointLog(&ends));
    gx.held.clear();
    // With no button held, this move ends the drag. The move callback got only the new drag's
    // start point, so moves grows by one and ends by one.
    Event(INPUT_MOUSEMOVE, 0, 10, 10);
    EXPECT_EQ(ends.size(), 2u);
    EXPECT_EQ(moves.size(), 3u);
}

TEST_F(ApplicationTest, QuitEndsTheRunAtTheNextFrameAfterThatFramesEvents)
{
    TestApp& a = Start(1920, 1080, true);
    std::vector<std::string> log;
    Probe* all = new Probe("all", 0, 0, 2000, 2000, &log);
    a.AttachChild(all);
    gx.frameTime = 0.02f;
    // Runs at the start of every engine frame, queuing a move and a left down at 10,10; the log
    // shows each frame's update runs before its events.
    gx.beforeFrame = [&](int frame) {
        gx.mouseX = gx.mouseY = 10;
        gx.events.push_back(LoopGX::Record(INPUT_MOUSEMOVE, 0, 10, 10));
        gx.events.push_back(LoopGX::Record(INPUT_MBUTTONDOWN, GXK_LBUTTON, 10, 10));
        log.push_back("frame " + std::to_string(frame));
    };
    a.onUpdate = [&](int n) {
        // Quit is asked in the third update, and that frame's events are still dispatched. The
        // fourth frame starts, so gx.frames is 4, but the run ends before its update or render.
        if (n == 3) a.SetQuit(true);
    };
    a.Run();
    EXPECT_EQ(a.updates.size(), 3u);
    EXPECT_EQ(gx.frames, 4);
    EXPECT_EQ(a.renders, 3);
    // all enter appears only once, because the hover stays on the same element.
    const std::vector<std::string> expected = {"frame 1",    "all update", "all enter", "all ldown",
                                               "frame 2",    "all update", "all ldown", "frame 3",
                                               "all update", "all ldown",  "frame 4"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(a.GetMainRunLoop()->IsRunning());
    EXPECT_EQ(gx.seed, 0u);
}

} // namespace
