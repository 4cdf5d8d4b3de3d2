// Input: the records the window's events queue, the per-frame key table,
// the pointer (letterboxed in full screen), and the keys the window itself
// handles.
#include "EngineFixture.h"

#include <climits>

using platform::EventType;

// InputTest adds a one-frame helper on top of the engine fixture.
class InputTest : public EngineTest {
protected:
    // Pushes the events, runs one frame and returns the records it saw.
    std::vector<gxInputRecord> Frame(std::vector<platform::Event> events, std::function<void()> check = nullptr)
    {
        // The events are queued first, so the engine takes them all in at the start of the next
        // frame.
        for (auto& e : events) Push(e);
        std::vector<gxInputRecord> records;
        // The drain and the check run inside the frame. The press/release table, last key,
        // characters and wheel are all cleared once the frame ends.
        Run([&](int) {
            gxInputRecord r;
            while (gx->Input_NextEvent(&r)) records.push_back(r);
            if (check) check();
            return true;
        });
        return records;
    }
};

// Each key record's flags come from the platform's state, not from the event. Shift is held and
// Caps/Num Lock are toggled, so every record carries those flags. The event's fifth argument marks
// the second A as an auto-repeat.
TEST_F(InputTest, KeyRecordsAndTheKeyTable)
{
    Start();
    plat.keysDown = {GXK_SHIFT};
    plat.keysToggled = {GXK_CAPSLOCK, GXK_NUMLOCK};
    bool pressed = false, released = false, releasedOther = false;
    int lastKey = 0, lastChar = 0;
    auto recs = Frame({FakePlatform::Key(GXK_A, true, 'A'), FakePlatform::Key(GXK_A, true, 'A', false, true),
                       FakePlatform::Key(0x42, false, 'b')},
                      [&] {
                          pressed = gx->Input_WasPressed(GXK_A);
                          released = gx->Input_WasReleased(0x42);
                          releasedOther = gx->Input_WasReleased(GXK_A);
                          lastKey = gx->Input_LastKey();
                          lastChar = gx->Input_LastChar();
                      });
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].type, INPUT_KEYDOWN);
    EXPECT_EQ(recs[0].key, GXK_A);
    EXPECT_EQ(recs[0].chr, uint32_t('A'));
    EXPECT_EQ(recs[0].flags, uint32_t(INP_SHIFT | INP_CAPSLOCK | INP_NUMLOCK));
    EXPECT_EQ(recs[1].flags & INP_REPEAT, uint32_t(INP_REPEAT));
    EXPECT_EQ(recs[2].type, INPUT_KEYUP);
    EXPECT_EQ(recs[2].chr, uint32_t('b'));
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(released);
    // A was only pressed in this frame, so it does not count as released.
    EXPECT_FALSE(releasedOther);
    EXPECT_EQ(lastKey, GXK_A);
    EXPECT_EQ(lastChar, 'A');
    // Everything is gone after the frame.
    EXPECT_FALSE(gx->Input_WasPressed(GXK_A));
    EXPECT_EQ(gx->Input_LastKey(), 0);
}

// Input_NextChar hands out the frame's characters in order and returns 0 when none are left. Only
// key-downs that carry a character add one. The key-up 'a', the mouse click and Shift add nothing,
// while the repeated 'b' and backspace (8) do, which gives "abb\b".
TEST_F(InputTest, TheFramesTypedCharactersComeOneByOneUpToTheBound)
{
    Start();
    std::string got;
    Frame({FakePlatform::Key(GXK_A, true, 'a'), FakePlatform::Key(GXK_A, false, 'a'),
           FakePlatform::Mouse(EventType::MouseDown, 1, 1, 1), FakePlatform::Key(GXK_A + 1, true, 'b'),
           FakePlatform::Key(GXK_A + 1, true, 'b', false, true), FakePlatform::Key(GXK_SHIFT, true),
           FakePlatform::Key(GXK_BACKSPACE, true, 8)},
          [&] {
              while (int c = gx->Input_NextChar()) got += char(c);
          });
    EXPECT_EQ("abb\b", got) << "key downs with a character, repeats too, in order";
    int count = 0;
    std::vector<platform::Event> many;
    // This sends 10 more characters than the per-frame bound. The extra characters are dropped
    // rather than carried into the next frame.
    for (int i = 0; i < GX::kCharsPerFrame + 10; ++i) many.push_back(FakePlatform::Key(GXK_Z, true, 'z', false, i > 0));
    Frame(many, [&] {
        while (gx->Input_NextChar()) ++count;
    });
    EXPECT_EQ(GX::kCharsPerFrame, count);
    int next = -1;
    Frame({}, [&] { next = gx->Input_NextChar(); });
    EXPECT_EQ(0, next) << "a frame's characters are gone after it";
}

