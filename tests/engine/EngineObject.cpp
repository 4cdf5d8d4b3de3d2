// The engine object: reference counting, the numbered states, and the start
// and close sequences with their log lines.
#include "EngineFixture.h"

#include "platform/Platform.h"
#include "support/FakeGX.h"

TEST(EngineRefs, OneInstanceCountedByCreateAndRelease)
{
    FakePlatform plat;
    // The wrong version is refused before any instance exists, and another is refused while one
    // exists; neither creates or disturbs an instance.
    EXPECT_EQ(CreateEngine(0x17F), nullptr);
    EXPECT_EQ(GX_Impl::Instance(), nullptr) << "a wrong version creates nothing";
    GX* a = CreateEngine(GX_VERSION);
    GX* b = CreateEngine(GX_VERSION);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(CreateEngine(0x181), nullptr);
    // Two creates need two releases, and the instance lasts until the second.
    b->Release();
    EXPECT_EQ(GX_Impl::Instance(), a) << "one reference left keeps it alive";
    a->Release();
    EXPECT_EQ(GX_Impl::Instance(), nullptr);
}

TEST(EngineRefs, LastReleaseClosesARunningEngine)
{
    FakePlatform plat;
    GX* gx = CreateEngine(GX_VERSION);
    gx->System_SetFlagState(ES_SOUNDON, false);
    ASSERT_TRUE(gx->System_Initiate());
    EXPECT_TRUE(plat.hasWindow);
    // The last release of an initiated engine closes it, destroying its window exactly once.
    gx->Release();
    EXPECT_FALSE(plat.hasWindow);
    EXPECT_EQ(plat.destroyCount, 1);
}

TEST(EngineRefs, ReferenceObjectTakesOneForEachHolderAndGivesItBack)
{
    // Every reference taken is given back once: three holders, three releases.
    {
        FakeGX fake;
        FakeGX::Scope scope(fake);
        {
            gxEngineRef a;               // takes one
            gxEngineRef b(a);            // takes its own
            b = a;                       // the same engine: nothing changes
            gxEngineRef c(std::move(b)); // passed on
            EXPECT_FALSE(b);
            c = std::move(a); // gives back its own (1), holds a's
            EXPECT_FALSE(a);
            gxEngineRef d(nullptr);
            EXPECT_FALSE(d);
            EXPECT_FALSE(gxEngineRef(d)) << "a copy of nothing holds nothing";
            d = c; // takes one
            EXPECT_EQ(d.get(), &fake);
            // So far only c = std::move(a) has released, giving back the reference c had taken
            // over from b.
            EXPECT_EQ(fake.releases, 1);
        }
        // Three references were taken (a, b, and d = c) and three given back: one by the move
        // assignment and two when c and d left scope.
        EXPECT_EQ(fake.releases, 3);
    }

    // On the real engine the last holder keeps it alive.
    FakePlatform plat;
    // A default-made reference creates the real engine.
    gxEngineRef a;
    gxEngineRef b(nullptr);
    b = a;
    // a gives its reference back, and b's reference keeps the instance alive.
    a.reset();
    EXPECT_NE(GX_Impl::Instance(), nullptr);
    // Assigning an empty reference releases b's, the last one.
    b = gxEngineRef(nullptr);
    EXPECT_EQ(GX_Impl::Instance(), nullptr);
}

TEST(EngineRefs, TestEngineSeamStillWorks)
{
    FakePlatform plat;
    GX* real = CreateEngine(GX_VERSION);
    {
        FakeGX fake;
        FakeGX::Scope scope(fake);
        // While the scope lives, creation returns the fake and leaves the real instance alone.
        EXPECT_EQ(CreateEngine(GX_VERSION), &fake);
    }
    // This call takes a second reference to the real engine, hence the two releases below.
    EXPECT_EQ(CreateEngine(GX_VERSION), real);
    real->Release();
    real->Release();
    EXPECT_EQ(GX_Impl::Instance(), nullptr);
}

using States = EngineTest;

