// Scripts written to break the program: none of them may abort it, hang it or
// exhaust its memory; each failure is one reported script error.
#include "ScriptingFixture.h"

#include "src/Extended/AutoRegisterEntity.h"
#include "src/Extended/ScreenEx.h"
#include "src/Extended/Timer/Timer.h"
#include "support/FakePlatform.h"
#include "support/TimeStop.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using KelmFramework::CEntity;

namespace {

struct HostileProbeObject {
    int id = 0;
};

// Stands for a program call that waits long (reading a slow disk).
void SlowProgramCall()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Stands for a program call that works long (decoding a picture): 50 ms of
// this thread's processor time.
void BusyProgramCall()
{
    auto cpu = []() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    for (const double start = cpu(); cpu() - start < 0.05;) {}
}

void NestedScriptFile(const std::string& path)
{
    GetScriptManager().DoFile(path);
}

// A program call that calls back into Lua, as a play field's hint asks the
// level's script which objects it may show.
void CallBack(const std::string& name)
{
    GetScriptManager().CallFunction(name);
}

class HostileScriptTest : public ScriptingFixture {
protected:
    HostileScriptTest()
    {
        static bool bound = false;
        if (!bound) {
            bound = true;
            using namespace luabind;
            module(
                sm().GetLuaState())[class_<HostileProbeObject>("HostileProbe").def(constructor<>()),
                                    def("SlowProgramCall", &SlowProgramCall), def("BusyProgramCall", &BusyProgramCall),
                                    def("NestedScriptFile", &NestedScriptFile), def("CallBack", &CallBack),
                                    def("AskToQuit", &CScriptManager::RequestQuit)];
        }
    }
    ~HostileScriptTest() override
    {
        sm().SetMemoryLimit(CScriptManager::kDefaultMemoryLimit);
        sm().SetStepLimit(0);
        sm().SetTimeLimits(CScriptManager::kStartupSeconds, CScriptManager::kFrameSeconds);
        sm().SetEntityLimit(CScriptManager::kDefaultEntityLimit);
        CScriptManager::ClearQuitRequest();
        Run("setmetatable(_G, nil)");
    }
    bool Reported(const std::string& part) const
    {
        for (auto& r : reports)
            if (r.find(part) != std::string::npos) return true;
        return false;
    }
    // Each test process has its own names: the suite may run in several
    // worktrees at once, and one's clean-up must not remove another's files.
    static std::string TempPrefix()
    {
        return std::string(::testing::TempDir()) + "kv_hostile_" + std::to_string(::getpid()) + "_";
    }
    std::string TempFile(const std::string& name, const std::string& bytes)
    {
        std::string path = TempPrefix() + name;
        std::ofstream(path, std::ios::binary) << bytes;
        files.push_back(path);
        return path;
    }
    void TearDown() override
    {
        for (auto& f : files) std::remove(f.c_str());
    }
    std::vector<std::string> files;
};

TEST_F(HostileScriptTest, FinalizersThatFailDuringArgumentPushesAreReported)
{
    // A wrapper whose finalizer destroys an entity that is already gone: its
    // error is raised by whichever allocation runs the collector, often the
    // push of an argument before the call itself.
    Run("collectgarbage('setpause', 0) collectgarbage('setstepmul', 1000) "
        "function Wrap(e) return setmetatable({e = e}, {__gc = function(w) w.e:Destroy() end}) end "
        "function OnFrame(text) for i = 1, 4 do Wrap(CreateAutoRegisterEntity()) end end");
    std::string text(200, 'x');
    for (int frame = 0; frame < 40; ++frame) {
        for (CEntity* e : manager->GetEntities()) e->Destroy();
        Frame();
        sm().CallFunctionWithString("OnFrame", text);
        sm().CallFunctionWithTwoStrings("OnFrame", text, text);
    }
    Run("collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)");
    // Each failing finalizer fails one entry; then the state is clean again.
    for (int i = 0; i < 1000; ++i) {
        size_t before = reports.size();
        Run("collectgarbage()");
        if (reports.size() == before) break;
    }
    EXPECT_TRUE(Reported("destroyed entity"));
    Run("alive = true");
    EXPECT_EQ("true", Global("alive"));
}

TEST_F(HostileScriptTest, GlobalWritesThatTheScriptForbidsAreReported)
{
    Run("setmetatable(_G, {__newindex = function(t, k) error('no new global ' .. k, 2) end})");
    HostileProbeObject probe;
    sm().SetGlobal("forbiddenProbe", &probe);
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("no new global forbiddenProbe")) << reports[0];
    Run("setmetatable(_G, nil)");
    sm().SetGlobal("forbiddenProbe", &probe);
    Run("seen = forbiddenProbe ~= nil forbiddenProbe = nil");
    EXPECT_EQ("true", Global("seen"));
}

