/*
 * Tests the engine's start-up, frame and shut-down through a fixture that makes a test application
 * and records the engine states, callbacks, files, textures, message boxes and log lines the
 * engine produces. Start-up reads the settings table, then creates the managers in a fixed order
 * and logs each one; shut-down logs their destruction in turn and releases textures before the
 * engine closes. The cases check the start states taken from the settings, the copy of the
 * settings file, the logged order, teardown after failures, running without audio, resource
 * warnings, when the cursor is drawn, the exit guard, time scaling and the per-frame pointer.
 */
#include "AppFixture.h"
#include "framework/Entity.h"
#include "framework/EntityManager.h"

using namespace KelmFramework;

namespace {

using EngineTest = AppFixture;

// A string table with one entry, WHO, which tells which language file was loaded.
const char kEnglish[] = "[GXSTRINGTABLE]\nWHO = \"english\"\n";

TEST_F(EngineTest, SettingsTableGivesTheStartStates)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> system; // SYSTEM keys
        std::vector<std::pair<std::string, std::string>> languages;
        bool windowed, hideMouse;
        float sound, music;
        const char* who; // the engine's own table
    };
    // Defaults: fullscreen, hidden mouse, sound volume 1.0, music 0.8, English. Volumes are
    // clamped into [0, 1], and a language index without a file entry falls back to English.
    const Case cases[] = {
        {"no settings at all", {}, {}, false, true, 1.0f, 0.8f, "english"},
        {"windowed, system cursor", {{"Windowed", "1"}, {"SysCursor", "1"}}, {}, true, false, 1.0f, 0.8f, "english"},
        {"cursor 0, volumes",
         {{"SysCursor", "0"}, {"SoundVolume", "0.25"}, {"MusicVolume", "0.5"}},
         {},
         false,
         true,
         0.25f,
         0.5f,
         "english"},
        {"volumes out of range",
         {{"SoundVolume", "1.5"}, {"MusicVolume", "-2"}},
         {},
         false,
         true,
         1.0f,
         0.0f,
         "english"},
        {"second language", {{"Language", "1"}}, {{"1", "data\\Text\\German.txt"}}, false, true, 1.0f, 0.8f, "german"},
        {"language without file entry",
         {{"Language", "3"}},
         {{"1", "data\\Text\\German.txt"}},
         false,
         true,
         1.0f,
         0.8f,
         "english"},
    };
    // The German file is listed under LANGUAGES only in the cases that use it.
    gx.files["data\\Text\\English.txt"] = kEnglish;
    gx.files["data\\Text\\German.txt"] = "[GXSTRINGTABLE]\nWHO = \"german\"\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings and flags are cleared for each case, so no case sees the previous case's
        // states.
        gx.settings.clear();
        gx.flags.clear();
        for (const auto& kv : c.system) Setting("SYSTEM", kv.first.c_str(), kv.second);
        for (const auto& kv : c.languages) Setting("LANGUAGES", kv.first.c_str(), kv.second);
        TestApp& a = MakeApp();
        ASSERT_TRUE(a.CEngine::Init());
        EXPECT_EQ(gx.flags[ES_WINDOWED], c.windowed);
        EXPECT_EQ(gx.flags[ES_NOMOUSE], c.hideMouse);
        // The sound-on flag is off in every case.
        EXPECT_FALSE(gx.flags.at(ES_SOUNDON));
        EXPECT_FLOAT_EQ(a.GetAudioManager()->GetSoundVolume(), c.sound);
        EXPECT_FLOAT_EQ(a.GetAudioManager()->GetMusicVolume(), c.music);
        EXPECT_EQ(a.GetStringManager()->GetString("WHO"), c.who);
    }
    // What the engine object itself configures.
    EXPECT_EQ(gx.numbers[ES_WIDTH], 1024);
    // These values are fixed by the engine and do not depend on the settings, so checking them
    // after the last case is enough.
    EXPECT_EQ(gx.numbers[ES_HEIGHT], 768);
    EXPECT_EQ(gx.numbers[ES_FRAMERATE], 300);
    EXPECT_EQ(gx.texts[ES_CAPTION], "Test Game");
    EXPECT_EQ(gx.texts[ES_ICON], "#101");
    EXPECT_EQ(gx.texts[ES_SETTINGSFILE], save + "app.ini");
    EXPECT_EQ(gx.texts[ES_LOGFILE], save + "app.log");
    for (int cb : {ES_ONFRAME, ES_ONRENDER, ES_ONDEVICERESET, ES_ONFOCUSOUT, ES_ONFOCUSIN, ES_ONEXIT})
        EXPECT_NE(gx.callbacks[cb], nullptr) << cb;
}

