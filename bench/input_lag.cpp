// From a pointer move to the picture that shows it: the engine's own frame
// loop on the real OpenGL device (offscreen), a scene of a full-screen picture
// and a few hundred translucent sprites, and a cursor drawn where the engine
// says the pointer is, as the game draws its own.
//
// Right after a frame has been presented (the moment a player sees it), a
// mouse-motion event is put into SDL's queue; after each present that
// follows, the shown picture is read back at the new place until the cursor
// is there. Reported: how many presents that took (1: the next frame shows
// it) and the milliseconds from the event to the present that showed it,
// unpaced (frames as fast as they come) and paced at 60 Hz (KV_VSYNC=1, the
// device holds presents to the display's refresh). KV_BENCH_TRIALS sets the
// moves per run (default 90).
//
// Reading the picture back waits for its drawing to end, so the figures
// include the whole of each frame's drawing, as a display would.
#include "bench/BenchEngine.h"
#include "engine/GX_Impl.h"
#include "platform/GraphicsDevice.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kCursor = 16;
constexpr uint32_t kCursorColour = 0xFFFF00FFu; // nothing else in the scene is this
constexpr int kSprites = 300;
constexpr int kIdlePresents = 3; // presents between one move's end and the next

int g_trials = 90;

using Clock = std::chrono::steady_clock;

struct Trial {
    int presents = 0;
    double ms = 0;
};

// The device the engine draws with, looking at each presented picture.
class Probe final : public platform::IGraphicsDevice {
public:
    explicit Probe(platform::IGraphicsDevice* device) : inner(device) {}
    ~Probe() override { delete inner; }

    platform::IGraphicsDevice* inner;
    SDL_Window* window = nullptr;
    std::vector<Trial> trials;

    bool Init(int w, int h, platform::SurfaceFormat f, bool depth, std::string* error) override
    {
        return inner->Init(w, h, f, depth, error);
    }
    void Shutdown() override { inner->Shutdown(); }
    platform::DeviceInfo Info() override { return inner->Info(); }
    void ResetState() override { inner->ResetState(); }
    void SetSwapInterval(int interval) override { inner->SetSwapInterval(interval); }
    bool ResizeBackBuffer(int w, int h) override { return inner->ResizeBackBuffer(w, h); }
    platform::DeviceTexture CreateTexture(int w, int h, platform::SurfaceFormat f, const uint32_t* px,
                                          bool mip) override
    {
        return inner->CreateTexture(w, h, f, px, mip);
    }
    bool UpdateTexture(platform::DeviceTexture t, int x, int y, int w, int h, const uint32_t* px, int pitch) override
    {
        return inner->UpdateTexture(t, x, y, w, h, px, pitch);
    }
    bool ReadTexture(platform::DeviceTexture t, uint32_t* out) override { return inner->ReadTexture(t, out); }
    void DeleteTexture(platform::DeviceTexture t) override { inner->DeleteTexture(t); }
    platform::DeviceTarget CreateTarget(int w, int h, platform::SurfaceFormat f, bool depth,
                                        platform::DeviceTexture* tex) override
    {
        return inner->CreateTarget(w, h, f, depth, tex);
    }
    void DeleteTarget(platform::DeviceTarget t) override { inner->DeleteTarget(t); }
    bool SetTarget(platform::DeviceTarget t) override { return inner->SetTarget(t); }
    void SetViewport(int x, int y, int w, int h) override { inner->SetViewport(x, y, w, h); }
    void SetTransform(const float m[16]) override { inner->SetTransform(m); }
    void SetTexture2Transform(float su, float sv, float ou, float ov) override
    {
        inner->SetTexture2Transform(su, sv, ou, ov);
    }
    void SetBlend(const platform::BlendState& s) override { inner->SetBlend(s); }
    void SetTexture(int stage, platform::DeviceTexture t) override { inner->SetTexture(stage, t); }
    void SetSampler(bool smooth, bool clamp) override { inner->SetSampler(smooth, clamp); }
    void Clear(uint32_t argb, bool depth) override { inner->Clear(argb, depth); }
    void Draw(platform::PrimType type, const platform::DeviceVertex* v, int count) override
    {
        inner->Draw(type, v, count);
    }
    bool ReadBackBuffer(uint32_t* out) override { return inner->ReadBackBuffer(out); }

    void Present() override
    {
        inner->Present();
        if (open_) {
            ++presents_;
            picture_.resize(size_t(kWidth) * kHeight);
            if (!inner->ReadBackBuffer(picture_.data())) return;
            const uint32_t seen = picture_[size_t(y_ + kCursor / 2) * kWidth + size_t(x_ + kCursor / 2)];
            if ((seen & 0xFFFFFF) != (kCursorColour & 0xFFFFFF)) return;
            trials.push_back(Trial{presents_, std::chrono::duration<double, std::milli>(Clock::now() - t0_).count()});
            open_ = false;
            idle_ = 0;
            return;
        }
        if (++idle_ < kIdlePresents || int(trials.size()) >= g_trials) return;
        // The player sees this picture and moves the pointer.
        x_ = 100 + (int(trials.size()) * 157) % (kWidth - 200);
        y_ = 100 + (int(trials.size()) * 89) % (kHeight - 200);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window ? SDL_GetWindowID(window) : 0;
        e.motion.x = x_;
        e.motion.y = y_;
        open_ = true;
        presents_ = 0;
        t0_ = Clock::now();
        SDL_PushEvent(&e);
    }

private:
    bool open_ = false;
    int idle_ = 0, presents_ = 0, x_ = 0, y_ = 0;
    Clock::time_point t0_;
    std::vector<uint32_t> picture_;
};