TEST_F(HostileScriptTest, MemoryIsCappedAndRunningOutIsAScriptError)
{
    sm().SetMemoryLimit(sm().GetMemoryInUse() + (size_t(8) << 20));
    Run("local t = {} for i = 1, 1e6 do t[i] = ('x'):rep(65536) .. i end");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("not enough memory")) << reports[0];
    // The program's own pushes hit the cap inside the protected call too.
    Run("function Take(s) taken = #s end");
    sm().CallFunctionWithString("Take", std::string(size_t(16) << 20, 'y'));
    ASSERT_EQ(2u, reports.size());
    EXPECT_NE(std::string::npos, reports[1].find("not enough memory")) << reports[1];
    sm().SetMemoryLimit(CScriptManager::kDefaultMemoryLimit);
    Run("collectgarbage() done = 'yes'");
    EXPECT_EQ("yes", Global("done"));
    EXPECT_LT(sm().GetMemoryInUse(), size_t(8) << 20);
}

TEST_F(HostileScriptTest, TheStepLimitEndsEndlessScripts)
{
    sm().SetStepLimit(2000000);
    const char* endless[] = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "local co = coroutine.wrap(function() while true do end end) co()",
    };
    for (const char* script : endless) {
        reports.clear();
        Run(script);
        ASSERT_EQ(1u, reports.size()) << script;
        EXPECT_NE(std::string::npos, reports[0].find("step limit")) << reports[0];
    }
    // Each entry has its own budget.
    Run("n = 0 for i = 1, 100000 do n = n + 1 end");
    EXPECT_EQ("100000", Global("n"));
}

TEST_F(HostileScriptTest, EndlessScriptsRunOutOfTimeWithTheirPlaceNamed)
{
    sm().SetTimeLimits(0.4, 0.2);
    // Script loads run on the start-up budget, callbacks on the frame budget.
    const std::string file = TempFile("endless.lua", "x = 1\nwhile true do x = x + 1 end\n");
    sm().DoFile(file);
    Run("function OnUpdate(dt)\n  local n = 0\n  while true do n = n + 1 end\nend\n"
        "function Catching() while true do pcall(function() while true do end end) end end");
    sm().CallFunctionWithFloat("OnUpdate", 0.1f);
    sm().CallFunction("Catching");
    {
        CScriptManager::StartupScope startup(sm());
        sm().CallFunctionWithFloat("OnUpdate", 0.1f);
    }
    ASSERT_EQ(4u, reports.size());
    EXPECT_TRUE(ktest::StoppedByTime(reports[0], "endless.lua:2: ", 0.4)) << reports[0];
    EXPECT_TRUE(ktest::StoppedByTime(reports[1], ":3: ", 0.2)) << reports[1];
    EXPECT_TRUE(ktest::StoppedByTime(reports[2], "", 0.2)) << reports[2];
    EXPECT_TRUE(ktest::StoppedByTime(reports[3], ":3: ", 0.4)) << reports[3];
    // The next entry has its own budget again.
    Run("done = 'yes'");
    EXPECT_EQ("yes", Global("done"));
}

TEST_F(HostileScriptTest, TheLimitsHoldForTheOutermostCallWhateverItCalls)
{
    Run("function Inner() innerRuns = (innerRuns or 0) + 1 end\n"
        "function CatchingInner() pcall(function() while true do end end) end\n"
        "function LoopingInner() while true do pcall(function() end) end end");
    // Each loop would run three seconds; the outermost call may take 0.3.
    const char* loops[] = {
        "CallBack('Inner')",         // every entry into Lua used to restart the count
        "CallBack('CatchingInner')", // the nested call catches its own stop
        "CallBack('LoopingInner')",  // and cannot go on after it either
        "pcall(CallBack, 'Inner')",  // nor can the outer one
        "BusyProgramCall()",         // the program's work in its calls is the call's work
    };
    sm().SetTimeLimits(100, 0.3);
    for (const char* body : loops) {
        reports.clear();
        Run("done = nil local t = os.clock() while os.clock() - t < 3 do " + std::string(body) + " end done = true");
        EXPECT_EQ("nil", Global("done")) << body;
        ASSERT_EQ(1u, reports.size()) << body;
        EXPECT_TRUE(ktest::StoppedByTime(reports[0], ":1: ", 0.3)) << reports[0];
    }
    EXPECT_NE("nil", Global("innerRuns"));
    // The step limit counts the nested calls' steps too.
    sm().SetTimeLimits(0, 0);
    sm().SetStepLimit(2000000);
    reports.clear();
    Run("while true do CallBack('Inner') end");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find(":1: script step limit exceeded")) << reports[0];
}

