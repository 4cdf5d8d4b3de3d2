/*
 * Tests the game manager on the fixture's fake engine and temporary save folder, mostly through
 * Lua run by the script manager. They cover the texture cache (names matched without case,
 * reference counts, cached failures), the current screen among live screens, script timers and
 * their bounds on count and bytes, a broken start-up script, sound files tried as .ogg then .wav,
 * index checks in the Lua bindings, and one script that walks much of the Lua API. Script errors
 * arrive in `reports` through the fixture's sink; results are read back as Lua globals.
 */
#include "GameFixture.h"

#include "src/Base/GameManager/GameAnimation.h"
#include "src/Extended/ScreenEx.h"
#include "support/FakeAudio.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

using GameManagerTest = GameFixture;

// Counts whole lines equal to `text`, not lines that contain it.
static int Count(const std::vector<std::string>& lines, const std::string& text)
{
    return int(std::count(lines.begin(), lines.end(), text));
}

TEST_F(GameManagerTest, TextureCacheTable)
{
    fake.textureFiles["scene/bg.png"] = FakeGX::Texture{1024, 1024, 1000, 600, {}};
    fake.textureFiles["a.dds"] = FakeGX::Texture{64, 64, 64, 64, {}};
    GameManager* gm = Manager();
    // Case: one load, one handle, freed at the second release.
    gxTexture t1 = gm->GetTexture("Scene/Bg.PNG");
    gxTexture t2 = gm->GetTexture("scene/bg.png");
    ASSERT_NE(0u, t1);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(1u, fake.textures.size());
    // Two gets hold two references: the first release leaves the texture loaded, the second frees
    // it.
    gm->ReleaseTexture(t1);
    EXPECT_EQ(1u, fake.textures.count(t1));
    gm->ReleaseTexture(t2);
    EXPECT_EQ(0u, fake.textures.count(t1));
    // Releasing an already freed handle, 0 or a handle never given out changes nothing.
    gm->ReleaseTexture(t2); // unknown now: ignored
    gm->ReleaseTexture(0);
    gm->ReleaseTexture(4711);
    // .png missing, .dds there: cached under the .png name.
    gxTexture a = gm->GetTexture("a.png");
    ASSERT_NE(0u, a);
    EXPECT_EQ(a, gm->GetTexture("A.png"));
    EXPECT_EQ(2, gm->GetTextureRefCount("a.png"));
    EXPECT_EQ(1, Count(fake.log, "Can't load resource: a.png"));
    // Failures are cached: no new attempt, no .dds attempt for .jpg.
    EXPECT_EQ(0u, gm->GetTexture("b.jpg"));
    EXPECT_EQ(0u, gm->GetTexture("b.jpg"));
    EXPECT_EQ(1, Count(fake.log, "Can't load resource: b.jpg"));
    EXPECT_EQ(0, Count(fake.log, "Can't load resource: b.dds"));
    // A failed load still counts its references: two gets of b.jpg give 2.
    EXPECT_EQ(2, gm->GetTextureRefCount("B.JPG"));
    // Scripts give back what they took; animations hold theirs.
    sm().DoString("size = GetAnimationParametr('scene/bg.png'); w, h = size.x, size.y"
                  " anim = CreateAnimationByPath('Scene/BG.png'); aw = anim:GetWidth()"
                  " tex = GetTexture('scene/bg.png'); ReleaseTexture(tex); ReleaseTexture(-3); ReleaseTexture(0.5)");
    ASSERT_TRUE(reports.empty()) << reports[0];
    EXPECT_EQ("1000", Global("w"));
    EXPECT_EQ("600", Global("h"));
    EXPECT_EQ("1000", Global("aw"));
    // The one reference left is the animation's.
    EXPECT_EQ(1, gm->GetTextureRefCount("scene/bg.png"));
    // A script gives back only what it took: the animation keeps its own.
    sm().DoString("ReleaseTexture(tex) ReleaseTexture(tex)");
    EXPECT_EQ(1, gm->GetTextureRefCount("scene/bg.png"));
    // Collecting the animation gives back its texture.
    sm().DoString("anim = nil collectgarbage()");
    EXPECT_EQ(0, gm->GetTextureRefCount("scene/bg.png"));
    // The manager's end leaves the engine's textures alone; an animation that
    // outlives it gives nothing back.
    std::size_t live = fake.textures.size();
    sm().DoString("late = CreateAnimation('a.png', 0, 0, 8, 8, 2, 4)");
    GameManager::DestroyInstance();
    sm().DoString("late = nil collectgarbage()");
    // Neither destroying the manager nor collecting an animation made with it afterwards frees
    // engine textures.
    EXPECT_EQ(live, fake.textures.size());
}

