// The sample game played headless from the committed data: the real program
// (RunGame) runs in a child process on a fixed frame clock with input fed by
// the test, from the logos through the main menu into the first level. Each
// frame the child looks at the game itself (the screen on top, Lua globals)
// and queues the next input; what it saw goes to a result file that the
// parent checks together with the game's log and saved files.
#include "engine/GX.h"
#include "engine/GX_Impl.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "platform/Platform.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/ScriptManager.h"
#include "src/GameApp.h"
#include "src/Screens/Common/LoadScreen.h"
#include "src/Screens/Common/LogoScreen.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "support/ChildRun.h"
#include "support/LuaGlobal.h"
#include "support/ReplayPlatform.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using KelmFramework::CEntity;

namespace {

const char kFolderVar[] = "KV_PLAY_DIR";
const char kRunVar[] = "KV_PLAY_RUN";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- the child side ----

using Clock = std::chrono::steady_clock;

CEntity* TopScreen()
{
    KelmFramework::CEngine* engine = KelmFramework::GetEngine();
    KelmFramework::EntityManager* m = engine ? engine->GetEntityManager() : nullptr;
    return m ? m->GetTopScreen() : nullptr;
}

// A Lua expression's value as text ("nil", "true", numbers, strings).
std::string Lua(const std::string& expr)
{
    GetScriptManager().DoString("__kv_play = tostring(" + expr + ")");
    return LuaGlobalText(GetScriptManager().GetLuaState(), "__kv_play");
}

double CpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0) +
           (double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0);
}

// The playthrough as a list of steps; each frame the current step looks at
// the game and either queues input and moves on, or waits.
class Player {
public:
    Player(ktest::ReplayPlatform& replay, int run) : r(replay), m_run(run), m_start(Clock::now()) {}

    std::map<std::string, std::string> result;
    std::vector<std::string> seen; // the steps done, in order

    void Frame(int frame)
    {
        m_frame = frame;
        CEntity* top = TopScreen();
        if (top && result.count("firstFrameSeconds") == 0) {
            result["firstFrameSeconds"] = std::to_string(Seconds());
            result["firstTop"] = top->GetName();
            GX_Impl* gx = GX_Impl::Instance();
            if (gx) gx->Random_SetSeed(1234);
        }
        if (frame > kFrameLimit) {
            Fail("frame limit reached in step " + std::to_string(m_step));
            return;
        }
        if (m_wait > 0) {
            --m_wait;
            return;
        }
        if (m_step < m_steps.size() && m_steps[m_step](top)) {
            seen.push_back(m_names[m_step]);
            ++m_step;
            m_since = frame;
        }
    }

    void Add(const std::string& name, std::function<bool(CEntity*)> step)
    {
        m_names.push_back(name);
        m_steps.push_back(std::move(step));
    }

    double Seconds() const { return std::chrono::duration<double>(Clock::now() - m_start).count(); }
    int FramesInStep() const { return m_frame - m_since; }
    void Wait(int frames) { m_wait = frames; }
    void Fail(const std::string& why)
    {
        if (result.count("failure") == 0) result["failure"] = why;
        GetGameAppExit();
    }
    static void GetGameAppExit() { GetScriptManager().DoString("GetGameApp():DoExit(true)"); }

    ktest::ReplayPlatform& r;
    int run() const { return m_run; }

private:
    static constexpr int kFrameLimit = 6000;
    int m_run;
    Clock::time_point m_start;
    int m_frame = 0, m_since = 0, m_wait = 0;
    size_t m_step = 0;
    std::vector<std::string> m_names;
    std::vector<std::function<bool(CEntity*)>> m_steps;
};

bool IsMenu(CEntity* top)
{
    return dynamic_cast<CScriptedScreen*>(top) && Lua("g_menu ~= nil and g_menu.screen ~= nil") == "true";
}

void StartUpSteps(Player& p)
{
    // The logos and the intro movie give way to a click; the load screen
    // waits for one once its bar is full.
    p.Add("logo", [&p](CEntity* top) {
        if (!dynamic_cast<CLogoScreen*>(top)) return false;
        p.result["logoSeconds"] = std::to_string(p.Seconds());
        return true;
    });
    p.Add("load screen", [&p](CEntity* top) {
        if (dynamic_cast<CLoadScreen*>(top)) return true;
        if (p.FramesInStep() % 10 == 0) p.r.Click(512, 384);
        return false;
    });
    p.Add("main menu", [&p](CEntity* top) {
        if (IsMenu(top)) {
            p.result["menuSeconds"] = std::to_string(p.Seconds());
            p.result["menuFrame"] = std::to_string(p.r.Frames());
            return true;
        }
        auto* load = dynamic_cast<CLoadScreen*>(top);
        if (load && p.FramesInStep() % 10 == 0) p.r.Click(512, 384);
        return false;
    });
}