TEST_F(EngineTest, SettingsFileIsCopiedOnlyOnTheFirstStart)
{
    // The first start copies the shipped file into the save directory as it is.
    WriteFile("app.ini", "[SYSTEM]\nWindowed=1\n");
    MakeApp().CEngine::Init();
    EXPECT_EQ(ReadFile(save + "app.ini"), "[SYSTEM]\nWindowed=1\n");
    app.reset();

    // The user's copy stays, even though the shipped one changed.
    WriteFile(save + "app.ini", "[SYSTEM]\nWindowed=0\n; mine\n");
    WriteFile("app.ini", "[SYSTEM]\nWindowed=1\nSysCursor=1\n");
    MakeApp().CEngine::Init();
    // A copy that already exists is kept, even though the shipped file changed.
    EXPECT_EQ(ReadFile(save + "app.ini"), "[SYSTEM]\nWindowed=0\n; mine\n");
    app.reset();

    // Nothing shipped: nothing copied, nothing fails.
    std::remove("app.ini");
    std::remove((save + "app.ini").c_str());
    // With neither file present, start-up still succeeds and creates no copy.
    EXPECT_TRUE(MakeApp().CEngine::Init());
    EXPECT_FALSE(std::ifstream(save + "app.ini").good());
}

TEST_F(EngineTest, NormalStartAndShutDownLogEveryStep)
{
    gx.files["data\\Text\\English.txt"] = kEnglish;
    // The texture belongs to group 1, the group loaded at start-up.
    gx.files["main.res"] = "Texture t { filename = t.png resgroup = 1 }\n";
    gx.textureFiles["t.png"] = FakeGX::Texture{2, 2, 2, 2, std::vector<uint32_t>(4, 0)};
    TestApp& a = MakeApp();
    a.SetResourceScript("main.res");
    ASSERT_TRUE(a.CEngine::Init());
    const std::vector<std::string> started = {
        "Production name: Test Game ( version: 1.2.3 )",
        "----HINT: GX is created.",
        "----HINT: AudioManager is created.",
        "----HINT: Audio device is created.",
        "----HINT: ResourceManager is created. Resource file: main.res",
        "----HINT: Init resource group is loaded.",
        "----HINT: EntityManager is created.",
        "----HINT: StringManager is created.",
    };
    // Start-up logs each step in this order; the log must match it exactly.
    EXPECT_EQ(FrameworkLog(), started);
    EXPECT_EQ(gx.textures.size(), 1u); // group 1 was loaded

    app.reset();
    // Shut-down appends the destruction lines, and the counts in brackets come out as 0.
    std::vector<std::string> all = started;
    for (const char* line : {"----HINT: StringManager is destroyed.", "----HINT: EntityManager is destroyed (0).",
                             "----HINT: AudioManager is destroyed (0).", "----HINT: ResourceManager is destroyed.",
                             "----HINT: GX is destroyed."})
        all.push_back(line);
    EXPECT_EQ(FrameworkLog(), all);
    EXPECT_TRUE(gx.textures.empty());
    EXPECT_EQ(gx.closeCalls, 1);

    // The same events, unprefixed, in the game log.
    const std::string html = ReadFile(save + "Log.html");
    // Each search starts where the previous one matched, so the rows must appear in the HTML log
    // in this order.
    size_t at = 0;
    for (const char* row :
         {"Production name: Test Game ( version: 1.2.3 )", "GX is created.", "Audio device is created.",
          "ResourceManager is created. Resource file: main.res", "StringManager is created.",
          "EntityManager is destroyed: 0", "AudioManager is destroyed: 0", "GX is destroyed."}) {
        at = html.find(row, at);
        EXPECT_NE(at, std::string::npos) << row;
    }
}

