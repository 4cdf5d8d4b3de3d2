// The whole game as a program: RunGame (what the program's entry runs)
// starts headless on the real engine over a small data folder made here,
// goes through the start-up chain to the first scripted screen with
// simulated clicks, and exits through the scripts. The run happens in a child
// process of this test program, so the engine and every process-wide object
// start fresh; the parent checks the logs and the result file.
#include "GameChild.h"
#include "TheoraWriter.h"
#include "engine/GX_Impl.h"
#include "framework/EntityManager.h"
#include "platform/Platform.h"
#include "platform/QuitRequest.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameApp.h"
#include "src/Screens/Common/LoadScreen.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "support/ChildRun.h"
#include "support/Poll.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"
#include "support/TimeStop.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <poll.h>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The global names of a Lua state that the program bound: everything but
// functions written in Lua (the data's scripts), sorted, one per line.
std::string BoundGlobals(lua_State* L)
{
    std::set<std::string> names;
    lua_pushglobaltable(L);
    for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
        if (lua_type(L, -2) != LUA_TSTRING) continue;
        if (lua_isfunction(L, -1) && !lua_iscfunction(L, -1)) continue;
        names.insert(lua_tostring(L, -2));
    }
    lua_pop(L, 1);
    std::string out;
    for (const std::string& n : names) out += n + " ";
    return out;
}

const char kFolderVar[] = "KV_GAME_RUN_DIR";
const char kModeVar[] = "KV_GAME_RUN_MODE";

using ktest::ReadFile;

void WriteFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// ---- the child side ----

using Clock = std::chrono::steady_clock;

// The real platform, with a left click added after the window's own events
// while the start-up chain runs ("fast"), or only a key once the load screen
// waits for it ("natural").
class ClickingPlatform : public platform::IPlatform {
public:
    ClickingPlatform(platform::IPlatform& real, bool fast) : r(real), m_fast(fast), m_start(Clock::now()) {}

    double firstScreenSeconds = -1;
    std::string firstTop;
    std::string globals; // the Lua state's bound names at the first scripted screen

    // Set: the window loses its focus once the menu wrote "looping.txt", as
    // when the player switches to another program or the window manager goes.
    bool loseFocus = false;

    bool PollEvent(platform::Event* e) override
    {
        if (r.PollEvent(e)) return true;
        if (loseFocus && firstScreenSeconds >= 0 && fs::exists("looping.txt")) {
            loseFocus = false;
            *e = platform::Event();
            e->type = platform::EventType::FocusLost;
            return true;
        }
        if (!m_registered && std::getenv("KV_GAME_RUN_LONG_CALL") && GetScriptManager().GetLuaState()) {
            lua_register(GetScriptManager().GetLuaState(), "StayInC", &StayInC);
            m_registered = true;
        }
        if (!m_pinned && r.HasWindow()) {
            ktest::PinGraphicsDrivers();
            m_pinned = true;
        }
        if (firstTop.empty()) {
            KelmFramework::CEngine* engine = KelmFramework::GetEngine();
            KelmFramework::EntityManager* m = engine ? engine->GetEntityManager() : nullptr;
            if (KelmFramework::CEntity* top = m ? m->GetTopScreen() : nullptr) firstTop = top->GetName();
        }
        if (firstScreenSeconds < 0 && GameManager::Exists() &&
            dynamic_cast<CScriptedScreen*>(GameManager::Instance()->GetCurrentScreen())) {
            firstScreenSeconds = std::chrono::duration<double>(Clock::now() - m_start).count();
            globals = BoundGlobals(GetScriptManager().GetLuaState());
        }
        if (m_step == 0 && !Wanted()) return false;
        *e = platform::Event();
        e->x = 512;
        e->y = 384;
        switch (m_step++) {
        case 0:
            e->type = platform::EventType::MouseDown, e->key = 1;
            return true;
        case 1:
            e->type = platform::EventType::MouseUp, e->key = 1;
            return true;
        default:
            m_step = 0;
            return false;
        }
    }

    bool QuitPending() override { return r.QuitPending(); }

    bool CreateWindow(const platform::WindowDesc& d) override { return r.CreateWindow(d); }
    void DestroyWindow() override { r.DestroyWindow(); }
    bool HasWindow() override { return r.HasWindow(); }
    void* NativeWindow() override { return r.NativeWindow(); }
    void SetTitle(const char* t) override { r.SetTitle(t); }
    bool SetIconFromFile(const char* p) override
    {
        iconSet = r.SetIconFromFile(p);
        return iconSet;
    }
    void ShowWindow() override { r.ShowWindow(); }
    void HideWindow() override { r.HideWindow(); }
    void MinimizeWindow() override { r.MinimizeWindow(); }
    void SetFullscreen(bool f) override { r.SetFullscreen(f); }
    bool IsFullscreen() override { return r.IsFullscreen(); }
    void GetWindowRect(int* x, int* y, int* w, int* h) override { r.GetWindowRect(x, y, w, h); }
    void SetWindowRect(int x, int y, int w, int h) override { r.SetWindowRect(x, y, w, h); }
    void GetWindowSize(int* w, int* h) override { r.GetWindowSize(w, h); }
    void GetDrawableSize(int* w, int* h) override { r.GetDrawableSize(w, h); }
    void GetFrameMetrics(int* b, int* c) override { r.GetFrameMetrics(b, c); }
    bool IsKeyDown(int vk) override { return r.IsKeyDown(vk); }
    bool IsKeyToggled(int vk) override { return r.IsKeyToggled(vk); }
    void GetMousePosition(float* x, float* y) override { r.GetMousePosition(x, y); }
    bool MouseInWindow() override { return r.MouseInWindow(); }
    void WarpMouse(int x, int y) override { r.WarpMouse(x, y); }
    void CaptureMouse(bool c) override { r.CaptureMouse(c); }
    void ShowCursor(bool s) override { r.ShowCursor(s); }
    void* StandardCursor() override { return r.StandardCursor(); }
    void* CreateCursor(const uint32_t* argb, int w, int h, int hx, int hy) override
    {
        // Offscreen video may have no colour cursors: count the requests.
        ++cursorsMade;
        return r.CreateCursor(argb, w, h, hx, hy);
    }
    void FreeCursor(void* c) override { r.FreeCursor(c); }
    void SetCursor(void* c) override { r.SetCursor(c); }
    bool GetDesktopMode(platform::DisplayMode* m) override { return r.GetDesktopMode(m); }
    std::vector<platform::DisplayMode> GetDisplayModes() override { return r.GetDisplayModes(); }
    bool ShowMessageBox(platform::MessageBoxKind k, const char* t, const char* x) override
    {
        return r.ShowMessageBox(k, t, x);
    }
    bool GetClipboardText(std::string* t) override { return r.GetClipboardText(t); }
    bool SetClipboardText(const char* t) override { return r.SetClipboardText(t); }
    bool OpenUrl(const char* u) override { return r.OpenUrl(u); }
    uint32_t Ticks() override { return r.Ticks(); }
    void Sleep(uint32_t ms) override { r.Sleep(ms); }
    platform::LocalTime Now() override { return r.Now(); }
    platform::PowerInfo GetPowerInfo() override { return r.GetPowerInfo(); }
    platform::SystemInfo GetSystemInfo() override { return r.GetSystemInfo(); }

    bool iconSet = false;
    int cursorsMade = 0;

private:
    // Whether to click now.
    bool Wanted()
    {
        if (firstScreenSeconds >= 0) return false;
        if (m_fast) return true;
        KelmFramework::CEngine* engine = KelmFramework::GetEngine();
        KelmFramework::EntityManager* m = engine ? engine->GetEntityManager() : nullptr;
        KelmFramework::CEntity* top = m ? m->GetTopScreen() : nullptr;
        auto* load = dynamic_cast<CLoadScreen*>(top);
        return load && load->IsDone();
    }

    platform::IPlatform& r;
    bool m_fast;
    Clock::time_point m_start;
    int m_step = 0;
    bool m_pinned = false;
    bool m_registered = false;

