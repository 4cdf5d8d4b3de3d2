/*
 * Every override first appends a Call tagged with its Op through Add, putting its arguments in the
 * slots a to d, color, m or vertices. It then copies the effect onto plain pixel arrays kept in
 * `textures`, `targets` and `backBuffer`. Install gives the engine a factory that makes a new
 * device, and the constructor points `last` at it, so a test can reach the device the engine owns.
 * Texture and target names come from one counter that starts at 100, so no name is 0, which these
 * methods return or accept as "none".
 */
#include "RecordingDevice.h"

#include "engine/GX_Impl.h"

#include <algorithm>
#include <cstring>

// Set by each constructor and cleared only by Uninstall, so with two engines it names the newer
// device.
RecordingDevice* RecordingDevice::last = nullptr;

namespace {
platform::IGraphicsDevice* MakeRecordingDevice(void*)
{
    return new RecordingDevice;
}
} // namespace

void RecordingDevice::Install()
{
    GX_Impl::Gfx_SetDeviceFactory(&MakeRecordingDevice);
}

void RecordingDevice::Uninstall()
{
    GX_Impl::Gfx_SetDeviceFactory(nullptr);
    // Cleared so that a later test cannot reach the device a previous engine made.
    last = nullptr;
}

RecordingDevice::RecordingDevice()
{
    // Info() returns these values; maxTextureSize also bounds CreateTexture, so a test can lower
    // it to make large textures fail.
    info.vendor = "Recording";
    info.renderer = "RecordingDevice";
    info.version = "1.0";
    info.textureUnits = 8;
    info.maxTextureSize = 4096;
    last = this;
}

// The reference points into `calls` and holds only until the next Add, since emplace_back may
// reallocate; callers fill it at once.
RecordingDevice::Call& RecordingDevice::Add(Op op)
{
    calls.emplace_back();
    calls.back().op = op;
    return calls.back();
}

// The pointers also go stale after a later call or ClearCalls.
std::vector<const RecordingDevice::Call*> RecordingDevice::Of(Op op) const
{
    std::vector<const Call*> out;
    for (const Call& c : calls)
        if (c.op == op) out.push_back(&c);
    return out;
}

bool RecordingDevice::Init(int backWidth, int backHeight, platform::SurfaceFormat format, bool depth,
                           std::string* error)
{
    // Recorded before the failure check, so a failed Init still shows; on failure backW and backH
    // keep their old values.
    Call& c = Add(Op::Init);
    c.a = backWidth;
    c.b = backHeight;
    c.c = depth;
    if (failInit) {
        if (error) *error = "recording device told to fail";
        return false;
    }
    backW = backWidth;
    backH = backHeight;
    backFormat = format;
    backDepth = depth;
    return true;
}

void RecordingDevice::Shutdown()
{
    Add(Op::Shutdown);
    // Only surfaces are forgotten; the recorded calls and the back buffer size stay for the test
    // to inspect.
    textures.clear();
    targets.clear();
}

void RecordingDevice::ResetState()
{
    Add(Op::ResetState);
}

void RecordingDevice::SetSwapInterval(int interval)
{
    Add(Op::SwapInterval).a = interval;
}

bool RecordingDevice::ResizeBackBuffer(int width, int height)
{
    Call& c = Add(Op::ResizeBackBuffer);
    c.a = width;
    c.b = height;
    backW = width;
    backH = height;
    return true;
}

platform::DeviceTexture RecordingDevice::CreateTexture(int w, int h, platform::SurfaceFormat format,
                                                       const uint32_t* pixels, bool mipmaps)
{
    Call& c = Add(Op::CreateTexture);
    c.a = w;
    c.b = h;
    c.c = mipmaps;
    // The call is already recorded, with d left at 0, when the request is refused; with
    // maxTextureSize 4096, a 4097x16 request returns 0.
    if (failCreateTexture || w <= 0 || h <= 0 || w > info.maxTextureSize || h > info.maxTextureSize) return 0;
    uint32_t name = nextName_++;
    Surface& s = textures[name];
    s.w = w;
    s.h = h;
    s.format = format;
    s.mipmaps = mipmaps;
    // Pixels are taken row by row, w*h values; without them the texture starts all zero.
    if (pixels) s.pixels.assign(pixels, pixels + size_t(w) * size_t(h));
    else s.pixels.assign(size_t(w) * size_t(h), 0);
    c.d = int(name);
    return name;
}

