// The graphics device on OpenGL 3.3 core (through libepoxy), on an SDL window.
// One small shader, compiled in variants, stands in for the two texture
// stages, the alpha test and the colour-add mode; blending and depth are the
// fixed-function ones.
#pragma once

#include "GraphicsDevice.h"

#include <cstdint>
#include <memory>

namespace platform {

class GLDevice final : public IGraphicsDevice {
public:
    // window: the SDL_Window* (created with SDL_WINDOW_OPENGL) the context is
    // made on and presented to. The device does not own the window.
    explicit GLDevice(void* window);
    ~GLDevice() override;

    // Makes this device's context current again (after another context, such
    // as a second renderer in the same process, was used).
    void MakeCurrent();

    // True while the picture is drawn straight into the window (the window's
    // drawable is exactly the back buffer's size); false while it goes
    // through the offscreen back buffer and is scaled into the window.
    bool DrawsIntoWindow() const;

    // What reached the driver since the device started, for measurements:
    // draw calls, flushes and presents, the draws made without blending
    // (opaque pictures that hide what is under them) and those that read
    // some picture texel for pixel through its nearest texel.
    struct Counters {
        uint64_t draws = 0, flushes = 0, presents = 0, unblended = 0, texelExact = 0;
    };
    Counters GetCounters() const;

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
    struct Impl;
    std::unique_ptr<Impl> m_;
};

// Waits until the GL context current on this thread has drawn everything
// asked of it (for measurements).
void FinishDrawing();

} // namespace platform
