// Textures and render targets behind 32-bit handles.
#include "GfxState.h"
#include "engine/TextureAlpha.h"

#include "platform/Image.h"

#include <algorithm>
#include <cstring>

namespace {

// Logs why a texture or target of that size is refused; true when it is.
bool OverLimit(GX_Impl& gx, const GX_Impl::GfxState* g, const char* what, int width, int height)
{
    // Only a positive width and height, both within maxTextureSize, pass; a missing graphics
    // state, a zero or negative size, or an oversized one all fall through to a refusal.
    if (g && width > 0 && height > 0 && width <= g->maxTextureSize && height <= g->maxTextureSize) return false;
    // The log line is written only for a positive size over the limit; a missing graphics state or
    // a non-positive size is refused without a message.
    if (g && width > 0 && height > 0)
        gx.System_WriteLog("%s: %d x %d exceeds the texture size limit of %d (SYSTEM/MaxTextureSize)", what, width,
                           height, g->maxTextureSize);
    return true;
}

// Logs why a picture of that many bytes is refused: all pictures together
// would take more than their budget. True when it is refused.
bool OverBudget(GX_Impl& gx, const GX_Impl::GfxState& g, const char* what, int width, int height, uint64_t bytes)
{
    // A zero budget means no limit. The space left is computed with pictureBytes clamped to the
    // budget so the unsigned subtraction cannot wrap; e.g. with a 256 MiB budget and 250 MiB in
    // use, a 1024 x 1024 picture (4 MiB) passes and a 2048 x 2048 one (16 MiB) is refused.
    if (!g.pictureBudget || bytes <= g.pictureBudget - std::min(g.pictureBytes, g.pictureBudget)) return false;
    gx.System_WriteLog("%s: %d x %d (%llu MiB) is refused: pictures and render targets would take more than their "
                       "budget of %llu MiB (SYSTEM/TextureMemoryMB); %llu MiB are in use",
                       what, width, height, static_cast<unsigned long long>(bytes >> 20),
                       static_cast<unsigned long long>(g.pictureBudget >> 20),
                       static_cast<unsigned long long>(g.pictureBytes >> 20));
    return true;
}

uint64_t SurfaceBytes(int width, int height)
{
    // Four bytes per pixel, widened to 64 bits before multiplying so large sizes cannot overflow
    // int; 2048 x 2048 gives 16777216 bytes, 16 MiB.
    return uint64_t(width) * uint64_t(height) * 4;
}

// Binds nothing in place of a texture about to go, after drawing what was
// queued with it.
void ForgetBound(GX_Impl& gx, GX_Impl::GfxState& g, gxTexture id)
{
    // Bound to neither stage: nothing queued uses it, so no flush is needed.
    if (id != g.tex && id != g.tex2) return;
    // The flush comes first so quads already queued still draw with this texture set.
    gx.Gfx_FlushBatch(false);
    if (g.tex == id) {
        g.device->SetTexture(0, 0);
        g.tex = 0;
    }
    if (g.tex2 == id) {
        g.device->SetTexture(1, 0);
        g.tex2 = 0;
    }
}

// Keeps the alpha of a decoded picture, or only the fact that it is opaque.
void KeepAlpha(GX_Impl::GfxState::Texture& t, const std::vector<uint32_t>& pixels)
{
    // A single pixel with alpha below 0xFF makes the picture non-opaque; an opaque picture keeps
    // no alpha array and AlphaAt answers 0xFF from the flag alone.
    t.opaque = true;
    for (uint32_t p : pixels)
        if (p < 0xFF000000u) {
            t.opaque = false;
            break;
        }
    t.alpha.clear();
    if (t.opaque) return;
    t.alpha.resize(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) t.alpha[i] = uint8_t(pixels[i] >> 24);
}

// Alpha of one surface pixel; the surface beyond the image is transparent.
uint8_t AlphaAt(const GX_Impl::GfxState::Texture& t, int x, int y)
{
    // The alpha array is packed at image width imgW, so the index uses imgW rather than the
    // surface width.
    if (x < 0 || y < 0 || x >= t.imgW || y >= t.imgH) return 0;
    return t.opaque ? 0xFF : t.alpha[size_t(y) * size_t(t.imgW) + size_t(x)];
}

// After a write map of a picture: its kept alpha follows what was written.
void RefreshAlpha(GX_Impl::GfxState::Texture& t)
{
    // lock holds left, top, width and height as set by Texture_MapPixels; the end is clamped to
    // the image size.
    const int x0 = t.lock[0], y0 = t.lock[1];
    const int x1 = std::min(x0 + t.lock[2], t.imgW), y1 = std::min(y0 + t.lock[3], t.imgH);
    // An opaque picture has no alpha array yet; one is built, filled with 0xFF for the pixels
    // outside the written rectangle, only when that rectangle brought in a pixel below full alpha.
    if (t.opaque) {
        bool stillOpaque = true;
        for (int y = y0; y < y1 && stillOpaque; ++y)
            for (int x = x0; x < x1; ++x)
                if (t.pixels[size_t(y) * size_t(t.w) + size_t(x)] < 0xFF000000u) {
                    stillOpaque = false;
                    break;
                }
        if (stillOpaque) return;
        t.alpha.assign(size_t(t.imgW) * size_t(t.imgH), 0xFF);
        t.opaque = false;
    }
    // Pixels are read at surface stride w, alpha is written at image stride imgW.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            t.alpha[size_t(y) * size_t(t.imgW) + size_t(x)] =
                uint8_t(t.pixels[size_t(y) * size_t(t.w) + size_t(x)] >> 24);
}

} // namespace