TEST_F(HostileScriptTest, AScreenSetUpFromACallbackGetsTheStartUpTimeFromTheCallbacksStart)
{
    sm().SetTimeLimits(2.0, 0.3);
    // Half a second of work, more than a frame's time.
    const std::string file = TempFile("busy.lua", "for i = 1, 10 do BusyProgramCall() end\n");
    Run("NestedScriptFile('" + file + "') nestedDone = true");
    EXPECT_EQ("true", Global("nestedDone"));
    EXPECT_TRUE(reports.empty()) << reports[0];
    // The nested set-up gives the caller no fresh budget.
    Run("NestedScriptFile('" + file + "') local t = os.clock() while os.clock() - t < 3 do end outerDone = true");
    EXPECT_EQ("nil", Global("outerDone"));
    ASSERT_EQ(1u, reports.size()) << ::testing::PrintToString(reports);
    EXPECT_TRUE(ktest::StoppedByTime(reports[0], ":1: ", 2.0)) << reports[0];
}

// The time limit counts the script's work: a script that waits (on a slow
// disk, a busy machine) longer than its budget goes on, but one that waits
// ten times as long on the clock stops, so no wait holds up the game for good.
TEST_F(HostileScriptTest, AWaitIsNotTheScriptsWorkButAWaitWithoutEndStops)
{
    sm().SetTimeLimits(100, 0.3);
    Run("for i = 1, 12 do SlowProgramCall() end waited = true");
    EXPECT_EQ("true", Global("waited"));
    EXPECT_TRUE(reports.empty()) << reports[0];
    Run("while true do SlowProgramCall() end");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find(":1: script time limit exceeded (3 s on the clock")) << reports[0];
}

TEST_F(HostileScriptTest, AQuitIsNoticedAtTheNextSlowCall)
{
    FakePlatform window;
    platform::SetCurrent(&window);
    struct Restore {
        ~Restore() { platform::SetCurrent(nullptr); }
    } restore;
    sm().SetTimeLimits(0, 0);
    // A loop of few instructions over a call of 50 ms, three seconds in all.
    const char* loop = "calls = 0 while calls < 60 do SlowProgramCall() calls = calls + 1 %s end";
    struct Case {
        bool signal; // else the window was closed
        CScriptManager::QuitReason reason;
    } cases[] = {{true, CScriptManager::QuitReason::Signal}, {false, CScriptManager::QuitReason::Window}};
    for (const Case& c : cases) {
        reports.clear();
        CScriptManager::ClearQuitRequest();
        window.events.clear();
        if (!c.signal) {
            platform::Event e;
            e.type = platform::EventType::CloseRequest;
            window.Push(e);
        }
        char script[200];
        std::snprintf(script, sizeof script, loop, c.signal ? "if calls == 3 then AskToQuit() end" : "");
        Run(script);
        ASSERT_EQ(1u, reports.size()) << script;
        EXPECT_NE(std::string::npos, reports[0].find(":1: script stopped: the program is quitting")) << reports[0];
        // The window is looked at every tenth of a second: two calls of 50 ms,
        // or a few more on a busy machine; never the sixty of the loop.
        EXPECT_LE(std::stoi(Global("calls")), c.signal ? 4 : 10);
        EXPECT_EQ(c.reason, CScriptManager::GetQuitReason());
    }
}

TEST_F(HostileScriptTest, AQuitRequestStopsTheRunningScriptAtOnce)
{
    sm().SetTimeLimits(0, 0);
    Run("AskToQuit() while true do end");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find(":1: script stopped: the program is quitting")) << reports[0];
    // Short scripts still run to their end.
    Run("short = 'ran'");
    EXPECT_EQ("ran", Global("short"));
}

TEST_F(HostileScriptTest, AQuitOrCloseOfTheWindowStopsALongScriptAndStaysQueued)
{
    FakePlatform window;
    platform::SetCurrent(&window);
    struct Restore {
        ~Restore() { platform::SetCurrent(nullptr); }
    } restore;
    struct Case {
        platform::EventType waiting;
        const char* said; // null: the frame's time limit
    };
    const Case cases[] = {
        {platform::EventType::Quit, ":1: script stopped: the program is quitting"},
        {platform::EventType::CloseRequest, ":1: script stopped: the program is quitting"},
        {platform::EventType::KeyDown, nullptr},
    };
    sm().SetTimeLimits(0, 0.5);
    for (const Case& c : cases) {
        reports.clear();
        CScriptManager::ClearQuitRequest();
        window.events.clear();
        platform::Event e;
        e.type = c.waiting;
        window.Push(e);
        Run("while true do end");
        ASSERT_EQ(1u, reports.size());
        EXPECT_TRUE(c.said ? reports[0].find(c.said) != std::string::npos
                           : ktest::StoppedByTime(reports[0], ":1: ", 0.5))
            << reports[0];
        EXPECT_EQ(1u, window.events.size()) << "the event loop still gets the event";
        const bool quit = c.waiting != platform::EventType::KeyDown;
        EXPECT_EQ(quit ? CScriptManager::QuitReason::Window : CScriptManager::QuitReason::None,
                  CScriptManager::GetQuitReason());
    }
}

