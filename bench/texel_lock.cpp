// Reads of picture pixels on a 1024x768 picture with alpha, real OpenGL
// device (SDL_VIDEODRIVER=offscreen by default): the hit test's one-texel
// alpha (what the play field, scripted screens and buttons do per candidate
// on every mouse move and click), read-only colour maps of one texel, of a
// button-sized rectangle and of the whole picture (each reads the picture
// back from the device), and for comparison the same rectangle served from a
// CPU copy of the picture's ARGB pixels, the alternative to the read-back.
#include "BenchEngine.h"
#include "engine/TextureAlpha.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1024, kH = 768;
GX_Impl* g_gx = nullptr;
gxTexture g_pic = 0;

std::string PictureFile()
{
    return kbench::DdsFile(
        kW, kH, [](int x, int y) { return uint32_t((x ^ y) & 0xFF) << 24 | uint32_t(x & 0xFF) << 16 | 0x4080; });
}

void BM_HitTestAlpha(benchmark::State& state)
{
    uint32_t seed = 1, hits = 0;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        const int x = int((seed >> 8) % kW), y = int((seed >> 20) % kH);
        if (Texture_AlphaAt(g_gx, g_pic, x, y) > 0) ++hits;
    }
    benchmark::DoNotOptimize(hits);
}

// What a kept ARGB copy would cost per map: the address of the rectangle in
// the copy (the copy itself costs 4 bytes a pixel for every picture).
void BM_CpuCopyRect(benchmark::State& state)
{
    static std::vector<uint32_t> copy;
    if (copy.empty()) {
        const uint32_t* p = g_gx->Texture_MapPixels(g_pic, true, 0, 0, 0, 0);
        if (p) copy.assign(p, p + size_t(kW) * kH);
        g_gx->Texture_UnmapPixels(g_pic);
    }
    const int w = int(state.range(0)), h = int(state.range(1));
    uint32_t seed = 1, hits = 0;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        const int x = int((seed >> 8) % (kW - w)), y = int((seed >> 20) % (kH - h));
        const uint32_t* p = copy.data() + size_t(y) * kW + size_t(x);
        benchmark::DoNotOptimize(p);
        if (p[(h / 2) * kW + w / 2] > 0x00FFFFFFu) ++hits;
    }
    benchmark::DoNotOptimize(hits);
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
    benchmark::RegisterBenchmark("texel_lock/hit_test_alpha", BM_HitTestAlpha);
    benchmark::RegisterBenchmark("texel_lock/cpu_copy_rect", BM_CpuCopyRect)->Args({1, 1})->Args({200, 60});
    benchmark::RegisterBenchmark("texel_lock/1x1", BM_TexelLock)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("texel_lock/rect", BM_RectLock)->Args({200, 60})->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("texel_lock/whole_readback", BM_WholeLock)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    g_gx->Texture_Delete(g_pic);
    g_gx->System_Close();
    g_gx->Release();
    benchmark::Shutdown();
    return 0;
}