// With the keys taken, every keyboard query answers false or 0, even Input_IsHeld for the Shift
// key the platform reports as down. Mouse buttons stay visible to Input_WasPressed, and all three
// records still reach Input_NextEvent.
TEST_F(InputTest, ATakenKeyboardIsHiddenButTheMouseAndTheRecordsAreNot)
{
    Start();
    plat.keysDown = {GXK_SHIFT};
    gx->Input_TakeKeys(true);
    EXPECT_TRUE(gx->Input_KeysTaken());
    bool keyPressed = true, keyReleased = true, held = true, click = false;
    int lastKey = -1, lastChar = -1, nextChar = -1;
    auto recs = Frame({FakePlatform::Mouse(EventType::MouseDown, 1, 1, 1), FakePlatform::Key(GXK_SPACE, true, ' '),
                       FakePlatform::Key(GXK_F1 + 9, false)},
                      [&] {
                          keyPressed = gx->Input_WasPressed(GXK_SPACE);
                          keyReleased = gx->Input_WasReleased(GXK_F1 + 9);
                          held = gx->Input_IsHeld(GXK_SHIFT);
                          click = gx->Input_WasPressed(GXK_LBUTTON);
                          lastKey = gx->Input_LastKey();
                          lastChar = gx->Input_LastChar();
                          nextChar = gx->Input_NextChar();
                      });
    EXPECT_EQ(3u, recs.size()) << "the console reads the records";
    EXPECT_FALSE(keyPressed);
    EXPECT_FALSE(keyReleased);
    EXPECT_FALSE(held);
    EXPECT_TRUE(click);
    EXPECT_EQ(0, lastKey);
    EXPECT_EQ(0, lastChar);
    EXPECT_EQ(0, nextChar);
    // The space key-down does not set the last key while the keys are taken. The right click that
    // follows does.
    Frame({FakePlatform::Key(GXK_SPACE, true, ' '), FakePlatform::Mouse(EventType::MouseDown, 1, 1, 2)},
          [&] { lastKey = gx->Input_LastKey(); });
    EXPECT_EQ(GXK_RBUTTON, lastKey) << "a click still counts as the last key";

    // Giving the keys back makes the same press, the held Shift and the character visible again.
    gx->Input_TakeKeys(false);
    Frame({FakePlatform::Key(GXK_SPACE, true, ' ')}, [&] {
        keyPressed = gx->Input_WasPressed(GXK_SPACE);
        held = gx->Input_IsHeld(GXK_SHIFT);
        nextChar = gx->Input_NextChar();
    });
    EXPECT_TRUE(keyPressed);
    EXPECT_TRUE(held);
    EXPECT_EQ(' ', nextChar);
}

// An auto-repeat key-down alone does not mark the key as pressed in the table, but it still sets
// the last character.
TEST_F(InputTest, AutoRepeatLeavesTheKeyTableButUpdatesTheLastKey)
{
    Start();
    bool pressed = true;
    int lastChar = 0;
    Frame({FakePlatform::Key(GXK_Z, true, 'z', false, true)}, [&] {
        pressed = gx->Input_WasPressed(GXK_Z);
        lastChar = gx->Input_LastChar();
    });
    EXPECT_FALSE(pressed);
    EXPECT_EQ(lastChar, 'z');
}

