// One 1024x768 movie frame: Theora decoding and packing, the conversion to
// ARGB, the texture upload (real OpenGL, offscreen, finished with glFinish),
// and all three together as the movie entity does them in one update.
// The goal at 25 frames per second is under 20% of one core: 8 ms a frame.
//
// Run headless with SDL_VIDEODRIVER=offscreen (set by default here).
#include "TheoraWriter.h"
#include "bench/BenchEngine.h"
#include "engine/GX_Impl.h"
#include "src/Extended/MovieEntity.h"
#include "src/Extended/TheoraReader.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace KelmFramework;

namespace {

constexpr int kW = 1024, kH = 768, kFrames = 50;

uint8_t Byte(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Moving colour gradients with a disc: motion everywhere, like an intro.
const std::string& MovieBytes()
{
    static const std::string bytes = [] {
        TheoraMovieParams params;
        params.width = kW;
        params.height = kH;
        params.frames = kFrames;
        return EncodeTheoraMovie(params, [](int f, int x, int y) {
            const double cx = 200 + f * 12, cy = 384 + 150 * std::sin(f * 0.2);
            if (std::hypot(x - cx, y - cy) < 90) return YCbCr{220, 128, 128};
            return YCbCr{Byte(40 + (x + 3 * f) % 160 * 0.5 + y * 0.1), Byte(128 + 60 * std::sin((x + f * 7) * 0.01)),
                         Byte(128 + 50 * std::cos((y - f * 5) * 0.012))};
        });
    }();
    return bytes;
}

std::unique_ptr<std::istream> MovieStream() { return std::make_unique<std::istringstream>(MovieBytes()); }

GX_Impl* g_gx = nullptr;

bool StartEngine()
{
    g_gx = kbench::StartEngine("/tmp/kv_bench_movie.log", kW, kH);
    return g_gx != nullptr;
}

void StopEngine() { kbench::StopEngine(g_gx); }

void BM_DecodeAndPack(benchmark::State& state)
{
    CTheoraReader reader;
    std::vector<uint32_t> packed;
    for (auto _ : state) {
        if (!reader.IsOpen() || reader.DecodeNext(&packed) == CTheoraReader::Packet::End) {
            state.PauseTiming();
            reader.Open(MovieStream());
            state.ResumeTiming();
            reader.DecodeNext(&packed);
        }
    }
    benchmark::DoNotOptimize(packed.data());
}
BENCHMARK(BM_DecodeAndPack)->Unit(benchmark::kMillisecond);

void BM_ConvertFrame(benchmark::State& state)
{
    std::vector<uint32_t> packed(size_t(kW) * kH), argb(packed.size());
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    for (auto _ : state) {
        ConvertYUVRow(packed.data(), argb.data(), int(packed.size()));
        benchmark::DoNotOptimize(argb.data());
    }
}
BENCHMARK(BM_ConvertFrame)->Unit(benchmark::kMillisecond);

void BM_UploadFrame(benchmark::State& state)
{
    if (!StartEngine()) {
        state.SkipWithError("no engine");
        return;
    }
    gxTexture tex = g_gx->Texture_New(kW, kH);
    uint32_t value = 0;
    for (auto _ : state) {
        uint32_t* p = g_gx->Texture_MapPixels(tex, false, 0, 0, kW, kH);
        p[0] = ++value; // the pixels are there already; only the upload is measured
        g_gx->Texture_UnmapPixels(tex);
        glFinish();
    }
    g_gx->Texture_Delete(tex);
    StopEngine();
}
BENCHMARK(BM_UploadFrame)->Unit(benchmark::kMillisecond);

// The whole per-frame cost: one update of a playing movie shows one frame
// (convert and upload) and decodes one ahead.
void BM_MovieEntityFrame(benchmark::State& state)
{
    if (!StartEngine()) {
        state.SkipWithError("no engine");
        return;
    }
    char tmpl[] = "/tmp/kv_bench_movie_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string file = dir + "/movie.ogg";
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(MovieBytes().data(), 1, MovieBytes().size(), f);
        std::fclose(f);
    }
    {
        CMovieEntity movie;
        movie.SetRepeat(true);
        movie.PlayMovie(file, "");
        for (auto _ : state) {
            movie.Update(0.04f);
            glFinish();
        }
    }
    std::remove(file.c_str());
    ::rmdir(dir.c_str());
    StopEngine();
}
BENCHMARK(BM_MovieEntityFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
