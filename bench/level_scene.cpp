// The sample level 1 as the game draws it, against the same pictures at the
// same places drawn by SDL2's renderer in the same process.
//
// The real program runs on the committed data and the offscreen driver; it is
// clicked through its logos, makes a profile and starts level 1 (the clock
// steps 20 ms per frame, so nothing sleeps). Once the level has faded in, one
// frame's draws are recorded at the device (textures, vertices, blend, clip,
// transform); the recorded textures are read back and the frame is replayed
// through SDL_RenderGeometry ("opengl" driver, the same GL driver). Blocks of
// game frames and of SDL2 frames alternate; each figure is the median of the
// blocks. A child process does the same run on a device that draws nothing
// (the game's own work on its thread, as with KV_PLAY_DEVICE=memory).
//
// Reported per frame: the process CPU (the software rasteriser's threads
// included) of the game and of SDL2, the game's main thread, that of the
// draw-nothing run, draw calls and flushes of the device (and the draws
// that read a picture texel for pixel), and the ratios
// (goal: process CPU at most 0.8x SDL2's; run it also pinned to two cores,
// `taskset -c 0,1`). KV_BENCH_ROUNDS sets the blocks (default 7),
// KV_BENCH_FRAMES the frames per block (default 60).
#include "bench/GameHome.h"
#include "engine/GX_Impl.h"
#include "platform/GLDevice.h"
#include "platform/MemoryDevice.h"
#include "platform/Platform.h"
#include "src/GameApp.h"
#include "support/ReplayPlatform.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Number of measured blocks; main takes it from KV_BENCH_ROUNDS, clamped to at least 1. Each block
// adds one value to each per-block vector in Figures, and the report takes the median of those
// values.
int g_rounds = 7;
// Frames per block, clamped to at least 1 from KV_BENCH_FRAMES. It is also the divisor that turns
// a block's totals into per-frame figures, so it can never be zero.
int g_frames = 60;

// Counts CPU time over all of the process's threads, so the software rasteriser's threads are
// included. For example, 2 s plus 500000000 ns gives 2500 ms.
double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Adds user and system time of the calling thread only. onFrame calls it on the game's main
// thread, so it leaves out rasteriser threads. The seconds and microseconds are converted
// separately, so a microsecond sum above one million still adds up correctly.
double ThreadCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Takes the vector by value, so sorting leaves the caller's figures in their order. Empty input
// gives 0. For {3,1,2,4} the sorted middle pair 2,3 gives 2.5; for {5,1,3} it gives 3.
double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// ---- one frame's draws, recorded at the device ----

struct RecordedDraw {
    // 0 means no texture. Build reads nothing back for it, and the batch is drawn untextured.
    platform::DeviceTexture tex = 0;
    platform::BlendState blend;
    platform::PrimType type = platform::PrimType::Quads;
    // The viewport (x, y, w, h) at the time of the draw. Build uses it both as the SDL clip
    // rectangle and to map clip space to pixels.
    int vp[4] = {0, 0, 0, 0};
    // The last matrix passed to SetTransform. Build reads it as a row-vector transform, with the
    // translation in elements 12 and 13.
    float matrix[16] = {};
    // Holds n times int(type) vertices, as Draw copies them.
    std::vector<platform::DeviceVertex> vertices;
};