// The mouse arguments are the event type, x, y, button and double-click flag. A press and release
// of button 1 queue button records with key 1, and they make 1 the last key with no character.
TEST_F(InputTest, MouseButtonsAndDoubleClick)
{
    Start();
    std::vector<int> pressedPerFrame;
    int lastKey = -1, lastChar = -1;
    auto recs = Frame({FakePlatform::Mouse(EventType::MouseMove, 100, 50),
                       FakePlatform::Mouse(EventType::MouseDown, 100, 50, 1),
                       FakePlatform::Mouse(EventType::MouseUp, 100, 50, 1)},
                      [&] {
                          lastKey = gx->Input_LastKey();
                          lastChar = gx->Input_LastChar();
                      });
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[1].type, INPUT_MBUTTONDOWN);
    EXPECT_EQ(recs[1].key, 1);
    EXPECT_EQ(recs[2].type, INPUT_MBUTTONUP);
    EXPECT_EQ(lastKey, 1) << "a click counts as the last key";
    EXPECT_EQ(lastChar, 0);

    bool dblPressed = false;
    // A double click is a MouseDown with the repeat flag set. Unlike a keyboard repeat, it still
    // marks the button as pressed.
    recs = Frame({FakePlatform::Mouse(EventType::MouseDown, 100, 50, 1, true)},
                 [&] { dblPressed = gx->Input_WasPressed(1); });
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].flags & INP_REPEAT, uint32_t(INP_REPEAT));
    EXPECT_TRUE(dblPressed) << "the double click's press counts too";

    bool middle = false, right = false;
    // Buttons 4 and 2 are recorded as presses of those key codes, 2 being GXK_RBUTTON.
    Frame({FakePlatform::Mouse(EventType::MouseDown, 1, 1, 4), FakePlatform::Mouse(EventType::MouseDown, 1, 1, 2)},
          [&] {
              middle = gx->Input_WasPressed(4);
              right = gx->Input_WasPressed(GXK_RBUTTON);
          });
    EXPECT_TRUE(middle);
    EXPECT_TRUE(right);
}

// A press keeps where it happened, whatever the frame's events did to the
// pointer before or after it.
TEST_F(InputTest, APressKeepsItsPointWhileThePointerMovesOn)
{
    Start();
    struct Case {
        const char* what;
        std::vector<platform::Event> events;
        bool left, right;
        float x, y;   // the left press
        float px, py; // the pointer after the frame's events
    };
    // The pointer carries over from case to case. Button events do not move it, so after "press,
    // then move on" it stays at (700, 500) through the next two cases. Only the MouseMove in "no
    // press" takes it to (5, 6).
    const Case cases[] = {
        {"move, then press",
         {FakePlatform::Mouse(EventType::MouseMove, 300, 200), FakePlatform::Mouse(EventType::MouseDown, 300, 200, 1)},
         true,
         false,
         300,
         200,
         300,
         200},
        {"press, then move on",
         {FakePlatform::Mouse(EventType::MouseDown, 120, 80, 1), FakePlatform::Mouse(EventType::MouseMove, 700, 500)},
         true,
         false,
         120,
         80,
         700,
         500},
        {"two presses: the last",
         {FakePlatform::Mouse(EventType::MouseDown, 10, 10, 1), FakePlatform::Mouse(EventType::MouseUp, 10, 10, 1),
          FakePlatform::Mouse(EventType::MouseDown, 40, 30, 1, true)},
         true,
         false,
         40,
         30,
         700,
         500},
        {"a right press only", {FakePlatform::Mouse(EventType::MouseDown, 55, 66, 2)}, false, true, 0, 0, 700, 500},
        {"no press", {FakePlatform::Mouse(EventType::MouseMove, 5, 6)}, false, false, 0, 0, 5, 6},
    };
    for (const Case& c : cases) {
        bool left = false, right = false;
        float x = 0, y = 0, rx = 0, ry = 0, px = 0, py = 0;
        Frame(c.events, [&] {
            left = gx->Input_GetPressPoint(GXK_LBUTTON, &x, &y);
            right = gx->Input_GetPressPoint(GXK_RBUTTON, &rx, &ry);
            gx->Input_GetPointer(&px, &py);
        });
        EXPECT_EQ(c.left, left) << c.what;
        EXPECT_EQ(c.right, right) << c.what;
        if (c.left) {
            EXPECT_EQ(std::make_pair(c.x, c.y), std::make_pair(x, y)) << c.what;
        }
        if (c.right) {
            EXPECT_EQ(std::make_pair(55.0f, 66.0f), std::make_pair(rx, ry)) << c.what;
        }
        EXPECT_EQ(std::make_pair(c.px, c.py), std::make_pair(px, py)) << c.what;
        // The press point belongs to the frame it happened in.
        EXPECT_FALSE(gx->Input_GetPressPoint(GXK_LBUTTON, &x, &y)) << c.what << ": gone after the frame";
    }
    float x = 0, y = 0;
    // Only mouse buttons have press points. 0, a letter key and a negative code give none.
    EXPECT_FALSE(gx->Input_GetPressPoint(0, &x, &y));
    EXPECT_FALSE(gx->Input_GetPressPoint(GXK_A, &x, &y));
    EXPECT_FALSE(gx->Input_GetPressPoint(-3, &x, &y));
}

