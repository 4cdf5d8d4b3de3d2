// What the game keeps in memory: the real program on the committed data and
// the offscreen driver, its logos and intro movie clicked away, then left at
// the main menu, and then in the first level (a new profile, Play). Reported:
// the resident set at the menu and in the level, the peak, and the bytes of
// decoded movie frames still held (goal: level at most 155 MiB, no movie
// frame kept).
#include "bench/GameHome.h"
#include "platform/Platform.h"
#include "src/Extended/Movie/MovieFrame.h"
#include "src/GameApp.h"
#include "support/ReplayPlatform.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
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

void BM_MenuAndLevelMemory(benchmark::State& state)
{
    const kbench::GameHome home("kv_memory");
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
                if (kbench::MenuIsUp()) {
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
                if (kbench::LuaText("g_menu.mode") != "create") return false;
                replay.Type("Mem");
                return true;
            },
            [&](int) {
                if (kbench::LuaText("g_menu.typed") != "Mem") return false;
                press(700, 460); // Ok
                return true;
            },
            [&](int) {
                if (kbench::LuaText("g_menu.mode") != "list") return false;
                press(280, 330); // Play
                return true;
            },
            [&](int) {
                if (!kbench::LevelOneIsUp()) return false;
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