// Wraps the game's device and forwards every call to it, keeping a copy of the state a draw needs
// for replay. It owns inner and deletes it. While armed, it captures draws to the back buffer
// (target 0) until the next Present.
struct Recorder : platform::IGraphicsDevice {
    platform::IGraphicsDevice* inner;
    // RunLevel sets armed once the level has settled. Present clears armed and sets recorded, so
    // only the draws up to the first Present after arming are captured.
    bool armed = false, recorded = false;
    // Taken from the last Clear of the back buffer while armed; SdlScene::Frame clears with it.
    uint32_t clearColour = 0;
    std::vector<RecordedDraw> draws;
    // Maps a texture handle to its width and height, from creation until deletion. Build needs
    // these sizes to allocate the read-back buffer, because ReadTexture takes only an output
    // pointer.
    std::map<platform::DeviceTexture, std::pair<int, int>> sizes;
    // Counts every Draw, armed or not and on any target. RunLevel subtracts a snapshot taken at
    // the start of a block to get batches per frame.
    long long engineBatches = 0;
    // Current state as the engine set it.
    platform::DeviceTexture tex = 0;
    platform::BlendState blend;
    platform::DeviceTarget target = 0;
    // Init fills in the full back-buffer size, so draws made before any SetViewport still carry a
    // usable viewport.
    int vp[4] = {0, 0, 0, 0};
    float matrix[16] = {};

    explicit Recorder(platform::IGraphicsDevice* d) : inner(d) {}
    ~Recorder() override { delete inner; }
    bool Init(int w, int h, platform::SurfaceFormat f, bool d, std::string* e) override
    {
        vp[2] = w;
        vp[3] = h;
        return inner->Init(w, h, f, d, e);
    }
    void Shutdown() override { inner->Shutdown(); }
    platform::DeviceInfo Info() override { return inner->Info(); }
    void ResetState() override { inner->ResetState(); }
    void SetSwapInterval(int i) override { inner->SetSwapInterval(i); }
    bool ResizeBackBuffer(int w, int h) override { return inner->ResizeBackBuffer(w, h); }
    platform::DeviceTexture CreateTexture(int w, int h, platform::SurfaceFormat f, const uint32_t* p, bool m) override
    {
        platform::DeviceTexture t = inner->CreateTexture(w, h, f, p, m);
        // Only successful, non-zero handles are sized.
        if (t) sizes[t] = {w, h};
        return t;
    }
    bool UpdateTexture(platform::DeviceTexture t, int x, int y, int w, int h, const uint32_t* p, int pitch) override
    {
        return inner->UpdateTexture(t, x, y, w, h, p, pitch);
    }
    bool ReadTexture(platform::DeviceTexture t, uint32_t* o) override { return inner->ReadTexture(t, o); }
    void DeleteTexture(platform::DeviceTexture t) override
    {
        // A draw that still names a deleted handle finds no size in Build and is replayed
        // untextured.
        sizes.erase(t);
        inner->DeleteTexture(t);
    }
    platform::DeviceTarget CreateTarget(int w, int h, platform::SurfaceFormat f, bool d,
                                        platform::DeviceTexture* t) override
    {
        platform::DeviceTarget r = inner->CreateTarget(w, h, f, d, t);
        // A render target's colour texture is sized too, so draws that sample it can be read back;
        // this happens only when the caller asked for that texture.
        if (r && t) sizes[*t] = {w, h};
        return r;
    }
    void DeleteTarget(platform::DeviceTarget t) override { inner->DeleteTarget(t); }
    bool SetTarget(platform::DeviceTarget t) override
    {
        // Tracked so that only draws to the back buffer (target 0) are recorded; passes into
        // offscreen targets are left out of the replay.
        target = t;
        return inner->SetTarget(t);
    }
    void SetViewport(int x, int y, int w, int h) override
    {
        vp[0] = x;
        vp[1] = y;
        vp[2] = w;
        vp[3] = h;
        inner->SetViewport(x, y, w, h);
    }
    void SetTransform(const float* m) override
    {
        std::memcpy(matrix, m, sizeof matrix);
        inner->SetTransform(m);
    }
    void SetTexture2Transform(float a, float b, float c, float d) override { inner->SetTexture2Transform(a, b, c, d); }
    void SetBlend(const platform::BlendState& s) override
    {
        blend = s;
        inner->SetBlend(s);
    }
    void SetTexture(int s, platform::DeviceTexture t) override
    {
        // Only slot 0 is tracked; any second texture slot is not replayed.
        if (s == 0) tex = t;
        inner->SetTexture(s, t);
    }
    void SetSampler(bool s, bool c) override { inner->SetSampler(s, c); }
    void Clear(uint32_t c, bool d) override
    {
        if (armed && target == 0) clearColour = c;
        inner->Clear(c, d);
    }
    void Draw(platform::PrimType t, const platform::DeviceVertex* v, int n) override
    {
        ++engineBatches;
        // Empty draws are counted as batches but not recorded.
        if (armed && target == 0 && n > 0) {
            RecordedDraw d;
            d.tex = tex;
            d.blend = blend;
            d.type = t;
            std::memcpy(d.vp, vp, sizeof vp);
            std::memcpy(d.matrix, matrix, sizeof matrix);
            // int(t) serves as the vertex count per primitive; Build later splits quads into
            // groups of four vertices.
            d.vertices.assign(v, v + size_t(n) * size_t(int(t)));
            draws.push_back(std::move(d));
        }
        inner->Draw(t, v, n);
    }
    void Present() override
    {
        // Present is forwarded before disarming, so the captured frame is the one this Present
        // shows.
        inner->Present();
        if (armed) {
            armed = false;
            recorded = true;
        }
    }
    bool ReadBackBuffer(uint32_t* o) override { return inner->ReadBackBuffer(o); }
};