// On the 1024 x 768 screen, a drag outside is clamped to the edge: (1500.5, -30) becomes (1023,
// 0). The release outside reports that clamped point rather than its own (1600, -40). It also
// warps the system pointer there and leaves the mouse no longer captured.
TEST_F(InputTest, DraggingOutsideIsClampedAndReleaseWarpsBack)
{
    Start();
    auto recs = Frame({FakePlatform::Mouse(EventType::MouseMove, 500, 400),
                       FakePlatform::Mouse(EventType::MouseDown, 500, 400, 1),
                       FakePlatform::Mouse(EventType::MouseMove, 1500.5f, -30),
                       FakePlatform::Mouse(EventType::MouseUp, 1600, -40, 1)});
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_TRUE(plat.captured == false);
    EXPECT_FLOAT_EQ(recs[2].x, 1023);
    EXPECT_FLOAT_EQ(recs[2].y, 0);
    EXPECT_FLOAT_EQ(recs[3].x, 1023) << "a release reports where the game last saw the pointer";
    EXPECT_FLOAT_EQ(recs[3].y, 0);
    ASSERT_FALSE(plat.warps.empty());
    EXPECT_EQ(plat.warps.back(), std::make_pair(1023, 0));
    float x, y;
    gx->Input_GetPointer(&x, &y);
    EXPECT_FLOAT_EQ(x, 1023);
    EXPECT_FLOAT_EQ(y, 0);
}

// With the pointer outside the window, a button press captures the mouse during that frame, and a
// captured pointer reports as inside. Releasing the button drops the capture, so the pointer
// counts as outside again.
TEST_F(InputTest, CaptureFollowsTheButtons)
{
    Start();
    bool capturedInFrame = false, inWindow = false;
    plat.mouseInWindow = false;
    Frame({FakePlatform::Mouse(EventType::MouseDown, 10, 10, 1)}, [&] { capturedInFrame = plat.captured; });
    Frame({}, [&] { inWindow = gx->Input_PointerInWindow(); });
    EXPECT_TRUE(capturedInFrame);
    EXPECT_TRUE(inWindow) << "a captured pointer counts as inside";
    Frame({FakePlatform::Mouse(EventType::MouseUp, 10, 10, 1)});
    Frame({}, [&] { inWindow = gx->Input_PointerInWindow(); });
    EXPECT_FALSE(plat.captured);
    EXPECT_FALSE(inWindow);
}

// Each wheel record carries its signed notch count and the pointer point, with key 0.
// Input_GetWheel sums the frame's notches, -2 + 1 = -1, and resets to 0 after the frame.
TEST_F(InputTest, WheelNotches)
{
    Start();
    int wheel = 0;
    auto recs =
        Frame({FakePlatform::Wheel(-2, 10, 20), FakePlatform::Wheel(1, 10, 20)}, [&] { wheel = gx->Input_GetWheel(); });
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].type, INPUT_MOUSEWHEEL);
    EXPECT_EQ(recs[0].wheel, -2);
    EXPECT_EQ(recs[0].key, 0);
    EXPECT_FLOAT_EQ(recs[0].x, 10);
    EXPECT_FLOAT_EQ(recs[0].y, 20);
    EXPECT_EQ(wheel, -1);
    EXPECT_EQ(gx->Input_GetWheel(), 0);
}

