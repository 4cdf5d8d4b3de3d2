// Hit-test reads of picture pixels: a read-only map of one texel (what the
// play field and scripted screens do per candidate on every mouse move and
// click), of a button-sized rectangle, and for comparison a whole-texture map,
// which reads the picture back from the device. 1024x768 picture with alpha,
// real OpenGL device (SDL_VIDEODRIVER=offscreen by default).
#include "BenchEngine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kW = 1024, kH = 768;
GX_Impl* g_gx = nullptr;
gxTexture g_pic = 0;

std::string PictureFile()
{
    return kbench::DdsFile(kW, kH, [](int x, int y) { return uint32_t((x ^ y) & 0xFF) << 24 | uint32_t(x & 0xFF) << 16 | 0x4080; });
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
    benchmark::Initialize(&argc, argv);
    g_gx = kbench::StartEngine("/tmp/kv_bench_texel_lock.log");
    if (!g_gx) return 1;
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
