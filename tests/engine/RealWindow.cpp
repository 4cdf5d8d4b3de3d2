// The engine on the real SDL platform with the offscreen video driver: open
// a window, run frames, switch to full screen and back, close cleanly.
#include "EngineFixture.h"

#include "platform/Platform.h"

#include <SDL.h>

#include <cstring>

namespace {

class RealWindow : public ::testing::Test {
protected:
    TempDir tmp;
    GX_Impl* gx = nullptr;
    std::string logPath;

    // Each test starts from a new engine set up this way: the log goes to its own temporary
    // folder, sound is off, and it runs windowed at 1024 x 768. setenv is given 0 as its last
    // argument, so a video driver already chosen in the environment is kept. Without one, SDL uses
    // the offscreen driver and needs no display.
    void SetUp() override
    {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // The cast to GX_Impl lets the tests call implementation members such as Instance(). The
        // assertion stops the test before any of them runs on a null engine.
        gx = static_cast<GX_Impl*>(CreateEngine(GX_VERSION));
        ASSERT_NE(gx, nullptr);
        logPath = tmp.path + "/real.log";
        gx->System_SetTextState(ES_LOGFILE, logPath.c_str());
        gx->System_SetFlagState(ES_SOUNDON, false);
        gx->System_SetFlagState(ES_WINDOWED, true);
        gx->System_SetNumberState(ES_WIDTH, 1024);
        gx->System_SetNumberState(ES_HEIGHT, 768);
        gx->System_SetTextState(ES_CAPTION, "Korvalin test");
        // The engine stores FrameThunk, a plain function, which then calls whatever g_onFrame
        // holds. g_onFrame is cleared so that a lambda left by an earlier test, still capturing
        // that test's locals, is never run.
        gx->System_SetCallbackState(ES_ONFRAME, FrameThunk);
        g_onFrame = nullptr;
    }
    // Release is called until Instance() returns null, so any reference still held is dropped
    // before the next test creates its engine. Clearing g_onFrame again keeps this test's lambda
    // from outliving its captures.
    void TearDown() override
    {
        while (GX_Impl::Instance()) GX_Impl::Instance()->Release();
        g_onFrame = nullptr;
    }
};

} // namespace

TEST_F(RealWindow, OpensRunsTogglesAndCloses)
{
    // Initiate creates the window. If it fails, the assertion message carries the engine's own
    // error text.
    ASSERT_TRUE(gx->System_Initiate()) << gx->System_LastErrorText();
    platform::IPlatform& p = platform::Current();
    ASSERT_NE(p.NativeWindow(), nullptr);
    // The engine and the platform layer must report the same native window handle.
    EXPECT_EQ(gx->System_GetWindowState(ES_WINDOW), p.NativeWindow());
    SDL_Window* w = static_cast<SDL_Window*>(p.NativeWindow());
    EXPECT_NE(SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL, 0u);
    EXPECT_STREQ(SDL_GetWindowTitle(w), "Korvalin test");
    int ww = 0, wh = 0;
    p.GetWindowSize(&ww, &wh);
    EXPECT_EQ(ww, 1024);
    EXPECT_EQ(wh, 768);

    int frames = 0;
    // At frame 3 the callback switches to full screen and at frame 6 back to windowed. It returns
    // true at frame 10, which ends the loop, so System_Start returns after exactly ten frames with
    // the window windowed again.
    g_onFrame = [&] {
        ++frames;
        if (frames == 3) gx->System_SetFlagState(ES_WINDOWED, false);
        if (frames == 6) gx->System_SetFlagState(ES_WINDOWED, true);
        return frames == 10;
    };
    uint32_t t0 = SDL_GetTicks();
    EXPECT_TRUE(gx->System_Start());
    EXPECT_EQ(frames, 10);
    // The ticks are taken before System_Start. Ten frames at no more than one a millisecond leave
    // at least 9 ms between that reading and the end.
    EXPECT_GE(SDL_GetTicks() - t0, 9u) << "one frame per millisecond at most";
    EXPECT_TRUE(gx->System_GetFlagState(ES_WINDOWED));
    EXPECT_FALSE(p.IsFullscreen());
    EXPECT_GT(gx->Clock_GetTime(), 0.0f);

    // Close must clear the window handle on both sides, in the platform layer and in the engine's
    // ES_WINDOW state.
    gx->System_Close();
    EXPECT_EQ(p.NativeWindow(), nullptr);
    EXPECT_EQ(gx->System_GetWindowState(ES_WINDOW), nullptr);
    std::string log = ReadFile(logPath);
    EXPECT_NE(log.find("Init done."), std::string::npos);
    EXPECT_NE(log.find("The End."), std::string::npos);
    EXPECT_NE(log.find("OS: Linux "), std::string::npos);
}