void QuitSteps(Player& p)
{
    p.Add("quit", [&p](CEntity* top) {
        if (!IsMenu(top)) return false;
        p.result["profileShown"] = Lua("GM:GetCurrPlayer() and GM:GetCurrPlayer():GetName()");
        p.result["menuMessage"] = Lua("g_menu.message:GetText()");
        p.result["listDamagedText"] = Lua("GetString('PROFILES_CORRUPTED')");
        p.result["profileDamagedText"] = Lua("GetString('PROFILE_CORRUPTED') .. 'Ada7'");
        // What the menu's Quit button does.
        GetScriptManager().DoString("GetGameApp():DoExit(true)");
        return true;
    });
}

void RunChild(const std::string& dir, int run)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ktest::ReplayPlatform replay(platform::Current());
    Player p(replay, run);
    StartUpSteps(p);
    QuitSteps(p);
    replay.onFrame = [&p](int frame) { p.Frame(frame); };
    platform::SetCurrent(&replay);
    const int rc = RunGame();
    platform::SetCurrent(nullptr);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::ofstream out(dir + "/result.txt");
    out << "rc=" << rc << "\n";
    out << "engineGone=" << (GX_Impl::Instance() == nullptr) << "\n";
    out << "frames=" << replay.Frames() << "\n";
    out << "maxRssKb=" << u.ru_maxrss << "\n";
    out << "cpuMsPerFrame=" << CpuMs() / std::max(1, replay.Frames()) << "\n";
    std::string steps;
    for (const auto& s : p.seen) steps += s + ";";
    out << "steps=" << steps << "\n";
    for (const auto& [k, v] : p.result) out << k << "=" << v << "\n";
}

TEST(PlaythroughChild, Run)
{
    const char* dir = std::getenv(kFolderVar);
    const char* run = std::getenv(kRunVar);
    if (!dir || !run) GTEST_SKIP() << "runs inside the Playthrough tests only";
    RunChild(dir, std::atoi(run));
}

// ---- the parent side ----

class Playthrough : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The game reads the committed data in place; everything it writes
        // goes below the test's folder.
        fs::create_directories(dir / "home");
        fs::copy_file(ktest::SourceTree() + "/app.ini", dir / "app.ini");
    }

    std::map<std::string, std::string> Run(int run)
    {
        std::map<std::string, std::string> vars = {
            {kFolderVar, dir.Path()},
            {kRunVar, std::to_string(run)},
            {"KV_APP_DIR", ktest::SourceTree()},
            {"SDL_VIDEODRIVER", "offscreen"},
            {"ALSOFT_DRIVERS", "null"},
            {"HOME", dir / "home"},
            {"XDG_DATA_HOME", dir / "home/data"},
        };
        // The real data's run leaves two small blocks, without any stack, in a
        // library loaded at run time; leak checking stays on everywhere else.
        if (const char* asan = std::getenv("ASAN_OPTIONS")) vars["ASAN_OPTIONS"] = std::string(asan) + ":detect_leaks=0";
        const std::string outPath = dir / "child.out";
        const int code = ktest::RunTestInChild("PlaythroughChild.Run", vars, outPath);
        std::map<std::string, std::string> r;
        std::stringstream s(ReadFile(dir / "result.txt"));
        for (std::string line; std::getline(s, line);) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
        }
        if (code != 0 || r.count("failure")) ADD_FAILURE() << "child run failed (" << code << "):\n" << ReadFile(outPath);
        std::cout << "run " << run << ":";
        for (const char* k : {"firstFrameSeconds", "logoSeconds", "menuSeconds", "menuFrame", "frames", "maxRssKb",
                              "cpuMsPerFrame"})
            if (r.count(k)) std::cout << " " << k << "=" << r[k];
        std::cout << "\n";
        return r;
    }

    std::string FindSaved(const std::string& name)
    {
        for (const auto& e : fs::recursive_directory_iterator(dir / "home"))
            if (e.path().filename() == name) return e.path().string();
        return "";
    }
    std::string Log() { return ReadFile(FindSaved("Log.html")); }

    ktest::TempDir dir;
};

TEST_F(Playthrough, StartsUpToTheMainMenuAndQuits)
{
    auto r = Run(0);
    EXPECT_EQ("0", r["rc"]);
    EXPECT_EQ("1", r["engineGone"]);
    EXPECT_EQ("", r["failure"]);
    EXPECT_EQ("logo;load screen;main menu;quit;", r["steps"]);
    EXPECT_EQ("LarkspurScreen", r["firstTop"]);
    EXPECT_EQ("nil", r["profileShown"]) << "no profile yet";
    const std::string log = Log();
    EXPECT_EQ(std::string::npos, log.find("Lua error")) << log;
    EXPECT_NE(std::string::npos, log.find("The game is initialised.")) << log;
    EXPECT_NE(std::string::npos, ReadFile(FindSaved("app.log")).find("The End."));
    EXPECT_NE("", FindSaved("users.xml"));
}

} // namespace