    // "StayInC(seconds)", with KV_GAME_RUN_LONG_CALL set: one long call into
    // C that looks at nothing, as a call of a library that takes long does.
    static int StayInC(lua_State* L)
    {
        const auto until = Clock::now() + std::chrono::duration<double>(luaL_checknumber(L, 1));
        while (Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return 0;
    }
};

void RunChild(const std::string& dir, const std::string& mode)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ClickingPlatform clicking(platform::Current(), mode != "natural");
    platform::SetCurrent(&clicking);
    // Only the quit request may end an endless or stuck script here.
    const bool endless = mode.rfind("endless", 0) == 0 || mode == "stuck";
    if (endless) GetScriptManager().SetTimeLimits(600, 600);
    clicking.loseFocus = mode == "inactive";
    if (mode == "stuck" || mode == "inactive") {
        // Its own process group, so the parent can end what a script started.
        setpgid(0, 0);
        // Standard input stays open and empty: a read of it waits for ever.
        int never[2];
        if (pipe(never) == 0) dup2(never[0], 0);
    }
    // The quit's backstop with a shorter limit than the game's own, or a
    // longer grace where the test is not about the backstop.
    const char* limit = std::getenv("KV_GAME_RUN_QUIT_LIMIT");
    const char* grace = std::getenv("KV_GAME_RUN_QUIT_GRACE");
    if (limit || grace) {
        platform::QuitWaitLimits limits = platform::DefaultQuitWaitLimits();
        if (limit) limits.limit = std::atof(limit);
        if (grace) limits.grace = std::atof(grace);
        platform::SetQuitWaitLimitsForTest(limits);
    }
    // A signal ignored by whoever started the game ("nohup").
    if (const char* ignored = std::getenv("KV_GAME_RUN_IGNORE")) std::signal(std::atoi(ignored), SIG_IGN);
    // "endless-close": the window is closed (a quit event, as the desktop
    // sends) while the script loops; in the other modes, once the parent
    // asks for it with the file "close.txt".
    std::atomic<bool> over{false};
    std::thread closer;
    const char* closeWhen = mode == "endless-close" ? "looping.txt" : "close.txt";
    if (mode == "endless-close" || mode == "stuck" || mode == "inactive" || mode == "slow")
        closer = std::thread([&over, closeWhen] {
            if (ktest::PollUntil([&] { return over || fs::exists(closeWhen); }, 120) && !over)
                platform::PostQuitEvent();
        });
    // "gone-output": the reader of the standard output has gone before the
    // game prints (a launcher that ended, "korvalin | head"), and the signal
    // a write there raises has its default action, as a launcher leaves it.
    const int keptOutput = mode == "gone-output" ? dup(1) : -1;
    if (keptOutput >= 0) {
        std::signal(SIGPIPE, SIG_DFL);
        int gone[2];
        if (pipe(gone) == 0) {
            close(gone[0]);
            dup2(gone[1], 1);
            close(gone[1]);
        }
    }
    const int rc = RunGame();
    if (keptOutput >= 0) {
        dup2(keptOutput, 1);
        close(keptOutput);
    }
    over = true;
    if (closer.joinable()) closer.join();
    platform::SetCurrent(nullptr);
    std::ofstream out(dir + "/result.txt");
    out << "rc=" << rc << "\n";
    out << "firstScreen=" << clicking.firstScreenSeconds << "\n";
    out << "icon=" << clicking.iconSet << "\n";
    out << "firstTop=" << clicking.firstTop << "\n";
    out << "cursors=" << clicking.cursorsMade << "\n";
    out << "engineGone=" << (GX_Impl::Instance() == nullptr) << "\n";
    out << "globals=" << clicking.globals << "\n";
}

TEST(GameRunChild, Run)
{
    const char* dir = std::getenv(kFolderVar);
    const char* mode = std::getenv(kModeVar);
    if (!dir || !mode) GTEST_SKIP() << "runs inside the GameRun tests only";
    RunChild(dir, mode);
}

// ---- the parent side ----

class GameRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string source = ktest::SourceTree() + "/data";
        // The shipped fonts, cursors and icon; everything else is made here.
        fs::create_directories(dir / "data");
        for (const char* sub : {"Font", "Cursor"})
            fs::copy(source + "/" + sub, dir / ("data/" + std::string(sub)), fs::copy_options::recursive);
        fs::copy(source + "/icon.png", dir / "data/icon.png");
        WriteFile(dir / "app.ini", "[SYSTEM]\nWindowed=1\nSysCursor=0\nSoundVolume=0.5\nMusicVolume=0.25\n"
                                   "Language=0\n[LANGUAGES]\n0=data\\Text\\English.txt\n");
        WriteFile(dir / "data/Text/English.txt",
                  "[GXSTRINGTABLE]\nLOADING = \"Loading\"\nPRESS_ANY_KEY = \"Press any key\"\n");
        WriteFile(dir / "data/Resource/main.res", ReadFile(source + "/Resource/main.res"));
        WriteFile(
            dir / "data/Lua/GameInit.lua",
            "Log('init GM=' .. tostring(GM ~= nil) .. ' GetGameApp=' .. tostring(GetGameApp ~= nil) ..\n"
            "    ' MouseHolder=' .. tostring(MouseHolder ~= nil))\n"
            "function PrecacheMenuResources() Log('precache') end\n"
            "function PrecacheAnimationResources() end\n"
            "function PrecacheGameResources() end\n"
            "function PreloadSounds() end\n"
            "function RegisterConsoleCommands() end\n"
            "function AppFocusGain() end\n"
            "function AppFocusLost() end\n"
            // Paths written on Windows: backslashes and another letter case.
            "function ExitToMainMenu() Log('exit to menu'); load_screen('DATA\\\\lua\\\\screens\\\\MENU.lua') end\n"
            "function DisplayMessage(caption, text) Log('message ' .. caption .. ': ' .. text) end\n");
        WriteFile(dir / "data/Lua/Screens/Menu.lua",
                  "function OnSceneLoad(s)\n"
                  "  Log('menu loaded, MouseHolder=' .. tostring(MouseHolder ~= nil))\n"
                  "  Log('picture width ' .. CreateAnimationByPath('Data\\\\CURSOR\\\\Arrow.PNG'):GetWidth())\n"
                  "  local app = GetGameApp()\n"
                  "  app:SetCustomCursor('CursorZoom'); app:SetCustomCursor('CursorZoom')\n"
                  "  app:SetCustomCursor('CursorNone'); app:SetCustomCursor('CursorArrow')\n"
                  "end\n"
                  "function OnUpdate(dt) end\n"
                  "function OnMouseMove(a, b) end\n"
                  "function OnScreenShown()\n"
                  "  local app = GetGameApp()\n"
                  "  app:SetMusicVolume(7)\n"
                  "  Log('menu shown, music ' .. app:GetMusicVolume())\n"
                  "  app:DoExit(true)\n"
                  "end\n");
        TheoraMovieParams params;
        params.width = params.height = 32;
        params.frames = 250; // 10 s: only a click ends it early
        fs::create_directories(dir / "data/video");
        ASSERT_TRUE(WriteTheoraMovie(dir / "data/video/loading.ogg", params, [](int f, int, int) {
            return YCbCr{uint8_t(40 + f % 150), 128, 128};
        }));
    }

    int RunChild(const std::string& mode, const std::map<std::string, std::string>& env = {})
    {
        std::map<std::string, std::string> vars = ktest::HeadlessGameEnv(dir.Path(), dir.Path());
        vars[kFolderVar] = dir.Path();
        vars[kModeVar] = mode;
        for (const auto& [k, v] : env) vars[k] = v;
        const std::string outPath = dir / "child.out";
        int code = ktest::RunTestInChild("GameRunChild.Run", vars, outPath);
        if (code != 0) ADD_FAILURE() << "child run failed (" << code << "):\n" << ReadFile(outPath);
        return code;
    }

    std::map<std::string, std::string> Result() { return ktest::ReadResult(dir / "result.txt"); }
    // The save folder the game chose (the first writable data folder).
    std::string FindSaved(const std::string& name)
    {
        for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
            if (e.path().filename() == name && e.path().string().find("/home/") != std::string::npos)
                return e.path().string();
        return "";
    }
    // The entry texts of the game log ("Info: ..." rows), in order.
    std::vector<std::string> LogEntries()
    {
        std::vector<std::string> rows;
        const std::string html = ReadFile(FindSaved("Log.html"));
        const std::string mark = "</STRONG></FONT>";
        for (size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at)) {
            at += mark.size();
            rows.push_back(html.substr(at, html.find("\t</FONT>", at) - at));
        }
        return rows;
    }
    static size_t IndexOf(const std::vector<std::string>& rows, const std::string& text)
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(text) != std::string::npos) return i;
        return std::string::npos;
    }

    // ---- quits while the game cannot answer in a frame ----

    // One step of a quit case: once `when` exists in the case's folder (at
    // once when empty), `act` runs with the game's process id.
    struct Step {
        std::string when;
        std::function<void(pid_t pid, const std::string& folder)> act;
        // Seconds after the step before (or the start) that it waits first.
        double after = 0;
    };
    struct QuitCase {
        std::string name;
        std::string mode; // the child's mode
        std::string menu; // the menu script
        std::vector<Step> steps;
        std::map<std::string, std::string> env;
        // What happened: seconds from the last step to the end (-1: not
        // reached), the exit code, the case's folder and why it failed.
        double seconds = -1;
        int code = -1;
        std::string folder, failure;
    };

    // A copy of the data SetUp made, in a folder of its own, with this menu.
    std::string CaseFolder(const std::string& name, const std::string& menu)
    {
        const fs::path at = dir / ("case-" + name);
        fs::create_directories(at);
        fs::copy(dir / "data", at / "data", fs::copy_options::recursive);
        fs::copy(dir / "app.ini", at / "app.ini");
        WriteFile(at / "data/Lua/Screens/Menu.lua", menu);
        return at.string();
    }

    // Runs the cases, a few games at once, each to its end (or a minute
    // after its last step, then it is killed).
    void RunQuitCases(std::vector<QuitCase>& cases, size_t together)
    {
        struct Running {
            QuitCase* c;
            pid_t pid;
            size_t step = 0;
            Clock::time_point started, asked, stepped;
        };
        // Every folder first: while games run, the loop only starts and
        // watches them, so its times are the games' own.
        for (QuitCase& c : cases) c.folder = CaseFolder(c.name, c.menu);
        std::vector<Running> running;
        size_t next = 0;
        while (next < cases.size() || !running.empty()) {
            while (next < cases.size() && running.size() < together) {
                QuitCase& c = cases[next++];
                std::map<std::string, std::string> vars = ktest::HeadlessGameEnv(c.folder, c.folder);
                vars[kFolderVar] = c.folder;
                vars[kModeVar] = c.mode;
                for (const auto& [k, v] : c.env) vars[k] = v;
                const pid_t pid = ktest::StartTestInChild("GameRunChild.Run", vars, c.folder + "/child.out");
                running.push_back({&c, pid, 0, Clock::now(), {}, Clock::now()});
            }
            for (auto it = running.begin(); it != running.end();) {
                QuitCase& c = *it->c;
                const auto now = Clock::now();
                int status = 0;
                bool done = false;
                if (waitpid(it->pid, &status, WNOHANG) == it->pid) {
                    done = true;
                    c.code = ktest::ExitCodeOf(status);
                    if (it->step < c.steps.size()) c.failure = "it ended before step " + std::to_string(it->step);
                    else c.seconds = std::chrono::duration<double>(now - it->asked).count();
                } else if (it->step < c.steps.size()) {
                    const Step& step = c.steps[it->step];
                    const bool due = now - it->stepped >= std::chrono::duration<double>(step.after);
                    if (due && (step.when.empty() || fs::exists(c.folder + "/" + step.when))) {
                        step.act(it->pid, c.folder);
                        it->stepped = Clock::now();
                        if (++it->step == c.steps.size()) it->asked = Clock::now();
                    } else if (now - it->started > std::chrono::seconds(240)) {
                        c.failure = "\"" + step.when + "\" never came";
                    }
                } else if (now - it->asked > std::chrono::seconds(60)) {
                    c.failure = "it still ran a minute after the quit request";
                }
                if (!done && !c.failure.empty()) {
                    kill(it->pid, SIGKILL);
                    waitpid(it->pid, &status, 0);
                    c.code = ktest::ExitCodeOf(status);
                    done = true;
                }
                if (done) {
                    // What a script started (a command it runs) goes too.
                    kill(-it->pid, SIGKILL);
                    it = running.erase(it);
                } else {
                    ++it;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A file the game saved in a case's run (empty when there is none).
    static std::string SavedFile(const std::string& folder, const std::string& name)
    {
        for (const auto& e : fs::recursive_directory_iterator(folder + "/home"))
            if (e.path().filename() == name) return ReadFile(e.path().string());
        return "";
    }
    // The saved profile list of a case's run.
    static std::string SavedList(const std::string& folder) { return SavedFile(folder, "users.xml"); }
    // The temporary files a case's run left in its save folder.
    static std::vector<std::string> Temporaries(const std::string& folder)
    {
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(folder + "/home"))
            if (e.path().filename().string().find(".~tmp") != std::string::npos) left.push_back(e.path().string());
        return left;
    }

    // A quit case ended with code 0 within the time, the profile saved before
    // the quit there; `normalEnd`: the game saved now too (the profile never
    // saved before is listed) and left its loop itself.
    static void ExpectEndedInTime(const QuitCase& c, bool normalEnd);

    ktest::TempDir dir;
};

TEST_F(GameRun, StartUpChainReachesTheFirstScriptedScreenAndExitsCleanly)
{
    ASSERT_EQ(RunChild("fast"), 0);
    auto r = Result();
    EXPECT_EQ("0", r["rc"]);
    EXPECT_EQ("1", r["engineGone"]);
    EXPECT_EQ("1", r["icon"]) << "the icon picture of the data";
    EXPECT_EQ("LarkspurScreen", r["firstTop"]);
    EXPECT_GE(std::stod(r["firstScreen"]), 0.0) << "the first scripted screen was reached";
    std::cout << "start-up to the first scripted screen (clicking through): " << r["firstScreen"] << " s\n";

    const auto rows = LogEntries();
    std::string all;
    for (const auto& row : rows) all += row + "\n";
    // The start-up script sees only what exists before the application is initialised.
    const size_t init = IndexOf(rows, "Lua: init GM=true GetGameApp=false MouseHolder=false");
    const size_t ready = IndexOf(rows, "The game is initialised.");
    const size_t precache = IndexOf(rows, "Lua: precache");
    const size_t exitToMenu = IndexOf(rows, "Lua: exit to menu");
    const size_t loaded = IndexOf(rows, "Lua: menu loaded, MouseHolder=true");
    // Found whatever the slashes and letter case of the script's paths.
    EXPECT_NE(std::string::npos, IndexOf(rows, "Lua: picture width 32")) << all;
    const size_t shown = IndexOf(rows, "Lua: menu shown, music 1");
    ASSERT_NE(std::string::npos, init) << all;
    EXPECT_LT(init, ready) << all;
    EXPECT_LT(ready, precache) << all;
    EXPECT_LT(precache, exitToMenu) << all;
    EXPECT_LT(exitToMenu, loaded) << all;
    EXPECT_LT(loaded, shown) << all;
    EXPECT_EQ(std::string::npos, IndexOf(rows, "Lua error")) << all;
    // One system cursor made from its picture however often it is chosen; a
    // cursor without animation is refused with a warning.
    EXPECT_EQ("1", r["cursors"]);
    EXPECT_NE(std::string::npos, IndexOf(rows, "CursorNone&quot; not found")) << all;

    // The game ended through the script: settings and profiles written,
    // the engine closed in order.
    const std::string ini = ReadFile(FindSaved("app.ini"));
    EXPECT_NE(std::string::npos, ini.find("MusicVolume=1.000000")) << ini;
    // The offscreen display is exactly the game's size: a window does not
    // fit, so the game ran full screen and stored that.
    EXPECT_NE(std::string::npos, ini.find("Windowed=0")) << ini;
    EXPECT_NE("", FindSaved("users.xml"));
    const std::string log = ReadFile(FindSaved("app.log"));
    EXPECT_NE(std::string::npos, log.find("The End.")) << log;
}

TEST_F(GameRun, ASignalOrAClosedWindowEndsTheGameNormallyWhileAScriptLoopsForever)
{
    // The loop calls the screen's update, which calls back into the script:
    // every such entry into Lua used to restart the limits' count, so the
    // loop escaped the frame budget, signals and the close button alike.
    WriteFile(dir / "data/Lua/Screens/Menu.lua",
              "function OnSceneLoad(s) screen = s end\n"
              "function OnMouseMove(a, b) end\n"
              "function OnUpdate(dt)\n"
              "  if looping and not told then\n"
              "    told = true local f = io.open('looping.txt', 'w') f:write('yes') f:close()\n"
              "  end\n"
              "end\n"
              "function Leave() Log('left after the loop') GetGameApp():DoExit(true) end\n"
              "function OnScreenShown()\n"
              "  GM:AddPlayer('Looper') GM:SetCurrPlayer('Looper')\n"
              "  Timer('Leave', 0.1, nil)\n"
              "  looping = true\n"
              "  while true do screen:Update(0) end\n"
              "end\n");
    struct Case {
        const char* mode;
        int signal; // 0: none is sent
        const char* stopped;
        const char* said;
    };
    const Case cases[] = {
        {"endless", SIGTERM, "script stopped: the program is quitting", "Asked to quit by a signal."},
        // The terminal that started the game was closed.
        {"endless", SIGHUP, "script stopped: the program is quitting", "Asked to quit by a signal."},
        {"endless-close", 0, "script stopped: the program is quitting",
         "Asked to quit by the window while a script ran."},
        // The game's own limit: the frame's callback has two seconds (told
        // by StoppedByTime below).
        {"budget", 0, nullptr, "Lua: left after the loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.signal));
        fs::remove_all(dir / "home");
        fs::remove(dir / "looping.txt");
        std::map<std::string, std::string> vars = ktest::HeadlessGameEnv(dir.Path(), dir.Path());
        vars[kFolderVar] = dir.Path();
        vars[kModeVar] = c.mode;
        const pid_t child = ktest::StartTestInChild("GameRunChild.Run", vars, dir / "child.out");
        ASSERT_GT(child, 0);
        int status = 0;
        const bool looping = ktest::PollUntil([&] { return fs::exists(dir / "looping.txt"); }, 120);
        if (looping && c.signal) kill(child, c.signal);
        const bool ended = ktest::PollUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 60);
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        ASSERT_TRUE(looping) << ReadFile(dir / "child.out");
        ASSERT_TRUE(ended) << "the game still ran a minute after the quit request";
        ASSERT_EQ(0, ktest::ExitCodeOf(status)) << ReadFile(dir / "child.out");
        EXPECT_EQ("0", Result()["rc"]);
        const auto rows = LogEntries();
        std::string all;
        for (const auto& row : rows) all += row + "\n";
        if (c.stopped) EXPECT_NE(std::string::npos, IndexOf(rows, std::string("Menu.lua:13: ") + c.stopped)) << all;
        else EXPECT_TRUE(ktest::StoppedByTime(all, "Menu.lua:13: ", 2)) << all;
        EXPECT_NE(std::string::npos, IndexOf(rows, c.said)) << all;
        // The normal end: profiles and settings written, with the profile
        // the script made before its loop.
        EXPECT_NE(std::string::npos, ReadFile(FindSaved("users.xml")).find("\"Looper\""));
        EXPECT_NE(std::string::npos, ReadFile(FindSaved("app.log")).find("The End."));
    }
}

// A print after the reader of the standard output has gone is an error the
// script sees; the game goes on to its normal end, which saves.
TEST_F(GameRun, APrintToAGoneOutputIsAnErrorNotTheGamesEnd)
{
    WriteFile(dir / "data/Lua/Screens/Menu.lua",
              "function OnSceneLoad(s) end\n"
              "function OnMouseMove(a, b) end\n"
              "function OnUpdate(dt) end\n"
              "function OnScreenShown()\n"
              "  GM:AddPlayer('Printer') GM:SetCurrPlayer('Printer')\n"
              "  print('hello')\n"
              "  local ok, err = io.stdout:write('more'):flush()\n"
              "  local f = io.open('printed.txt', 'w') f:write(tostring(err)) f:close()\n"
              "  GetGameApp():DoExit(true)\n"
              "end\n");
    ASSERT_EQ(0, RunChild("gone-output"));
    EXPECT_EQ("0", Result()["rc"]);
    EXPECT_NE(std::string::npos, ReadFile(dir / "printed.txt").find("Broken pipe"));
    EXPECT_NE(std::string::npos, ReadFile(FindSaved("users.xml")).find("\"Printer\""));
}

// A level that fills its state with what it keeps, and with garbage after
// stopping the collector, carries on at its next callback and ends normally:
// its finalizers run at the end and the game neither fails nor crashes there.
TEST_F(GameRun, AStateFilledByAScriptStillServesAndEndsCleanly)
{
    WriteFile(dir / "data/Lua/Screens/Menu.lua",
              "function OnSceneLoad(s) end\n"
              "function OnMouseMove(a, b) end\n"
              "function OnScreenShown()\n"
              "  GM:AddPlayer('Filler') GM:SetCurrPlayer('Filler')\n"
              "  kept = {}\n"
              "  for i = 1, 12 do kept[i] = setmetatable({}, {__gc = function() local s = ('y'):rep(2^22) end}) end\n"
              "  leak = {}\n"
              "  Log('filled: ' .. tostring(select(2, pcall(function()\n"
              "    for i = 1, 1e9 do leak[i] = ('x'):rep(2^23) .. i end end))))\n"
              "  for i = 1, 1 do leak[#leak] = nil end\n"
              "  collectgarbage('stop')\n"
              "  pcall(function() for i = 1, 1e9 do local s = ('z'):rep(2^20) .. i end end)\n"
              "  filled = true\n"
              "end\n"
              "function OnUpdate(dt)\n"
              "  frames = (frames or 0) + 1\n"
              "  if (filled or frames > 100) and not done then\n"
              "    done = true\n"
              "    local f = io.open('served.txt', 'w') f:write(('s'):rep(2^20)) f:close()\n"
              "    GetGameApp():DoExit(true)\n"
              "  end\n"
              "end\n");
    // The fill is not cut by the frame's time on a loaded machine.
    ASSERT_EQ(0, RunChild("endless-fill"));
    EXPECT_EQ("0", Result()["rc"]) << ReadFile(dir / "child.out");
    std::string all;
    for (const auto& row : LogEntries()) all += row + "\n";
    EXPECT_NE(std::string::npos, all.find("filled: not enough memory")) << all;
    EXPECT_TRUE(fs::exists(dir / "served.txt")) << all;
    EXPECT_NE(std::string::npos, ReadFile(FindSaved("users.xml")).find("\"Filler\""));
    EXPECT_NE(std::string::npos, ReadFile(FindSaved("app.log")).find("The End."));
}

namespace {

// The whole promise: a quit ends the game within this much time, as the
// backstop measures it. Under the sanitizers the end takes several times as
// long (the backstop waits for it while it makes progress).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kQuitSeconds = 15.0;
#else
constexpr double kQuitSeconds = 5.0;
#endif

// A menu that saves a profile, says so with "looping.txt", then gets stuck.
std::string StuckMenu(const std::string& stuck)
{
    return "function OnSceneLoad(s) end\n"
           "function OnMouseMove(a, b) end\n"
           "function OnUpdate(dt) end\n"
           "function OnScreenShown()\n"
           "  GM:AddPlayer('Looper') GM:SetCurrPlayer('Looper') GM:SavePlayers()\n"
           "  local f = io.open('looping.txt', 'w') f:write('yes') f:close()\n"
           "  " +
           stuck +
           "\n"
           "end\n";
}

// A menu that saves one profile, makes another it does not save, says so with
// "looping.txt" and, once the window lost its focus, with "inactive.txt".
const char kIdleMenu[] = "function OnSceneLoad(s) end\n"
                         "function OnMouseMove(a, b) end\n"
                         "function OnUpdate(dt) end\n"
                         "function AppFocusLost() local f = io.open('inactive.txt', 'w') f:write('yes') f:close() end\n"
                         "function OnScreenShown()\n"
                         "  GM:AddPlayer('Looper') GM:SetCurrPlayer('Looper') GM:SavePlayers()\n"
                         "  GM:AddPlayer('Later')\n"
                         "  local f = io.open('looping.txt', 'w') f:write('yes') f:close()\n"
                         "end\n";

void Touch(const std::string& path)
{
    std::ofstream(path) << "yes";
}

// The quit requests a player (or the desktop) makes.
struct Quit {
    const char* name;
    std::function<void(pid_t, const std::string&)> act;
};
const Quit kSigTerm{"SIGTERM", [](pid_t pid, const std::string&) { kill(pid, SIGTERM); }};
const Quit kSigHup{"SIGHUP", [](pid_t pid, const std::string&) { kill(pid, SIGHUP); }};
const Quit kSigInt{"SIGINT", [](pid_t pid, const std::string&) { kill(pid, SIGINT); }};
// The desktop's quit of the window, posted inside the child.
const Quit kClose{"close", [](pid_t, const std::string& folder) { Touch(folder + "/close.txt"); }};

} // namespace

namespace {

// The seconds after the quit request at which the backstop ended the game, by
// the game's own clock as its log tells them (-1 when it did not). The time a
// loaded machine then takes to save and leave is not the game's to promise.
double ForcedEndSeconds(const std::string& log)
{
    const std::string told = "The game did not finish its end ";
    const size_t at = log.find(told);
    return at == std::string::npos ? -1 : std::atof(log.c_str() + at + told.size());
}

} // namespace

void GameRun::ExpectEndedInTime(const QuitCase& c, bool normalEnd)
{
    SCOPED_TRACE(c.name);
    const std::string out = ReadFile(c.folder + "/child.out");
    EXPECT_EQ("", c.failure) << out;
    EXPECT_GE(c.seconds, 0.0);
    // Ended by its own end (exit 0), or by the backstop before the end saved
    // the game: that is told in the game's log, and the exit is not 0.
    const bool ownEnd = ktest::ReadResult(c.folder + "/result.txt")["rc"] == "0";
    if (!ownEnd) {
        EXPECT_LT(ForcedEndSeconds(SavedFile(c.folder, "Log.html")), kQuitSeconds) << out;
    }
    if (normalEnd || ownEnd) {
        EXPECT_TRUE(ownEnd) << out;
        EXPECT_EQ(0, c.code) << out;
    } else {
        // Everything the game held was on disk already: the forced end is
        // told, and loses nothing.
        EXPECT_EQ(0, c.code) << out;
        const std::string log = SavedFile(c.folder, "Log.html");
        EXPECT_NE(std::string::npos, log.find("The game did not finish its end")) << log;
        EXPECT_NE(std::string::npos, log.find("Everything it held was saved.")) << log;
    }
    const std::string list = SavedList(c.folder);
    EXPECT_NE(std::string::npos, list.find("\"Looper\"")) << list << out;
    if (normalEnd) {
        EXPECT_NE(std::string::npos, list.find("\"Later\"")) << list;
        EXPECT_EQ("0", ktest::ReadResult(c.folder + "/result.txt")["rc"]) << out;
    }
    std::cout << c.name << ": ended " << c.seconds << " s after the quit request\n";
}

TEST_F(GameRun, AQuitEndsTheGameInFiveSecondsWhereverAScriptIsStuck)
{
    struct Stuck {
        const char* name;
        const char* lua;
    };
    const Stuck stuck[] = {
        {"loop", "while true do end"},
        {"unhooked", "debug.sethook() while true do end"},
        {"finalizer", "setmetatable({}, {__gc = function() while true do end end}) collectgarbage()"},
        {"handler", "xpcall(function() while true do end end, function(m) while true do end end)"},
        {"command", "os.execute('sleep 100')"},
        {"input", "io.read()"},
    };
    std::vector<QuitCase> cases;
    for (const Stuck& st : stuck)
        for (const Quit* q : {&kSigTerm, &kSigHup, &kClose}) {
            QuitCase c;
            c.name = std::string(st.name) + "-" + q->name;
            c.mode = "stuck";
            c.menu = StuckMenu(st.lua);
            c.steps = {{"looping.txt", q->act}};
            cases.push_back(c);
        }
    RunQuitCases(cases, 4);
    for (const QuitCase& c : cases) ExpectEndedInTime(c, false);
}

// The game's end still runs what scripts left to it (a finalizer here) after
// a quit: short work finishes though it waits, as a busy machine makes it
// wait, and only work past a short grace is stopped for the quit.
TEST_F(GameRun, AQuitLetsTheEndsShortScriptWorkFinish)
{
    const auto menu = [](const char* work) {
        return std::string("function OnSceneLoad(s) end\n"
                           "function OnMouseMove(a, b) end\n"
                           "function OnUpdate(dt) end\n"
                           "function OnScreenShown()\n"
                           "  GM:AddPlayer('Looper') GM:SetCurrPlayer('Looper')\n"
                           "  keeper = setmetatable({}, {__gc = function() ") +
               work +
               " end})\n"
               "  local f = io.open('looping.txt', 'w') f:write('yes') f:close()\n"
               "end\n";
    };
    const char* mark = "local f = io.open('ended.txt', 'w') f:write('yes') f:close()";
    struct Row {
        const char* name;
        std::string work;
        bool finishes;
    };
    const Row rows[] = {
        {"short", std::string("os.execute('sleep 0.2') ") + mark, true},
        {"long", std::string("while true do end ") + mark, false},
    };
    std::vector<QuitCase> cases;
    for (const Row& row : rows) {
        QuitCase c;
        c.name = row.name;
        c.mode = "slow";
        c.menu = menu(row.work.c_str());
        c.steps = {{"looping.txt", kSigTerm.act}};
        // The script's grace is under test, not the backstop's.
        c.env = {{"KV_GAME_RUN_QUIT_GRACE", "60"}, {"KV_GAME_RUN_QUIT_LIMIT", "300"}};
        cases.push_back(c);
    }
    RunQuitCases(cases, 2);
    for (size_t i = 0; i < cases.size(); ++i) {
        const QuitCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string out = ReadFile(c.folder + "/child.out");
        EXPECT_EQ("", c.failure) << out;
        EXPECT_EQ(0, c.code) << out;
        EXPECT_EQ("0", ktest::ReadResult(c.folder + "/result.txt")["rc"]) << out;
        EXPECT_EQ(rows[i].finishes, fs::exists(c.folder + "/ended.txt")) << SavedFile(c.folder, "Log.html");
    }
}

namespace {

// A menu that stores a value and a volume no save wrote, lets a frame end,
// and then runs one long step, saying with "looping.txt" (Stalling()) when
// what it set up for the step is done. Key(i): 64 bytes that differ from
// another i's only in bytes the string hash passes over.
std::string StallMenu(const std::string& stall)
{
    return "function OnSceneLoad(s) end\n"
           "function OnMouseMove(a, b) end\n"
           "local frames = 0\n"
           "function OnScreenShown()\n"
           "  GM:AddPlayer('Keeper') GM:SetCurrPlayer('Keeper')\n"
           "  GM:GetCurrPlayer():GetGameState():AddState('Kept', 'yes')\n"
           "  GetGameApp():SetSoundVolume(0.375)\n"
           "end\n"
           "function Stalling() local f = io.open('looping.txt', 'w') f:write('yes') f:close() end\n"
           "local function l(n) return string.char(97 + math.floor(n) % 26) end\n"
           "function Key(i) return l(i) .. l(i / 26) .. l(i / 676) .. 'q' .. l(i / 17576) .. l(i / 456976) ..\n"
           "  ('p'):rep(58) end\n"
           "function OnUpdate(dt)\n"
           "  frames = frames + 1\n"
           "  if frames ~= 3 then return end\n"
           "  " +
           stall +
           "\n"
           "end\n";
}

} // namespace

// Whatever one step of a script costs, a quit keeps the progress: the
// step's bound lets the game's own end come, or the backstop ends the stuck
// game after writing what the last frame held, the way every save writes,
// and says nothing was lost.
TEST_F(GameRun, AQuitDuringAStallKeepsTheProgressHeld)
{
    // How the game ends after the quit: by its own end, by the backstop, or
    // either (a stall no bound looks into, which a fast machine may finish
    // within the backstop's grace time).
    enum class End { Own, Forced, Either };
    struct Stall {
        const char* name;
        const char* lua;
        End end;
        bool close; // also quit by the window's close
    };
    const Stall stalls[] = {
        // Any step not bounded: one long call into C.
        {"long-call", "Stalling() StayInC(120)", End::Forced, true},
        // One collector step over a weak-keyed table whose values chain its
        // keys in no order of the table's: each pass over it marks a few more.
        {"weak-chain",
         "local t, keys = setmetatable({}, {__mode = 'k'}), {}\n"
         "  for i = 1, 100000 do keys[i] = {} end\n"
         "  math.randomseed(7)\n"
         "  for i = 100000, 2, -1 do local j = math.random(i) keys[i], keys[j] = keys[j], keys[i] end\n"
         "  for i = 1, 99999 do t[keys[i]] = keys[i + 1] end\n"
         "  root, weak, keys = keys[1], t, nil Stalling() collectgarbage()",
         End::Either, true},
        // The sort counts the bytes it compares.
        {"sort", "local s, t = ('x'):rep(2^26), {} for i = 1, 1000 do t[i] = s end Stalling() table.sort(t)", End::Own,
         true},
        // Comparisons of one long string, ten between two looks of the hook.
        {"compare",
         "local s = ('x'):rep(2^26) Stalling()\n"
         "  while true do\n"
         "    if s < s then end if s < s then end if s < s then end if s < s then end if s < s then end\n"
         "    if s < s then end if s < s then end if s < s then end if s < s then end if s < s then end\n"
         "  end",
         End::Either, false},
        // The insert that grows a table whose keys all share one chain.
        {"colliding-keys", "local t = {} for i = 1, 32768 do t[Key(i)] = true end Stalling() t[Key(32769)] = true",
         End::Either, false},
        // A reader function's one piece, of colliding constants, is parsed a
        // part at a time.
        {"load-by-a-reader",
         "local parts = {'return {'} for i = 1, 60000 do parts[i + 1] = \"'\" .. Key(i) .. \"',\" end\n"
         "  parts[#parts + 1] = '}' local text, given = table.concat(parts)\n"
         "  Stalling() load(function() if given then return nil end given = true return text end)",
         End::Own, false},
        // Text entities' copies of one long text, laid out each frame; a
        // text longer than any screen shows is refused.
        {"text-entities",
         "local s = ('x'):rep(5e7)\n"
         "  pcall(function() for i = 1, 24 do CreateTextEntity('Main', s) end end) Stalling()",
         End::Own, false},
    };
    std::vector<QuitCase> cases;
    std::map<std::string, End> ends;
    for (const Stall& st : stalls)
        for (const Quit* q : {&kSigTerm, &kClose}) {
            if (q == &kClose && !st.close) continue;
            QuitCase c;
            c.name = std::string(st.name) + "-" + q->name;
            c.mode = "stuck";
            c.menu = StallMenu(st.lua);
            c.env = {{"KV_GAME_RUN_LONG_CALL", "1"}};
            c.steps = {{"looping.txt", q->act, 0.5}};
            cases.push_back(c);
            ends[c.name] = st.end;
        }
    RunQuitCases(cases, 4);
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = ReadFile(c.folder + "/child.out");
        const std::string log = SavedFile(c.folder, "Log.html");
        EXPECT_EQ("", c.failure) << out;
        EXPECT_EQ(0, c.code) << out;
        const bool own = ktest::ReadResult(c.folder + "/result.txt")["rc"] == "0";
        if (ends[c.name] != End::Either) {
            EXPECT_EQ(ends[c.name] == End::Own, own) << log;
        }
        if (own) {
            EXPECT_NE(std::string::npos, SavedFile(c.folder, "app.log").find("The End.")) << log;
        } else {
            EXPECT_NE(std::string::npos, log.find("The game did not finish its end")) << log;
            EXPECT_NE(std::string::npos, log.find("Everything it held was saved.")) << log;
        }
        const std::string state = SavedFile(c.folder, "Keeper_state.xml");
        EXPECT_NE(std::string::npos, state.find("Name=\"Kept\" Value=\"yes\"")) << state;
        EXPECT_NE(std::string::npos, state.find("<SoundVolume>0.375")) << state;
        EXPECT_NE(std::string::npos, SavedList(c.folder).find("\"Keeper\"")) << out;
        EXPECT_EQ(std::vector<std::string>(), Temporaries(c.folder));
        // The backstop's own account of the end.
        const size_t told = std::min(log.find("The game did not finish its end"), log.size());
        std::cout << c.name << ": ended " << c.seconds << " s after the quit request, "
                  << (own ? "by its own end" : log.substr(told, log.find('\t', told) - told)) << "\n";
    }
}

TEST_F(GameRun, AGameWithoutFocusEndsNormallyOnAQuit)
{
    std::vector<QuitCase> cases;
    for (const Quit* q : {&kSigTerm, &kSigHup, &kSigInt, &kClose}) {
        QuitCase c;
        c.name = std::string("inactive-") + q->name;
        c.mode = "inactive";
        c.menu = kIdleMenu;
        c.steps = {{"inactive.txt", q->act}};
        cases.push_back(c);
    }
    RunQuitCases(cases, 4);
    for (const QuitCase& c : cases) ExpectEndedInTime(c, true);
}

// A game started with a quit signal ignored (nohup) keeps it ignored, and
// still ends on the others.
TEST_F(GameRun, ASignalIgnoredAtTheStartStaysIgnored)
{
    const std::string menu =
        std::string(kIdleMenu) +
        "function OnUpdate(dt)\n"
        "  local ping = not pong and io.open('ping.txt')\n"
        "  if ping then ping:close() pong = io.open('pong.txt', 'w') pong:write('yes') pong:close() end\n"
        "end\n";
    std::vector<QuitCase> cases;
    for (int ignored : {SIGHUP, SIGINT}) {
        QuitCase c;
        c.name = "ignored-" + std::to_string(ignored);
        c.mode = "fast";
        c.menu = menu;
        c.env = {{"KV_GAME_RUN_IGNORE", std::to_string(ignored)}};
        // The ignored signal, then a look whether the game still runs its
        // frames (the signal arrived before the game can see "ping.txt"),
        // then a quit it does not ignore.
        c.steps = {{"looping.txt",
                    [ignored](pid_t pid, const std::string& folder) {
                        kill(pid, ignored);
                        Touch(folder + "/ping.txt");
                    }},
                   {"pong.txt", kSigTerm.act}};
        cases.push_back(c);
    }
    RunQuitCases(cases, 2);
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = ReadFile(c.folder + "/child.out");
        EXPECT_EQ("", c.failure) << out;
        EXPECT_EQ(0, c.code) << out;
        EXPECT_NE(std::string::npos, SavedList(c.folder).find("\"Later\"")) << out;
    }
}

