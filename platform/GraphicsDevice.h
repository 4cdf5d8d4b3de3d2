// The drawing device under the engine: textures, render targets, blend and
// sampler state, batched primitive submission, presentation and read-back.
//
// The engine keeps every decision (batching, blend table, projection, clip
// rectangle) and tells the device only what changed. The real device is
// OpenGL 3.3 core (GLDevice.h), driven from the game's own thread like
// everything else; tests use a recording device.
//
// Conventions shared by every implementation:
// - Vertices are 32 bytes: x, y, z, ARGB colour word, u, v, u2, v2.
// - Pixels are 32-bit ARGB words (bytes B, G, R, A in memory), rows top first.
// - The back buffer and every render target store row 0 at the top of the
//   picture, so a target's texture samples upright like a loaded image.
// - Matrices are 16 floats in row-vector form: a point is multiplied from the
//   left (p' = p * M), rows stored one after another.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct DeviceVertex {
    float x, y, z;
    uint32_t color; // ARGB
    float u, v;
    float u2, v2;
};
static_assert(sizeof(DeviceVertex) == 32, "the vertex layout is 32 bytes");

// The number is the vertex count of one primitive.
enum class PrimType { Lines = 2, Triangles = 3, Quads = 4 };

// Blend factors in the engine's numbering (1..10).
enum class BlendFactor {
    Zero = 1,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor,
};

struct BlendState {
    BlendFactor src = BlendFactor::SrcAlpha;
    BlendFactor dst = BlendFactor::InvSrcAlpha;
    bool depthWrite = false;
    // First texture stage: texture + vertex colour (true) or texture x vertex colour.
    bool colorAdd = false;
    // Fragments whose alpha is 0 are dropped.
    bool alphaTest = true;

    bool operator==(const BlendState& o) const
    {
        return src == o.src && dst == o.dst && depthWrite == o.depthWrite && colorAdd == o.colorAdd &&
               alphaTest == o.alphaTest;
    }
    bool operator!=(const BlendState& o) const { return !(*this == o); }
};

// Pixel format of a texture or surface.
enum class SurfaceFormat {
    ARGB, // 8 bits per channel with alpha
    XRGB, // 8 bits per channel, alpha reads as opaque
};

// Device-side names; 0 is none (for targets: the back buffer).
typedef uint32_t DeviceTexture;
typedef uint32_t DeviceTarget;

struct DeviceInfo {
    std::string vendor, renderer, version;
    int versionParts[4] = {0, 0, 0, 0}; // leading numbers of the driver version
    int textureUnits = 0;               // textures usable in one pass
    int maxTextureSize = 0;
};

class IGraphicsDevice {
public:
    virtual ~IGraphicsDevice() = default;

    // Creates the device with an offscreen back buffer of the given size.
    // False with a reason in *error.
    virtual bool Init(int backWidth, int backHeight, SurfaceFormat backFormat, bool depth, std::string* error) = 0;
    virtual void Shutdown() = 0;
    virtual DeviceInfo Info() = 0;
    // Restores every state to its default (after a mode switch); textures and
    // render targets, including their contents, stay.
    virtual void ResetState() = 0;
    // Vertical sync on or off.
    virtual void SetSwapInterval(int interval) = 0;
    // New back-buffer size; contents are lost.
    virtual bool ResizeBackBuffer(int width, int height) = 0;

    // ---- textures ----
    // Pixels (w x h, may be null: transparent black) are uploaded at once.
    virtual DeviceTexture CreateTexture(int w, int h, SurfaceFormat format, const uint32_t* pixels, bool mipmaps) = 0;
    // Replaces a rectangle; pitch is the source row length in pixels.
    virtual bool UpdateTexture(DeviceTexture tex, int x, int y, int w, int h, const uint32_t* pixels, int pitch) = 0;
    // Reads the whole top level (w x h of the texture) into out.
    virtual bool ReadTexture(DeviceTexture tex, uint32_t* out) = 0;
    virtual void DeleteTexture(DeviceTexture tex) = 0;

    // ---- render targets ----
    // A target draws into its own texture (returned in *texture).
    virtual DeviceTarget CreateTarget(int w, int h, SurfaceFormat format, bool depth, DeviceTexture* texture) = 0;
    virtual void DeleteTarget(DeviceTarget target) = 0;
    // 0 selects the back buffer. Depth testing follows the target's depth surface.
    virtual bool SetTarget(DeviceTarget target) = 0;

    // ---- state ----
    // Drawing and clearing are limited to this rectangle (row 0 at the top).
    virtual void SetViewport(int x, int y, int w, int h) = 0;
    // The combined view and projection matrix (row-vector form) to clip space,
    // whose z runs 0 (near) .. 1 (far).
    virtual void SetTransform(const float matrix[16]) = 0;
    // Second-stage coordinates become (su u - ou, sv v - ov).
    virtual void SetTexture2Transform(float su, float sv, float ou, float ov) = 0;
    virtual void SetBlend(const BlendState& state) = 0;
    // Stage 0 or 1; 0 unbinds.
    virtual void SetTexture(int stage, DeviceTexture tex) = 0;
    // First stage: linear or point filtering, clamp or wrap addressing.
    virtual void SetSampler(bool smooth, bool clamp) = 0;

    // ---- drawing ----
    // Clears the viewport to the colour, and the depth to 1 when asked.
    virtual void Clear(uint32_t argb, bool depth) = 0;
    // count primitives of the type from the start of the array.
    virtual void Draw(PrimType type, const DeviceVertex* vertices, int count) = 0;
    // Shows the back buffer in the window, scaled and letterboxed.
    virtual void Present() = 0;
    // The back buffer's pixels (backWidth x backHeight, row 0 at the top).
    virtual bool ReadBackBuffer(uint32_t* out) = 0;
};

// The device for a native window of this platform (OpenGL on it); with no
// window, one that draws nowhere but keeps textures. The caller owns it.
IGraphicsDevice* CreateGraphicsDevice(void* window);

} // namespace platform
