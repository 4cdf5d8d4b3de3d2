// Hit-test reads of picture pixels: a read-only map of one texel (what the
// play field and scripted screens do per candidate on every mouse move and
// click), of a button-sized rectangle, and for comparison a whole-texture map,
// which reads the picture back from the device. 1024x768 picture with alpha,
// real OpenGL device (SDL_VIDEODRIVER=offscreen by default).
#include "engine/GX_Impl.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kW = 1024, kH = 768;
GX_Impl* g_gx = nullptr;
gxTexture g_pic = 0;

void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

// An uncompressed A8R8G8B8 DDS file with a soft alpha pattern.
std::string PictureFile()
{
    std::string s = "DDS ";
    const uint32_t header[31] = {124, 0x1007, kH, kW, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0x1000, 0, 0, 0, 0};
    for (uint32_t v : header) Put32(s, v);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) Put32(s, uint32_t((x ^ y) & 0xFF) << 24 | uint32_t(x & 0xFF) << 16 | 0x4080);
    return s;
}

void BM_TexelLock(benchmark::State& state)
{
    uint32_t seed = 1, hits = 0;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        const int x = int((seed >> 8) % kW), y = int((seed >> 20) % kH);
        const uint32_t* p = g_gx->Texture_MapPixels(g_pic, true, x, y, 1, 1);
        if (p && *p > 0x00FFFFFFu) ++hits;
        g_gx->Texture_UnmapPixels(g_pic);
    }
    benchmark::DoNotOptimize(hits);
}

void BM_RectLock(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    uint32_t hits = 0;
    for (auto _ : state) {
        const uint32_t* p = g_gx->Texture_MapPixels(g_pic, true, 100, 100, w, h);
        if (p && p[(h / 2) * kW + w / 2] > 0x00FFFFFFu) ++hits;
        g_gx->Texture_UnmapPixels(g_pic);
    }
    benchmark::DoNotOptimize(hits);
}

void BM_WholeLock(benchmark::State& state)
{
    uint32_t sum = 0;
    for (auto _ : state) {
        const uint32_t* p = g_gx->Texture_MapPixels(g_pic, true, 0, 0, 0, 0);
        if (p) sum += p[kW * 10 + 10];
        g_gx->Texture_UnmapPixels(g_pic);
    }
    benchmark::DoNotOptimize(sum);
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    g_gx = static_cast<GX_Impl*>(CreateEngine(GX_VERSION));
    g_gx->System_SetFlagState(ES_SOUNDON, false);
    g_gx->System_SetFlagState(ES_WINDOWED, true);
    g_gx->System_SetNumberState(ES_WIDTH, kW);
    g_gx->System_SetNumberState(ES_HEIGHT, kH);
    g_gx->System_SetTextState(ES_LOGFILE, "/tmp/kv_bench_texel_lock.log");
    if (!g_gx->System_Initiate()) {
        std::fprintf(stderr, "engine start failed: %s\n", g_gx->System_LastErrorText());
        return 1;
    }
    const std::string file = PictureFile();
    g_pic = g_gx->Texture_FromFile(file.data(), uint32_t(file.size()), false);
    if (!g_pic) return 1;
    benchmark::RegisterBenchmark("texel_lock/1x1", BM_TexelLock);
    benchmark::RegisterBenchmark("texel_lock/rect", BM_RectLock)->Args({200, 60});
    benchmark::RegisterBenchmark("texel_lock/whole_readback", BM_WholeLock)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    g_gx->Texture_Delete(g_pic);
    g_gx->System_Close();
    g_gx->Release();
    benchmark::Shutdown();
    return 0;
}