TEST_F(HostileScriptTest, AScriptCannotMakeEntitiesWithoutEnd)
{
    const size_t before = manager->GetEntities().size() + manager->GetPending().size();
    sm().SetEntityLimit(before + 500);
    Run("made = 0 for i = 1, 1e7 do CreateAutoRegisterEntity() made = made + 1 end");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("too many entities")) << reports[0];
    EXPECT_NE(std::string::npos, reports[0].find("the most is " + std::to_string(before + 500))) << reports[0];
    // Found at the next check of the running script: a few hundred past it at most.
    const size_t live = manager->GetEntities().size() + manager->GetPending().size();
    EXPECT_GT(live, before + 500);
    EXPECT_LT(live, before + 2000);
    // Once they are gone, scripts may make entities again.
    for (CEntity* e : manager->GetEntities()) e->Destroy();
    for (CEntity* e : manager->GetPending()) e->Destroy();
    Frame();
    Frame();
    Frame();
    reports.clear();
    Run("for i = 1, 100 do CreateAutoRegisterEntity() end");
    EXPECT_TRUE(reports.empty());
}

struct Gone {
    const char* label;
    const char* global; // a reference to the gone object
    const char* twin;   // a second reference to the same object
    const char* text;   // what tostring shows
};

TEST_F(HostileScriptTest, DestroyedObjectsPrintCompareAndFailWithoutAborting)
{
    auto* held = new CAutoRegisterEntity;
    auto* other = new CAutoRegisterEntity;
    sm().SetGlobal("held", held);
    sm().SetGlobal("held2", held);
    sm().SetGlobal("other", other);
    auto* screen = new CScreenEx("menu");
    sm().SetGlobal("scr", screen);
    sm().SetGlobal("scr2", screen);
    Run("t, t2 = scr:GetTimer(), scr:GetTimer()");
    Run("liveSame, liveOther, liveTimer = held == held2, held == other, t == t2");
    EXPECT_EQ("true", Global("liveSame"));
    EXPECT_EQ("false", Global("liveOther"));
    EXPECT_EQ("true", Global("liveTimer"));
    screen->Destroy();
    held->Destroy();
    Frame();
    Frame();
    ASSERT_TRUE(reports.empty()) << reports[0];

    const Gone gone[] = {
        {"entity", "held", "held2", "CAutoRegisterEntity object (destroyed)"},
        {"screen", "scr", "scr2", "CScreenEx object (destroyed)"},
        {"timer", "t", "t2", "Timer object (destroyed)"},
    };
    for (const Gone& g : gone) {
        SCOPED_TRACE(g.label);
        std::string x = g.global, y = g.twin;
        Run("s = tostring(" + x + ") print(" + x + ") same = " + x + " == " + y + " differs = " + x +
            " == other nilcmp = " + x + " == nil");
        EXPECT_EQ(g.text, Global("s"));
        EXPECT_EQ("true", Global("same"));
        EXPECT_EQ("false", Global("differs"));
        EXPECT_EQ("false", Global("nilcmp"));
        EXPECT_TRUE(reports.empty()) << reports[0];
        // Every other entry point of the binding layer: a script error each.
        const char* uses[] = {"x + 1",     "x - other",         "x * 2", "x / 2", "x % 2", "x ^ 2",   "x .. 's'",
                              "x < other", "x <= other",        "-x",    "#x",    "x()",   "x.field", "x:GetName()",
                              "x:Clear()", "class_info(x).name"};
        for (const char* use : uses) {
            std::string expr = use;
            for (size_t at; (at = expr.find('x')) != std::string::npos && at + 1 <= expr.size();) {
                if (at > 0 && std::isalpha(static_cast<unsigned char>(expr[at - 1]))) break;
                expr.replace(at, 1, x);
            }
            Run("ok, err = pcall(function() return " + expr + " end) okText = tostring(ok)");
            EXPECT_TRUE(reports.empty()) << expr << ": " << reports[0];
        }
        Run(x + ".field = 1");
        reports.clear();
    }
    Run("held, held2, other, scr, scr2, t, t2 = nil");
}

