// What the game costs while the player looks at its main menu: the real
// program on the committed data and the offscreen driver, clicked through its
// logos and load screen, then left alone for a number of frames. The clock
// steps 20 ms per frame, so the frame loop itself never waits. Two runs, each
// in a child process (the game runs once per process):
// - unpaced: every frame is drawn as fast as the machine allows, as on a
//   display that does not hold presents back (without the device's pacing);
// - paced: the device paces presents to the display's refresh (KV_VSYNC=1,
//   as where a real display refuses the swap interval).
// Reported per frame: the CPU of the whole process (the software
// rasteriser's threads included), that of the game's own thread, the wall
// time, and the cores the game's thread keeps busy (goal when paced: below
// 0.1).
#include "bench/GameHome.h"
#include "platform/Platform.h"
#include "src/GameApp.h"
#include "support/ReplayPlatform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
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

struct Idle {
    double processMs = 0, threadMs = 0, wallMs = 0;
    int ok = 0;
};

// One start of the game in this process: many idle frames at the menu.
Idle MeasureIdle()
{
    Idle r;
    const kbench::GameHome home("kv_idle");
    ktest::ReplayPlatform replay(platform::Current());
    int idleFrom = -1;
    double cpu0 = 0, thread0 = 0;
    auto wall0 = std::chrono::steady_clock::now();
    bool measured = false;
    kbench::RunGameReplayed(replay, [&](int frame) {
        if (measured) return;
        if (idleFrom < 0) {
            if (kbench::MainMenuTakesInput()) {
                idleFrom = frame;
                cpu0 = CpuMs(RUSAGE_SELF);
                thread0 = CpuMs(RUSAGE_THREAD);
                wall0 = std::chrono::steady_clock::now();
            } else if (frame % 10 == 0) {
                replay.Click(512, 384); // the logos and the load screen give way to a click
            } else if (frame > 3000) {
                measured = true;
                if (GameApp* app = GetGameApp()) app->DoExit(true);
            }
            return;
        }
        if (frame - idleFrom < kIdleFrames) return;
        r.wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count() / kIdleFrames;
        r.processMs = (CpuMs(RUSAGE_SELF) - cpu0) / kIdleFrames;
        r.threadMs = (CpuMs(RUSAGE_THREAD) - thread0) / kIdleFrames;
        r.ok = 1;
        measured = true;
        if (GameApp* app = GetGameApp()) app->DoExit(true);
    });
    return r;
}

// The run in a child process with vertical sync as given.
Idle RunChild(const char* vsync)
{
    int fds[2];
    Idle r;
    if (pipe(fds) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ::setenv("KV_VSYNC", vsync, 1);
        Idle got = MeasureIdle();
        ssize_t n = write(fds[1], &got, sizeof got);
        _exit(n == ssize_t(sizeof got) ? 0 : 1);
    }
    close(fds[1]);
    if (read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r = Idle();
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

void BM_IdleMainMenu(benchmark::State& state)
{
    const bool paced = state.range(0) != 0;
    Idle r;
    for (auto _ : state) r = RunChild(paced ? "1" : "0");
    if (!r.ok) return state.SkipWithError("the main menu never came");
    state.counters["process_cpu_ms_per_frame"] = r.processMs;
    state.counters["game_thread_cpu_ms_per_frame"] = r.threadMs;
    state.counters["wall_ms_per_frame"] = r.wallMs;
    state.counters["cores_busy"] = r.wallMs > 0 ? r.processMs / r.wallMs : 0;
    state.counters["game_thread_cores"] = r.wallMs > 0 ? r.threadMs / r.wallMs : 0;
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    state.counters["load_average"] = load[0];
    std::printf("idle main menu, %s: game thread %.3f ms per frame, %.3f cores (goal when paced: below 0.1); "
                "process %.3f ms per frame; %.2f ms a frame; load average %.2f\n",
                paced ? "paced" : "unpaced", r.threadMs, r.wallMs > 0 ? r.threadMs / r.wallMs : 0.0, r.processMs,
                r.wallMs, load[0]);
}
// One start of the game is one measurement of many frames: 0 unpaced, 1 paced.
BENCHMARK(BM_IdleMainMenu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