TEST_F(EngineTest, StartFailuresReturnFalseAndTearDownWhatExists)
{
    struct Case {
        const char* name;
        bool initiate;
        const char* pack;
        const char* error;
    };
    // Each case stops start-up at a different step and expects that step's error text as the last
    // log line.
    const Case cases[] = {
        {"engine does not start", false, "", "ERORR: Error GX creating."},
        {"pack missing", true, "missing.zip", "ERORR: Error ResPack attaching."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gx.log.clear();
        // When this is false the engine does not start.
        gx.initiateResult = c.initiate;
        TestApp& a = MakeApp();
        a.SetPackPath(c.pack);
        a.SetResourceScript("main.res");
        EXPECT_FALSE(a.Init());
        EXPECT_EQ(FrameworkLog().back(), c.error);
        // Start-up stopped before the entity manager was created.
        EXPECT_EQ(a.GetEntityManager(), nullptr); // start-up stopped there
        app.reset();
        const std::vector<std::string> log = FrameworkLog();
        ASSERT_GE(log.size(), 2u);
        // Teardown still destroys the audio manager and then, last of all, the engine layer.
        EXPECT_EQ(log[log.size() - 2], "----HINT: AudioManager is destroyed (0).");
        EXPECT_EQ(log.back(), "----HINT: GX is destroyed.");
    }
}

TEST_F(EngineTest, NoAudioDeviceShowsTheBoxOnceAndRunsSilently)
{
    audio.deviceAvailable = false;
    // The warning goes to a message box when one can be shown, and to the log otherwise.
    for (bool display : {true, false}) {
        SCOPED_TRACE(display ? "box shown" : "no display");
        platform.canShowMessageBox = display;
        platform.messageBoxes.clear();
        gx.log.clear();
        TestApp& a = MakeApp();
        ASSERT_TRUE(a.CEngine::Init());
        const std::string text = "Warning: Sound Card not detected. The game will continue without audio.";
        const std::vector<std::string> log = FrameworkLog();
        if (display) {
            EXPECT_EQ(platform.messageBoxes, std::vector<std::string>{text});
            EXPECT_EQ(std::count(log.begin(), log.end(), text), 0);
        } else {
            EXPECT_TRUE(platform.messageBoxes.empty());
            EXPECT_EQ(std::count(log.begin(), log.end(), text), 1);
        }
        // Either way the device warning is logged exactly once, and the audio manager is still
        // created.
        EXPECT_EQ(std::count(log.begin(), log.end(), "-WARNING: Audio device is NOT created."), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "----HINT: AudioManager is created."), 1);
        // Without a device the load is accepted and playing opens no stream.
        EXPECT_TRUE(a.GetAudioManager()->LoadSound("s", "s.ogg", 1.0f)); // accepted, silent
        a.GetAudioManager()->PlaySound("s", false);
        EXPECT_TRUE(audio.Streams().empty());
        EXPECT_NE(ReadFile(save + "Log.html").find("Audio device is NOT created."), std::string::npos);
    }
}

TEST_F(EngineTest, InitGroupFailureAndMissingScriptAreWarningsOnly)
{
    // The script names a texture file that does not exist, so loading the init group fails only
    // with a warning.
    gx.files["main.res"] = "Texture t { filename = missing.png resgroup = 1 }\n";
    TestApp& a = MakeApp();
    a.SetResourceScript("main.res");
    ASSERT_TRUE(a.CEngine::Init());
    auto log = FrameworkLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "-WARNING: Init resource group is NOT loaded."), log.end());

    // A script that cannot be read loads nothing, which is no success either.
    gx.log.clear();
    TestApp& m = MakeApp();
    // An unreadable script gives the same warning and no success line.
    m.SetResourceScript("nosuch.res");
    ASSERT_TRUE(m.CEngine::Init());
    log = FrameworkLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "-WARNING: Init resource group is NOT loaded."), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "----HINT: Init resource group is loaded."), log.end());

    gx.log.clear();
    TestApp& b = MakeApp();
    ASSERT_TRUE(b.CEngine::Init());
    log = FrameworkLog();
    // Without a script the engine warns and keeps no resource library.
    EXPECT_NE(std::find(log.begin(), log.end(), "-WARNING: Resource file is not used."), log.end());
    EXPECT_EQ(b.GetResourceLibrary(), nullptr);
}