TEST_F(HostileScriptTest, DeepEntityChainsAreRefusedWithAScriptError)
{
    Run("local prev = CreateAutoRegisterEntity() for i = 1, 1000 do local e = CreateAutoRegisterEntity() "
        "e:AttachTo(prev) prev = e levels = i end");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("deeper than 256")) << reports[0];
    EXPECT_EQ("256", Global("levels"));
}

TEST_F(HostileScriptTest, OperatorsOfOtherObjectsKeepTheirMeaning)
{
    Run("a, b = HostileProbe(), HostileProbe() ok, err = pcall(function() return a + b end) "
        "s = tostring(a) same = a == a");
    EXPECT_EQ("false", Global("ok"));
    EXPECT_NE(std::string::npos, Global("err").find("no __add operator defined")) << Global("err");
    EXPECT_EQ(0u, Global("s").find("HostileProbe object")) << Global("s");
    EXPECT_EQ("true", Global("same"));
    Run("a, b = nil");
}

TEST_F(HostileScriptTest, PrecompiledChunksAreRefusedEverywhere)
{
    // A damaged precompiled chunk: a dumped function cut short and altered.
    Run("local f = string.dump(function(a) local t = {} for i = 1, a do t[i] = i * 2 end return t end) "
        "damaged = f:sub(1, 60) .. string.rep('\\255', 40) .. f:sub(101, 117)");
    std::string chunk;
    CScriptManager::StackKeeper keep(sm().GetLuaState());
    sm().Protected([&](lua_State* L) {
        lua_getglobal(L, "damaged");
        size_t len = 0;
        const char* bytes = lua_tolstring(L, -1, &len);
        chunk.assign(bytes, len);
    });
    ASSERT_EQ(117u, chunk.size());
    std::string file = TempFile("damaged.luac", chunk);
    TempFile("mod.lua", chunk);

    sm().DoFile(file);
    sm().DoString(chunk);
    ASSERT_EQ(2u, reports.size());
    for (auto& r : reports) EXPECT_NE(std::string::npos, r.find("binary chunk")) << r;
    reports.clear();
    Run("a1, e1 = load(damaged, 'x', 'b') a2, e2 = load(damaged) a3, e3 = loadfile('" + file +
        "', 'bt') "
        "ok4, e4 = pcall(dofile, '" +
        file + "') package.path = '" + TempPrefix() +
        "?.lua' "
        "ok5, e5 = pcall(require, 'mod') text = load('return 1 + 1')()");
    EXPECT_TRUE(reports.empty()) << reports[0];
    for (const char* name : {"e1", "e2", "e3", "e4", "e5"})
        EXPECT_NE(std::string::npos, Global(name).find("binary chunk")) << name << ": " << Global(name);
    EXPECT_EQ("2", Global("text")) << "text chunks still load";
}

} // namespace

namespace {

// Opening a FIFO for reading waits for a writer: every road by which a file
// becomes a chunk refuses anything but a regular file at once, and a file
// larger than all the state may hold is not read.
TEST_F(HostileScriptTest, AFifoOrAHugeFileInPlaceOfAScriptIsRefusedAtOnce)
{
    const std::string fifo = TempPrefix() + "pipe.lua";
    std::remove(fifo.c_str());
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    files.push_back(fifo);
    sm().DoFile(fifo);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("cannot open " + fifo + ": not a regular file", reports[0]);
    reports.clear();
    Run("a1, e1 = loadfile('" + fifo + "') ok2, e2 = pcall(dofile, '" + fifo + "') package.path = '" + TempPrefix() +
        "?.lua' ok3, e3 = pcall(require, 'pipe')");
    EXPECT_TRUE(reports.empty()) << reports[0];
    for (const char* name : {"e1", "e2"})
        EXPECT_NE(std::string::npos, Global(name).find("not a regular file")) << name << ": " << Global(name);
    EXPECT_NE(std::string::npos, Global("e3").find("no file '" + fifo + "'")) << "a module search passes it by";

    const std::string big = TempFile("big.lua", "huge = true --" + std::string(size_t(2) << 20, 'x'));
    sm().SetMemoryLimit(sm().GetMemoryInUse() + (size_t(1) << 20));
    sm().DoFile(big);
    sm().SetMemoryLimit(CScriptManager::kDefaultMemoryLimit);
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("cannot open " + big + ": too large", reports[0]);
    EXPECT_EQ("nil", Global("huge"));
    sm().DoFile(big);
    EXPECT_EQ("true", Global("huge")) << "within the limit it loads";
    Run("huge = nil a1, e1, ok2, e2, ok3, e3 = nil");
}

} // namespace

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// This thread's processor time: the work done, whatever else the machine runs.
double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Ways out of the limits that Lua leaves open: the hook switched off, code
// that Lua runs with the hooks off (finalizers, message handlers), long calls
// into C. Each must end as one reported script error within the time limit
// (a few tenths of a second here), not run on.
struct Escape {
    const char* label;
    const char* script;
    const char* said; // in the one report
};