TEST_F(GameManagerTest, CurrentScreenFollowsLiveScreens)
{
    GameManager* gm = Manager();
    auto* a = new CScreenEx("A");
    auto* b = new CScreenEx("B");
    auto* c = new CScreenEx("C");
    // The current screen is the newest live one: C, then B once C is gone, then the new C when the
    // oldest, A, goes; with none left it is null.
    EXPECT_EQ(c, gm->GetCurrentScreen());
    delete c;
    EXPECT_EQ(b, gm->GetCurrentScreen());
    c = new CScreenEx("C");
    delete a;
    EXPECT_EQ(c, gm->GetCurrentScreen());
    delete b;
    delete c;
    EXPECT_EQ(nullptr, gm->GetCurrentScreen());
}

TEST_F(GameManagerTest, DelayedCallsRunOnTheirTimer)
{
    GameManager* gm = Manager();
    sm().DoString("calls = '' function Mark() calls = calls .. 'f' end");
    // No timer and no screen: nothing is queued, nothing fails.
    sm().DoString("Timer('Mark', 1, nil) TimerDoString('calls = calls .. \"s\"', 1, nil)");
    EXPECT_TRUE(reports.empty());
    auto* screen = new CScreenEx("S");
    // Calls with a nil timer go to the screen's timer (Mark at 0.5, "s" at 1.5); GTimerDoString
    // and the call naming GM's timer go to the manager's (g at 1, Mark at 2), two each.
    sm().DoString("Timer('Mark', 0.5, nil) TimerDoString('calls = calls .. \"s\"', 1.5, nil)"
                  " GTimerDoString('calls = calls .. \"g\"', 1) Timer('Mark', 2, GM:GetTimer())");
    EXPECT_EQ(2u, screen->GetTimer().GetCount());
    EXPECT_EQ(2u, gm->GetTimer()->GetCount());
    // A timer runs an action in the first update after its delay ran out.
    for (int i = 0; i < 5; ++i) {
        screen->GetTimer().Update(0.6f);
        gm->GetTimer()->Update(0.6f);
    }
    EXPECT_EQ("fgsf", Global("calls"));
    // An error inside a delayed call is reported when it runs.
    sm().DoString("GTimerDoString('error(\"late\")', 0)");
    gm->GetTimer()->Update(0.1f);
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("late"));
    delete screen;
}

TEST_F(GameManagerTest, ScriptsCannotQueueTimedActionsWithoutEnd)
{
    GameManager* gm = Manager();
    // Each run queues itself twice: the queue would double every frame. The
    // timer's own bound is what this looks at, not the time a frame of many
    // thousand callbacks takes on a slow build.
    sm().SetTimeLimits(0, 0);
    sm().DoString("runs = 0 function Twice() runs = runs + 1 Timer('Twice', 0, GM:GetTimer()) "
                  "Timer('Twice', 0, GM:GetTimer()) end Twice()");
    // The queue doubles each update, so after 17 updates it would hold 131072 actions; the
    // 40-frame cap only stops the loop if no refusal comes.
    for (int frame = 0; frame < 40 && reports.empty(); ++frame) gm->GetTimer()->Update(0.1f);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(std::string::npos, reports[0].find("Timer refused: the timer holds 100000 queued actions")) << reports[0];
    EXPECT_LE(gm->GetTimer()->GetCount(), Timer::kMaxScriptActions);
    gm->GetTimer()->Clear();

    // Script text waiting in timers is bounded in bytes as well.
    reports.clear();
    // Each text is about 8 MiB: seven are queued, the eighth is refused with a Lua error that
    // stops the chunk, so `queued` is never set.
    sm().DoString("local big = '--' .. string.rep('x', 8 * 1024 * 1024) "
                  "for i = 1, 20 do GTimerDoString(big, 10) end queued = true");
    EXPECT_EQ("nil", Global("queued"));
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("GTimerDoString refused: the timers hold")) << reports[0];
    EXPECT_EQ(7u, gm->GetTimer()->GetCount());
    gm->GetTimer()->Clear();
    // Cleared actions give their bytes back.
    reports.clear();
    // After Clear the same large text is accepted again.
    sm().DoString("GTimerDoString('--' .. string.rep('x', 8 * 1024 * 1024), 10)");
    EXPECT_TRUE(reports.empty());
    gm->GetTimer()->Clear();
    // The default time limits come back for the tests that follow.
    sm().SetTimeLimits(CScriptManager::kStartupSeconds, CScriptManager::kFrameSeconds);
}