// Stays null in the draw-nothing run; RunLevel checks it to skip recording and the SDL2 replay.
Recorder* g_recorder = nullptr;
platform::GLDevice* g_gl = nullptr; // the game's device under the recorder
bool g_drawNothing = false;

// Installed by RunLevel as the engine's device factory. The draw-nothing run gets a MemoryDevice
// with no recorder. Otherwise the GL device is wrapped by a Recorder, which then owns it, and g_gl
// keeps a plain pointer to it.
platform::IGraphicsDevice* MakeDevice(void* window)
{
    if (g_drawNothing) return new platform::MemoryDevice;
    g_gl = new platform::GLDevice(window);
    g_recorder = new Recorder(g_gl);
    return g_recorder;
}

// Device draws of the recorded frame as a device that draws each texture
// change on its own would make them (consecutive engine batches of equal
// texture, blend, type, clip and transform share one draw).
int DrawsWithoutMerging(const std::vector<RecordedDraw>& draws)
{
    // For example, four draws with textures A, A, B, A and otherwise equal state count 3, because
    // only neighbours merge.
    int n = 0;
    const RecordedDraw* last = nullptr;
    for (const RecordedDraw& d : draws) {
        if (!last || d.tex != last->tex || d.blend != last->blend || d.type != last->type ||
            std::memcmp(d.vp, last->vp, sizeof d.vp) != 0 || std::memcmp(d.matrix, last->matrix, sizeof d.matrix) != 0)
            ++n;
        last = &d;
    }
    return n;
}

// ---- the same frame through SDL2's renderer ----

struct SdlScene {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // Keyed by the game's texture handle, so each batch finds its SDL copy.
    std::map<platform::DeviceTexture, SDL_Texture*> textures;
    // One batch per recorded draw. Any merging is left to SDL's own batching, which Build turns on
    // with a hint.
    struct Batch {
        SDL_Texture* tex = nullptr;
        SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
        SDL_Rect clip{0, 0, 0, 0};
        // Set only when the viewport is smaller than the 1024x768 window.
        bool clipped = false;
        // Lines are drawn segment by segment with the draw colour, not through SDL_RenderGeometry.
        bool lines = false;
        std::vector<SDL_Vertex> vertices;
        // Filled only for quads; other draws use their vertices in order as triangles.
        std::vector<int> indices;
    };
    std::vector<Batch> batches;
    uint32_t clearColour = 0;