gxTexture GX_Impl::Texture_New(int width, int height)
{
    // OverBudget dereferences g only after OverLimit returned false, which it does only for a
    // non-null g.
    GfxState* g = m_gfx;
    if (OverLimit(*this, g, "Texture_New", width, height) ||
        OverBudget(*this, *g, "Texture_New", width, height, SurfaceBytes(width, height))) {
        PostError("Can't create texture");
        return 0;
    }
    platform::DeviceTexture dev =
        g->device->CreateTexture(width, height, platform::SurfaceFormat::ARGB, nullptr, false);
    if (!dev) {
        PostError("Can't create texture");
        return 0;
    }
    // A handle is taken only once the device texture exists, so a failed creation returns 0
    // without taking one.
    gxTexture id = GfxNextHandle();
    GfxState::Texture& t = g->textures[id];
    t.dev = dev;
    t.w = width;
    t.h = height;
    // A blank texture's first map gives zeros without reading the device back.
    t.blank = true;
    t.bytes = SurfaceBytes(width, height);
    g->pictureBytes += t.bytes;
    return id;
}

gxTexture GX_Impl::Texture_FromFile(const char* filename, uint32_t size, bool mipmap)
{
    // A nonzero size means filename points at size bytes of picture data in memory; zero means it
    // names a resource that is read whole here and released right after decoding.
    const void* data = filename;
    uint32_t length = size;
    void* owned = nullptr;
    if (size == 0) {
        owned = Resource_ReadFile(filename, &length);
        if (!owned) return 0;
        data = owned;
    }
    GfxState* g = m_gfx;
    platform::Image image;
    std::string why;
    // Decoding is skipped without a graphics state; maxTextureSize lets the decoder refuse an
    // oversized picture and say why.
    bool decoded = g && platform::DecodeImage(data, length, &image, &why, g->maxTextureSize);
    // The file is released before the result is checked, so the failure and success paths both
    // free it.
    if (owned) Resource_ReleaseFile(owned);
    if (!decoded) {
        if (g && !why.empty()) System_WriteLog("Texture_FromFile: %s: %s", size ? "(memory)" : filename, why.c_str());
        PostError("Can't create texture");
        return 0;
    }
    if (OverBudget(*this, *g, size ? "Texture_FromFile: (memory)" : filename, image.width, image.height,
                   SurfaceBytes(image.width, image.height))) {
        PostError("Can't create texture");
        return 0;
    }
    // Only a DdsXrgb source is created as XRGB; every other source is ARGB.
    platform::SurfaceFormat format = image.source == platform::Image::Source::DdsXrgb ? platform::SurfaceFormat::XRGB
                                                                                      : platform::SurfaceFormat::ARGB;
    platform::DeviceTexture dev =
        g->device->CreateTexture(image.width, image.height, format, image.pixels.data(), mipmap);
    if (!dev) {
        PostError("Can't create texture");
        return 0;
    }
    gxTexture id = GfxNextHandle();
    GfxState::Texture& t = g->textures[id];
    t.dev = dev;
    t.w = t.imgW = image.width;
    t.h = t.imgH = image.height;
    t.fromFile = true;
    t.compressed = image.Compressed();
    t.bytes = SurfaceBytes(image.width, image.height);
    g->pictureBytes += t.bytes;
    // The kept alpha lets Texture_AlphaAt answer without mapping or touching the device.
    KeepAlpha(t, image.pixels);
    return id;
}

