/*
 * Keeps every texture as a pixel array in a map from name to surface; each target maps to a
 * texture created along with it. Textures and targets draw names from one counter, so a target
 * name never equals a live texture name. Drawing calls do nothing, so texture contents change only
 * through CreateTexture and UpdateTexture. The back buffer always reads back as zeros at its
 * current size.
 */
#include "MemoryDevice.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
// Largest texture side accepted. CreateTexture refuses anything larger, and Info reports this
// value as the maximum.
constexpr int kMaxSide = 16384;
}

// Format and depth are ignored. Only the size is kept, and ReadBackBuffer uses it.
bool MemoryDevice::Init(int backWidth, int backHeight, SurfaceFormat, bool, std::string* error)
{
    if (backWidth <= 0 || backHeight <= 0) {
        if (error) *error = "no back-buffer size";
        return false;
    }
    backW_ = backWidth;
    backH_ = backHeight;
    return true;
}

void MemoryDevice::Shutdown()
{
    textures_.clear();
    targets_.clear();
}

DeviceInfo MemoryDevice::Info()
{
    DeviceInfo info;
    info.vendor = "none";
    info.renderer = "memory";
    info.version = "1.0";
    info.versionParts[0] = 1;
    info.textureUnits = 2;
    info.maxTextureSize = kMaxSide;
    return info;
}

bool MemoryDevice::ResizeBackBuffer(int width, int height)
{
    if (width <= 0 || height <= 0) return false;
    backW_ = width;
    backH_ = height;
    return true;
}

DeviceTexture MemoryDevice::CreateTexture(int w, int h, SurfaceFormat, const uint32_t* pixels, bool)
{
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return 0;
    // Names start at 1, so a return of 0 can signal failure to callers such as CreateTarget.
    uint32_t name = next_++;
    Surface& s = textures_[name];
    s.w = w;
    s.h = h;
    // A null pixel pointer gives a zero-filled texture; otherwise w*h values are copied, so a 4x2
    // texture reads 8 values.
    if (pixels) s.pixels.assign(pixels, pixels + size_t(w) * size_t(h));
    else s.pixels.assign(size_t(w) * size_t(h), 0);
    return name;
}

bool MemoryDevice::UpdateTexture(DeviceTexture tex, int x, int y, int w, int h, const uint32_t* pixels, int pitch)
{
    auto it = textures_.find(tex);
    if (it == textures_.end() || !pixels || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > it->second.w ||
        y + h > it->second.h)
        return false;
    // pitch counts uint32_t elements between source rows, not bytes, because it offsets a uint32_t
    // pointer. Each row copies w*4 bytes into its place within the texture's row width.
    for (int r = 0; r < h; ++r)
        std::memcpy(&it->second.pixels[size_t(y + r) * size_t(it->second.w) + size_t(x)],
                    pixels + size_t(r) * size_t(pitch), size_t(w) * 4);
    return true;
}

bool MemoryDevice::ReadTexture(DeviceTexture tex, uint32_t* out)
{
    auto it = textures_.find(tex);
    if (it == textures_.end() || !out) return false;
    // out must have room for w*h values of the texture; its size is not checked here.
    std::copy(it->second.pixels.begin(), it->second.pixels.end(), out);
    return true;
}

void MemoryDevice::DeleteTexture(DeviceTexture tex)
{
    textures_.erase(tex);
}

DeviceTarget MemoryDevice::CreateTarget(int w, int h, SurfaceFormat format, bool, DeviceTexture* texture)
{
    DeviceTexture tex = CreateTexture(w, h, format, nullptr, false);
    if (!tex) return 0;
    uint32_t name = next_++;
    targets_[name] = tex;
    if (texture) *texture = tex;
    return name;
}

void MemoryDevice::DeleteTarget(DeviceTarget target)
{
    auto it = targets_.find(target);
    if (it == targets_.end()) return;
    // Deleting a target also frees its texture, so the texture name returned by CreateTarget
    // becomes invalid at the same time.
    textures_.erase(it->second);
    targets_.erase(it);
}

bool MemoryDevice::SetTarget(DeviceTarget target)
{
    // 0 selects the back buffer. Nothing is bound; the call only reports whether the name is
    // known.
    return target == 0 || targets_.count(target) != 0;
}

bool MemoryDevice::ReadBackBuffer(uint32_t* out)
{
    if (!out) return false;
    // out must hold backW_*backH_ values; for example, 640x480 writes 307200 zeros.
    std::fill(out, out + size_t(backW_) * size_t(backH_), 0u);
    return true;
}

} // namespace platform