// Windowed is switched off before Start so the engine opens full screen on the 1920 x 1080
// desktop. The scale is 1080 / 768 = 1.40625, so the picture is 1440 wide with 240-pixel bars on
// each side. (960, 540) therefore maps to (720 / 1.40625, 540 / 1.40625) = (512, 384).
TEST_F(InputTest, FullScreenMapsThroughTheLetterbox)
{
    gx->System_SetFlagState(ES_WINDOWED, false);
    plat.desktop = {1920, 1080, 60, platform::PixelFormat::X8R8G8B8};
    Start();
    // 1024x768 in 1920x1080: 1440x1080 centred, 240 px bars left and right.
    auto recs = Frame({FakePlatform::Mouse(EventType::MouseMove, 240 + 720, 540),
                       FakePlatform::Mouse(EventType::MouseMove, 100, 10),
                       FakePlatform::Mouse(EventType::MouseMove, 1919, 1079)});
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_FLOAT_EQ(recs[0].x, 512);
    EXPECT_FLOAT_EQ(recs[0].y, 384);
    EXPECT_FLOAT_EQ(recs[1].x, 0) << "the bars clamp to the picture's edge";
    EXPECT_NEAR(recs[1].y, 10 * 768.0f / 1080.0f, 1e-3);
    // (1919, 1079) maps past the last pixel, to about 1194 and 767.3, and is clamped to (1023,
    // 767).
    EXPECT_FLOAT_EQ(recs[2].x, 1023);
    EXPECT_FLOAT_EQ(recs[2].y, 767);
    // Setting the pointer runs the mapping backwards, from (512, 384) in game pixels to (960, 540)
    // on the desktop.
    gx->Input_SetPointer(512, 384);
    EXPECT_EQ(plat.warps.back(), std::make_pair(960, 540));
}

TEST_F(InputTest, KeysOutsideTheTableAnswerFalse)
{
    Start();
    plat.keysDown = {GXK_A};
    EXPECT_TRUE(gx->Input_IsHeld(GXK_A));
    // Codes outside the key table, including -1, 256 and the int extremes, must answer false and
    // "?" rather than index out of range.
    for (int key : {-1, 256, 1000, INT_MIN, INT_MAX}) {
        EXPECT_FALSE(gx->Input_WasPressed(key));
        EXPECT_FALSE(gx->Input_WasReleased(key));
        EXPECT_FALSE(gx->Input_IsHeld(key));
        EXPECT_STREQ(gx->Input_KeyLabel(key), "?");
    }
}

TEST_F(InputTest, KeyLabels)
{
    const struct {
        int key;
        const char* label;
    } table[] = {
        {0x01, "Left Mouse Button"},
        {0x02, "Right Mouse Button"},
        {0x04, "Middle Mouse Button"},
        {0x03, "?"},
        {0x0C, "?"},
        {0x0D, "Enter"},
        {0x1B, "Escape"},
        {0x25, "Left Arrow"},
        {0x30, "0"},
        {0x39, "9"},
        {0x41, "A"},
        {0x5A, "Z"},
        {0x5B, "Left Win"},
        {0x5D, "Application"},
        {0x60, "NumPad 0"},
        {0x69, "NumPad 9"},
        {0x6C, "?"},
        {0x6F, "Divide"},
        {0x70, "F1"},
        {0x7B, "F12"},
        {0x7C, "?"},
        {0x90, "Num Lock"},
        {0x91, "Scroll Lock"},
        {0xBA, "Semicolon"},
        {0xBF, "Slash"},
        {0xC0, "Grave"},
        {0xDB, "Left bracket"},
        {0xDE, "Apostrophe"},
        {0xFF, "?"},
    };
    // Codes without a name, whether in gaps or past the named ranges, give "?".
    for (const auto& row : table) EXPECT_STREQ(gx->Input_KeyLabel(row.key), row.label) << row.key;
}

TEST_F(InputTest, WindowsKeysNeverReachTheGame)
{
    Start();
    // Neither Windows key is queued, on either its press or its release, and the Tab that follows
    // still is.
    auto recs = Frame({FakePlatform::Key(GXK_LWIN, true), FakePlatform::Key(GXK_RWIN, true),
                       FakePlatform::Key(GXK_LWIN, false), FakePlatform::Key(GXK_TAB, true, 9)});
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].key, GXK_TAB);
}

// The callbacks are lambdas without captures, so their counters and answers live in file statics
// that each test resets before use.
static int s_modeQueries, s_modeChanges, s_exitAsks;
static bool s_allowMode, s_allowExit;

