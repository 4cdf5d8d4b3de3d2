// Sprite throughput at 1024x768 offscreen: N textured, rotated, individually
// tinted, alpha-blended 32x32 sprites per frame through gxSprite and
// Gfx_DrawQuad, against the same workload through SDL2's own renderer
// (SDL_RenderGeometry, "opengl" driver, same GL driver, same process) and
// against the same number of pixels drawn as full-screen quads (the fill-rate
// floor). A second figure is the engine's own cost per sprite on a device that
// discards the draws.
//
// Run headless with SDL_VIDEODRIVER=offscreen (set by default here).
// Every frame ends with glFinish so the time includes the rasteriser's work.
// Each figure is the median of several runs, the engine's and SDL2's runs in
// random order, so neither side gains from running first or from a change of
// load during the run; the load average is printed with the table.
// "submit ms" is the engine's frame until it is handed over (the driver's
// triangle setup included); the rest of "engine ms" is the rasteriser
// finishing. On Mesa llvmpipe, LP_PERF=no_shade skips fragment shading on both
// sides, which leaves the triangle setup and rasterisation they share.
#include "bench/BenchEngine.h"
#include "engine/GX_Impl.h"
#include "engine/gxSprite.h"
#include "platform/GLDevice.h"
#include "platform/MemoryDevice.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1024, kH = 768, kSprite = 32;

struct SpriteState {
    float x, y, rot, spin;
    uint32_t color;
};

std::vector<SpriteState> MakeSprites(int n)
{
    std::vector<SpriteState> s(static_cast<size_t>(n));
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    for (SpriteState& p : s) {
        p.x = rnd() * kW;
        p.y = rnd() * kH;
        p.rot = rnd() * 6.2831853f;
        p.spin = (rnd() - 0.5f) * 0.2f;
        uint32_t r = uint32_t(rnd() * 255), g = uint32_t(rnd() * 255), b = uint32_t(rnd() * 255);
        p.color = 0xC0000000u | r << 16 | g << 8 | b;
    }
    return s;
}

// A soft disc with transparent corners.
std::vector<uint32_t> SpritePixels()
{
    std::vector<uint32_t> px(kSprite * kSprite);
    for (int y = 0; y < kSprite; ++y) {
        for (int x = 0; x < kSprite; ++x) {
            float dx = float(x) + 0.5f - kSprite / 2.0f, dy = float(y) + 0.5f - kSprite / 2.0f;
            float d = std::sqrt(dx * dx + dy * dy) / (kSprite / 2.0f);
            uint32_t a = d >= 1.0f ? 0 : uint32_t((1.0f - d * d) * 255);
            px[size_t(y) * kSprite + size_t(x)] = a << 24 | 0xFFFFFF;
        }
    }
    return px;
}

struct Result {
    double msPerFrame = 0;
    double cpuMsPerFrame = 0; // every thread of the process, the rasteriser's included
    double batchesPerFrame = 0;
    double submitMs = 0; // until the frame is handed over, before waiting for the rasteriser
};

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Times the benchmark loop: wall and process CPU time per frame.
template <class F>
void TimeFrames(benchmark::State& state, Result& r, F frame)
{
    auto t0 = std::chrono::steady_clock::now();
    double c0 = ProcessCpuSeconds();
    for (auto _ : state) frame();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double frames = double(state.iterations());
    r.msPerFrame = secs * 1000.0 / frames;
    r.cpuMsPerFrame = (ProcessCpuSeconds() - c0) * 1000.0 / frames;
    state.counters["ms/frame"] = r.msPerFrame;
    state.counters["cpu ms/frame"] = r.cpuMsPerFrame;
}
// Every run of each benchmark; the table shows the medians.
std::map<std::string, std::vector<Result>> g_runs;

Result& NewRun(const std::string& key)
{
    g_runs[key].emplace_back();
    return g_runs[key].back();
}

double MedianOf(const std::vector<Result>& runs, double Result::*field)
{
    std::vector<double> v;
    for (const Result& r : runs) v.push_back(r.*field);
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}
double g_discardNs = 0;

// ---- the engine on OpenGL ----

GX_Impl* g_gx = nullptr;
gxTexture g_tex = 0;

