#include "ScriptingFixture.h"

#include "engine/gxFont.h"
#include "framework/Application.h"
#include "framework/ResourceManager.h"
#include "framework/Tree.h"
#include "src/Extended/Console.h"
#include "support/ChildRun.h"
#include "support/FakePlatform.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using KelmFramework::CElement;
using KelmFramework::CPointer;
using KelmFramework::CTreeRoot;

namespace {

struct Root : CTreeRoot<CElement> {};

gxInputRecord Key(int key, unsigned chr = 0, unsigned flags = 0)
{
    gxInputRecord r = {};
    r.type = INPUT_KEYDOWN;
    r.key = key;
    r.chr = chr;
    r.flags = flags;
    return r;
}

class ConsoleTest : public ScriptingFixture {
protected:
    ConsoleTest() : console(new CConsole)
    {
        sm().SetGlobal("TestConsole", console.Get());
        Run("entered = {} function ProcessConsoleCommand(c, line) entered[#entered + 1] = line "
            "if line == 'quiet' then return '' end return 'ok: ' .. line end");
    }
    ~ConsoleTest() override
    {
        Run("TestConsole = nil ProcessConsoleCommand = nil GetAutocompletion = nil");
        fake.start = nullptr;
    }
    // Types the text and presses Enter.
    void Enter(const std::string& text)
    {
        for (char ch : text) console->OnChar(Key(0, static_cast<unsigned char>(ch)));
        console->OnChar(Key(GXK_ENTER, 13));
    }
    void Press(int key, unsigned flags = 0)
    {
        gxInputRecord r = Key(key, 0, flags);
        if (!console->OnKey(r)) console->OnChar(r);
    }
    // Queues the keys of "text" + Enter as this frame's engine events.
    void QueueLine(const std::string& text)
    {
        for (char ch : text) fake.events.push_back(Key(0, static_cast<unsigned char>(ch)));
        fake.events.push_back(Key(GXK_ENTER, 13));
    }
    // The engine's frame loop: before frame f, feed(f); ends when the frame
    // function says so or after `frames` frames (the window closed).
    void RunFrames(int frames, std::function<void(int)> feed)
    {
        fake.start = [this, frames, feed] {
            for (int f = 1; f <= frames; ++f) {
                feed(f);
                ++framesRun;
                gxCallback frame = fake.callbacks[ES_ONFRAME];
                if (frame && frame()) return true;
                fake.ClearFrameInput();
            }
            return true;
        };
    }

