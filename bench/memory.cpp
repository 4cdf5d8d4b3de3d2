// What the game keeps in memory: the real program on the committed data and
// the offscreen driver, its logos and intro movie clicked away, then left at
// the main menu, and then in the first level (a new profile, Play). Reported:
// the resident set at the menu and in the level, the peak, and the bytes of
// decoded movie frames still held (goal: level at most 155 MiB, no movie
// frame kept).
#include "bench/GameHome.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "platform/Platform.h"
#include "src/Extended/Movie/MovieFrame.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameApp.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "src/Screens/Level/LevelScreen.h"
#include "support/LuaGlobal.h"
#include "support/ReplayPlatform.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A field of /proc/self/status in MiB.
double StatusMiB(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::atof(line.c_str() + field.size() + 1) / 1024.0;
    return 0;
}

std::string Lua(const std::string& expr)
{
    GetScriptManager().DoString("__kv_bench = 'error'");
    GetScriptManager().DoString("__kv_bench = tostring(" + expr + ")");
    return LuaGlobalText(GetScriptManager().GetLuaState(), "__kv_bench");
}

KelmFramework::CEntity* TopScreen()
{
    KelmFramework::CEngine* engine = KelmFramework::GetEngine();
    KelmFramework::EntityManager* m = engine ? engine->GetEntityManager() : nullptr;
    return m ? m->GetTopScreen() : nullptr;
}

bool MenuIsUp()
{
    auto* screen = dynamic_cast<CScriptedScreen*>(TopScreen());
    return screen && screen->GetName().find("MainMenu") != std::string::npos && screen->IsInputAllowed() &&
           Lua("g_menu.screen == nil") == "false";
}

bool LevelIsUp()
{
    KelmFramework::CEngine* engine = KelmFramework::GetEngine();
    if (!engine) return false;
    for (KelmFramework::CEntity* e : engine->GetEntityManager()->GetEntities()) {
        auto* level = dynamic_cast<LevelScreen*>(e);
        if (level && level->IsAlive()) return Lua("g_lv ~= nil and g_lv.desc.number") == "1";
    }
    return false;
}

void BM_MenuAndLevelMemory(benchmark::State& state)
{
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("kv_memory_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    ::setenv("KV_APP_DIR", KV_SOURCE_DIR, 1);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    const std::filesystem::path oldDir = std::filesystem::current_path();
    std::filesystem::copy_file(std::string(KV_SOURCE_DIR) + "/app.ini", home / "app.ini");
    std::filesystem::current_path(home);

    for (auto _ : state) {
        ktest::ReplayPlatform replay(platform::Current());
        // Steps, each taken once its condition holds; a step may set frames to wait.
        size_t step = 0;
        int wait = 0, since = 0;
        bool finished = false;
        auto press = [&replay](float x, float y) {
            replay.MoveTo(x, y);
            replay.NextFrame();
            replay.NextFrame();
            replay.Click(x, y);
        };
        auto finish = [&](const char* error) {
            if (error) state.SkipWithError(error);
            finished = true;
            if (GameApp* app = GetGameApp()) app->DoExit(true);
        };
        const std::vector<std::function<bool(int)>> steps = {
            [&](int frame) {
                if (MenuIsUp()) {
                    wait = 200;
                    return true;
                }
                if (frame % 10 == 0) replay.Click(512, 384); // logos and the movie give way to a click
                return false;
            },
            [&](int) {
                state.counters["menu_rss_mib"] = StatusMiB("VmRSS");
                state.counters["menu_movie_frame_bytes"] = double(KelmFramework::CMovieFrame::LiveBytes());
                press(700, 640); // New profile
                return true;
            },
            [&](int) {
                if (Lua("g_menu.mode") != "create") return false;
                replay.Type("Mem");
                return true;
            },
            [&](int) {
                if (Lua("g_menu.typed") != "Mem") return false;
                press(700, 460); // Ok
                return true;
            },
            [&](int) {
                if (Lua("g_menu.mode") != "list") return false;
                press(280, 330); // Play
                return true;
            },
            [&](int) {
                if (!LevelIsUp()) return false;
                wait = 300; // the level's fade-in and some play
                return true;
            },
            [&](int) {
                state.counters["level_rss_mib"] = StatusMiB("VmRSS");
                state.counters["peak_rss_mib"] = StatusMiB("VmHWM");
                state.counters["level_movie_frame_bytes"] = double(KelmFramework::CMovieFrame::LiveBytes());
                finish(nullptr);
                return true;
            },
        };
        const int rc = kbench::RunGameReplayed(replay, [&](int frame) {
            if (finished) return;
            if (frame > 20000) return finish("a step never came");
            if (wait > 0) {
                --wait;
                return;
            }
            if (step < steps.size() && steps[step](frame)) {
                ++step;
                since = frame;
            }
            if (frame - since > 3000) finish("a step never came");
        });
        if (rc != 0 && !finished) state.SkipWithError("the game did not start");
    }
}
// One start of the game is one measurement.
BENCHMARK(BM_MenuAndLevelMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
