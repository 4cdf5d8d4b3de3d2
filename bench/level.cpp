// One level frame on a device that discards the draws: a level with its
// phone, panel and play field, about 300 scene objects in the play field, 5 particle systems and
// 60 texts, updated and drawn through the entity manager. The figure is the
// CPU time of update + render per frame (goal: at most 2 ms).
//
// Run headless: SDL_VIDEODRIVER=offscreen is set here; the game data is read
// from the source tree (found from the build folder, or set KV_APP_DIR).
#include "engine/GX_Impl.h"
#include "engine/gxAnimation.h"
#include "engine/gxSprite.h"
#include "framework/EntityManager.h"
#include "platform/MemoryDevice.h"
#include "src/Extended/FontRegistry.h"
#include "src/Extended/ParticleSystemEntity.h"
#include "src/Extended/TextEntity.h"
#include "src/Screens/Level/LevelScreen.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/PlayField/PlayField.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace KelmFramework;

namespace {

const int kObjects = 300;
const int kParticleSystems = 5;
const int kTexts = 60;

std::string SourceRoot()
{
    std::string file = __FILE__;
    std::string dir = file.substr(0, file.find_last_of('/'));
    return dir.substr(0, dir.find_last_of('/'));
}

platform::IGraphicsDevice* MakeNullDevice(void*)
{
    return new platform::MemoryDevice;
}

struct LevelScene {
    GX_Impl* gx = nullptr;
    std::unique_ptr<EntityManager> manager;
    gxTexture texture = 0;
    PlayField* field = nullptr;

    bool Start()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("KV_APP_DIR", SourceRoot().c_str(), 0);
        GX_Impl::Gfx_SetDeviceFactory(&MakeNullDevice);
        gx = static_cast<GX_Impl*>(CreateEngine(GX_VERSION));
        gx->System_SetFlagState(ES_SOUNDON, false);
        gx->System_SetFlagState(ES_WINDOWED, true);
        gx->System_SetNumberState(ES_WIDTH, 1024);
        gx->System_SetNumberState(ES_HEIGHT, 768);
        gx->System_SetTextState(ES_LOGFILE, "/tmp/kv_bench_level.log");
        if (!gx->System_Initiate()) {
            std::fprintf(stderr, "engine start failed: %s\n", gx->System_LastErrorText());
            return false;
        }
        manager.reset(new EntityManager);
        AddFont("Default", "data/Font/default.fnt");
        texture = gx->Texture_New(64, 64);
        uint32_t* p = gx->Texture_MapPixels(texture, false, 0, 0, 0, 0);
        for (int i = 0; i < 64 * 64; ++i) p[i] = (i % 7) ? 0xFF808080u : 0x00000000u;
        gx->Texture_UnmapPixels(texture);

        auto* level = new LevelScreen("data/Lua/Levels/bench.lua");
        field = dynamic_cast<PlayField*>(level->GetPlayField());
        if (!field) return false;
        gxAnimation animation(texture, 1, 0.0f, 0, 0, 64, 64);
        for (int i = 0; i < kObjects; ++i)
            field->CreateObject("object" + std::to_string(i), &animation, float((i * 37) % 1000), float((i * 53) % 700),
                                float(i), 0.0f, 1.0f, 1.0f);
        gxSprite particle(texture, 0, 0, 8, 8);
        for (int i = 0; i < kParticleSystems; ++i) {
            ParticleSystemEntity* system = CreateParticleSystemEntity("data/ParticleSystem/FlyMoney.psi", &particle);
            system->SetXY(float(100 + 150 * i), 300.0f);
        }
        for (int i = 0; i < kTexts; ++i) {
            auto* text = new CTextEntity;
            text->SetFont("Default");
            text->SetText("Task line " + std::to_string(i));
            text->SetXY(float(20 + (i % 4) * 250), float(20 + (i / 4) * 40));
            text->AttachTo(level);
            manager->AddEntity(text);
        }
        manager->Update(0.0f);
        return true;
    }
    void Frame()
    {
        manager->Update(1.0f / 60.0f);
        gx->Gfx_BeginScene(0);
        manager->Render();
        gx->Gfx_PresentScene();
    }
    void Stop()
    {
        manager.reset();
        if (!gx) return;
        gx->Texture_Delete(texture);
        gx->System_Close();
        gx->Release();
        gx = nullptr;
        GX_Impl::Gfx_SetDeviceFactory(nullptr);
    }
};

void BM_LevelFrame(benchmark::State& state)
{
    LevelScene scene;
    if (!scene.Start()) {
        state.SkipWithError("engine start failed");
        return;
    }
    for (int i = 0; i < 30; ++i) scene.Frame(); // particles reach their steady count
    for (auto _ : state) scene.Frame();
    scene.Stop();
}
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMicrosecond);

// The pixel-exact search for the object under the mouse, once per mouse move
// (goal: at most 20 microseconds over 300 objects).
void BM_FindObjectByPos(benchmark::State& state)
{
    LevelScene scene;
    if (!scene.Start()) {
        state.SkipWithError("engine start failed");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        ++i;
        benchmark::DoNotOptimize(scene.field->FindObjectByPos(float((i * 131) % 1024), float((i * 71) % 768)));
    }
    scene.Stop();
}
BENCHMARK(BM_FindObjectByPos)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