void GX_Impl::Texture_Delete(gxTexture tex)
{
    GfxState* g = m_gfx;
    if (!g) return;
    GfxState::Texture* t = g->FindTexture(tex);
    if (!t) return;
    if (t->owner) {
        // Target_Delete frees it with its target.
        System_WriteLog("Texture_Delete: texture %u belongs to a render target", unsigned(tex));
        return;
    }
    ForgetBound(*this, *g, tex);
    g->device->DeleteTexture(t->dev);
    // Clamped so the running total cannot wrap below zero.
    g->pictureBytes -= std::min(g->pictureBytes, t->bytes);
    g->textures.erase(tex);
}

int GX_Impl::Texture_Width(gxTexture tex, bool imageSize)
{
    GfxState::Texture* t = m_gfx ? m_gfx->FindTexture(tex) : nullptr;
    return t ? (imageSize ? t->imgW : t->w) : 0;
}

int GX_Impl::Texture_Height(gxTexture tex, bool imageSize)
{
    GfxState::Texture* t = m_gfx ? m_gfx->FindTexture(tex) : nullptr;
    return t ? (imageSize ? t->imgH : t->h) : 0;
}

uint32_t* GX_Impl::Texture_MapPixels(gxTexture tex, bool readOnly, int left, int top, int width, int height)
{
    GfxState* g = m_gfx;
    GfxState::Texture* t = g ? g->FindTexture(tex) : nullptr;
    if (!t) return nullptr;
    // A zero width or height maps the whole surface; otherwise the rectangle must lie inside it.
    const bool rect = width != 0 && height != 0;
    // Hit tests read the kept alpha (Texture_AlphaAt); a map gives colours,
    // which a block-compressed picture cannot.
    if (t->compressed) return nullptr;
    // A texture can be mapped only once at a time; Texture_UnmapPixels clears the flag.
    if (t->locked) {
        PostError("Can't lock texture");
        return nullptr;
    }
    if (rect) {
        // Written as width > w - left so that left + width cannot overflow.
        if (left < 0 || top < 0 || width < 0 || height < 0 || width > t->w - left || height > t->h - top) {
            PostError("Can't lock texture");
            return nullptr;
        }
    } else {
        left = top = 0;
        width = t->w;
        height = t->h;
    }
    t->lock[0] = left;
    t->lock[1] = top;
    t->lock[2] = width;
    t->lock[3] = height;
    // The whole surface is kept in pixels even for a rectangle map; the returned pointer is the
    // rectangle's top-left, with rows t->w apart.
    const size_t count = size_t(t->w) * size_t(t->h);
    if (t->owner) {
        // A render target changes on the device: read it fresh, after what
        // is queued for it has been drawn.
        if (g->sceneOpen && g->target == t->owner) Gfx_FlushBatch(false);
        t->pixels.resize(count);
        t->pixelsValid = g->device->ReadTexture(t->dev, t->pixels.data());
    } else if (!t->pixelsValid) {
        if (t->blank) {
            t->pixels.assign(count, 0);
            t->pixelsValid = true;
        } else {
            t->pixels.resize(count);
            t->pixelsValid = g->device->ReadTexture(t->dev, t->pixels.data());
        }
    }
    // A failed read leaves nothing cached and the texture unlocked.
    if (!t->pixelsValid) {
        t->pixels.clear();
        PostError("Can't lock texture");
        return nullptr;
    }
    t->locked = true;
    t->lockReadOnly = readOnly;
    return t->pixels.data() + size_t(top) * size_t(t->w) + size_t(left);
}

void GX_Impl::Texture_UnmapPixels(gxTexture tex)
{
    GfxState* g = m_gfx;
    GfxState::Texture* t = g ? g->FindTexture(tex) : nullptr;
    // Unmapping a texture that is not mapped does nothing.
    if (!t || !t->locked) return;
    t->locked = false;
    if (!t->lockReadOnly) {
        // Quads already queued with this texture were meant with its old pixels.
        if (tex == g->tex || tex == g->tex2) Gfx_FlushBatch(false);
        // UpdateTexture gets the rectangle's first pixel and the full surface stride t->w.
        const uint32_t* first = t->pixels.data() + size_t(t->lock[1]) * size_t(t->w) + size_t(t->lock[0]);
        g->device->UpdateTexture(t->dev, t->lock[0], t->lock[1], t->lock[2], t->lock[3], first, t->w);
        // After a write the texture is no longer blank, so a later uncached map reads the device
        // instead of giving zeros.
        t->blank = false;
        if (t->fromFile) RefreshAlpha(*t);
    }
    // A picture keeps only its alpha between maps: a full copy of every
    // picture would double the game's picture memory.
    if (t->fromFile) {
        // Swapping with an empty vector releases the memory; clear alone would keep its capacity.
        std::vector<uint32_t>().swap(t->pixels);
        t->pixelsValid = false;
    }
}

