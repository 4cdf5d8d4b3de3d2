// What the game costs while the player looks at its main menu: the real
// program on the committed data and the offscreen driver, clicked through its
// logos and load screen, then left alone for a number of frames. The clock
// steps 20 ms per frame, so nothing sleeps: every frame is drawn as fast as
// the machine allows, as an unthrottled game would on a display without
// vertical sync. Reported per frame: the CPU of the whole process (the
// software rasteriser's threads included), that of the game's own thread, and
// the wall time.
#include "bench/GameHome.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "platform/Platform.h"
#include "src/GameApp.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "support/ReplayPlatform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kIdleFrames = 600;

double CpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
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
    return screen && screen->GetName().find("MainMenu") != std::string::npos && screen->IsInputAllowed();
}

void BM_IdleMainMenu(benchmark::State& state)
{
    const kbench::GameHome home("kv_idle");
    for (auto _ : state) {
        ktest::ReplayPlatform replay(platform::Current());
        int idleFrom = -1;
        double cpu0 = 0, thread0 = 0;
        auto wall0 = std::chrono::steady_clock::now();
        bool measured = false;
        const int rc = kbench::RunGameReplayed(replay, [&](int frame) {
            if (measured) return;
            if (idleFrom < 0) {
                if (MenuIsUp()) {
                    idleFrom = frame;
                    cpu0 = CpuMs(RUSAGE_SELF);
                    thread0 = CpuMs(RUSAGE_THREAD);
                    wall0 = std::chrono::steady_clock::now();
                } else if (frame % 10 == 0) {
                    replay.Click(512, 384); // the logos and the load screen give way to a click
                } else if (frame > 3000) {
                    state.SkipWithError("the main menu never came");
                    measured = true;
                    if (GameApp* app = GetGameApp()) app->DoExit(true);
                }
                return;
            }
            if (frame - idleFrom < kIdleFrames) return;
            const double wall =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
            state.counters["process_cpu_ms_per_frame"] = (CpuMs(RUSAGE_SELF) - cpu0) / kIdleFrames;
            state.counters["game_thread_cpu_ms_per_frame"] = (CpuMs(RUSAGE_THREAD) - thread0) / kIdleFrames;
            state.counters["wall_ms_per_frame"] = wall / kIdleFrames;
            state.counters["cores_busy"] = (CpuMs(RUSAGE_SELF) - cpu0) / wall;
            measured = true;
            if (GameApp* app = GetGameApp()) app->DoExit(true);
        });
        if (rc != 0 && !measured) state.SkipWithError("the game did not start");
    }
}
// One start of the game is one measurement of many frames.
BENCHMARK(BM_IdleMainMenu)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