TEST_F(EngineTest, CursorSpriteIsDrawnOnlyWhenEverythingAllowsIt)
{
    gx.files["main.res"] = "Sprite Cursor { texture = c.png rect = 0,0,8,8 }\n";
    gx.textureFiles["c.png"] = FakeGX::Texture{8, 8, 8, 8, std::vector<uint32_t>(64, 0)};
    struct Case {
        const char* name;
        bool hideMouse, inWindow, enabled;
        const char* sprite;
        bool drawn;
    };
    // The sprite is drawn only when the mouse is hidden, the pointer is inside the window, the
    // custom cursor is on and a sprite of that name exists.
    const Case cases[] = {
        {"all set", true, true, true, "Cursor", true},
        {"system cursor shown", false, true, true, "Cursor", false},
        {"pointer outside", true, false, true, "Cursor", false},
        {"custom cursor off", true, true, false, "Cursor", false},
        {"no such sprite", true, true, true, "Other", false},
    };
    TestApp& a = MakeApp();
    a.SetResourceScript("main.res");
    ASSERT_TRUE(a.CEngine::Init());
    gx.mouseX = 100;
    gx.mouseY = 50;
    // The frame reads the pointer, so the sprite is drawn at (100, 50).
    a.Frame();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gx.quads.clear();
        gx.flags[ES_NOMOUSE] = c.hideMouse;
        gx.pointerInWindow = c.inWindow;
        a.SetCustomCursorEnabled(c.enabled);
        a.SetCursorSpriteName(c.sprite);
        a.RenderFrame();
        ASSERT_EQ(gx.quads.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(gx.quads[0].v[0].x, 100.0f);
            EXPECT_EQ(gx.quads[0].v[0].y, 50.0f);
        }
    }
    // Each of the five renders clears once with the same colour.
    EXPECT_EQ(gx.clears, std::vector<uint32_t>(5, 0xFF000000));

    // Without a resource library no cursor is ever drawn.
    TestApp& b = MakeApp();
    // This app was given no resource script.
    ASSERT_TRUE(b.CEngine::Init());
    gx.quads.clear();
    gx.flags[ES_NOMOUSE] = true;
    gx.pointerInWindow = true;
    b.RenderFrame();
    EXPECT_TRUE(gx.quads.empty());
}

TEST_F(EngineTest, ExitCallbackAsksTheApplicationOnlyWhileGuarded)
{
    // An application that refuses every exit request.
    struct Refusing : TestApp {
        bool OnExit() override { return false; }
    };
    app.reset(new Refusing());
    app->SetAudioOpeners(audio.Openers());
    ASSERT_TRUE(app->CEngine::Init());
    gxCallback exit = gx.callbacks.at(ES_ONEXIT);
    // While the guard is set, the callback returns the application's answer.
    EXPECT_FALSE(exit());
    ExitGuard = false;
    // With the guard off, the callback returns true whatever OnExit would answer.
    EXPECT_TRUE(exit());
}