    // Maps each factor one to one to SDL's factor; any value not listed falls back to ONE.
    static SDL_BlendFactor Factor(platform::BlendFactor f)
    {
        switch (f) {
        case platform::BlendFactor::Zero:
            return SDL_BLENDFACTOR_ZERO;
        case platform::BlendFactor::One:
            return SDL_BLENDFACTOR_ONE;
        case platform::BlendFactor::SrcColor:
            return SDL_BLENDFACTOR_SRC_COLOR;
        case platform::BlendFactor::InvSrcColor:
            return SDL_BLENDFACTOR_ONE_MINUS_SRC_COLOR;
        case platform::BlendFactor::SrcAlpha:
            return SDL_BLENDFACTOR_SRC_ALPHA;
        case platform::BlendFactor::InvSrcAlpha:
            return SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
        case platform::BlendFactor::DestAlpha:
            return SDL_BLENDFACTOR_DST_ALPHA;
        case platform::BlendFactor::InvDestAlpha:
            return SDL_BLENDFACTOR_ONE_MINUS_DST_ALPHA;
        case platform::BlendFactor::DestColor:
            return SDL_BLENDFACTOR_DST_COLOR;
        case platform::BlendFactor::InvDestColor:
            return SDL_BLENDFACTOR_ONE_MINUS_DST_COLOR;
        }
        return SDL_BLENDFACTOR_ONE;
    }

    // Uses SDL's named modes for the two common pairs. Any other pair is composed with the same
    // factors for colour and alpha and the add operation.
    static SDL_BlendMode Mode(const platform::BlendState& b)
    {
        using F = platform::BlendFactor;
        if (b.src == F::SrcAlpha && b.dst == F::InvSrcAlpha) return SDL_BLENDMODE_BLEND;
        if (b.src == F::SrcAlpha && b.dst == F::One) return SDL_BLENDMODE_ADD;
        return SDL_ComposeCustomBlendMode(Factor(b.src), Factor(b.dst), SDL_BLENDOPERATION_ADD, Factor(b.src),
                                          Factor(b.dst), SDL_BLENDOPERATION_ADD);
    }