namespace {

// A menu that saves a profile, then turns the disk slow ("slow.txt"), says
// so with "changing.txt" and makes a change that is saved at once: a new
// profile, in the list and a state file of its own.
const char kSlowSaveMenu[] = "function OnSceneLoad(s) end\n"
                             "function OnMouseMove(a, b) end\n"
                             "function OnUpdate(dt) end\n"
                             "local function Mark(name) local f = io.open(name, 'w') f:write('yes') f:close() end\n"
                             "function OnScreenShown()\n"
                             "  GM:AddPlayer('Looper') GM:SetCurrPlayer('Looper')\n"
                             "  Mark('slow.txt') Mark('changing.txt')\n"
                             "  GM:AddPlayer('Later')\n"
                             "end\n";

// The same, but the change is one the game's end saves (a volume of the
// current profile), and the script then loops until the quit stops it.
const char kSlowEndMenu[] = "function OnSceneLoad(s) end\n"
                            "function OnMouseMove(a, b) end\n"
                            "function OnUpdate(dt) end\n"
                            "local function Mark(name) local f = io.open(name, 'w') f:write('yes') f:close() end\n"
                            "function OnScreenShown()\n"
                            "  GM:AddPlayer('Looper') GM:SetCurrPlayer('Looper')\n"
                            "  GetGameApp():SetSoundVolume(0.375)\n"
                            "  Mark('slow.txt') Mark('changing.txt')\n"
                            "  while true do end\n"
                            "end\n";

// A normal end, no quit request: the script quits and then makes a change
// only the game's end saves, on a slow disk.
const char kSlowExitMenu[] = "function OnSceneLoad(s) end\n"
                             "function OnMouseMove(a, b) end\n"
                             "function OnUpdate(dt) end\n"
                             "local function Mark(name) local f = io.open(name, 'w') f:write('yes') f:close() end\n"
                             "function OnScreenShown()\n"
                             "  GM:AddPlayer('Looper') GM:SetCurrPlayer('Looper')\n"
                             "  GetGameApp():DoExit(true)\n"
                             "  GetGameApp():SetSoundVolume(0.375)\n"
                             "  Mark('slow.txt') Mark('changing.txt')\n"
                             "end\n";

// The shim that makes fsync slow, built beside this program.
std::string SlowFsyncLibrary()
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / "libkv_slow_fsync.so").string();
}

} // namespace