TEST_F(GameManagerTest, SyntaxErrorInGameInitStillLeavesGM)
{
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    std::filesystem::create_directories(dir / "data/Lua");
    ktest::WriteFile(dir / "data/Lua/GameInit.lua", "initRan = true\nthis is not lua");
    // The start-up script is looked for below the working folder, so the test moves there while
    // the manager is made and returns afterwards.
    ASSERT_EQ(0, chdir(dir.Path().c_str()));
    sm().DoString("GM = nil initRan = nil");
    // Keeps the start-up script's report, which Manager would otherwise clear.
    keepInitReports = true;
    Manager();
    ASSERT_EQ(0, chdir(cwd));
    // A syntax error stops the whole chunk before its first line runs, so `initRan` stays nil, yet
    // GM is still set and answers with no new report.
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("nil", Global("initRan"));
    sm().DoString("count = GM:GetProfilesCount() same = GetGameManager() == GM");
    EXPECT_EQ("0", Global("count"));
    EXPECT_EQ(1u, reports.size());
}

TEST_F(GameManagerTest, SoundsTryOggThenWav)
{
    FakeAudio audio;
    // click.ogg is missing, so click.wav is opened; both files of "none" are missing, so loading
    // it fails.
    audio.missing = {"data/Sound/click.ogg", "data/Music/none.ogg", "data/Music/none.wav"};
    KelmFramework::AudioManager manager(audio.Openers());
    ASSERT_TRUE(manager.OpenDevice());
    GameManager* gm = Manager();
    gm->SetAudioManager(&manager);
    EXPECT_TRUE(LoadSound("click", "data/Sound/click"));
    ASSERT_EQ(1u, audio.Streams().size());
    EXPECT_EQ("data/Sound/click.wav", audio.Streams()[0]->file);
    EXPECT_FLOAT_EQ(0.999f, manager.FindSound("click")->GetVolume());
    EXPECT_TRUE(LoadMusic("theme", "data/Music/theme"));
    EXPECT_EQ("data/Music/theme.ogg", audio.Streams()[1]->file);
    EXPECT_FALSE(LoadMusic("none", "data/Music/none"));
    sm().DoString("PlayMusic('theme', false) StopMusic('theme', false)");
    EXPECT_FALSE(manager.FindMusic("theme")->IsActive());
    // StopMusic without the immediate flag leaves the music inactive but still stopping.
    EXPECT_TRUE(manager.FindMusic("theme")->IsStopping());
    // While shutting down, music loads are refused and nothing is registered.
    gm->SetShuttingDown(true);
    EXPECT_FALSE(LoadMusic("late", "data/Music/theme"));
    EXPECT_EQ(nullptr, manager.FindMusic("late"));
    EXPECT_TRUE(reports.empty());
    // The audio manager is a local of the test body, gone before the fixture's destructor drops
    // the game manager.
    gm->SetAudioManager(nullptr);
}

TEST_F(GameManagerTest, IndicesOfTwoToTheThirtyTwoAndNaNNeverReachTheFirstElement)
{
    GameManager* gm = Manager();
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    sm().DoString("list = ExplodeString(',', 'a,b') st = GM:GetPlayerIndex(0):GetGameState() st:AddState('K', 'v') "
                  "rec = st:GetState('K')");
    ASSERT_TRUE(reports.empty()) << reports[0];
    // Indices of 2^32 and beyond, below -2^32, or NaN must not wrap round to element 0.
    for (const char* index : {"2^32", "2^32 + 1", "0/0", "-2^32", "2^53"}) {
        SCOPED_TRACE(index);
        // Not below the count: nil, or the Lua error the call raises for it.
        sm().DoString((std::string("p = GM:GetPlayerIndex(") + index + ")").c_str());
        EXPECT_EQ("nil", Global("p"));
        reports.clear();
        // Each of the four indexed calls raises an error whose text says the index is outside.
        for (const char* call : {"GM:GetPlayers():get(", "list:get(", "list:erase(", "rec:Get("})
            sm().DoString((std::string("x = ") + call + index + ")").c_str());
        EXPECT_EQ(4u, reports.size());
        for (const std::string& r : reports) EXPECT_NE(std::string::npos, r.find("outside")) << r;
        sm().DoString("n = list:size()");
        // The failed erase left both elements of the list.
        EXPECT_EQ("2", Global("n")) << "erase left the list alone";
    }
}

