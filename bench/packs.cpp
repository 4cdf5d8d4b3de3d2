// Reads from a large ZIP pack: the first and the last of 5,000 entries should
// cost about the same once the pack's directory is indexed when attached.
#include "engine/GX.h"

#include <benchmark/benchmark.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// 5,000 entries spread over 50 level folders, since each folder takes 100 of them.
constexpr int kEntries = 5000;

// Builds a temporary folder holding big.pak on construction and deletes the whole folder on
// destruction.
struct Pack {
    std::string root;
    Pack()
    {
        char tmpl[] = "/tmp/kv_bench_pack_XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        root = tmpl;
        zipFile z = zipOpen64((root + "/big.pak").c_str(), 0);
        if (!z) std::abort();
        const std::string body(512, 'p');
        for (int i = 0; i < kEntries; ++i) {
            // For example, i = 4999 gives "data/level49/object4999.txt"; every entry holds the
            // same 512 bytes, deflated.
            std::string name = "data/level" + std::to_string(i / 100) + "/object" + std::to_string(i) + ".txt";
            zip_fileinfo info{};
            zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0);
            zipWriteInFileInZip(z, body.data(), unsigned(body.size()));
            zipCloseFileInZip(z);
        }
        zipClose(z, nullptr);
    }
    ~Pack()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Pack& ThePack()
{
    // Built on first use and shared by every benchmark, so the pack is written only once per run.
    static Pack p;
    return p;
}

void ReadEntry(benchmark::State& state, const char* name)
{
    // The trailing slash matters because the engine resolves "big.pak" against KV_APP_DIR, which
    // must be set before CreateEngine.
    const std::string dir = ThePack().root + "/";
    ::setenv("KV_APP_DIR", dir.c_str(), 1);
    GX* gx = CreateEngine(GX_VERSION);
    if (!gx->Resource_AddArchive("big.pak", nullptr)) state.SkipWithError("pack not attached");
    for (auto _ : state) {
        uint32_t size = 0;
        void* b = gx->Resource_ReadFile(name, &size);
        if (!b) state.SkipWithError("entry not read");
        benchmark::DoNotOptimize(b);
        // Each buffer is released within the iteration, so reads never pile up.
        gx->Resource_ReleaseFile(b);
    }
    gx->Resource_RemoveAllArchives();
    gx->Release();
    ::unsetenv("KV_APP_DIR");
}

void BM_PackFirstOf5000(benchmark::State& state)
{
    ReadEntry(state, "data\\level0\\object0.txt");
}
BENCHMARK(BM_PackFirstOf5000);

void BM_PackLastOf5000(benchmark::State& state)
{
    // Asked for in upper case with backslashes, so it reads only if the lookup folds case and
    // separators.
    ReadEntry(state, "DATA\\LEVEL49\\OBJECT4999.TXT");
}
BENCHMARK(BM_PackLastOf5000);

void BM_PackAttach5000(benchmark::State& state)
{
    const std::string dir = ThePack().root + "/";
    ::setenv("KV_APP_DIR", dir.c_str(), 1);
    GX* gx = CreateEngine(GX_VERSION);
    // Each iteration times one attach, with its directory indexing, plus the detach.
    for (auto _ : state) {
        gx->Resource_AddArchive("big.pak", nullptr);
        gx->Resource_RemoveAllArchives();
    }
    gx->Release();
    ::unsetenv("KV_APP_DIR");
}
BENCHMARK(BM_PackAttach5000);

} // namespace

BENCHMARK_MAIN();