// On slow storage (each fsync takes seconds, as on a USB stick or a network
// folder) a quit during a save waits for it: a signal, two signals, or the
// window's close and then a signal, each while the change is being saved,
// end the game with the change on disk, by its own end (or by the backstop
// once all is saved, where a starved machine stalls the rest). A save that never
// ends is cut at the limit, said in the game's log, and the exit is not 0;
// no temporary file stays.
TEST_F(GameRun, AQuitOnSlowStorageWaitsForTheSaveUnderWay)
{
    struct Row {
        const char* name;
        const char* menu;
        int fsyncMs;
        std::vector<Step> steps; // after "changing.txt"
        bool forced;
    };
    const auto term = [](pid_t pid, const std::string&) { kill(pid, SIGTERM); };
    const Row rows[] = {
        // A save is four fsyncs here: 8 s, far past the grace time. Each
        // signal comes once the disk holds a write ("held.txt"): on a busy
        // machine the script may reach its save well after "changing.txt".
        {"slow-SIGTERM", kSlowSaveMenu, 2000, {{"held.txt", term}}, false},
        {"slow-SIGTERM-twice", kSlowSaveMenu, 2000, {{"held.txt", term}, {"", term, 0.2}}, false},
        // The close is noticed in the script's loop; the signal comes while
        // the end saves.
        {"slow-close-SIGTERM", kSlowEndMenu, 2000, {{"changing.txt", kClose.act}, {"held.txt", term}}, false},
        // The game's own end is slow: it is not cut while it writes.
        {"slow-end", kSlowExitMenu, 2000, {{"changing.txt", [](pid_t, const std::string&) {}}}, false},
        // The disk never answers within the limit.
        {"hung-SIGTERM", kSlowSaveMenu, 600000, {{"held.txt", term}}, true},
    };
    std::vector<QuitCase> cases;
    for (const Row& row : rows) {
        QuitCase c;
        c.name = row.name;
        c.mode = "slow";
        c.menu = row.menu;
        c.steps = row.steps;
        const fs::path folder = dir / ("case-" + c.name);
        c.env = {{"LD_PRELOAD", SlowFsyncLibrary()},
                 {"KV_SLOW_FSYNC_MS", std::to_string(row.fsyncMs)},
                 {"KV_SLOW_FSYNC_WHEN", (folder / "slow.txt").string()},
                 {"KV_SLOW_FSYNC_MARK", (folder / "held.txt").string()},
                 {"KV_GAME_RUN_QUIT_LIMIT", row.forced ? "6" : "60"}};
        // AddressSanitizer wants to be first of the libraries: the shim is
        // not instrumented, so the order does not matter to it.
        const char* asan = std::getenv("ASAN_OPTIONS");
        c.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
        cases.push_back(c);
    }
    RunQuitCases(cases, 5);
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = ReadFile(c.folder + "/child.out");
        const std::string log = SavedFile(c.folder, "Log.html");
        EXPECT_EQ("", c.failure) << out;
        EXPECT_EQ(std::vector<std::string>(), Temporaries(c.folder));
        std::cout << c.name << ": ended " << c.seconds << " s after the last quit request\n";
        if (c.name == "hung-SIGTERM") {
            EXPECT_EQ(platform::kForcedEndCode, c.code) << out;
            EXPECT_EQ("", ktest::ReadResult(c.folder + "/result.txt")["rc"]) << "the game's own end never came";
            EXPECT_NE(std::string::npos, log.find("The game did not finish its end")) << log;
            EXPECT_NE(std::string::npos, log.find("Not saved: the profiles, ")) << log;
            EXPECT_NE(std::string::npos, log.find("Later_state.xml")) << log;
            // The change is lost, the save before it stands.
            EXPECT_NE(std::string::npos, SavedList(c.folder).find("\"Looper\"")) << out;
            EXPECT_EQ(std::string::npos, SavedList(c.folder).find("\"Later\"")) << out;
            continue;
        }
        // The change is saved and the game ends by its own end; or, on a
        // starved machine, the rest of its end stood still past the grace
        // and the backstop ended it, saying nothing was lost.
        EXPECT_EQ(0, c.code) << out;
        const bool ownEnd = ktest::ReadResult(c.folder + "/result.txt")["rc"] == "0";
        if (!ownEnd) {
            EXPECT_NE(std::string::npos, log.find("Everything it held was saved.")) << log;
        }
        if (c.name == "slow-close-SIGTERM" || c.name == "slow-end") {
            if (c.name == "slow-close-SIGTERM") {
                EXPECT_NE(std::string::npos, log.find("Asked to quit by the window while a script ran.")) << log;
            }
            const std::string state = SavedFile(c.folder, "Looper_state.xml");
            EXPECT_NE(std::string::npos, state.find("<SoundVolume>0.375")) << state;
        } else {
            EXPECT_NE(std::string::npos, SavedList(c.folder).find("\"Later\"")) << SavedList(c.folder) << out;
        }
        // Past the grace time each second of waiting is told.
        EXPECT_NE(std::string::npos, log.find("The game waits for the profiles")) << log;
        if (ownEnd) {
            EXPECT_EQ(std::string::npos, log.find("The game did not finish its end")) << log;
        }
    }
}