    CPointer<CConsole> console;
    int framesRun = 0;
};

TEST_F(ConsoleTest, ThirtyLogsKeepTheTwentyFiveNewest)
{
    for (int i = 1; i <= 30; ++i) console->Log("line " + std::to_string(i));
    ASSERT_EQ(25u, console->GetLog().size());
    EXPECT_EQ("line 30", console->GetLog().front());
    EXPECT_EQ("line 6", console->GetLog().back());

    // Drawn with the built-in font, whose scale and colour come back as they were.
    KelmFramework::CFontHandle handle(&KelmFramework::CResourceManager::Instance(), "SystemFont");
    gxFont* font = handle.Get();
    ASSERT_NE(nullptr, font);
    const float scale = font->GetScale();
    const uint32_t tint = font->GetTint();
    fake.quads.clear();
    console->Render(1);
    ASSERT_FALSE(fake.quads.empty());
    EXPECT_EQ(0xAA00000Fu, fake.quads.front().v[0].col) << "the translucent background first";
    EXPECT_GT(fake.quads.size(), 100u) << "25 lines and the prompt";
    EXPECT_EQ(scale, font->GetScale());
    EXPECT_EQ(tint, font->GetTint());
    // The cached font holds this test's fake engine.
    KelmFramework::CResourceManager::ReleaseEngineResources();
}

// A line wider than the screen is broken into rows (at blanks, or inside a
// word wider than the screen) that all stay on it; the log keeps the line.
TEST_F(ConsoleTest, LongLinesAreBrokenIntoRowsOnTheScreen)
{
    std::string words;
    for (int i = 0; i < 40; ++i) words += "a long error line ";
    const std::string longWord(300, 'w');
    for (const std::string& line : {words, longWord, std::string("short")}) {
        SCOPED_TRACE(line.substr(0, 20));
        console->Log(line);
        EXPECT_EQ(line, console->GetLog().front());
        fake.quads.clear();
        console->Render(1);
        ASSERT_GT(fake.quads.size(), 1u);
        float right = 0;
        std::set<float> rows;
        // The letters of the newest line: every quad after the background
        // but the prompt's, which are drawn last.
        for (size_t i = 1; i < fake.quads.size(); ++i) {
            for (const auto& v : fake.quads[i].v) right = std::max(right, v.x);
            rows.insert(fake.quads[i].v[0].y);
        }
        EXPECT_LE(right, 1024.0f);
        if (line != "short") {
            EXPECT_GE(rows.size(), 3u) << "two rows or more, and the prompt";
        }
    }
    KelmFramework::CResourceManager::ReleaseEngineResources();
}

TEST_F(ConsoleTest, EnteredLinesGoToTheScriptAndItsAnswerIsLogged)
{
    Enter("  spawn imp  ");
    Enter("quiet");
    Enter("   ");
    Run("first = entered[1] count = #entered");
    EXPECT_EQ("spawn imp", Global("first"));
    EXPECT_EQ("2", Global("count")) << "the blank line is not run";
    ASSERT_EQ(1u, console->GetLog().size());
    EXPECT_EQ("ok: spawn imp", console->GetLog().front());

    // A failing command is reported (once) and logs nothing of its own.
    Run("function ProcessConsoleCommand() error('bad command') end");
    reports.clear();
    Enter("boom");
    EXPECT_EQ(1u, reports.size());
    EXPECT_EQ(1u, console->GetLog().size());
}

TEST_F(ConsoleTest, HistoryKeys)
{
    Enter("first");
    Enter("second");
    Enter("second");
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), console->GetHistory());
    struct Step {
        int key;
        const char* input;
    } steps[] = {
        {GXK_UP, "second"}, {GXK_UP, "first"}, {GXK_UP, "first"},  {GXK_DOWN, "second"},
        {GXK_DOWN, ""},     {GXK_DOWN, ""},    {GXK_UP, "second"},
    };
    for (const Step& s : steps) {
        Press(s.key);
        EXPECT_EQ(s.input, console->GetInputLine()) << s.key;
    }
    // Backspace edits, "~" (above "}") is not typed, pasting takes printable
    // ASCII only and stops at the input limit.
    console->OnChar(Key(GXK_BACKSPACE, 8));
    console->OnChar(Key(GXK_BACKSPACE, 8));
    console->OnChar(Key(0, '~'));
    EXPECT_EQ("seco", console->GetInputLine());
    FakePlatform platform;
    platform.clipboard = "x\ty\n\x01z~\xC3\xA9";
    Press('V', INP_CTRL);
    EXPECT_EQ("secoxyz~", console->GetInputLine());
    Press('V');
    EXPECT_EQ("secoxyz~", console->GetInputLine()) << "V without Ctrl is a letter key";
    platform.clipboard.clear();
    Press('V', INP_CTRL);
    EXPECT_EQ("secoxyz~", console->GetInputLine());
    platform.clipboard = std::string(5000, 'a');
    Press('V', INP_CTRL);
    EXPECT_EQ(CConsole::kMaxInput, console->GetInputLine().size());
}