// Alt+Enter (fourth key argument) asks ES_ONMODEQUERY and queues no record. Refused, the mode
// stays windowed and ES_ONMODECHANGED is not called.
TEST_F(InputTest, AltEnterTogglesTheModeUnlessRefused)
{
    s_modeQueries = s_modeChanges = 0;
    s_allowMode = false;
    gx->System_SetCallbackState(ES_ONMODEQUERY, [] {
        ++s_modeQueries;
        return s_allowMode;
    });
    gx->System_SetCallbackState(ES_ONMODECHANGED, [] {
        ++s_modeChanges;
        return true;
    });
    Start();
    auto recs = Frame({FakePlatform::Key(GXK_ENTER, true, 13, true)});
    EXPECT_TRUE(recs.empty()) << "Alt+Enter queues nothing";
    EXPECT_EQ(s_modeQueries, 1);
    EXPECT_EQ(s_modeChanges, 0);
    EXPECT_TRUE(gx->System_GetFlagState(ES_WINDOWED));

    s_allowMode = true;
    // The window is at (30, 40) when it goes full screen, and it must come back to that point on
    // the return to windowed mode.
    plat.winX = 30; // the user moved the window
    plat.winY = 40;
    Frame({FakePlatform::Key(GXK_ENTER, true, 13, true)});
    EXPECT_EQ(s_modeChanges, 1);
    EXPECT_FALSE(gx->System_GetFlagState(ES_WINDOWED));
    EXPECT_TRUE(plat.fullscreen);
    Frame({FakePlatform::Key(GXK_ENTER, true, 13, true)});
    EXPECT_TRUE(gx->System_GetFlagState(ES_WINDOWED));
    EXPECT_FALSE(plat.fullscreen);
    EXPECT_EQ(plat.winX, 30) << "back where the user left the window";
    EXPECT_EQ(plat.winY, 40);
}

// Alt with GXK_F1 + 3 and a close request each ask ES_ONEXIT once. Refused, neither queues a
// record, hides the window or sets the quit flag.
TEST_F(InputTest, CloseAsksTheExitCallback)
{
    s_exitAsks = 0;
    s_allowExit = false;
    gx->System_SetCallbackState(ES_ONEXIT, [] {
        ++s_exitAsks;
        return s_allowExit;
    });
    Start();
    auto recs = Frame({FakePlatform::Key(GXK_F1 + 3, true, 0, true), FakePlatform::Make(EventType::CloseRequest)});
    EXPECT_TRUE(recs.empty());
    EXPECT_EQ(s_exitAsks, 2);
    EXPECT_TRUE(plat.visible);
    EXPECT_FALSE(gx->m_frame.quit);

    s_allowExit = true;
    int frames = 0;
    // Once the exit is allowed, the close ends the run before any frame callback runs. Run returns
    // true and the window is hidden.
    Push(FakePlatform::Key(GXK_F1 + 3, true, 0, true));
    EXPECT_TRUE(Run([&](int) {
        ++frames;
        return false;
    }));
    EXPECT_EQ(frames, 0) << "the close ends the loop before a frame";
    EXPECT_FALSE(plat.visible);
    EXPECT_EQ(s_exitAsks, 3);
}

// With hide-mouse on by default, the system cursor is hidden while the window is active. With
// ES_KEEPRUNNING on, the frame after FocusLost still runs and sees the cursor shown.
TEST_F(InputTest, CursorHiddenOverTheActiveWindowWhenAsked)
{
    Start();
    bool shownInFrame = true;
    Frame({}, [&] { shownInFrame = plat.cursorShown; });
    EXPECT_FALSE(shownInFrame) << "hide-mouse is on by default while active";
    gx->System_SetFlagState(ES_KEEPRUNNING, true);
    Frame({FakePlatform::Make(EventType::FocusLost)}, [&] { shownInFrame = plat.cursorShown; });
    EXPECT_TRUE(shownInFrame) << "inactive: the system cursor is back";
    // With ES_NOMOUSE off, the standard cursor stays shown after focus returns. Setting a null
    // cursor hides it at once.
    gx->System_SetFlagState(ES_NOMOUSE, false);
    Frame({FakePlatform::Make(EventType::FocusGained)}, [&] { shownInFrame = plat.cursorShown; });
    EXPECT_TRUE(shownInFrame);
    EXPECT_EQ(plat.cursor, plat.StandardCursor());
    gx->System_SetCursor(nullptr);
    EXPECT_FALSE(plat.cursorShown) << "a null cursor shows none";
}
