// Costs of the engine core's per-frame and per-file work: path resolution
// (exact and by letter case), ini reads, whole-file reads, and one frame's
// input queue.
#include "engine/GX_Impl.h"
#include "platform/Ini.h"
#include "platform/Path.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Builds a scratch tree under a fresh mkdtemp folder, aborting if none can be made: 200 one-byte
// textures in one folder, a 64 KiB blob, and an ini whose [LANGUAGES] section ends with key 30.
struct Tree {
    std::string root;
    Tree()
    {
        char tmpl[] = "/tmp/kv_bench_core_XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        root = tmpl;
        fs::create_directories(root + "/Data/Textures/Level01");
        for (int i = 0; i < 200; ++i)
            std::ofstream(root + "/Data/Textures/Level01/Object" + std::to_string(i) + ".png") << "x";
        std::ofstream(root + "/Data/blob.bin") << std::string(64 * 1024, 'b');
        std::string ini = "[SYSTEM]\nWindowed=1\nSysCursor=0\nSoundVolume=0.800000\nMusicVolume=0.500000\nLanguage=1\n"
                          "\n[LANGUAGES]\n";
        for (int i = 1; i <= 30; ++i) ini += std::to_string(i) + "=Language" + std::to_string(i) + ".txt\n";
        std::ofstream(root + "/app.ini") << ini;
    }
    ~Tree()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The function-local static builds the tree on first use by any benchmark and removes it at
// program exit.
Tree& TheTree()
{
    static Tree t;
    return t;
}

void BM_ResolveExact(benchmark::State& state)
{
    std::string p = TheTree().root + "/Data/Textures/Level01/Object150.png";
    for (auto _ : state) benchmark::DoNotOptimize(platform::Resolved(p));
}
BENCHMARK(BM_ResolveExact);

void BM_ResolveByLetterCase(benchmark::State& state)
{
    // Mixed letter case and backslashes, so the path can only be found as
    // Data/Textures/Level01/Object150.png by matching letter case per part.
    std::string p = TheTree().root + "/data\\textures\\LEVEL01\\object150.PNG";
    for (auto _ : state) benchmark::DoNotOptimize(platform::Resolved(p));
}
BENCHMARK(BM_ResolveByLetterCase);

void BM_IniRead(benchmark::State& state)
{
    std::string p = TheTree().root + "/app.ini";
    std::string v;
    // The section is asked for in lower case while the file writes [LANGUAGES], and 30 is the last
    // key written.
    for (auto _ : state) benchmark::DoNotOptimize(platform::IniRead(p, "languages", "30", &v));
}
BENCHMARK(BM_IniRead);

void BM_ReadFile64K(benchmark::State& state)
{
    // Set before the engine is created and unset after, so later benchmarks do not inherit it; the
    // read name below differs from Data/blob.bin in case and separators.
    std::string dir = TheTree().root + "/";
    ::setenv("KV_APP_DIR", dir.c_str(), 1);
    GX* gx = CreateEngine(GX_VERSION);
    for (auto _ : state) {
        uint32_t size = 0;
        void* b = gx->Resource_ReadFile("data\\BLOB.bin", &size);
        benchmark::DoNotOptimize(b);
        gx->Resource_ReleaseFile(b);
    }
    gx->Release();
    ::unsetenv("KV_APP_DIR");
}
BENCHMARK(BM_ReadFile64K);

// A busy frame: 100 pointer moves and clicks queued, taken and flushed.
void BM_InputFrame(benchmark::State& state)
{
    GX_Impl* gx = static_cast<GX_Impl*>(CreateEngine(GX_VERSION));
    gxInputRecord r;
    for (auto _ : state) {
        // Every tenth event (i = 0, 10, …, 90) is a button-down with value 1, so each frame queues
        // 10 clicks and 90 moves at (i, i).
        for (int i = 0; i < 100; ++i)
            gx->Input_QueueEvent(i % 10 ? INPUT_MOUSEMOVE : INPUT_MBUTTONDOWN, i % 10 ? 0 : 1, 0, 0, false, float(i),
                                 float(i));
        while (gx->Input_NextEvent(&r)) benchmark::DoNotOptimize(r);
        // Flushing after the drain makes every iteration start from the same queue state.
        gx->Input_FlushEvents();
    }
    gx->Release();
}
BENCHMARK(BM_InputFrame);

} // namespace

BENCHMARK_MAIN();