TEST_F(ConsoleTest, TabCompletesRegisteredNamesThenAsksTheScript)
{
    Run("TestConsole:RegisterCommand('spawn') TestConsole:RegisterCommand('speed') "
        "TestConsole:RegisterCommand('spawn') TestConsole:RegisterCommand('quit')");
    EXPECT_EQ((std::vector<std::string>{"spawn", "speed", "quit"}), console->GetCommands());

    console->OnChar(Key(0, 's'));
    console->OnChar(Key(0, 'p'));
    for (const char* expected : {"spawn ", "speed ", "spawn "}) {
        Press(GXK_TAB);
        EXPECT_EQ(expected, console->GetInputLine());
    }
    EXPECT_EQ("sp", console->GetTypedText());

    struct Case {
        const char* label;
        const char* script; // defines GetAutocompletion, or not
        const char* input;  // after Tab
        size_t reports;
    } cases[] = {
        {"missing", "GetAutocompletion = nil", "zz", 0},
        {"not a function", "GetAutocompletion = 5", "zz", 0},
        {"failing", "function GetAutocompletion() error('no idea') end", "", 1},
        {"answering", "function GetAutocompletion(c, typed, line) return 'got ' .. typed .. '|' .. line end",
         "got zz|zz", 0},
        {"answering junk", "function GetAutocompletion() return 'a\\nb\\1c' end", "abc", 0},
        {"wrong type", "function GetAutocompletion() return 7 end", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Run(c.script);
        reports.clear();
        Enter("");
        console->OnChar(Key(0, 'z'));
        console->OnChar(Key(0, 'z'));
        Press(GXK_TAB);
        EXPECT_EQ(c.input, console->GetInputLine());
        EXPECT_EQ(c.reports, reports.size());
    }

    // Nothing to complete on an empty or all-blank line.
    Run("function GetAutocompletion() return 'called' end");
    Enter("");
    Press(GXK_TAB);
    EXPECT_EQ("", console->GetInputLine());
    for (int i = 0; i < 3; ++i) console->OnChar(Key(0, ' '));
    Press(GXK_TAB);
    EXPECT_EQ("   ", console->GetInputLine());
}

// Tab looks for the script's completion in the Lua state; any push there may
// run the collector, and with it a script's finalizer: it runs under the
// limits like every other script code.
TEST_F(ConsoleTest, TabRunsNoFinalizerOutsideTheLimits)
{
    sm().SetTimeLimits(0.2, 0.2);
    Run("function GetAutocompletion() return 'done' end "
        "collectgarbage('setpause', 0) collectgarbage('setstepmul', 1000000) collectgarbage()");
    // The object turns to garbage with no script running; with these
    // settings the collector's next step (at the next push) is a whole
    // cycle and finalizes it, for 1.5 s of work unless something stops it.
    // Whether that was during the Tab shows by its stop (or, without one, by
    // the work the Tab did).
    int caught = 0;
    for (int attempt = 0; attempt < 5 && caught < 2; ++attempt) {
        Run("keep = setmetatable({}, {__gc = function() local t = os.clock() while os.clock() - t < 1.5 do end end})");
        Enter("");
        console->OnChar(Key(0, 'z'));
        sm().Protected([](lua_State* L) {
            lua_pushnil(L);
            lua_setglobal(L, "keep");
        });
        reports.clear();
        // The work done (this thread's processor time), whatever else the
        // machine runs.
        timespec before{}, after{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        Press(GXK_TAB);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        const double took = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) * 1e-9;
        if (reports.empty() && took < 1.0) continue;
        ++caught;
        EXPECT_LT(took, 1.2);
        ASSERT_EQ(1u, reports.size());
        EXPECT_NE(std::string::npos, reports[0].find("time limit exceeded")) << reports[0];
    }
    Run("collectgarbage('setpause', 200) collectgarbage('setstepmul', 200) collectgarbage() collectgarbage()");
    sm().SetTimeLimits(CScriptManager::kStartupSeconds, CScriptManager::kFrameSeconds);
    EXPECT_GT(caught, 0) << "no finalizer ran during a Tab";
}

TEST_F(ConsoleTest, BlockExecutionWaitsForYWithSourceAndLine)
{
    Root root;
    AttachConsoleTo(root, console.Get());
    ASSERT_TRUE(console->IsEnabled());
    console->SetVisible(false);
    bool blockedInside = false;
    RunFrames(100, [&](int f) {
        blockedInside = blockedInside || console->IsBlocked();
        if (f == 2) QueueLine("n");
        if (f == 3) QueueLine("yes");
        if (f == 4) QueueLine("y");
    });
    Run("before = 1\nTestConsole:BlockExecution()\nafter = 2");
    EXPECT_TRUE(blockedInside);
    EXPECT_EQ(5, framesRun) << "'y' in frame 4 ends the loop at the start of frame 5";
    EXPECT_EQ("2", Global("after"));
    EXPECT_FALSE(console->IsBlocked());
    EXPECT_TRUE(console->IsVisible());
    ASSERT_FALSE(console->GetLog().empty());
    EXPECT_EQ("Script execution blocked at before = 1\nTestConsole:BlockExecution()\nafter = 2 line: 2. Continue?",
              console->GetLog().front());
    Run("entered_count = #entered");
    EXPECT_EQ("0", Global("entered_count")) << "lines typed while blocked are not commands";
    EXPECT_TRUE(console->GetHistory().empty());
    console->DetachFromRoot();
}

TEST_F(ConsoleTest, BlockingEndsWhenTheLoopEndsOtherwiseOrTheConsoleIsOff)
{
    // The window closes after three frames without a "y".
    Root root;
    AttachConsoleTo(root, console.Get());
    RunFrames(3, [](int) {});
    Run("TestConsole:BlockExecution() after = 'went on'");
    EXPECT_EQ(3, framesRun);
    EXPECT_EQ("went on", Global("after"));
    EXPECT_FALSE(console->IsBlocked());
    console->DetachFromRoot();

    // Switched off (detached): nothing waits.
    framesRun = 0;
    Run("TestConsole:BlockExecution() after2 = 'at once'");
    EXPECT_EQ(0, framesRun);
    EXPECT_EQ("at once", Global("after2"));

    // Called from the program, not from a script: no Lua caller to name.
    console->BlockExecution(nullptr);
    console->BlockExecution(sm().GetLuaState());
    EXPECT_TRUE(reports.empty());
}

TEST_F(ConsoleTest, GraveShowsAndHidesAnAttachedConsole)
{
    Root root;
    AttachConsoleTo(root, console.Get());
    console->SetVisible(false);
    // Hidden: the frame's keys stay for the game.
    fake.events.push_back(Key('A', 'a'));
    console->Update(0.1f);
    EXPECT_EQ(1u, fake.events.size());
    fake.pressed.insert(GXK_GRAVE);
    fake.events.push_back(Key(GXK_GRAVE, '`'));
    console->Update(0.1f);
    EXPECT_TRUE(console->IsVisible());
    EXPECT_TRUE(fake.events.empty());
    EXPECT_EQ("a", console->GetInputLine()) << "the grave itself is not typed";
    EXPECT_TRUE(fake.keysTaken) << "while it is open, the game reads no key";
    fake.ClearFrameInput();
    fake.pressed.insert(GXK_GRAVE);
    console->Update(0.1f);
    EXPECT_FALSE(console->IsVisible());
    EXPECT_FALSE(fake.keysTaken);
    fake.ClearFrameInput();
    console->SetVisible(true); // a script error shows it
    console->Update(0.1f);
    EXPECT_TRUE(fake.keysTaken);
    console->SetVisible(false);
    console->Update(0.1f);
    EXPECT_FALSE(fake.keysTaken);
    console->DetachFromRoot();

    // A console that is not switched on does not react to the key.
    fake.ClearFrameInput();
    fake.pressed.insert(GXK_GRAVE);
    console->Update(0.1f);
    EXPECT_FALSE(console->IsVisible());
}

TEST_F(ConsoleTest, TheOneConsoleRegistersCommandsAndShowsScriptErrors)
{
    Run("function RegisterConsoleCommands() Console:RegisterCommand('fromScript') end");
    CConsole* one = GetConsole();
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(one, GetConsole());
    EXPECT_EQ("app_console", one->GetName());
    EXPECT_EQ(1000, one->GetOrder());
    EXPECT_EQ((std::vector<std::string>{"fromScript"}), one->GetCommands());
    Run("same = (Console ~= nil)");
    EXPECT_EQ("true", Global("same"));

    one->SetVisible(false);
    reports.clear();
    Run("error('script broke')");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, one->GetLog().front().find("script broke"));
    EXPECT_TRUE(one->IsVisible());
    EXPECT_FALSE(one->IsPaused());

    // The switch is off unless the settings say otherwise.
    EXPECT_FALSE(IsDevConsoleSwitchedOn());
    fake.settings["SYSTEM"]["DevConsole"] = "1";
    EXPECT_TRUE(IsDevConsoleSwitchedOn());
}