TEST_F(GameManagerTest, LuaApiScript)
{
    GameManager* gm = Manager();
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    ASSERT_TRUE(gm->AddPlayer("Bob"));
    fake.mouseX = 12;
    fake.mouseY = 34;
    // Any failing assert in this script becomes a report, which the check after it shows.
    sm().DoString(R"(
        local v = Vector(3, 4)
        assert(v:Length() == 5)
        local n = -Vector(1, 2)
        assert(n.x == -1 and n.y == -2)
        local m = Vector(1, 2) * 2
        assert(m.x == 2 and m.y == 4)
        assert((Vector(4, 2) / 2) == Vector(2, 1))
        assert(Vector(1, 2) + Vector(1, 1) == Vector(2, 3))
        assert(Vector(1, 2) - Vector(1, 1) == Vector(0, 1))
        assert(Vector(1, 2) == Vector(1, 2))
        local r = Rect() r.x1 = 1 r.y2 = 4 assert(r.x1 == 1 and r.y2 == 4)
        local list = ExplodeString(",", "  a,b ,,c  ")
        assert(list:size() == 4 and list:get(0) == "a" and list:get(2) == "" and not list:empty())
        list:erase(2) assert(list:size() == 3 and list:get(2) == "c")
        local own = vector_string() own:push_back("x") assert(own:get(0) == "x")
        local players = GM:GetPlayers()
        assert(players:size() == GM:GetProfilesCount() and players:size() == 2)
        assert(players:get(0):GetName() == GM:GetPlayerIndex(0):GetName())
        assert(GM:GetPlayerIndex(5) == nil and GM:GetPlayerIndex(-1) == nil)
        assert(vector_players():size() == 0)
        assert(GM:GetPlayer("ANN"):GetName() == "Ann")
        assert(GM:SetCurrPlayer("bob") and GM:GetCurrPlayer():GetName() == "Bob")
        GM:GetCurrPlayer():SetActive(true)
        assert(GM:SavePlayers())
        GM.last_players_load_result_ = "seen"
        assert(GetMousePosX() == 12 and GetMousePosY() == 34 and GetMousePos().y == 34)
        SetMousePos(5, 6)
        local f = GetRandomFloat(2, 3) assert(f >= 2 and f <= 3)
        assert(GetString("no_such_key"):sub(1, 13) == "$ NO STRING $")
        Log("hello") LogInt(7) LogFloat(0.25)
        GetEngine()
        assert(GetSprite("none") == nil and GetAnimation("none") == nil)
        assert(GetCurrentScreen == nil and GM:GetCurrentScreen() == nil)
        GM:GetTimer():Clear()
        assert(type(Timer) == "function")
        done = true
    )");
    ASSERT_TRUE(reports.empty()) << reports[0];
    EXPECT_EQ("true", Global("done"));
    // The script's assignment to the field reaches the manager's C++ member.
    EXPECT_EQ("seen", gm->last_players_load_result_);
    EXPECT_FLOAT_EQ(5, fake.mouseX);
    std::string log = LogText();
    EXPECT_NE(std::string::npos, log.find("Lua: hello"));
    EXPECT_NE(std::string::npos, log.find("Lua: 7"));
    EXPECT_NE(std::string::npos, log.find("Lua: 0.25"));
    // Out of range: Lua errors, no crash.
    for (const char* bad : {"ExplodeString(',', 'a'):get(1)", "ExplodeString(',', 'a'):erase(-1)",
                            "GM:GetPlayers():get(2)", "vector_string():get(0)"})
        sm().DoString(bad);
    EXPECT_EQ(4u, reports.size());
    // GetChar gives the frame's letters, digits, Backspace and Escape in
    // the order typed, passing over the rest, then 0.
    fake.chars = {'a', ' ', '7', 8, '.', 27, 200, 'Z'};
    sm().DoString("got = '' repeat c = GetChar() got = got .. c .. ' ' until c == 0");
    EXPECT_EQ("97 55 8 27 90 0 ", Global("got"));
    fake.chars = {'q'};
    fake.keysTaken = true;
    sm().DoString("c = GetChar()");
    EXPECT_EQ("0", Global("c")) << "nothing is typed while the keyboard is taken";
    fake.keysTaken = false;
    // A player deleted while a script holds it raises a Lua error.
    sm().DoString("ann = GM:GetPlayer('Ann') list = GM:GetPlayers()");
    // The player list taken before the delete follows it and now counts 1; the held player raises
    // the "deleted player" error.
    gm->DeletePlayer("Ann");
    sm().DoString("ann:GetName()");
    ASSERT_EQ(5u, reports.size());
    EXPECT_NE(std::string::npos, reports[4].find("deleted player"));
    sm().DoString("n = list:size()");
    EXPECT_EQ("1", Global("n"));
}