// Counts batches by wrapping the real device.
struct BatchCounter : platform::IGraphicsDevice {
    platform::IGraphicsDevice* inner;
    long long draws = 0;
    explicit BatchCounter(platform::IGraphicsDevice* d) : inner(d) {}
    ~BatchCounter() override { delete inner; }
    bool Init(int w, int h, platform::SurfaceFormat f, bool d, std::string* e) override
    {
        return inner->Init(w, h, f, d, e);
    }
    void Shutdown() override { inner->Shutdown(); }
    platform::DeviceInfo Info() override { return inner->Info(); }
    void ResetState() override { inner->ResetState(); }
    void SetSwapInterval(int i) override { inner->SetSwapInterval(i); }
    bool ResizeBackBuffer(int w, int h) override { return inner->ResizeBackBuffer(w, h); }
    platform::DeviceTexture CreateTexture(int w, int h, platform::SurfaceFormat f, const uint32_t* p, bool m) override
    {
        return inner->CreateTexture(w, h, f, p, m);
    }
    bool UpdateTexture(platform::DeviceTexture t, int x, int y, int w, int h, const uint32_t* p, int pitch) override
    {
        return inner->UpdateTexture(t, x, y, w, h, p, pitch);
    }
    bool ReadTexture(platform::DeviceTexture t, uint32_t* o) override { return inner->ReadTexture(t, o); }
    void DeleteTexture(platform::DeviceTexture t) override { inner->DeleteTexture(t); }
    platform::DeviceTarget CreateTarget(int w, int h, platform::SurfaceFormat f, bool d,
                                        platform::DeviceTexture* t) override
    {
        return inner->CreateTarget(w, h, f, d, t);
    }
    void DeleteTarget(platform::DeviceTarget t) override { inner->DeleteTarget(t); }
    bool SetTarget(platform::DeviceTarget t) override { return inner->SetTarget(t); }
    void SetViewport(int x, int y, int w, int h) override { inner->SetViewport(x, y, w, h); }
    void SetTransform(const float* m) override { inner->SetTransform(m); }
    void SetTexture2Transform(float a, float b, float c, float d) override { inner->SetTexture2Transform(a, b, c, d); }
    void SetBlend(const platform::BlendState& s) override { inner->SetBlend(s); }
    void SetTexture(int s, platform::DeviceTexture t) override { inner->SetTexture(s, t); }
    void SetSampler(bool s, bool c) override { inner->SetSampler(s, c); }
    void Clear(uint32_t c, bool d) override { inner->Clear(c, d); }
    void Draw(platform::PrimType t, const platform::DeviceVertex* v, int n) override
    {
        ++draws;
        inner->Draw(t, v, n);
    }
    void Present() override { inner->Present(); }
    bool ReadBackBuffer(uint32_t* o) override { return inner->ReadBackBuffer(o); }
};

BatchCounter* g_counter = nullptr;
bool g_discard = false;
bool g_nearest = false;

platform::IGraphicsDevice* MakeDevice(void* window)
{
    platform::IGraphicsDevice* inner = nullptr;
    if (g_discard) inner = new platform::MemoryDevice;
    else inner = new platform::GLDevice(window);
    g_counter = new BatchCounter(inner);
    return g_counter;
}

bool StartEngine(bool discard)
{
    g_discard = discard;
    GX_Impl::Gfx_SetDeviceFactory(&MakeDevice);
    g_gx = kbench::StartEngine("/tmp/kv_bench_sprites.log", kW, kH);
    if (!g_gx) return false;
    g_gx->System_SetFlagState(ES_SMOOTHTEXTURES, !g_nearest);
    std::vector<uint32_t> px = SpritePixels();
    g_tex = g_gx->Texture_New(kSprite, kSprite);
    uint32_t* p = g_gx->Texture_MapPixels(g_tex, false, 0, 0, 0, 0);
    std::copy(px.begin(), px.end(), p);
    g_gx->Texture_UnmapPixels(g_tex);
    return true;
}

void StopEngine()
{
    kbench::StopEngine(g_gx);
    g_counter = nullptr;
    GX_Impl::Gfx_SetDeviceFactory(nullptr);
}

void EngineFrame(std::vector<SpriteState>& sprites, gxSprite& spr)
{
    g_gx->Gfx_BeginScene(0);
    g_gx->Gfx_ClearScreen(0xFF203040);
    for (SpriteState& s : sprites) {
        s.rot += s.spin;
        spr.SetTint(s.color);
        spr.DrawTransformed(s.x, s.y, s.rot, 1.0f, 1.0f);
    }
    g_gx->Gfx_PresentScene();
}

void BM_Engine(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<SpriteState> sprites = MakeSprites(n);
    gxSprite spr(g_tex, 0, 0, kSprite, kSprite);
    spr.SetHotSpot(kSprite / 2.0f, kSprite / 2.0f);
    static_cast<platform::GLDevice*>(g_counter->inner)->MakeCurrent();
    EngineFrame(sprites, spr);
    glFinish();
    long long draws0 = g_counter->draws;
    Result& r = NewRun("engine/" + std::to_string(n));
    double submit = 0;
    TimeFrames(state, r, [&] {
        auto t0 = std::chrono::steady_clock::now();
        EngineFrame(sprites, spr);
        submit += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        glFinish();
    });
    r.batchesPerFrame = double(g_counter->draws - draws0) / double(state.iterations());
    r.submitMs = submit * 1000.0 / double(state.iterations());
    state.counters["batches/frame"] = r.batchesPerFrame;
    state.counters["submit ms"] = r.submitMs;
}