TEST_F(ConsoleTest, SwitchedOnItRunsInTheApplicationsFrame)
{
    Run("function RegisterConsoleCommands() end");
    {
        KelmFramework::CApplication app;
        EXPECT_FALSE(AttachDevConsole(app)) << "off by default";
        EXPECT_TRUE(app.GetChildren().empty());
        EXPECT_NE(nullptr, GetConsole()) << "made anyway, for the scripts";

        fake.settings["SYSTEM"]["DevConsole"] = "1";
        ASSERT_TRUE(AttachDevConsole(app));
        ASSERT_EQ(1u, app.GetChildren().size());
        CConsole* c = GetConsole();
        c->SetVisible(false);
        fake.pressed.insert(GXK_GRAVE);
        fake.events.push_back(Key('H', 'h'));
        app.Update(0.1f);
        EXPECT_TRUE(c->IsVisible());
        EXPECT_EQ("h", c->GetInputLine());
        fake.quads.clear();
        app.Render();
        EXPECT_FALSE(fake.quads.empty()) << "drawn with the element layer";
    }
    KelmFramework::CResourceManager::ReleaseEngineResources();
}

// In a fresh process (the console is made once per process): script errors
// of the start-up scripts, before any console exists, are in the console
// when the game attaches it, and show it only with the developer switch on.
TEST(ConsoleChild, EarlyScriptErrors)
{
    const char* mode = std::getenv("KV_CONSOLE_CHILD");
    if (!mode) GTEST_SKIP() << "runs inside ConsoleTest.ScriptErrorsBeforeTheConsoleAreInIt only";
    const bool on = std::string(mode) == "on";
    FakeGX fake;
    FakeGX::Scope scope(fake);
    if (on) fake.settings["SYSTEM"]["DevConsole"] = "1";
    GetScriptManager().DoString("error('first broke')");
    GetScriptManager().DoString("error('second broke')");
    GetScriptManager().DoString("function RegisterConsoleCommands() end");
    {
        KelmFramework::CApplication app;
        EXPECT_EQ(on, AttachDevConsole(app));
        CConsole* c = GetConsole();
        ASSERT_EQ(2u, c->GetLog().size());
        EXPECT_NE(std::string::npos, c->GetLog()[0].find("second broke"));
        EXPECT_NE(std::string::npos, c->GetLog()[1].find("first broke"));
        EXPECT_EQ(on, c->IsEnabled());
        EXPECT_EQ(on, c->IsVisible());
        fake.quads.clear();
        app.Render();
        EXPECT_EQ(on, !fake.quads.empty()) << "the player sees the console only with the switch";
    }
    KelmFramework::CResourceManager::ReleaseEngineResources();
}

TEST(ConsoleTestInAFreshProcess, ScriptErrorsBeforeTheConsoleAreInIt)
{
    ktest::TempDir dir;
    for (const char* mode : {"on", "off"}) {
        const std::string out = dir / (std::string(mode) + ".out");
        const int code = ktest::RunTestInChild("ConsoleChild.EarlyScriptErrors", {{"KV_CONSOLE_CHILD", mode}}, out);
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(0, code) << mode << ":\n" << text.str();
        EXPECT_NE(std::string::npos, text.str().find("[       OK ] ConsoleChild.EarlyScriptErrors")) << text.str();
    }
}

} // namespace
