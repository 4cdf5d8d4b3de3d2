// A graphics device that hands another device's work to a thread of its own.
//
// The engine's thread records what it asks for (state, draws, deletes) into a
// frame; Present hands the frame to the render thread and returns, so the next
// frame is built while the last one is drawn. At most one frame is in flight:
// the next Present waits until the one before it has been drawn. A call that
// answers (making or reading a texture, a target, the back buffer, the
// device's description) waits until everything asked before it has run, so
// what the engine observes is what the device alone would give.
//
// The wrapped device is used only on the render thread once this one is
// made; its context is created there by Init.
#pragma once

#include "GraphicsDevice.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace platform {

class ThreadedDevice final : public IGraphicsDevice {
public:
    // inner: the device that does the work (owned). window: the SDL_Window*
    // it presents to, whose drawable size this thread reads for it (the
    // window belongs to this thread); null when there is none.
    ThreadedDevice(IGraphicsDevice* inner, void* window);
    ~ThreadedDevice() override;

    // Runs fn with the inner device on the render thread after everything
    // asked before, and returns when it has run.
    void Run(const std::function<void(IGraphicsDevice&)>& fn);

    bool Init(int backWidth, int backHeight, SurfaceFormat backFormat, bool depth, std::string* error) override;
    void Shutdown() override;
    DeviceInfo Info() override;
    void ResetState() override;
    void SetSwapInterval(int interval) override;
    bool ResizeBackBuffer(int width, int height) override;

    DeviceTexture CreateTexture(int w, int h, SurfaceFormat format, const uint32_t* pixels, bool mipmaps) override;
    bool UpdateTexture(DeviceTexture tex, int x, int y, int w, int h, const uint32_t* pixels, int pitch) override;
    bool ReadTexture(DeviceTexture tex, uint32_t* out) override;
    void DeleteTexture(DeviceTexture tex) override;

    DeviceTarget CreateTarget(int w, int h, SurfaceFormat format, bool depth, DeviceTexture* texture) override;
    void DeleteTarget(DeviceTarget target) override;
    bool SetTarget(DeviceTarget target) override;

    void SetViewport(int x, int y, int w, int h) override;
    void SetTransform(const float matrix[16]) override;
    void SetTexture2Transform(float su, float sv, float ou, float ov) override;
    void SetBlend(const BlendState& state) override;
    void SetTexture(int stage, DeviceTexture tex) override;
    void SetSampler(bool smooth, bool clamp) override;

    void Clear(uint32_t argb, bool depth) override;
    void Draw(PrimType type, const DeviceVertex* vertices, int count) override;
    void Present() override;
    bool ReadBackBuffer(uint32_t* out) override;

private:
    enum class Op : uint8_t {
        WindowSize,
        Reset,
        SwapInterval,
        DeleteTexture,
        DeleteTarget,
        SetTarget,
        Viewport,
        Transform,
        Texture2Transform,
        Blend,
        Texture,
        Sampler,
        Clear,
        Draw,
        Present,
        Job,
    };
    struct Command {
        Op op;
        PrimType type;
        BlendState blend;
        int i[4];
        uint32_t u;
        float f[16];
    };
    // One frame's worth of recorded work; the vertices and jobs commands
    // refer to by index.
    struct Frame {
        std::vector<Command> commands;
        std::vector<DeviceVertex> vertices;
        std::vector<std::function<void(IGraphicsDevice&)>> jobs;
        void Clear();
    };

    Command& Add(Op op);
    void SendWindowSize();
    // Hands the recorded frame over (once the one before has been drawn);
    // with wait, returns only when it has run.
    void Hand(bool wait);
    void Loop();
    void Execute(Frame& frame);

    std::unique_ptr<IGraphicsDevice> m_inner;
    void* m_window;
    int m_sentW = -1, m_sentH = -1;
    bool m_ready = false;
    std::unordered_set<DeviceTarget> m_targets;
    Frame m_recording; // the engine's thread only

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Frame m_pending; // handed over, not yet taken
    bool m_hasPending = false, m_busy = false, m_stop = false;

    Frame m_working; // the render thread only
    std::thread m_thread;
};

// The device for a native window of this platform: OpenGL on it, drawn on a
// render thread (KV_GL_THREAD=0: on the caller's thread). With no window, one
// that draws nowhere but keeps textures. The caller owns it.
IGraphicsDevice* CreateGraphicsDevice(void* window);

// Waits until the device has drawn everything asked of it (glFinish on the
// thread that owns its context).
void FinishDrawing(IGraphicsDevice* device);

} // namespace platform