// The same number of pixels as the sprites cover, as full-screen quads.
void BM_FillFloor(benchmark::State& state)
{
    const int n = int(state.range(0));
    const double pixels = double(n) * kSprite * kSprite;
    const int full = int(pixels / (double(kW) * kH));
    const float restRows = float((pixels - double(full) * kW * kH) / kW);
    gxSprite spr(g_tex, 8, 8, 16, 16); // an opaque-ish middle part, stretched
    spr.SetTint(0xC0FFFFFF);
    static_cast<platform::GLDevice*>(g_counter->inner)->MakeCurrent();
    auto frame = [&] {
        g_gx->Gfx_BeginScene(0);
        g_gx->Gfx_ClearScreen(0xFF203040);
        for (int i = 0; i < full; ++i) spr.DrawStretched(0, 0, kW, kH);
        if (restRows > 0) spr.DrawStretched(0, 0, kW, restRows);
        g_gx->Gfx_PresentScene();
        glFinish();
    };
    frame();
    TimeFrames(state, NewRun("floor/" + std::to_string(n)), frame);
}

// ---- SDL2's renderer on the same driver ----

SDL_Window* g_sdlWindow = nullptr;
SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_sdlTex = nullptr;
bool g_sdlVideo = false;

bool StartSdlRenderer(bool linear)
{
    SDL_GL_ResetAttributes();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, linear ? "linear" : "nearest");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // Its own hold on the video subsystem: the engine is restarted meanwhile.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    g_sdlVideo = true;
    g_sdlWindow = SDL_CreateWindow("sdl", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!g_sdlWindow) return false;
    g_renderer = SDL_CreateRenderer(g_sdlWindow, -1, SDL_RENDERER_ACCELERATED);
    if (!g_renderer) {
        std::fprintf(stderr, "SDL renderer: %s\n", SDL_GetError());
        return false;
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(g_renderer, &info);
    std::printf("SDL renderer: %s\n", info.name);
    g_sdlTex = SDL_CreateTexture(g_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kSprite, kSprite);
    std::vector<uint32_t> px = SpritePixels();
    SDL_UpdateTexture(g_sdlTex, nullptr, px.data(), kSprite * 4);
    SDL_SetTextureBlendMode(g_sdlTex, SDL_BLENDMODE_BLEND);
    return true;
}