TEST_F(States, InitialValues)
{
    // A fresh engine (the fixture changed some; make another view of the defaults).
    gx->Release();
    gx = static_cast<GX_Impl*>(CreateEngine(GX_VERSION));
    EXPECT_FALSE(gx->System_GetFlagState(ES_WINDOWED));
    EXPECT_FALSE(gx->System_GetFlagState(ES_DEPTHBUFFER));
    EXPECT_TRUE(gx->System_GetFlagState(ES_SMOOTHTEXTURES));
    EXPECT_TRUE(gx->System_GetFlagState(ES_SOUNDON));
    EXPECT_FALSE(gx->System_GetFlagState(ES_KEEPRUNNING));
    EXPECT_TRUE(gx->System_GetFlagState(ES_NOMOUSE));
    EXPECT_FALSE(gx->System_GetFlagState(ES_CLAMPTEXTURES));
    EXPECT_EQ(gx->System_GetNumberState(ES_WIDTH), 800);
    EXPECT_EQ(gx->System_GetNumberState(ES_HEIGHT), 600);
    EXPECT_EQ(gx->System_GetNumberState(ES_COLORBITS), 32);
    EXPECT_EQ(gx->System_GetNumberState(ES_SAMPLERATE), 44100);
    EXPECT_EQ(gx->System_GetNumberState(ES_EFFECTSLEVEL), 100);
    EXPECT_EQ(gx->System_GetNumberState(ES_MUSICLEVEL), 100);
    EXPECT_EQ(gx->System_GetNumberState(ES_STREAMLEVEL), 100);
    EXPECT_EQ(gx->System_GetNumberState(ES_FRAMERATE), 0);
    EXPECT_EQ(gx->System_GetNumberState(ES_BATTERYLEVEL), -2);
    EXPECT_STREQ(gx->System_GetTextState(ES_CAPTION), "GX");
    EXPECT_EQ(gx->System_GetTextState(ES_ICON), nullptr);
    EXPECT_EQ(gx->System_GetTextState(ES_SETTINGSFILE), nullptr);
    EXPECT_EQ(gx->System_GetTextState(ES_LOGFILE), nullptr);
    EXPECT_EQ(gx->System_GetWindowState(ES_WINDOW), nullptr);
    EXPECT_EQ(gx->System_GetWindowState(ES_PARENTWINDOW), nullptr);
    for (int s : {ES_ONFRAME, ES_ONRENDER, ES_ONFOCUSOUT, ES_ONFOCUSIN, ES_ONEXIT})
        EXPECT_EQ(gx->System_GetCallbackState(s), nullptr);
    EXPECT_STREQ(gx->System_LastErrorText(), "");
}

static bool Yes()
{
    return true;
}

TEST_F(States, WriteOnlyAndForeignStatesReadEmpty)
{
    gx->System_SetFlagState(7, true);
    gx->System_SetFlagState(ES_FRAMESMOOTHING, true);
    // Both read false after being set, though frame smoothing is still stored, as the next check
    // shows.
    EXPECT_FALSE(gx->System_GetFlagState(7));
    EXPECT_FALSE(gx->System_GetFlagState(ES_FRAMESMOOTHING));
    EXPECT_TRUE(gx->m_frame.smoothing) << "stored all the same";
    // These three callbacks can be set but read back as null; the reset callback is stored, as its
    // field shows.
    for (int s : {ES_ONDEVICERESET, ES_ONMODECHANGED, ES_ONMODEQUERY}) {
        gx->System_SetCallbackState(s, Yes);
        EXPECT_EQ(gx->System_GetCallbackState(s), nullptr);
    }
    EXPECT_EQ(gx->m_system.onDeviceReset, &Yes);
    // A number of another kind is ignored by setters and reads empty.
    gx->System_SetFlagState(ES_WIDTH, true);
    // The width keeps the fixture's 1024.
    EXPECT_EQ(gx->System_GetNumberState(ES_WIDTH), 1024);
    EXPECT_FALSE(gx->System_GetFlagState(ES_WIDTH));
    gx->System_SetNumberState(ES_WINDOWED, 5);
    EXPECT_EQ(gx->System_GetNumberState(ES_WINDOWED), 0);
    EXPECT_EQ(gx->System_GetTextState(ES_WIDTH), nullptr);
    EXPECT_EQ(gx->System_GetCallbackState(ES_WIDTH), nullptr);
    // The battery level cannot be set and keeps reading -2.
    gx->System_SetNumberState(ES_BATTERYLEVEL, 50);
    EXPECT_EQ(gx->System_GetNumberState(ES_BATTERYLEVEL), -2);
}