gxTarget GX_Impl::Target_New(int width, int height, bool zbuffer)
{
    GfxState* g = m_gfx;
    // A depth buffer is counted in the budget at four bytes per pixel, like the colour surface.
    const uint64_t depthBytes = zbuffer ? SurfaceBytes(width, height) : 0;
    if (OverLimit(*this, g, "Target_New", width, height) ||
        OverBudget(*this, *g, "Target_New", width, height, SurfaceBytes(width, height) + depthBytes)) {
        PostError("Can't create render target texture");
        return 0;
    }
    platform::DeviceTexture devTex = 0;
    platform::DeviceTarget dev = g->device->CreateTarget(width, height, g->backFormat, zbuffer, &devTex);
    if (!dev) {
        PostError("Can't create render target texture");
        return 0;
    }
    gxTarget id = GfxNextHandle();
    // A target takes two handles: its own and its texture's.
    gxTexture texId = GfxNextHandle();
    GfxState::Texture& t = g->textures[texId];
    t.dev = devTex;
    t.w = width;
    t.h = height;
    // owner marks the texture as part of this target: Texture_Delete refuses it, and every map
    // reads it fresh from the device.
    t.owner = id;
    t.bytes = SurfaceBytes(width, height);
    GfxState::Target& r = g->targets[id];
    r.dev = dev;
    r.w = width;
    r.h = height;
    r.depth = zbuffer;
    r.texture = texId;
    // r.bytes holds only the depth part; the colour part is on the texture, and Target_Delete adds
    // both back.
    r.bytes = depthBytes;
    g->pictureBytes += t.bytes + r.bytes;
    return id;
}

void GX_Impl::Target_Delete(gxTarget target)
{
    GfxState* g = m_gfx;
    GfxState::Target* r = g ? g->FindTarget(target) : nullptr;
    if (!r) return;
    if (g->target == target) {
        // Whatever was queued for it is drawn first; the next scene sets its
        // target again, and until then drawing goes to the back buffer.
        Gfx_FlushBatch(false);
        g->target = 0;
        g->targetKnown = false;
    }
    gxTexture texId = r->texture;
    // The target's texture is unbound before the device objects go.
    ForgetBound(*this, *g, texId);
    g->device->DeleteTarget(r->dev);
    uint64_t bytes = r->bytes;
    // The texture's bytes are added only while its entry still exists.
    if (GfxState::Texture* t = g->FindTexture(texId)) bytes += t->bytes;
    g->pictureBytes -= std::min(g->pictureBytes, bytes);
    g->textures.erase(texId);
    g->targets.erase(target);
}

gxTexture GX_Impl::Target_GetImage(gxTarget target)
{
    GfxState::Target* r = m_gfx ? m_gfx->FindTarget(target) : nullptr;
    return r ? r->texture : 0;
}

int Texture_AlphaAt(GX* gx, gxTexture tex, int x, int y)
{
    // A null engine or a zero handle gives -1 at once.
    if (!gx || !tex) return -1;
    // For another engine implementation the cast yields null and the texel is read through a map.
    auto* impl = dynamic_cast<GX_Impl*>(gx);
    GX_Impl::GfxState::Texture* t = impl && impl->m_gfx ? impl->m_gfx->FindTexture(tex) : nullptr;
    if (t && t->fromFile) {
        // The bounds are the surface size; AlphaAt then gives 0 for any surface pixel beyond the
        // image.
        if (x < 0 || y < 0 || x >= t->w || y >= t->h) return -1;
        return AlphaAt(*t, x, y);
    }
    // A one-texel read-only map; for a render target this still reads the whole texture back from
    // the device.
    const uint32_t* texel = gx->Texture_MapPixels(tex, true, x, y, 1, 1);
    if (!texel) return -1;
    const int alpha = int(*texel >> 24);
    gx->Texture_UnmapPixels(tex);
    return alpha;
}