    // Reads the recorded frame's textures from the game's device (its
    // context current) and turns the draws into SDL2 vertices in pixels.
    bool Build(Recorder& rec)
    {
        clearColour = rec.clearColour;
        // Each distinct texture is read once. This happens before SDL makes its window and
        // renderer, while the game's context is still current.
        std::map<platform::DeviceTexture, std::vector<uint32_t>> pixels;
        for (const RecordedDraw& d : rec.draws) {
            if (!d.tex || pixels.count(d.tex)) continue;
            auto size = rec.sizes.find(d.tex);
            // A texture with no recorded size is not read; its draws replay untextured.
            if (size == rec.sizes.end()) continue;
            std::vector<uint32_t>& px = pixels[d.tex];
            px.resize(size_t(size->second.first) * size_t(size->second.second));
            rec.inner->ReadTexture(d.tex, px.data());
        }
        // Resets SDL's GL attributes to their defaults before SDL creates its own window and
        // context.
        SDL_GL_ResetAttributes();
        // Selects the GL renderer with linear filtering, no vsync so frames are not paced by the
        // display, and batching turned on.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        // Uses the same 1024x768 size that the clipped test below compares against.
        window = SDL_CreateWindow("sdl", 0, 0, 1024, 768, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return false;
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer) {
            std::fprintf(stderr, "SDL renderer: %s\n", SDL_GetError());
            return false;
        }
        for (auto& p : pixels) {
            auto size = rec.sizes[p.first];
            SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, size.first,
                                               size.second);
            // A texture that SDL fails to create is skipped; the batches that use it are drawn
            // untextured.
            if (!t) continue;
            SDL_UpdateTexture(t, nullptr, p.second.data(), size.first * 4);
            textures[p.first] = t;
        }
        for (const RecordedDraw& d : rec.draws) {
            Batch b;
            auto t = textures.find(d.tex);
            b.tex = t == textures.end() ? nullptr : t->second;
            b.mode = Mode(d.blend);
            b.clip = SDL_Rect{d.vp[0], d.vp[1], d.vp[2], d.vp[3]};
            // For example, a viewport of 0,0,1024,768 is not clipped, while 0,0,512,768 is.
            b.clipped = d.vp[0] > 0 || d.vp[1] > 0 || d.vp[2] < 1024 || d.vp[3] < 768;
            b.lines = d.type == platform::PrimType::Lines;
            for (const platform::DeviceVertex& v : d.vertices) {
                // Row-vector transform to clip space, then the viewport.
                const float* m = d.matrix;
                // With an identity matrix and viewport 0,0,1024,768, vertex (0,0) maps to
                // (512,384) and (1,1) maps to (1024,0). Y is flipped because clip space points up
                // and SDL points down. Only x and y of the result are used, and nothing is divided
                // by w.
                float cx = v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12];
                float cy = v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13];
                SDL_Vertex s;
                s.position.x = float(d.vp[0]) + (cx + 1.0f) * 0.5f * float(d.vp[2]);
                s.position.y = float(d.vp[1]) + (1.0f - cy) * 0.5f * float(d.vp[3]);
                // Reads the colour word as alpha in bits 24 to 31, then red, green and blue. For
                // example, 0x80FF0000 gives r 255, g 0, b 0, a 128.
                s.color = SDL_Color{Uint8(v.color >> 16), Uint8(v.color >> 8), Uint8(v.color), Uint8(v.color >> 24)};
                s.tex_coord.x = v.u;
                s.tex_coord.y = v.v;
                b.vertices.push_back(s);
            }
            if (d.type == platform::PrimType::Quads) {
                // Each quad k..k+3 becomes triangles (k,k+1,k+2) and (k+2,k+3,k); the second quad
                // gives 4,5,6,6,7,4. Any leftover vertices short of four are not indexed.
                for (int q = 0; q < int(b.vertices.size()) / 4; ++q) {
                    int k = q * 4;
                    for (int i : {k, k + 1, k + 2, k + 2, k + 3, k}) b.indices.push_back(i);
                }
            }
            batches.push_back(std::move(b));
        }
        return true;
    }

    void Frame()
    {
        // Clears with the recorded colour at full alpha, with the clip removed first.
        SDL_SetRenderDrawColor(renderer, Uint8(clearColour >> 16), Uint8(clearColour >> 8), Uint8(clearColour), 255);
        SDL_RenderSetClipRect(renderer, nullptr);
        SDL_RenderClear(renderer);
        for (Batch& b : batches) {
            SDL_RenderSetClipRect(renderer, b.clipped ? &b.clip : nullptr);
            if (b.lines) {
                SDL_SetRenderDrawBlendMode(renderer, b.mode);
                // Each pair of vertices is one segment, coloured by the pair's first vertex; an
                // odd last vertex is ignored.
                for (size_t i = 0; i + 1 < b.vertices.size(); i += 2) {
                    const SDL_Vertex& a = b.vertices[i];
                    SDL_SetRenderDrawColor(renderer, a.color.r, a.color.g, a.color.b, a.color.a);
                    SDL_RenderDrawLineF(renderer, a.position.x, a.position.y, b.vertices[i + 1].position.x,
                                        b.vertices[i + 1].position.y);
                }
                continue;
            }
            // A textured batch sets its blend mode on the texture; an untextured one sets it on
            // the renderer's draw mode.
            if (b.tex) SDL_SetTextureBlendMode(b.tex, b.mode);
            else SDL_SetRenderDrawBlendMode(renderer, b.mode);
            // When there are no indices, the vertices are drawn as a plain triangle list.
            SDL_RenderGeometry(renderer, b.tex, b.vertices.data(), int(b.vertices.size()),
                               b.indices.empty() ? nullptr : b.indices.data(), int(b.indices.size()));
        }
        SDL_RenderPresent(renderer);
        // As a window's swap would: the offscreen surface's swap does not
        // hand the frame to the rasteriser (the game's device does the same).
        glFlush();
    }

    // Also works when Build never ran or stopped early: the map is empty and the pointers are
    // checked for null.
    void Stop()
    {
        for (auto& t : textures) SDL_DestroyTexture(t.second);
        textures.clear();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
    }
};