TEST_F(HostileScriptTest, NoScriptEscapesTheLimits)
{
    // A name of this process's own: other runs of the suite share the folder.
    const std::string fifo = std::string(::testing::TempDir()) + "kv_hostile_escape_fifo_" + std::to_string(::getpid());
    std::remove(fifo.c_str());
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    files.push_back(fifo);
    const std::string openFifo = "local f, e = io.open('" + fifo + "') assert(f, e) f:read('*a')";
    const std::string linesFifo = "for l in io.lines('" + fifo + "') do end";
    const Escape escapes[] = {
        // The hook is the program's.
        {"sethook off", "debug.sethook() while true do end", "debug.sethook is not available"},
        {"sethook caught", "pcall(debug.sethook) while true do end", "time limit exceeded"},
        {"sethook on a coroutine",
         "local co = coroutine.create(function() while true do end end) pcall(debug.sethook, co) "
         "coroutine.resume(co)",
         "time limit exceeded"},
        {"registry", "debug.getregistry()", "debug.getregistry is not available"},
        // Finalizers run under the limits, whenever their __gc was set.
        {"gc loop", "setmetatable({}, {__gc = function() while true do end end}) collectgarbage()",
         "time limit exceeded"},
        {"gc set later",
         // No collector step may come between the two: the object is garbage at once.
         "collectgarbage('stop') local mt = {__gc = true} setmetatable({}, mt) "
         "mt.__gc = function() while true do end end mt = nil collectgarbage('restart') "
         "collectgarbage() collectgarbage()",
         "time limit exceeded"},
        {"gc by debug", "debug.setmetatable({}, {__gc = function() while true do end end}) collectgarbage()",
         "time limit exceeded"},
        {"gc in a step",
         "setmetatable({}, {__gc = function() while true do end end}) for i = 1, 1e7 do local t = {} end",
         "time limit exceeded"},
        {"gc of a class",
         "class 'KvLooper' function KvLooper:__init() end function KvLooper:__finalize() while true do end end "
         "KvLooper() collectgarbage()",
         "time limit exceeded"},
        {"gc of a program object", "getmetatable(HostileProbe()).__gc = function() while true do end end",
         "attempt to index a"},
        {"gc of a program object by debug",
         "debug.setmetatable(HostileProbe(), {__gc = function() while true do end end})",
         "a program object's metatable cannot be changed"},
        {"gc of a file", "getmetatable(io.stdout).__gc = function() while true do end end", "attempt to index a"},
        // Message handlers run under the limits.
        {"handler after a stop", "xpcall(function() while true do end end, function(m) while true do end end)",
         "time limit exceeded"},
        {"handler after an error", "xpcall(function() error('x') end, function(m) while true do end end)",
         "time limit exceeded"},
        {"handler in a loop", "while true do xpcall(function() while true do end end, function(m) return m end) end",
         "time limit exceeded"},
        // Long calls into C look at the limits or are refused.
        {"find", "string.find(('a'):rep(500), ('.-'):rep(3) .. 'b')", "time limit exceeded"},
        {"match", "(('a'):rep(500)):match(('.-'):rep(3) .. 'b')", "time limit exceeded"},
        {"gmatch", "for m in string.gmatch(('a'):rep(500), ('.-'):rep(3) .. 'b') do end", "time limit exceeded"},
        {"gsub", "string.gsub(('a'):rep(500), ('.-'):rep(3) .. 'b', '')", "time limit exceeded"},
        {"execute", "os.execute('sleep 100')", "time limit exceeded"},
        {"popen", "io.popen('sleep 100'):read('*a')", "io.popen is not available"},
        {"fifo", openFifo.c_str(), "not a regular file"},
        {"fifo lines", linesFifo.c_str(), "not a regular file"},
    };
    sm().SetTimeLimits(0.3, 0.3);
    for (const Escape& e : escapes) {
        SCOPED_TRACE(e.label);
        reports.clear();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadSeconds();
        Run(e.script);
        // A slow build may be slow to notice, never by seconds of work; and
        // the script never runs on for the hundred seconds it would.
        EXPECT_LT(ThreadSeconds() - cpuStart, 5.0);
        EXPECT_LT(SecondsSince(start), 50.0);
        ASSERT_EQ(1u, reports.size());
        EXPECT_NE(std::string::npos, reports[0].find(e.said)) << reports[0];
        Run("collectgarbage() after = 'fine'");
        EXPECT_EQ("fine", Global("after"));
        EXPECT_EQ(1u, reports.size()) << reports.back();
    }
}

