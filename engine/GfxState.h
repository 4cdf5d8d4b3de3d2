// The engine's drawing state: the device, the batch, the transforms, and the
// tables behind texture and render-target handles. Shared by Graphics.cpp
// and Texture.cpp only.
#pragma once

#include "GX_Impl.h"
#include "platform/GraphicsDevice.h"

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

static_assert(sizeof(gxPrimVertex) == sizeof(platform::DeviceVertex), "vertex layouts agree");
static_assert(offsetof(gxPrimVertex, col) == offsetof(platform::DeviceVertex, color), "vertex layouts agree");
static_assert(offsetof(gxPrimVertex, tx2) == offsetof(platform::DeviceVertex, u2), "vertex layouts agree");

struct GX_Impl::GfxState {
    static constexpr int kMaxVertices = 4000;

    struct Texture {
        platform::DeviceTexture dev = 0;
        int w = 0, h = 0;       // surface size
        int imgW = 0, imgH = 0; // image size; 0 unless loaded from a file
        bool fromFile = false;
        bool compressed = false; // decoded from a block-compressed file: only hit tests read it
        gxTarget owner = 0;      // the render target drawing into it, if any
        uint64_t bytes = 0;      // counted against the picture budget
        // Full CPU copy for mapping: made on the first map, uploaded on unmap.
        // Pictures from files drop it again after each map; the others keep it.
        std::vector<uint32_t> pixels;
        // Alpha of a picture from a file, kept so that hit tests
        // (Texture_AlphaAt) never read from the device: one byte a pixel of
        // the image, or nothing when every pixel is opaque.
        std::vector<uint8_t> alpha;
        bool opaque = false;
        bool pixelsValid = false;
        bool blank = false; // never written: a first map needs no read-back
        bool locked = false, lockReadOnly = true;
        int lock[4] = {0, 0, 0, 0}; // x, y, w, h
    };
    struct Target {
        platform::DeviceTarget dev = 0;
        int w = 0, h = 0;
        bool depth = false;
        gxTexture texture = 0;
        uint64_t bytes = 0; // its depth buffer; the colour is its texture's
    };

    std::unique_ptr<platform::IGraphicsDevice> device;
    platform::SurfaceFormat backFormat = platform::SurfaceFormat::XRGB;
    int windowedFormat = 0, fullFormat = 0; // ranks of the two modes' formats; 0: none found
    int maxTextureSize = 0;
    // What all pictures and render targets together may take on the device
    // (SYSTEM/TextureMemoryMB; 0: no budget), and what they take now.
    uint64_t pictureBudget = 0;
    uint64_t pictureBytes = 0;
    platform::DeviceInfo info; // as the device described itself once it was up
    bool deviceUp = false;

    // Batch.
    alignas(16) gxPrimVertex vertices[kMaxVertices];
    bool sceneOpen = false;
    bool presentOnEnd = false; // the open scene draws to the screen
    int primCount = 0;
    int primKind = GXPRIM_QUADS;
    int blend = -1; // -1 after set-up: the first primitive applies its mode
    gxTexture tex = 0, tex2 = 0;
    platform::BlendState blendState;
    float tex2Transform[4] = {1, 1, 0, 0};
    bool smooth = true, clamp = false; // first-stage sampler as the device has it

    // Transforms (row-vector form) and the current target.
    float view[16] = {};
    float proj[16] = {};
    gxTarget target = 0;      // 0: the screen
    bool targetKnown = false; // false: the next scene sets its target again
    int targetW = 0, targetH = 0;
    int clip[4] = {0, 0, 0, 0};

    std::unordered_map<gxTexture, Texture> textures;
    std::unordered_map<gxTarget, Target> targets;

    Texture* FindTexture(gxTexture id)
    {
        if (!id) return nullptr;
        auto it = textures.find(id);
        return it == textures.end() ? nullptr : &it->second;
    }
    Target* FindTarget(gxTarget id)
    {
        if (!id) return nullptr;
        auto it = targets.find(id);
        return it == targets.end() ? nullptr : &it->second;
    }
};

// Handles are never reused during a run, also across engine restarts.
uint32_t GfxNextHandle();