void StopSdlRenderer()
{
    if (g_sdlTex) SDL_DestroyTexture(g_sdlTex);
    if (g_renderer) SDL_DestroyRenderer(g_renderer);
    if (g_sdlWindow) SDL_DestroyWindow(g_sdlWindow);
    g_sdlTex = nullptr;
    g_renderer = nullptr;
    g_sdlWindow = nullptr;
    if (g_sdlVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_sdlVideo = false;
}

void BM_Sdl(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<SpriteState> sprites = MakeSprites(n);
    std::vector<SDL_Vertex> verts(size_t(n) * 4);
    std::vector<int> indices(size_t(n) * 6);
    for (int i = 0; i < n; ++i) {
        int b = i * 4;
        int* q = &indices[size_t(i) * 6];
        q[0] = b;
        q[1] = b + 1;
        q[2] = b + 2;
        q[3] = b + 2;
        q[4] = b + 3;
        q[5] = b;
    }
    const float cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
    auto frame = [&] {
        SDL_SetRenderDrawColor(g_renderer, 0x20, 0x30, 0x40, 0xFF);
        SDL_RenderClear(g_renderer);
        for (int i = 0; i < n; ++i) {
            SpriteState& s = sprites[size_t(i)];
            s.rot += s.spin;
            float c = std::cos(s.rot), sn = std::sin(s.rot);
            SDL_Color col{Uint8(s.color >> 16), Uint8(s.color >> 8), Uint8(s.color), Uint8(s.color >> 24)};
            for (int k = 0; k < 4; ++k) {
                float px = (cu[k] - 0.5f) * kSprite, py = (cv[k] - 0.5f) * kSprite;
                SDL_Vertex& v = verts[size_t(i) * 4 + size_t(k)];
                v.position.x = px * c - py * sn + s.x;
                v.position.y = px * sn + py * c + s.y;
                v.color = col;
                v.tex_coord.x = cu[k];
                v.tex_coord.y = cv[k];
            }
        }
        if (n > 0) {
            SDL_RenderGeometry(g_renderer, g_sdlTex, verts.data(), int(verts.size()), indices.data(),
                               int(indices.size()));
        }
        SDL_RenderPresent(g_renderer);
        SDL_RenderFlush(g_renderer);
        glFinish();
    };
    frame();
    TimeFrames(state, NewRun("sdl/" + std::to_string(n)), frame);
}

// ---- the engine's own cost: draws discarded ----

void BM_EngineDiscard(benchmark::State& state)
{
    const int n = int(state.range(0));
    // The engine is one object: start it again on the discarding device, and
    // on OpenGL again afterwards for the runs that may follow.
    StopEngine();
    if (!StartEngine(true)) {
        state.SkipWithError("engine start failed");
        return;
    }
    std::vector<SpriteState> sprites = MakeSprites(n);
    gxSprite spr(g_tex, 0, 0, kSprite, kSprite);
    spr.SetHotSpot(kSprite / 2.0f, kSprite / 2.0f);
    EngineFrame(sprites, spr);
    long long draws0 = g_counter->draws;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) EngineFrame(sprites, spr);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_discardNs = secs * 1e9 / (double(state.iterations()) * n);
    state.counters["ns/sprite"] = g_discardNs;
    state.counters["batches/frame"] = double(g_counter->draws - draws0) / double(state.iterations());
    StopEngine();
    if (!StartEngine(false)) std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The engine's and SDL2's runs interleave in random order (a command
    // line setting still wins).
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int argCount = int(args.size());
    benchmark::Initialize(&argCount, args.data());
    // KV_BENCH_SIZES="10000" runs fewer sizes; KV_BENCH_NEAREST=1 uses point
    // filtering on both sides; KV_BENCH_RUNS sets the runs per figure (3).
    // 0 is the fixed cost of a frame: clear and present.
    std::vector<int> sizes = {0, 1000, 10000, 50000};
    if (const char* only = std::getenv("KV_BENCH_SIZES")) {
        sizes.clear();
        for (const char* p = only; *p;) {
            char* end = nullptr;
            long v = std::strtol(p, &end, 10);
            if (end == p) break;
            if (v >= 0) sizes.push_back(int(v));
            p = *end ? end + 1 : end;
        }
    }
    const bool nearest = g_nearest = std::getenv("KV_BENCH_NEAREST") != nullptr;
    int runs = 3;
    if (const char* r = std::getenv("KV_BENCH_RUNS")) runs = std::max(1, std::atoi(r));

    if (!StartEngine(false)) return 1;
    if (!StartSdlRenderer(!nearest)) return 1;
    double loadBefore[3] = {0, 0, 0}, loadAfter[3] = {0, 0, 0};
    getloadavg(loadBefore, 3);
    for (int n : sizes) {
        benchmark::RegisterBenchmark(("engine/" + std::to_string(n)).c_str(), BM_Engine)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5)
            ->Repetitions(runs);
        benchmark::RegisterBenchmark(("sdl/" + std::to_string(n)).c_str(), BM_Sdl)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5)
            ->Repetitions(runs);
        benchmark::RegisterBenchmark(("floor/" + std::to_string(n)).c_str(), BM_FillFloor)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5)
            ->Repetitions(runs);
    }
    benchmark::RegisterBenchmark("engine-discard/10000", BM_EngineDiscard)->Arg(10000)->UseRealTime()->MinTime(1.0);
    benchmark::RunSpecifiedBenchmarks();
    getloadavg(loadAfter, 3);
    StopSdlRenderer();
    StopEngine();

    std::printf("\nfiltering: %s; medians of %d runs; load average %.2f before, %.2f after\n",
                nearest ? "nearest" : "linear", runs, loadBefore[0], loadAfter[0]);
    std::printf("%8s %10s %10s %10s %14s %10s %10s %10s %11s %12s\n", "sprites", "engine ms", "submit ms", "cpu ms",
                "batches/frame", "SDL ms", "SDL cpu", "floor ms", "engine/SDL", "engine/floor");
    for (int n : sizes) {
        std::string k = std::to_string(n);
        const std::vector<Result>& e = g_runs["engine/" + k];
        const std::vector<Result>& s = g_runs["sdl/" + k];
        const std::vector<Result>& f = g_runs["floor/" + k];
        double em = MedianOf(e, &Result::msPerFrame), sm = MedianOf(s, &Result::msPerFrame),
               fm = MedianOf(f, &Result::msPerFrame);
        if (em <= 0) continue;
        std::printf("%8d %10.3f %10.3f %10.3f %14.1f %10.3f %10.3f %10.3f %11.2f %12.2f\n", n, em,
                    MedianOf(e, &Result::submitMs), MedianOf(e, &Result::cpuMsPerFrame),
                    MedianOf(e, &Result::batchesPerFrame), sm, MedianOf(s, &Result::cpuMsPerFrame), fm,
                    sm > 0 ? em / sm : 0.0, fm > 0 ? em / fm : 0.0);
    }
    std::printf("engine's own cost (draws discarded): %.1f ns/sprite\n", g_discardNs);
    benchmark::Shutdown();
    return 0;
}