TEST_F(EngineTest, CachedTexturesAreFreedBeforeTheEngineCloses)
{
    const std::string name = work + "/tree.png";
    WriteFile(name, "x");
    gx.textureFiles[name] = FakeGX::Texture{2, 2, 2, 2, std::vector<uint32_t>(4, 0)};
    TestApp& a = MakeApp();
    ASSERT_TRUE(a.CEngine::Init());
    // Loads the texture through the resource manager's cache.
    CTextureHandle tree(&CResourceManager::Instance(), name);
    const gxTexture t = gxTexture(tree.Get());
    ASSERT_NE(t, 0u);
    gx.calls.clear();
    app.reset();
    ASSERT_GE(gx.calls.size(), 2u);
    // The cached texture is deleted first and the engine is closed last.
    EXPECT_EQ(gx.calls.front(), "delete " + std::to_string(t));
    EXPECT_EQ(gx.calls.back(), "close");
    // Once the engine is gone, the handle reads 0.
    EXPECT_EQ(tree.Get(), 0u); // the handle outlives the engine safely
}

TEST_F(EngineTest, UnplayableSoundFilesAreWarnedAbout)
{
    audio.undecodable.insert("broken.ogg");
    TestApp& a = MakeApp();
    ASSERT_TRUE(a.CEngine::Init());
    EXPECT_FALSE(a.GetAudioManager()->LoadSound("b", "broken.ogg", 1.0f));
    const auto log = FrameworkLog();
    ASSERT_FALSE(log.empty());
    // The warning is the last log line and starts with this text.
    EXPECT_EQ(log.back().rfind("-WARNING: Sound file \"broken.ogg\" cannot be decoded", 0), 0u) << log.back();
    // The HTML log writes the quotation marks as &quot;.
    EXPECT_NE(ReadFile(save + "Log.html").find("Sound file &quot;broken.ogg&quot; cannot be decoded"),
              std::string::npos);
}

// Records the frame time it is updated with.
struct DtEntity : CEntity {
    // Not owned; it must outlive the entity.
    std::vector<float>* seen;
    explicit DtEntity(std::vector<float>* s) : seen(s) {}
    void Update(float dt) override { seen->push_back(dt); }
};

TEST_F(EngineTest, TimeScaleScalesEveryFrameTimeButNotTheClock)
{
    TestApp& a = MakeApp();
    ASSERT_TRUE(a.CEngine::Init());
    std::vector<float> entityDt;
    a.GetEntityManager()->AddEntity(new DtEntity(&entityDt));
    ASSERT_TRUE(a.GetAudioManager()->LoadMusic("m", "m.ogg", 1.0f));
    a.GetAudioManager()->PlayMusic("m", true);
    auto* stream = audio.Streams("m.ogg").at(0);
    gx.frameTime = 0.1f;
    a.SetTimeScale(0.5f);
    // An entity added now is updated only from the next frame on.
    a.Frame(); // admits the entity
    const float afterOne = stream->getVolume();
    a.Frame();
    // Frame time 0.1 at scale 0.5 gives 0.05 for each update.
    EXPECT_EQ(a.updates, (std::vector<float>{0.05f, 0.05f}));
    // The entity missed the first frame, so it has one entry.
    EXPECT_EQ(entityDt, std::vector<float>{0.05f});
    // Music fades at 0.2 per second of scaled time.
    EXPECT_NEAR(stream->getVolume() - afterOne, 0.2f * 0.05f, 1e-5f);
    // The clock keeps the unscaled frame time.
    EXPECT_EQ(gx.Clock_GetFrameTime(), 0.1f);
}

TEST_F(EngineTest, FrameStoresThePointerAndReturnsTheQuitFlag)
{
    TestApp& a = MakeApp();
    ASSERT_TRUE(a.CEngine::Init());
    gx.mouseX = 12;
    gx.mouseY = 34;
    // Frame returns the quit flag, which is still false here.
    EXPECT_FALSE(a.Frame());
    EXPECT_EQ(a.GetMouseX(), 12.0f);
    // The pointer is also passed on to the entity manager.
    EXPECT_EQ(a.GetEntityManager()->GetMouseY(), 34.0f);
    a.SetQuit(true);
    EXPECT_TRUE(a.Frame());
    EXPECT_EQ(GetEngine(), &a);
    app.reset();
    // The engine pointer is cleared once the application is destroyed.
    EXPECT_EQ(GetEngine(), nullptr);
}

} // namespace
