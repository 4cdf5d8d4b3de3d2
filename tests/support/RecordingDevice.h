// A graphics device without a GPU: records every call the engine makes and
// keeps textures, targets and the back buffer as plain pixel arrays (nothing
// is rasterised). Install it for an engine with Install(); the engine owns
// the device, `RecordingDevice::last` points at the one made last.
//
//   RecordingDevice::Install();            // Gfx_Setup now makes one
//   ... System_Initiate or Gfx_Setup ...
//   RecordingDevice& dev = *RecordingDevice::last;
//   EXPECT_EQ(dev.Draws().size(), 2u);
//   RecordingDevice::Uninstall();
#pragma once

#include "platform/GraphicsDevice.h"

#include <map>
#include <string>
#include <vector>

class RecordingDevice : public platform::IGraphicsDevice {
public:
    enum class Op {
        Init,
        Shutdown,
        ResetState,
        SwapInterval,
        ResizeBackBuffer,
        CreateTexture,
        UpdateTexture,
        ReadTexture,
        DeleteTexture,
        CreateTarget,
        DeleteTarget,
        SetTarget,
        SetViewport,
        SetTransform,
        SetTexture2Transform,
        SetBlend,
        SetTexture,
        SetSampler,
        Clear,
        Draw,
        Present,
        ReadBackBuffer,
    };
    struct Call {
        Op op;
        int a = 0, b = 0, c = 0, d = 0; // op-specific integers (see each method)
        uint32_t color = 0;
        float m[16] = {}; // SetTransform matrix; SetTexture2Transform in m[0..3]
        platform::BlendState blend;
        platform::PrimType prim = platform::PrimType::Quads;
        std::vector<platform::DeviceVertex> vertices; // Draw
    };
    struct Surface {
        int w = 0, h = 0;
        platform::SurfaceFormat format = platform::SurfaceFormat::ARGB;
        std::vector<uint32_t> pixels;
        bool mipmaps = false;
        bool isTarget = false;
        bool depth = false;
    };

    static RecordingDevice* last;
    static void Install();
    static void Uninstall();

    // ---- what tests set ----
    platform::DeviceInfo info;
    bool failInit = false;
    bool failCreateTexture = false;
    uint32_t backFill = 0; // what ReadBackBuffer returns when nothing else was set

    // ---- what the engine did ----
    std::vector<Call> calls;
    std::map<uint32_t, Surface> textures;
    std::map<uint32_t, uint32_t> targets; // target -> its texture
    int backW = 0, backH = 0;
    platform::SurfaceFormat backFormat = platform::SurfaceFormat::XRGB;
    bool backDepth = false;
    std::vector<uint32_t> backBuffer; // ReadBackBuffer answers with this (filled with backFill)

    std::vector<const Call*> Of(Op op) const;
    std::vector<const Call*> Draws() const { return Of(Op::Draw); }
    void ClearCalls() { calls.clear(); }

    RecordingDevice();
    bool Init(int backWidth, int backHeight, platform::SurfaceFormat backFormat, bool depth,
              std::string* error) override;
    void Shutdown() override;
    platform::DeviceInfo Info() override { return info; }
    void ResetState() override;
    void SetSwapInterval(int interval) override;
    bool ResizeBackBuffer(int width, int height) override;
    platform::DeviceTexture CreateTexture(int w, int h, platform::SurfaceFormat format, const uint32_t* pixels,
                                          bool mipmaps) override;
    bool UpdateTexture(platform::DeviceTexture tex, int x, int y, int w, int h, const uint32_t* pixels,
                       int pitch) override;
    bool ReadTexture(platform::DeviceTexture tex, uint32_t* out) override;
    void DeleteTexture(platform::DeviceTexture tex) override;
    platform::DeviceTarget CreateTarget(int w, int h, platform::SurfaceFormat format, bool depth,
                                        platform::DeviceTexture* texture) override;
    void DeleteTarget(platform::DeviceTarget target) override;
    bool SetTarget(platform::DeviceTarget target) override;
    void SetViewport(int x, int y, int w, int h) override;
    void SetTransform(const float matrix[16]) override;
    void SetTexture2Transform(float su, float sv, float ou, float ov) override;
    void SetBlend(const platform::BlendState& state) override;
    void SetTexture(int stage, platform::DeviceTexture tex) override;
    void SetSampler(bool smooth, bool clamp) override;
    void Clear(uint32_t argb, bool depth) override;
    void Draw(platform::PrimType type, const platform::DeviceVertex* vertices, int count) override;
    void Present() override;
    bool ReadBackBuffer(uint32_t* out) override;

private:
    Call& Add(Op op);
    uint32_t nextName_ = 100;
};
