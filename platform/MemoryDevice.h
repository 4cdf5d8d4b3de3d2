// A graphics device that keeps textures and targets as pixel arrays in memory
// and draws nothing. The engine falls back to it when the platform has no
// native window (a headless or fake platform); it also measures the engine's
// own drawing cost without a GPU behind it.
#pragma once

#include "GraphicsDevice.h"

#include <unordered_map>
#include <vector>

namespace platform {

class MemoryDevice : public IGraphicsDevice {
public:
    bool Init(int backWidth, int backHeight, SurfaceFormat backFormat, bool depth, std::string* error) override;
    void Shutdown() override;
    DeviceInfo Info() override;
    void ResetState() override {}
    void SetSwapInterval(int) override {}
    bool ResizeBackBuffer(int width, int height) override;

    DeviceTexture CreateTexture(int w, int h, SurfaceFormat format, const uint32_t* pixels, bool mipmaps) override;
    bool UpdateTexture(DeviceTexture tex, int x, int y, int w, int h, const uint32_t* pixels, int pitch) override;
    bool ReadTexture(DeviceTexture tex, uint32_t* out) override;
    void DeleteTexture(DeviceTexture tex) override;

    DeviceTarget CreateTarget(int w, int h, SurfaceFormat format, bool depth, DeviceTexture* texture) override;
    void DeleteTarget(DeviceTarget target) override;
    bool SetTarget(DeviceTarget target) override;

    void SetViewport(int, int, int, int) override {}
    void SetTransform(const float*) override {}
    void SetTexture2Transform(float, float, float, float) override {}
    void SetBlend(const BlendState&) override {}
    void SetTexture(int, DeviceTexture) override {}
    void SetSampler(bool, bool) override {}

    void Clear(uint32_t, bool) override {}
    void Draw(PrimType, const DeviceVertex*, int count) override { drawn_ += count > 0 ? count : 0; }
    void Present() override {}
    bool ReadBackBuffer(uint32_t* out) override;

    // Primitives handed to Draw so far.
    long long Drawn() const { return drawn_; }

private:
    struct Surface {
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;
    };
    std::unordered_map<uint32_t, Surface> textures_;
    std::unordered_map<uint32_t, uint32_t> targets_; // target -> texture
    uint32_t next_ = 1;
    int backW_ = 0, backH_ = 0;
    long long drawn_ = 0;
};

} // namespace platform