namespace {

// The output of a shell command (empty when it fails).
std::string CommandOutput(const std::string& command)
{
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[256];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        if (pclose(f) != 0) out.clear();
    }
    return out;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& display, int keepFd = -1)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        const int null = open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2})
            if (fd != keepFd) dup2(null, fd);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

void EndProcess(pid_t& pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!ktest::PollUntil([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 10)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// A virtual X display with a window manager, for the runs that minimise the
// game's window or take its window manager away.
class XDesktop {
public:
    XDesktop() = default;
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;
    ~XDesktop()
    {
        EndProcess(m_manager);
        EndProcess(m_server);
    }

    // Empty when it started; otherwise why not.
    std::string Start()
    {
        int fds[2];
        if (pipe(fds) != 0) return "no pipe";
        // The server writes its display number to the descriptor it is given.
        // It must not reset when its last client leaves: the first look for
        // the window manager may be that client, and the reset would drop
        // the manager's connection while it is being made.
        m_server = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                          "tcp", "-noreset"},
                         "", fds[1]);
        close(fds[1]);
        std::string number;
        const bool read = ktest::PollUntil(
            [&] {
                pollfd p{fds[0], POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) return false;
                char c;
                while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
                return true;
            },
            30);
        close(fds[0]);
        if (!read || number.empty()) return "Xvfb did not start";
        display = ":" + number;
        m_manager = Spawn({"openbox", "--sm-disable"}, display);
        if (!ktest::PollUntil([&] { return !CommandOutput(Env() + "wmctrl -m 2>/dev/null").empty(); }, 30))
            return "openbox did not start";
        return "";
    }
    void StopWindowManager() { EndProcess(m_manager); }
    // The display goes away under the game (a logout).
    void StopServer()
    {
        EndProcess(m_manager);
        EndProcess(m_server);
    }
    // The prefix that runs a command on this display.
    std::string Env() const { return "DISPLAY=" + display + " "; }

    std::string display;

private:
    pid_t m_server = -1, m_manager = -1;
};

} // namespace