// Each vector gets one value per block. The scalar fields are per-frame values overwritten at
// every block, so they hold the last block's values.
struct Figures {
    std::vector<double> gameCpu, gameThread, sdlCpu;
    double draws = 0, flushes = 0, texelExact = 0, engineBatches = 0, drawsWithoutMerging = 0;
    std::string failure;
};

// Runs the game to level 1 and measures blocks of frames there. With
// drawNothing the device discards every draw and only the main thread counts.
Figures RunLevel(bool drawNothing)
{
    Figures f;
    // Both settings must be in place before the game starts, because MakeDevice reads
    // g_drawNothing when the engine creates its device.
    g_drawNothing = drawNothing;
    GX_Impl::Gfx_SetDeviceFactory(&MakeDevice);
    ktest::ReplayPlatform replay(platform::Current());
    // The steps run in this order. Menu clicks through the logos, New opens profile creation,
    // Typed enters the name, Ok confirms it, Play starts the level, Level waits for it, Settle
    // lets it fade in, Record captures one frame, and Measure alternates blocks.
    enum Step { Menu, New, Typed, Ok, Play, Level, Settle, Record, Measure, Done } step = Menu;
    // since counts frames since the last step change; round counts finished blocks.
    int since = 0, round = 0;
    double cpu0 = 0, thread0 = 0;
    platform::GLDevice* gl = nullptr;
    platform::GLDevice::Counters counters0;
    long long batches0 = 0;
    SdlScene sdl;
    // Moves the pointer and lets two frames pass before clicking at the same point.
    auto press = [&](float x, float y) {
        replay.MoveTo(x, y);
        replay.NextFrame();
        replay.NextFrame();
        replay.Click(x, y);
    };
    auto next = [&](Step s) {
        step = s;
        since = 0;
    };
    // Keeps only the first failure, where an empty string means success, and asks the game to
    // exit.
    auto finish = [&](const std::string& failure) {
        if (!failure.empty() && f.failure.empty()) f.failure = failure;
        step = Done;
        if (GameApp* app = GetGameApp()) app->DoExit(true);
    };
    auto onFrame = [&](int frame) {
        ++since;
        // The limit applies only before measuring. At 20 ms of game clock per frame, 8000 frames
        // is 160 s.
        if (frame > 8000 && step < Measure) return finish("level 1 never came");
        switch (step) {
        case Menu:
            if (kbench::MenuIsUp()) next(New);
            else if (frame % 10 == 0) replay.Click(512, 384);
            return;
        case New:
            press(700, 640);
            return next(Typed);
        case Typed:
            if (kbench::LuaText("g_menu.mode") != "create") return;
            replay.Type("Bench");
            return next(Ok);
        case Ok:
            if (kbench::LuaText("g_menu.typed") != "Bench") return;
            press(700, 460);
            return next(Play);
        case Play:
            if (kbench::LuaText("g_menu.mode") != "list" || !kbench::MenuIsUp()) return;
            press(280, 330);
            return next(Level);
        case Level:
            if (kbench::LevelOneIsUp()) next(Settle);
            return;
        case Settle:
            // The level's fade-in and its first messages.
            if (since < 200) return;
            // Arms the recorder only in the GL run.
            if (g_recorder) g_recorder->armed = true;
            return next(Record);
        case Record:
            if (g_recorder) {
                // Waits until the first Present after arming has completed the frame.
                if (!g_recorder->recorded) return;
                gl = g_gl;
                // Finishes the game's pending drawing before its textures are read back. Build
                // leaves SDL's context current, so the game's context is restored before its next
                // frame.
                platform::FinishDrawing();
                if (!sdl.Build(*g_recorder)) return finish("no SDL2 renderer");
                gl->MakeCurrent();
                f.drawsWithoutMerging = DrawsWithoutMerging(g_recorder->draws);
            }
            next(Measure);
            // On this frame since is 0, so Measure returns at once. The next frame, with since at
            // 1, takes the baseline.
            [[fallthrough]];
        case Measure:
            // The first frame of a block finishes pending GL work, so earlier frames are not
            // charged to this block. It then takes the device counters, the batch count and both
            // CPU clocks as the baseline.
            if (since == 1) {
                if (gl) {
                    gl->MakeCurrent();
                    platform::FinishDrawing();
                    counters0 = gl->GetCounters();
                }
                if (g_recorder) batches0 = g_recorder->engineBatches;
                cpu0 = ProcessCpuMs();
                thread0 = ThreadCpuMs();
                return;
            }
            // The block ends when since reaches g_frames + 1. With 60 frames, the baseline is
            // taken at since 1 and the block closes at since 61, which spans 60 frame intervals.
            if (since <= g_frames) return;
            // A block of game frames is over.
            if (gl) platform::FinishDrawing();
            f.gameCpu.push_back((ProcessCpuMs() - cpu0) / g_frames);
            f.gameThread.push_back((ThreadCpuMs() - thread0) / g_frames);
            if (gl) {
                const platform::GLDevice::Counters c = gl->GetCounters();
                f.draws = double(c.draws - counters0.draws) / g_frames;
                f.flushes = double(c.flushes - counters0.flushes) / g_frames;
                f.texelExact = double(c.texelExact - counters0.texelExact) / g_frames;
                f.engineBatches = double(g_recorder->engineBatches - batches0) / g_frames;
                // Then as many SDL2 frames of the recorded scene.
                double s0 = ProcessCpuMs();
                for (int i = 0; i < g_frames; ++i) sdl.Frame();
                glFinish();
                f.sdlCpu.push_back((ProcessCpuMs() - s0) / g_frames);
                gl->MakeCurrent();
            }
            // Ends the run after g_rounds blocks, with an empty failure meaning success.
            if (++round >= g_rounds) return finish("");
            // Restarts the block, so the next frame takes a fresh baseline.
            next(Measure);
            since = 0;
            return;
        case Done:
            return;
        }
    };
    // Drives the game through onFrame until it exits.
    const int rc = kbench::RunGameReplayed(replay, onFrame);
    sdl.Stop();
    // A non-zero exit before Done with no failure already recorded means the game never reached
    // the steps.
    if (rc != 0 && f.failure.empty() && step != Done) f.failure = "the game did not start";
    // Clears the factory and the device globals, so a later run starts from nothing.
    GX_Impl::Gfx_SetDeviceFactory(nullptr);
    g_recorder = nullptr;
    g_gl = nullptr;
    return f;
}

