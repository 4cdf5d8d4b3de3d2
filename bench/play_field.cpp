// The play field's search for the object under the mouse, run on every mouse
// move: 300 scene objects of 64x64 pixels (an opaque disc in a clear square)
// spread over the scene, random points, real OpenGL device (SDL_VIDEODRIVER=offscreen
// by default).
#include "BenchEngine.h"

#include "engine/GX_Impl.h"
#include "engine/gxAnimation.h"
#include "framework/EntityManager.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/PlayField/PlayField.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kSide = 64;
GX_Impl* g_gx = nullptr;
gxTexture g_pic = 0;

// A disc of opaque pixels in a clear square.
std::string PictureFile()
{
    return kbench::DdsFile(kSide, kSide, [](int x, int y) {
        const int dx = x - kSide / 2, dy = y - kSide / 2;
        return (dx * dx + dy * dy < (kSide / 2) * (kSide / 2) ? 0xFF000000u : 0u) | 0x4080u;
    });
}

void BM_FindObjectByPos(benchmark::State& state)
{
    KelmFramework::EntityManager manager;
    auto* level = new KelmFramework::CEntity;
    manager.AddEntity(level);
    auto* field = new PlayField(level);
    field->AttachTo(level);
    gxAnimation picture(g_pic, 1, 0.0f, 0, 0, kSide, kSide);
    picture.SetHotSpot(kSide / 2, kSide / 2);
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i) {
        const float x = 200.0f + float(next() % 824), y = float(next() % 768);
        const float angle = float(next() % 360), scale = 0.5f + float(next() % 100) / 100.0f;
        field->CreateObject("object" + std::to_string(i), &picture, x, y, float(next() % 50), angle, scale, scale);
    }
    manager.Update(0);
    int hits = 0;
    for (auto _ : state) {
        const float x = 200.0f + float(next() % 824), y = float(next() % 768);
        if (field->FindObjectByPos(x, y)) ++hits;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hit_share"] = double(hits) / double(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_gx = kbench::StartEngine("/tmp/kv_bench_play_field.log");
    if (!g_gx) return 1;
    const std::string file = PictureFile();
    g_pic = g_gx->Texture_FromFile(file.data(), uint32_t(file.size()), false);
    if (!g_pic) return 1;
    benchmark::RegisterBenchmark("play_field/FindObjectByPos", BM_FindObjectByPos)
        ->Arg(300)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    g_gx->Texture_Delete(g_pic);
    g_gx->System_Close();
    g_gx->Release();
    benchmark::Shutdown();
    return 0;
}