TEST_F(GameRun, AMinimisedGameUnderAWindowManagerEndsNormallyOnAQuit)
{
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "wmctrl"})
        if (CommandOutput(std::string("command -v ") + tool).empty())
            GTEST_SKIP() << tool << " is not installed (tools/install-deps.sh installs it)";
    struct Row {
        const char* name;
        bool managerGone; // the window manager ends while the game is minimised
        const Quit* quit;
    };
    const Row rows[] = {
        {"minimised-SIGTERM", false, &kSigTerm},
        {"minimised-SIGHUP", false, &kSigHup},
        {"minimised-close", false, nullptr},
        {"manager-gone-SIGINT", true, &kSigInt},
    };
    std::vector<std::unique_ptr<XDesktop>> desktops;
    std::vector<QuitCase> cases;
    for (const Row& row : rows) {
        desktops.push_back(std::make_unique<XDesktop>());
        XDesktop* desktop = desktops.back().get();
        const std::string why = desktop->Start();
        if (!why.empty()) GTEST_SKIP() << "no X display with a window manager: " << why;
        auto window = std::make_shared<std::string>();
        QuitCase c;
        c.name = row.name;
        c.mode = "fast";
        c.menu = kIdleMenu;
        c.env = {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", desktop->display}};
        c.steps.push_back({"looping.txt", [desktop, window](pid_t pid, const std::string& f) {
                               ktest::PollUntil([&] {
                                   *window = CommandOutput(desktop->Env() + "xdotool search --pid " +
                                                           std::to_string(pid) + " 2>/dev/null | head -n 1");
                                   return !window->empty();
                               });
                               while (!window->empty() && std::isspace(uint8_t(window->back()))) window->pop_back();
                               // Only the focus the minimising takes counts.
                               fs::remove(f + "/inactive.txt");
                               EXPECT_EQ(0,
                                         std::system((desktop->Env() + "xdotool windowminimize " + *window).c_str()));
                           }});
        const Quit* quit = row.quit;
        const bool managerGone = row.managerGone;
        c.steps.push_back({"inactive.txt", [desktop, window, quit, managerGone](pid_t pid, const std::string& f) {
                               if (managerGone) desktop->StopWindowManager();
                               if (quit) quit->act(pid, f);
                               else EXPECT_EQ(0, std::system((desktop->Env() + "wmctrl -i -c " + *window).c_str()));
                           }});
        cases.push_back(c);
    }
    RunQuitCases(cases, 4);
    for (const QuitCase& c : cases) ExpectEndedInTime(c, true);
}