// The draw-nothing run in a child process: the game is one per process.
double DrawNothingThreadMs(const char* self)
{
    // The file name carries the parent's pid, so the child's result file belongs to this run.
    const fs::path out = fs::temp_directory_path() / ("kv_level_scene_memory_" + std::to_string(getpid()));
    pid_t pid = fork();
    // The child sets KV_LEVEL_SCENE_OUT and runs this same program filtered to the draw-nothing
    // benchmark. main sees the variable and registers only that benchmark. If exec fails, the
    // child exits with 127.
    if (pid == 0) {
        ::setenv("KV_LEVEL_SCENE_OUT", out.c_str(), 1);
        execl(self, self, "--benchmark_filter=level_scene_draw_nothing", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // If the file is missing or unreadable, ms stays 0, and main then reports a ratio of 0.
    std::ifstream in(out);
    double ms = 0;
    in >> ms;
    std::error_code ec;
    fs::remove(out, ec);
    return ms;
}

// Filled by BM_LevelScene and read by main after the benchmarks have run.
Figures g_game;
double g_nothingMs = 0;

// A single iteration starts the game once inside a GameHome. The counters are the medians over the
// blocks, except draws, flushes and texel-exact draws, which are per-frame values from the last
// block.
void BM_LevelScene(benchmark::State& state)
{
    for (auto _ : state) {
        kbench::GameHome home("kv_level_scene_gl");
        g_game = RunLevel(false);
    }
    if (!g_game.failure.empty()) return state.SkipWithError(g_game.failure.c_str());
    state.counters["game_cpu_ms"] = Median(g_game.gameCpu);
    state.counters["sdl_cpu_ms"] = Median(g_game.sdlCpu);
    state.counters["game_thread_ms"] = Median(g_game.gameThread);
    state.counters["draws"] = g_game.draws;
    state.counters["flushes"] = g_game.flushes;
    state.counters["texel_exact_draws"] = g_game.texelExact;
}

void BM_DrawNothing(benchmark::State& state)
{
    Figures f;
    for (auto _ : state) {
        kbench::GameHome home("kv_level_scene_memory");
        f = RunLevel(true);
    }
    if (!f.failure.empty()) return state.SkipWithError(f.failure.c_str());
    double ms = Median(f.gameThread);
    state.counters["game_thread_ms"] = ms;
    // Writes the median to the file named by KV_LEVEL_SCENE_OUT, where the parent process reads
    // it.
    if (const char* out = std::getenv("KV_LEVEL_SCENE_OUT")) std::ofstream(out) << ms << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    // Input that is not a number parses to 0 and is clamped to 1.
    if (const char* r = std::getenv("KV_BENCH_ROUNDS")) g_rounds = std::max(1, std::atoi(r));
    if (const char* n = std::getenv("KV_BENCH_FRAMES")) g_frames = std::max(1, std::atoi(n));
    // The variable is set only by DrawNothingThreadMs for its child.
    const bool child = std::getenv("KV_LEVEL_SCENE_OUT") != nullptr;
    // The game runs once per process: the draw-nothing run is a child's.
    if (child) {
        benchmark::RegisterBenchmark("level_scene_draw_nothing", BM_DrawNothing)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    } else {
        benchmark::RegisterBenchmark("level_scene", BM_LevelScene)->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    // The one-minute load average before and after the run shows whether other work on the machine
    // may have skewed the figures.
    double load0[3] = {0, 0, 0}, load1[3] = {0, 0, 0};
    getloadavg(load0, 3);
    if (child) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    // The child's run finishes before this process starts its own game, so the two never overlap.
    g_nothingMs = DrawNothingThreadMs(argv[0]);
    benchmark::RunSpecifiedBenchmarks();
    getloadavg(load1, 3);
    benchmark::Shutdown();
    if (!g_game.failure.empty()) return 1;
    const double game = Median(g_game.gameCpu), sdl = Median(g_game.sdlCpu), thread = Median(g_game.gameThread);
    std::printf("\nlevel 1 frame, medians of %d blocks of %d frames; load average %.2f before, %.2f after\n",
                int(g_game.gameCpu.size()), g_frames, load0[0], load1[0]);
    std::printf("process CPU per frame: game %.3f ms, SDL2 renderer %.3f ms: game/SDL2 %.2f (goal <= 0.8)\n", game, sdl,
                sdl > 0 ? game / sdl : 0.0);
    std::printf("main thread per frame: game %.3f ms, draw-nothing run %.3f ms: ratio %.2f\n", thread, g_nothingMs,
                g_nothingMs > 0 ? thread / g_nothingMs : 0.0);
    std::printf("per frame: %.0f engine batches; device: %.0f draw calls, %.0f flushes (one draw per texture "
                "change would be %.0f); %.0f draws read some picture texel for pixel\n",
                g_game.engineBatches, g_game.draws, g_game.flushes, g_game.drawsWithoutMerging, g_game.texelExact);
    return 0;
}