TEST_F(HostileScriptTest, ALongSortStopsAtTheTimeLimit)
{
    sm().SetTimeLimits(30, 30);
    Run("big = {} for i = 1, 3e6 do big[i] = (i * 7919) % 3000017 end small = {5, 3, 9, 1}");
    ASSERT_TRUE(reports.empty()) << reports[0];
    sm().SetTimeLimits(0.1, 0.1);
    const double start = ThreadSeconds();
    Run("table.sort(big) sorted = true");
    EXPECT_LT(ThreadSeconds() - start, 5.0);
    EXPECT_EQ("nil", Global("sorted"));
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("time limit exceeded")) << reports[0];
    sm().SetTimeLimits(30, 30);
    reports.clear();
    Run("big = nil table.sort(small, function(a, b) return a > b end) first = small[1] table.sort(small) "
        "last = small[4]");
    EXPECT_TRUE(reports.empty()) << reports[0];
    EXPECT_EQ("9", Global("first"));
    EXPECT_EQ("9", Global("last"));
}

TEST_F(HostileScriptTest, WhatScriptsKeepOfTheLibrariesStillWorks)
{
    Run("finalized = 0 do setmetatable({}, {__gc = function() finalized = finalized + 1 end}) "
        "local mt = {} setmetatable({}, mt) mt.__gc = function() finalized = finalized + 100 end end "
        "collectgarbage() collectgarbage()");
    EXPECT_EQ("1", Global("finalized")) << "a __gc set after the metatable does nothing, as in Lua";
    Run("ok, tb = xpcall(function() error('deep') end, debug.traceback) "
        "hok, h = xpcall(function() error('x') end, function(m) return 'handled ' .. m end) "
        "found = string.find('hello world', 'o w') matched = ('key = value'):match('^(%w+)%s*=%s*(%w+)$') "
        "replaced = ('a b c'):gsub('%w', {a = 'x'}) words = 0 for w in ('one two three'):gmatch('%a+') do "
        "words = words + 1 end "
        "ran = os.execute('exit 3') "
        "input = io.read('*l') "
        "hook = debug.gethook() "
        "info = debug.getinfo(1, 'S').what "
        "local up = 5 local function f() return up end upname = debug.getupvalue(f, 1) "
        "protected = getmetatable(setmetatable({}, {__metatable = 'mine'}))");
    EXPECT_TRUE(reports.empty()) << reports[0];
    EXPECT_EQ("false", Global("ok"));
    EXPECT_NE(std::string::npos, Global("tb").find("deep")) << Global("tb");
    EXPECT_NE(std::string::npos, Global("tb").find("stack traceback")) << Global("tb");
    EXPECT_NE(std::string::npos, Global("tb").find("stack traceback:\n\t[C]: in function 'error'"))
        << "starts where the error came up: " << Global("tb");
    EXPECT_NE(std::string::npos, Global("h").find("handled ")) << Global("h");
    EXPECT_EQ("5", Global("found"));
    EXPECT_EQ("key", Global("matched"));
    EXPECT_EQ("x b c", Global("replaced"));
    EXPECT_EQ("3", Global("words"));
    EXPECT_EQ("nil", Global("ran")) << "a command that fails says so";
    EXPECT_EQ("nil", Global("input")) << "standard input reads as empty";
    EXPECT_EQ("nil", Global("hook"));
    EXPECT_EQ("main", Global("info"));
    EXPECT_EQ("up", Global("upname"));
    EXPECT_EQ("mine", Global("protected"));
}