TEST_F(States, DeviceStatesFreezeOnceStarted)
{
    gx->System_SetFlagState(ES_DEPTHBUFFER, true);
    Start();
    // The device may pick a colour depth other than the one asked for, so the test reads it back.
    int bits = gx->System_GetNumberState(ES_COLORBITS); // the device's choice
    gx->System_SetNumberState(ES_WIDTH, 640);
    gx->System_SetNumberState(ES_HEIGHT, 480);
    // The other of 16 and 32 is asked for, so the request is a real change.
    gx->System_SetNumberState(ES_COLORBITS, bits == 32 ? 16 : 32);
    gx->System_SetFlagState(ES_DEPTHBUFFER, false);
    int dummy;
    gx->System_SetWindowState(ES_PARENTWINDOW, &dummy);
    // Width, height, colour bits, depth buffer and parent window all keep their started values.
    EXPECT_EQ(gx->System_GetNumberState(ES_WIDTH), 1024);
    EXPECT_EQ(gx->System_GetNumberState(ES_HEIGHT), 768);
    EXPECT_EQ(gx->System_GetNumberState(ES_COLORBITS), bits);
    EXPECT_TRUE(gx->System_GetFlagState(ES_DEPTHBUFFER));
    EXPECT_EQ(gx->System_GetWindowState(ES_PARENTWINDOW), nullptr);
    // Not frozen: the sample rate while no sound library is loaded, levels always.
    gx->System_SetNumberState(ES_SAMPLERATE, 22050);
    gx->System_SetNumberState(ES_MUSICLEVEL, 40);
    EXPECT_EQ(gx->System_GetNumberState(ES_SAMPLERATE), 22050);
    EXPECT_EQ(gx->System_GetNumberState(ES_MUSICLEVEL), 40);
    gx->System_Close();
    gx->System_SetNumberState(ES_WIDTH, 640);
    EXPECT_EQ(gx->System_GetNumberState(ES_WIDTH), 640) << "closed: the device is gone";
}

TEST_F(States, FrameRateGivesFixedFrameTime)
{
    const struct {
        int rate;
        uint32_t ms;
    } table[] = {{60, 16}, {300, 3}, {0, 0}, {-1, 0}, {1, 1000}, {1001, 0}, {-5, 0}};
    // The fixed frame time is 1000 divided by the rate, truncated: 60 gives 16, 300 gives 3, 1
    // gives 1000 and 1001 gives 0. Zero and negative rates give 0, and reading the rate returns it
    // as set, -5 included.
    for (const auto& row : table) {
        gx->System_SetNumberState(ES_FRAMERATE, row.rate);
        EXPECT_EQ(gx->m_frame.fixedMs, row.ms) << row.rate;
        EXPECT_EQ(gx->System_GetNumberState(ES_FRAMERATE), row.rate);
    }
}

TEST_F(States, TextStates)
{
    std::string longTitle(300, 'x');
    gx->System_SetTextState(ES_CAPTION, longTitle.c_str());
    // Captions are cut to 255 characters.
    EXPECT_EQ(std::string(gx->System_GetTextState(ES_CAPTION)), std::string(255, 'x'));
    gx->System_SetTextState(ES_CAPTION, "Korvalin");
    Start();
    EXPECT_EQ(plat.title, "Korvalin");
    gx->System_SetTextState(ES_CAPTION, "Other");
    EXPECT_EQ(plat.title, "Other") << "a running window follows the caption";

    // Icon: a text is copied, a small number is kept as the pointer.
    std::string icon = "icon.bmp";
    gx->System_SetTextState(ES_ICON, icon.c_str());
    icon[0] = 'X';
    // The icon text is copied, so changing the caller's string afterwards leaves it unchanged.
    EXPECT_STREQ(gx->System_GetTextState(ES_ICON), "icon.bmp");
    gx->System_SetTextState(ES_ICON, reinterpret_cast<const char*>(uintptr_t(101)));
    EXPECT_EQ(gx->System_GetTextState(ES_ICON), reinterpret_cast<const char*>(uintptr_t(101)));

    // Settings file: made absolute against the application folder.
    gx->System_SetTextState(ES_SETTINGSFILE, "app.ini");
    EXPECT_EQ(std::string(gx->System_GetTextState(ES_SETTINGSFILE)), app + "app.ini");
    gx->System_SetTextState(ES_SETTINGSFILE, nullptr);
    // Setting null clears the settings file.
    EXPECT_EQ(gx->System_GetTextState(ES_SETTINGSFILE), nullptr);
}