Probe* g_probe = nullptr;
GX_Impl* g_gx = nullptr;
gxTexture g_back = 0, g_sprite = 0;
int g_frame = 0;

platform::IGraphicsDevice* MakeDevice(void* window)
{
    g_probe = new Probe(platform::CreateGraphicsDevice(window));
    g_probe->window = static_cast<SDL_Window*>(window);
    return g_probe;
}

gxPrimQuad Rect(float x, float y, float w, float h, gxTexture tex, uint32_t col)
{
    gxPrimQuad q;
    q.tex = tex;
    q.blend = BLEND_DEFAULT;
    const float cx[4] = {0, 1, 1, 0}, cy[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) q.v[i] = gxPrimVertex{x + cx[i] * w, y + cy[i] * h, 0.5f, col, cx[i], cy[i], 0, 0};
    return q;
}

bool OnFrame()
{
    ++g_frame;
    // Done, or stuck (a move that never shows).
    return int(g_probe->trials.size()) >= g_trials || g_frame > 200 * g_trials;
}

bool OnRender()
{
    g_gx->Gfx_BeginScene(0);
    g_gx->Gfx_ClearScreen(0xFF000000);
    gxPrimQuad back = Rect(0, 0, kWidth, kHeight, g_back, 0xFFFFFFFF);
    g_gx->Gfx_DrawQuad(&back);
    for (int i = 0; i < kSprites; ++i) {
        const float x = float((i * 131 + g_frame * 3) % (kWidth - 48)), y = float((i * 71 + g_frame) % (kHeight - 48));
        gxPrimQuad q = Rect(x, y, 48, 48, g_sprite, 0xC0FFFFFF - uint32_t(i % 64) * 0x10200);
        g_gx->Gfx_DrawQuad(&q);
    }
    float mx = 0, my = 0;
    g_gx->Input_GetPointer(&mx, &my);
    gxPrimQuad cursor = Rect(mx, my, kCursor, kCursor, 0, kCursorColour);
    g_gx->Gfx_DrawQuad(&cursor);
    g_gx->Gfx_PresentScene();
    return false;
}

gxTexture MakeTexture(int w, int h, uint32_t (*argb)(int, int))
{
    gxTexture t = g_gx->Texture_New(w, h);
    if (uint32_t* p = g_gx->Texture_MapPixels(t, false, 0, 0, 0, 0)) {
        const int pitch = g_gx->Texture_Width(t, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p[size_t(y) * size_t(pitch) + size_t(x)] = argb(x, y);
        g_gx->Texture_UnmapPixels(t);
    }
    return t;
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_InputToPicture(benchmark::State& state, bool paced)
{
    std::vector<Trial> trials;
    for (auto _ : state) {
        ::setenv("KV_VSYNC", paced ? "1" : "0", 1);
        GX_Impl::Gfx_SetDeviceFactory(&MakeDevice);
        g_gx = kbench::StartEngine("/tmp/kv_bench_input_lag.log", kWidth, kHeight);
        if (!g_gx) {
            GX_Impl::Gfx_SetDeviceFactory(nullptr);
            return state.SkipWithError("no engine");
        }
        g_back = MakeTexture(kWidth, kHeight, [](int x, int y) {
            return 0xFF000000u | uint32_t(x * 255 / kWidth) << 16 | uint32_t(y * 255 / kHeight) << 8 | 0x40u;
        });
        g_sprite = MakeTexture(64, 64, [](int x, int y) {
            const int dx = x - 32, dy = y - 32;
            return dx * dx + dy * dy < 900 ? 0xFF30C060u : 0x00000000u;
        });
        g_frame = 0;
        g_gx->System_SetCallbackState(ES_ONFRAME, &OnFrame);
        g_gx->System_SetCallbackState(ES_ONRENDER, &OnRender);
        g_gx->System_Start();
        trials = g_probe->trials;
        g_gx->Texture_Delete(g_back);
        g_gx->Texture_Delete(g_sprite);
        kbench::StopEngine(g_gx);
        GX_Impl::Gfx_SetDeviceFactory(nullptr);
        g_probe = nullptr;
    }
    if (int(trials.size()) < g_trials) return state.SkipWithError("a move never showed");
    std::vector<double> presents, ms;
    std::map<int, int> counts;
    for (const Trial& t : trials) {
        presents.push_back(t.presents);
        ms.push_back(t.ms);
        ++counts[t.presents];
    }
    state.counters["presents"] = Median(presents);
    state.counters["ms"] = Median(ms);
    std::printf("%s: presents until a move shows:", paced ? "paced at 60 Hz" : "unpaced");
    for (const auto& c : counts) std::printf(" %d in %d of %d;", c.first, c.second, int(trials.size()));
    std::sort(ms.begin(), ms.end());
    std::printf(" ms from the move: median %.1f, 10%% %.1f, 90%% %.1f\n", Median(ms), ms[ms.size() / 10],
                ms[ms.size() * 9 / 10]);
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    if (const char* n = std::getenv("KV_BENCH_TRIALS")) g_trials = std::max(1, std::atoi(n));
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    benchmark::RegisterBenchmark("input_to_picture/unpaced", BM_InputToPicture, false)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("input_to_picture/paced", BM_InputToPicture, true)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