TEST_F(RealWindow, FullScreenIsADesktopSizedWindow)
{
    // Full screen is set before Initiate, so the window is created full screen rather than
    // switched to it later.
    gx->System_SetFlagState(ES_WINDOWED, false);
    ASSERT_TRUE(gx->System_Initiate()) << gx->System_LastErrorText();
    platform::IPlatform& p = platform::Current();
    EXPECT_TRUE(p.IsFullscreen());
    SDL_Window* w = static_cast<SDL_Window*>(p.NativeWindow());
    // The whole FULLSCREEN_DESKTOP mask is compared because that value contains the plain
    // SDL_WINDOW_FULLSCREEN bit as well. A window that changes the display mode would have only
    // that bit and fail the check.
    EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP, uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));
    platform::DisplayMode desk;
    ASSERT_TRUE(p.GetDesktopMode(&desk));
    EXPECT_GT(desk.width, 0);
    EXPECT_FALSE(p.GetDisplayModes().empty());
    // Returning true from the first frame ends the loop at once. Running it is enough to show the
    // loop works full screen.
    g_onFrame = [] { return true; };
    EXPECT_TRUE(gx->System_Start());
    gx->System_Close();
}

TEST_F(RealWindow, QuitEventEndsTheLoopAndHeadlessMessageBoxesLog)
{
    ASSERT_TRUE(gx->System_Initiate()) << gx->System_LastErrorText();
    int frames = 0;
    g_onFrame = [&] {
        // The quit event is pushed during frame 2 and ends the loop before frame 3. The limit of
        // 100 frames only keeps a broken test from running forever.
        if (++frames == 2) {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        }
        return frames > 100;
    };
    EXPECT_TRUE(gx->System_Start());
    EXPECT_EQ(frames, 2);
    // With no display available, the message box is written to the log as "Message box: <title>:
    // <text>".
    platform::MessageBoxOrLog(platform::MessageBoxKind::Warning, "Warning", "no display here");
    EXPECT_NE(ReadFile(logPath).find("Message box: Warning: no display here"), std::string::npos);
    gx->System_Close();
}

// This is a file-level static because the exit callback is a capture-less lambda passed as a
// function pointer and cannot reach a test's locals.
static int s_exitAsked;

TEST_F(RealWindow, SdlEventsBecomeInputRecords)
{
    s_exitAsked = 0;
    gx->System_SetCallbackState(ES_ONEXIT, [] {
        ++s_exitAsked;
        return false;
    });
    ASSERT_TRUE(gx->System_Initiate()) << gx->System_LastErrorText();
    SDL_Window* w = static_cast<SDL_Window*>(platform::Current().NativeWindow());
    // Every pushed event is stamped with this ID so that it names the engine's own window.
    Uint32 id = SDL_GetWindowID(w);
    // Only this test's events: an earlier test's last window may have left
    // a quit request behind, which would end the loop before the first frame.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.keysym.sym = SDLK_a;
    e.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_PushEvent(&e);
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    t.text.windowID = id;
    std::strcpy(t.text.text, "\xC3\xA1"); // á
    SDL_PushEvent(&t);
    // The key-up is copied from the key-down, so it carries the same key, scancode and window.
    // Only its type changes.
    SDL_Event up = e;
    up.type = SDL_KEYUP;
    SDL_PushEvent(&up);
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.windowID = id;
    b.button.button = SDL_BUTTON_RIGHT;
    // A click count of 2 marks a double click; the record below must carry INP_REPEAT for it.
    b.button.clicks = 2;
    b.button.x = 10;
    b.button.y = 20;
    SDL_PushEvent(&b);
    SDL_Event c{};
    c.type = SDL_WINDOWEVENT;
    c.window.windowID = id;
    c.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&c);

    std::vector<gxInputRecord> recs;
    // The first frame drains every record queued from the pushed events, then returns true, so the
    // loop runs only that one frame.
    g_onFrame = [&] {
        gxInputRecord r;
        while (gx->Input_NextEvent(&r)) recs.push_back(r);
        return true;
    };
    EXPECT_TRUE(gx->System_Start());
    // Five events give three records. The text input is folded into the key records rather than
    // queued, and the window close goes to the exit callback instead of the queue.
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].type, INPUT_KEYDOWN);
    EXPECT_EQ(recs[0].key, 0x41);
    EXPECT_EQ(recs[0].chr, 0xE1u) << "the key-down carries the text it typed, as Latin-1";
    EXPECT_EQ(recs[1].type, INPUT_KEYUP);
    EXPECT_EQ(recs[1].chr, 0xE1u);
    EXPECT_EQ(recs[2].type, INPUT_MBUTTONDOWN);
    EXPECT_EQ(recs[2].key, 2) << "the right button is key 2";
    EXPECT_EQ(recs[2].flags & INP_REPEAT, uint32_t(INP_REPEAT));
    EXPECT_FLOAT_EQ(recs[2].x, 10);
    EXPECT_FLOAT_EQ(recs[2].y, 20);
    EXPECT_EQ(s_exitAsked, 1) << "the close button asks the application";
    gx->System_Close();
}