TEST_F(States, LogFileIsEmptiedWhenSetAndDroppedWhenUnwritable)
{
    gx->System_WriteLog("first %d", 1);
    // The fixture set this log, and each write becomes one line ending in a newline.
    EXPECT_EQ(ReadFile(logPath), "first 1\n");
    gx->System_SetTextState(ES_LOGFILE, logPath.c_str());
    EXPECT_EQ(ReadFile(logPath), "") << "setting the log empties it";

    std::string missing = tmp.path + "/no/such/folder/app.log";
    gx->System_SetTextState(ES_LOGFILE, missing.c_str());
    // A path that cannot be opened is dropped, and the state reads null.
    EXPECT_EQ(gx->System_GetTextState(ES_LOGFILE), nullptr);
    gx->System_WriteLog("nowhere"); // nothing fails
    gx->System_SetTextState(ES_LOGFILE, nullptr);
    EXPECT_EQ(gx->System_GetTextState(ES_LOGFILE), nullptr);
}

TEST_F(States, DataTextNeverBecomesAFormat)
{
    // The text reaches the error and the log unchanged, % signs included, so it is never used as a
    // format.
    gx->PostError("100% %s %n done");
    EXPECT_STREQ(gx->System_LastErrorText(), "100% %s %n done");
    EXPECT_TRUE(LogHas("100% %s %n done"));
    std::string longText(400, 'e');
    gx->PostError(longText.c_str());
    // Error text is cut to 255 characters.
    EXPECT_EQ(std::string(gx->System_LastErrorText()), std::string(255, 'e'));
}

using StartClose = EngineTest;

TEST_F(StartClose, LogLinesOfAStartAndAClose)
{
    Start();
    EXPECT_STREQ(gx->System_LastErrorText(), "");
    gx->System_Close();
    const std::vector<std::string> banner = {
        "GX Started..",
        "",
        "GX version: 1.80",
        "Date: 05.03.2024, 07:08:09",
        "",
        "Application: GX",
        "OS: Linux 6.1.0 (Test OS)",
        "Memory: 8388608K total, 4194304K free",
        "",
    };
    // The graphics device's own lines come between the banner and the end.
    const std::vector<std::string> end = {"Init done.", "", "", "Finishing..", "The End."};
    std::vector<std::string> lines = LogLines();
    // The size check comes first so the slices below stay inside the vector.
    ASSERT_GE(lines.size(), banner.size() + end.size());
    // The opening banner is compared line for line at the start, and the closing lines at the end.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(banner.size())), banner);
    EXPECT_EQ(std::vector<std::string>(lines.end() - long(end.size()), lines.end()), end);
}

TEST_F(StartClose, StartCreatesTheWindowAndClosingFreesEverythingOnce)
{
    plat.border = 3;
    plat.caption = 19;
    plat.desktop.width = 1024;
    plat.desktop.height = 768;
    gx->System_SetNumberState(ES_WIDTH, 800);
    gx->System_SetNumberState(ES_HEIGHT, 600);
    Start();
    EXPECT_TRUE(plat.hasWindow);
    EXPECT_TRUE(plat.visible);
    EXPECT_FALSE(plat.created.fullscreen);
    // 800x600 + 3-pixel frames + 19-pixel caption, centred on 1024x768.
    EXPECT_EQ(plat.winX, 109);
    EXPECT_EQ(plat.winY, 71);
    EXPECT_EQ(plat.winW, 806);
    EXPECT_EQ(plat.winH, 625);
    EXPECT_EQ(gx->System_GetWindowState(ES_WINDOW), nullptr) << "the fake has no native window";

    gx->System_Close();
    // The second close does nothing, so the window is destroyed once.
    gx->System_Close();
    EXPECT_EQ(plat.destroyCount, 1);
    EXPECT_FALSE(gx->m_graphics.deviceReady);
    // The engine can be started again.
    Start();
    // The second start creates a second window.
    EXPECT_EQ(plat.createCount, 2);
}

TEST_F(StartClose, FullScreenStartIsADesktopWindow)
{
    gx->System_SetFlagState(ES_WINDOWED, false);
    Start();
    // A full-screen start creates a window with the full-screen flag.
    EXPECT_TRUE(plat.created.fullscreen);
    EXPECT_TRUE(plat.fullscreen);
}

TEST_F(StartClose, WindowFailureIsReported)
{
    plat.failCreateWindow = true;
    EXPECT_FALSE(gx->System_Initiate());
    EXPECT_STREQ(gx->System_LastErrorText(), "Can't create window");
    EXPECT_TRUE(LogHas("Can't create window"));
    // The engine is released here so TearDown finds no instance, and nulling gx keeps the freed
    // pointer from being used.
    gx->Release(); // nothing to close twice
    gx = nullptr;
}