// A logout takes the X server away under the running game: it ends without
// a crash, its profiles saved, and says so in its log.
TEST_F(GameRun, TheDisplayGoingAwayEndsTheGameCleanly)
{
    if (CommandOutput("command -v Xvfb").empty() || CommandOutput("command -v openbox").empty())
        GTEST_SKIP() << "Xvfb or openbox is not installed (tools/install-deps.sh installs them)";
    XDesktop desktop;
    const std::string why = desktop.Start();
    if (!why.empty()) GTEST_SKIP() << "no X display: " << why;
    std::vector<QuitCase> cases(1);
    QuitCase& c = cases[0];
    c.name = "display-gone";
    c.mode = "fast";
    c.menu = std::string(kIdleMenu) + "function OnUpdate(dt) GetGameApp():SetSoundVolume(0.375) end\n";
    c.env = {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", desktop.display}};
    c.steps = {{"looping.txt", [&desktop](pid_t, const std::string&) { desktop.StopServer(); }}};
    RunQuitCases(cases, 1);
    const std::string out = ReadFile(c.folder + "/child.out");
    const std::string log = SavedFile(c.folder, "Log.html");
    EXPECT_EQ("", c.failure) << out;
    EXPECT_EQ(0, c.code) << out;
    EXPECT_EQ(std::string::npos, out.find("Crash")) << out;
    EXPECT_EQ(std::string::npos, SavedFile(c.folder, "app.log").find("Crash")) << SavedFile(c.folder, "app.log");
    EXPECT_NE(std::string::npos, log.find("The display went away")) << log;
    EXPECT_NE(std::string::npos, SavedList(c.folder).find("\"Later\"")) << out;
    // What only the end saves: the current profile's volume.
    const std::string state = SavedFile(c.folder, "Looper_state.xml");
    EXPECT_NE(std::string::npos, state.find("<SoundVolume>0.375")) << state;
    std::cout << c.name << ": ended " << c.seconds << " s after the display went away\n";
}

// The window's close and the signals reach the quit's backstop while the
// game's thread is inside one long call into C: under X11 (the window
// manager's close), with SDL's own queue (offscreen), and by a signal. The
// game ends within seconds, told as a forced end.
TEST_F(GameRun, AQuitReachesTheBackstopDuringALongCall)
{
    const bool x = !CommandOutput("command -v Xvfb").empty() && !CommandOutput("command -v openbox").empty() &&
                   !CommandOutput("command -v xdotool").empty() && !CommandOutput("command -v wmctrl").empty();
    XDesktop desktop;
    const std::string why = x ? desktop.Start() : "Xvfb, openbox, xdotool or wmctrl is not installed";
    const std::string menu = StuckMenu("StayInC(120)");
    std::vector<QuitCase> cases;
    for (const Quit* q : {&kSigTerm, &kClose}) {
        QuitCase c;
        c.name = std::string("long-call-") + q->name;
        c.mode = "stuck";
        c.menu = menu;
        c.env = {{"KV_GAME_RUN_LONG_CALL", "1"}};
        c.steps = {{"looping.txt", q->act}};
        cases.push_back(c);
    }
    if (why.empty()) {
        QuitCase c;
        c.name = "long-call-x11-close";
        c.mode = "fast";
        c.menu = menu;
        c.env = {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", desktop.display}, {"KV_GAME_RUN_LONG_CALL", "1"}};
        XDesktop* d = &desktop;
        c.steps = {{"looping.txt", [d](pid_t pid, const std::string&) {
                        std::string window;
                        ktest::PollUntil([&] {
                            window = CommandOutput(d->Env() + "xdotool search --pid " + std::to_string(pid) +
                                                   " 2>/dev/null | head -n 1");
                            return !window.empty();
                        });
                        while (!window.empty() && std::isspace(uint8_t(window.back()))) window.pop_back();
                        EXPECT_EQ(0, std::system((d->Env() + "wmctrl -i -c " + window).c_str()));
                    }}};
        cases.push_back(c);
    } else {
        std::cout << "no X11 case: " << why << "\n";
    }
    RunQuitCases(cases, 3);
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = ReadFile(c.folder + "/child.out");
        EXPECT_EQ("", c.failure) << out;
        // The profile was saved before the call: nothing is lost.
        EXPECT_EQ(0, c.code) << out;
        // The grace time, and a second for the close to be looked for.
        const std::string log = SavedFile(c.folder, "Log.html");
        EXPECT_GT(ForcedEndSeconds(log), 0) << log;
        EXPECT_LT(ForcedEndSeconds(log), kQuitSeconds + 1) << log;
        EXPECT_NE(std::string::npos, SavedList(c.folder).find("\"Looper\"")) << out;
        std::cout << c.name << ": ended " << c.seconds << " s after the quit request\n";
    }
}

TEST_F(GameRun, ALinkedEngineLogIsRefusedAndSaidSo)
{
    const std::string save = dir / "home/data/Tavik Works/Korvalin/Beta";
    fs::create_directories(save);
    WriteFile(dir / "victim.txt", "keep");
    fs::create_symlink(dir / "victim.txt", save + "/app.log");
    ASSERT_EQ(RunChild("fast"), 0);
    EXPECT_EQ("keep", ReadFile(dir / "victim.txt"));
    const std::string said = "The engine log &quot;" + save + "/app.log&quot; cannot be written";
    EXPECT_NE(std::string::npos, IndexOf(LogEntries(), said));
    EXPECT_NE(std::string::npos,
              ReadFile(dir / "child.out").find("The engine log \"" + save + "/app.log\" cannot be written"));
}

TEST_F(GameRun, AFailedStartEndsWithAnErrorAndSavesNoProfiles)
{
    // A video driver that does not exist: the engine cannot start.
    ASSERT_EQ(RunChild("fast", {{"SDL_VIDEODRIVER", "kv-no-such-video"}}), 0);
    auto r = Result();
    EXPECT_EQ("1", r["rc"]);
    EXPECT_EQ("1", r["engineGone"]);
    EXPECT_EQ("", FindSaved("users.xml")) << "no empty profile list replaces anything";
    EXPECT_EQ(std::string::npos, IndexOf(LogEntries(), "Lua: init")) << "the game manager was never made";
}

// docs/LUA_API.md lists what a content author may call: every name the
// running game binds in Lua (but Lua's own libraries) is listed there, and
// every name listed there is bound.
TEST_F(GameRun, LuaApiList)
{
    WriteFile(dir / "app.ini",
              "[SYSTEM]\nWindowed=1\nDevConsole=1\nLanguage=0\n[LANGUAGES]\n0=data/Text/English.txt\n");
    ASSERT_EQ(RunChild("fast"), 0);
    std::set<std::string> bound;
    std::istringstream in(Result()["globals"]);
    for (std::string name; in >> name;) bound.insert(name);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::istringstream own(BoundGlobals(L));
    for (std::string name; own >> name;) bound.erase(name);
    lua_close(L);
    // The binding library's own names (Lua classes, class information).
    for (const char* n : {"class", "class_info", "class_info_data", "class_names", "property", "super"}) bound.erase(n);
    ASSERT_GT(bound.size(), 50u);

    // The first column of every table row: each `Name` before its arguments.
    std::set<std::string> listed;
    const std::string doc = ReadFile(ktest::SourceTree() + "/docs/LUA_API.md");
    std::istringstream lines(doc);
    const std::regex name("`([A-Za-z_][A-Za-z_0-9]*)");
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        const std::string first = line.substr(1, line.find('|', 1) - 1);
        for (std::sregex_iterator it(first.begin(), first.end(), name), end; it != end; ++it) listed.insert((*it)[1]);
    }
    for (const std::string& n : bound)
        EXPECT_EQ(1u, listed.count(n)) << "the game binds " << n << " in Lua, but docs/LUA_API.md does not list it";
    for (const std::string& n : listed)
        EXPECT_EQ(1u, bound.count(n)) << "docs/LUA_API.md lists " << n << ", which the game does not bind";
}

} // namespace