bool RecordingDevice::UpdateTexture(platform::DeviceTexture tex, int x, int y, int w, int h, const uint32_t* pixels,
                                    int pitch)
{
    Call& c = Add(Op::UpdateTexture);
    c.a = x;
    c.b = y;
    c.c = w;
    c.d = h;
    c.color = tex;
    auto it = textures.find(tex);
    // A region must lie inside the texture: in a 64-wide texture, x=60 with w=8 reaches 68 and
    // fails. `pitch` is counted in uint32_t values, not bytes, and each row copies w*4 bytes.
    if (it == textures.end() || x < 0 || y < 0 || x + w > it->second.w || y + h > it->second.h) return false;
    for (int r = 0; r < h; ++r)
        std::memcpy(&it->second.pixels[size_t(y + r) * size_t(it->second.w) + size_t(x)],
                    pixels + size_t(r) * size_t(pitch), size_t(w) * 4);
    return true;
}

bool RecordingDevice::ReadTexture(platform::DeviceTexture tex, uint32_t* out)
{
    Add(Op::ReadTexture).color = tex;
    auto it = textures.find(tex);
    if (it == textures.end()) return false;
    // `out` must have room for the texture's w*h values.
    std::copy(it->second.pixels.begin(), it->second.pixels.end(), out);
    return true;
}

void RecordingDevice::DeleteTexture(platform::DeviceTexture tex)
{
    Add(Op::DeleteTexture).color = tex;
    textures.erase(tex);
}

platform::DeviceTarget RecordingDevice::CreateTarget(int w, int h, platform::SurfaceFormat format, bool depth,
                                                     platform::DeviceTexture* texture)
{
    Call& c = Add(Op::CreateTarget);
    c.a = w;
    c.b = h;
    c.c = depth;
    // Made through CreateTexture, so a CreateTexture call follows CreateTarget in `calls`, and the
    // same limits apply; on a fresh device the texture gets name 100 and the target 101.
    platform::DeviceTexture tex = CreateTexture(w, h, format, nullptr, false);
    if (!tex) return 0;
    textures[tex].isTarget = true;
    textures[tex].depth = depth;
    uint32_t name = nextName_++;
    targets[name] = tex;
    if (texture) *texture = tex;
    return name;
}

void RecordingDevice::DeleteTarget(platform::DeviceTarget target)
{
    Add(Op::DeleteTarget).color = target;
    auto it = targets.find(target);
    if (it == targets.end()) return;
    // Deleting a target also drops its texture; an unknown name is recorded and otherwise ignored.
    textures.erase(it->second);
    targets.erase(it);
}

bool RecordingDevice::SetTarget(platform::DeviceTarget target)
{
    Add(Op::SetTarget).color = target;
    // 0 selects the back buffer and is always accepted.
    return target == 0 || targets.count(target) != 0;
}

void RecordingDevice::SetViewport(int x, int y, int w, int h)
{
    Call& c = Add(Op::SetViewport);
    c.a = x;
    c.b = y;
    c.c = w;
    c.d = h;
}

void RecordingDevice::SetTransform(const float matrix[16])
{
    std::memcpy(Add(Op::SetTransform).m, matrix, 16 * sizeof(float));
}

void RecordingDevice::SetTexture2Transform(float su, float sv, float ou, float ov)
{
    Call& c = Add(Op::SetTexture2Transform);
    c.m[0] = su;
    c.m[1] = sv;
    c.m[2] = ou;
    c.m[3] = ov;
}

void RecordingDevice::SetBlend(const platform::BlendState& state)
{
    Add(Op::SetBlend).blend = state;
}

void RecordingDevice::SetTexture(int stage, platform::DeviceTexture tex)
{
    Call& c = Add(Op::SetTexture);
    c.a = stage;
    c.color = tex;
}

void RecordingDevice::SetSampler(bool smooth, bool clamp)
{
    Call& c = Add(Op::SetSampler);
    c.a = smooth;
    c.b = clamp;
}

void RecordingDevice::Clear(uint32_t argb, bool depth)
{
    Call& c = Add(Op::Clear);
    c.color = argb;
    c.a = depth;
}

void RecordingDevice::Draw(platform::PrimType type, const platform::DeviceVertex* vertices, int count)
{
    Call& c = Add(Op::Draw);
    c.prim = type;
    c.a = count;
    // The number of vertices copied is count times int(type), so the PrimType value is taken as
    // vertices per primitive.
    c.vertices.assign(vertices, vertices + size_t(count) * size_t(int(type)));
}

void RecordingDevice::Present()
{
    Add(Op::Present);
}

bool RecordingDevice::ReadBackBuffer(uint32_t* out)
{
    Add(Op::ReadBackBuffer);
    size_t n = size_t(backW) * size_t(backH);
    // Rebuilt with backFill whenever its size differs from backW*backH: after Init at 800x600 the
    // first read gives 480000 copies of backFill. A test that sets backBuffer at the right size
    // gets its own pixels back.
    if (backBuffer.size() != n) backBuffer.assign(n, backFill);
    std::copy(backBuffer.begin(), backBuffer.end(), out);
    return true;
}