TEST_F(HostileScriptTest, TheCallbacksOfOneFrameShareItsTime)
{
    sm().SetTimeLimits(10, 1.0);
    // A quarter of a second of work each, in the program's calls.
    Run("calls = 0 function Slow() calls = calls + 1 for i = 1, 5 do BusyProgramCall() end end");
    Timer timer;
    for (int i = 0; i < 10; ++i) timer.Add(BindScriptFunctionCall("Slow"), 0.0f);
    struct EndFrame {
        ~EndFrame() { GetScriptManager().EndFrame(); }
    } endFrame;
    sm().BeginFrame();
    const double start = ThreadSeconds();
    timer.Update(0.1f);
    const double spent = ThreadSeconds() - start;
    const std::vector<std::string> stopped = reports;
    // A screen's set-up in the same frame has its own time.
    reports.clear();
    {
        CScriptManager::StartupScope startup(sm());
        Run("Slow() Slow() Slow() Slow() Slow() setUp = true");
    }
    const std::vector<std::string> setUpReports = reports;
    // The test reads the results outside the frame: in it, whose time is
    // spent, any call into Lua may stop, the fixture's reads as well.
    sm().EndFrame();
    // Ten callbacks of 0.25 s: about the fifth runs out of the frame's 1 s
    // and the later ones stop at once.
    EXPECT_LT(spent, 2.5);
    EXPECT_EQ("15", Global("calls")) << "the frame's ten and the set-up's five";
    // On a busy machine fewer of them may end in time; never all.
    ASSERT_GE(stopped.size(), 5u);
    EXPECT_LE(stopped.size(), 9u);
    EXPECT_NE(std::string::npos, stopped.back().find("script time limit exceeded (1 s for a frame's scripts)"))
        << stopped.back();
    EXPECT_TRUE(setUpReports.empty()) << setUpReports[0];
    EXPECT_EQ("true", Global("setUp"));
    // The next frame has its time again.
    sm().BeginFrame();
    reports.clear();
    sm().CallFunction("Slow");
    sm().CallFunction("Slow");
    EXPECT_TRUE(reports.empty()) << reports[0];
}

// Runs `body` in a child process (closing a state ends it for good) and
// waits up to a minute; the child's exit status, and the processor time it
// used whatever else the machine runs. Fails and kills it past the minute.
struct ChildEnd {
    int status = 0;
    double cpuSeconds = 0;
    bool ended = false;
};
template <class Body>
ChildEnd InChild(Body body)
{
    std::fflush(nullptr);
    ChildEnd end;
    const pid_t child = ::fork();
    if (child < 0) return end;
    if (child == 0) ::_exit(body());
    const auto start = std::chrono::steady_clock::now();
    pid_t done = 0;
    rusage used{};
    while ((done = ::wait4(child, &end.status, WNOHANG, &used)) == 0 && SecondsSince(start) < 60)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &end.status, 0);
        return end;
    }
    end.ended = true;
    end.cpuSeconds = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                     double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6;
    return end;
}

// Closing the state runs the finalizers scripts left: the program still ends
// at once.
TEST_F(HostileScriptTest, AFinalizerThatLoopsCannotKeepTheProgramFromEnding)
{
    const char* leftovers[] = {
        "keep = setmetatable({}, {__gc = function() while true do end end})",
        "class 'KvCloseLooper' function KvCloseLooper:__init() end "
        "function KvCloseLooper:__finalize() while true do end end keep = KvCloseLooper()",
        "keep = {} for i = 1, 50 do keep[i] = setmetatable({}, {__gc = function() local t = os.clock() "
        "while os.clock() - t < 1 do end end}) end",
    };
    for (const char* script : leftovers) {
        SCOPED_TRACE(script);
        const ChildEnd end = InChild([&] {
            sm().SetTimeLimits(0.3, 0.3);
            Run(script);
            sm().Close();
            return reports.empty() ? 0 : 3;
        });
        ASSERT_TRUE(end.ended) << "closing the state still ran after 60 s";
        EXPECT_LT(end.cpuSeconds, 5.0);
        ASSERT_TRUE(WIFEXITED(end.status));
        EXPECT_EQ(0, WEXITSTATUS(end.status));
    }
}

// A script that filled the state to its cap leaves finalizers that need
// memory: closing the state runs them and ends cleanly (a finalizer refused
// memory there would leave the close half done, freeing blocks twice).
TEST_F(HostileScriptTest, AStateFilledToItsCapClosesCleanlyWithItsFinalizers)
{
    const ChildEnd end = InChild([&] {
        sm().SetMemoryLimit(sm().GetMemoryInUse() + (size_t(16) << 20));
        Run("kept = {} for i = 1, 30 do kept[i] = setmetatable({}, {__gc = function() "
            "local t = {} for j = 1, 1000 do t[j] = {j} end end}) end "
            "leak = {} for i = 1, 1e9 do leak[i] = {i} end");
        const bool filled = reports.size() == 1 && reports[0].find("not enough memory") != std::string::npos;
        sm().Close();
        return filled ? 0 : 3;
    });
    ASSERT_TRUE(end.ended) << "closing the state still ran after 60 s";
    ASSERT_TRUE(WIFEXITED(end.status)) << "ended by signal " << WTERMSIG(end.status);
    EXPECT_EQ(0, WEXITSTATUS(end.status));
}

} // namespace