TEST_F(StartClose, SoundOnLooksForTheMissingSoundLibrary)
{
    gx->System_SetFlagState(ES_SOUNDON, true);
    // With sound on, starting loads the sound library, which is not present.
    EXPECT_FALSE(gx->System_Initiate());
    EXPECT_STREQ(gx->System_LastErrorText(), "Can't load libbass.so");
    EXPECT_FALSE(plat.hasWindow) << "a failed start closes again";
    // The failed start runs the whole close sequence, down to its last log line.
    EXPECT_TRUE(LogHas("The End."));
}

TEST_F(StartClose, SoundLayerAnswersWithoutTheLibrary)
{
    Start();
    // With no sound library, each sound call gives its empty answer: handle 0, length, position
    // and gain -1, or false.
    EXPECT_EQ(gx->Sample_Open("a.wav", 0), 0u);
    EXPECT_EQ(gx->Sample_Start(1), 0u);
    EXPECT_EQ(gx->Tracker_Open("a.mod", 0), 0u);
    EXPECT_EQ(gx->Tracker_GetGain(1), -1);
    EXPECT_EQ(gx->Tracker_GetLength(1), -1);
    int o = 7, r = 7;
    EXPECT_FALSE(gx->Tracker_GetPosition(1, &o, &r));
    EXPECT_EQ(gx->Stream_Open("a.ogg", 0), 0u);
    EXPECT_FALSE(gx->Voice_IsActive(1));
    EXPECT_EQ(gx->Voice_GetLength(1), -1.0f);
    EXPECT_EQ(gx->Voice_GetPosition(1), -1.0f);
    EXPECT_FALSE(gx->Voice_IsGliding(1));
    // Turning sound on with a window tries the library and fails; the state stays set.
    gx->System_SetFlagState(ES_SOUNDON, true);
    EXPECT_STREQ(gx->System_LastErrorText(), "Can't load libbass.so");
    // The failed load leaves no library held.
    EXPECT_EQ(gx->m_sound.library, nullptr);
}

TEST_F(StartClose, StartWithoutInitiateOrFrameFunctionFails)
{
    EXPECT_FALSE(gx->System_Start());
    EXPECT_STREQ(gx->System_LastErrorText(), "System_Start: System_Initiate wasn't called");
    Start();
    // Clearing the frame callback makes the next start fail.
    gx->System_SetCallbackState(ES_ONFRAME, nullptr);
    EXPECT_FALSE(gx->System_Start());
    EXPECT_STREQ(gx->System_LastErrorText(), "System_Start: No frame function defined");
    // The refused start leaves no frame-loop nesting behind.
    EXPECT_EQ(gx->m_frame.nesting, 0);
    EXPECT_FALSE(gx->System_Initiate()) << "a second start without a close is refused";
}

TEST_F(StartClose, OpenUrlTakesOnlyWebAndMailAddresses)
{
    Start();
    EXPECT_TRUE(gx->System_OpenUrl("https://example.org/a?b=c"));
    EXPECT_TRUE(gx->System_OpenUrl("HTTP://example.org"));
    EXPECT_TRUE(gx->System_OpenUrl("mailto:someone@example.org"));
    // Only http and https in any letter case, and mailto, are accepted. Other schemes, a bare
    // path, a scheme with nothing after it, an embedded newline and empty text are all refused.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "x-scheme:foo", "http://",
                            "https://a\nb", "", "data.txt"})
        EXPECT_FALSE(gx->System_OpenUrl(bad)) << bad;
    EXPECT_FALSE(gx->System_OpenUrl(nullptr));
    // Only the three accepted addresses reached the platform.
    EXPECT_EQ(plat.openedUrls.size(), 3u);
}

TEST_F(StartClose, MessageBoxesWithoutADisplayGoToTheLog)
{
    // Without a display, the box becomes a log line of "Message box: " followed by the title and
    // the text.
    platform::MessageBoxOrLog(platform::MessageBoxKind::Warning, "Warning", "Sound Card not detected.");
    EXPECT_TRUE(LogHas("Message box: Warning: Sound Card not detected."));
    plat.canShowMessageBox = true;
    // With a display, the platform shows the box, joining title and text.
    platform::MessageBoxOrLog(platform::MessageBoxKind::Info, "T", "shown");
    ASSERT_EQ(plat.messageBoxes.size(), 1u);
    EXPECT_EQ(plat.messageBoxes[0], "T: shown");
}
