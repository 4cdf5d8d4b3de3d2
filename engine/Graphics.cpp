// Graphics device set-up, primitive batching, blend modes, projection, clip
// rectangle, view transform, scenes and screenshots.
#include "GfxState.h"

#include "platform/File.h"
#include "platform/GraphicsDevice.h"
#include "platform/Image.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

gxPrimQuad::gxPrimQuad()
    : v{}, tex(0), blend(BLEND_DEFAULT), tex2(0), tex2Mode(0), tex2OffsetU(0), tex2OffsetV(0), tex2ScaleU(1),
      tex2ScaleV(1)
{
}

namespace {

GX_Impl::GfxDeviceFactory g_deviceFactory = nullptr;
uint32_t g_nextHandle = 1;

constexpr int kMaxLines = GX_Impl::GfxState::kMaxVertices / 2;     // 2000
constexpr int kMaxTriangles = GX_Impl::GfxState::kMaxVertices / 3; // 1333
constexpr int kMaxQuads = GX_Impl::GfxState::kMaxVertices / 4;     // 1000

// Largest picture or render-target side unless "SYSTEM"/"MaxTextureSize" in
// the settings says otherwise: the game draws 1024x768, and one 16384x16384
// picture the device would take is a gigabyte.
constexpr int kDefaultMaxTextureSize = 4096;
// Megabytes all pictures and render targets may take unless
// "SYSTEM"/"TextureMemoryMB" in the settings says otherwise.
constexpr int kDefaultTextureMemoryMB = 1024;

const char* const kFormatNames[6] = {"UNKNOWN", "R5G6B5", "X1R5G5B5", "A1R5G5B5", "X8R8G8B8", "A8R8G8B8"};

// ---- 4 x 4 matrices in row-vector form (p' = p * M), rows stored in order ----

void Identity(float* m)
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void Multiply(const float* a, const float* b, float* out)
{
    float r[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                           a[i * 4 + 3] * b[3 * 4 + j];
        }
    }
    std::memcpy(out, r, sizeof r);
}

// Pixel rectangle (x, y, w, h), y down, to clip space with +1 at the top and
// z passed through. Integer coordinates fall on pixel edges, so a picture
// drawn at integer coordinates maps texel centres onto pixel centres.
void OrthoRect(float x, float y, float w, float h, float* m)
{
    Identity(m);
    m[0] = 2.0f / w;
    m[5] = -2.0f / h;
    m[12] = -2.0f * x / w - 1.0f;
    m[13] = 2.0f * y / h + 1.0f;
}

int FormatRank(platform::PixelFormat f)
{
    int r = int(f);
    return r >= 0 && r <= 5 ? r : 0;
}

// Explicit blend factors: the lowest set bit of each group, counted from the
// group's first bit, is the factor numbered bit + 1.
platform::BlendFactor ExplicitFactor(int blend, int firstBit, int lastBit, platform::BlendFactor fallback)
{
    for (int bit = firstBit; bit <= lastBit; ++bit) {
        if (blend & (1 << bit)) return platform::BlendFactor(bit - firstBit + 1);
    }
    return fallback;
}

} // namespace

uint32_t GfxNextHandle()
{
    return g_nextHandle++;
}

void GX_Impl::Gfx_SetDeviceFactory(GfxDeviceFactory factory)
{
    g_deviceFactory = factory;
}

platform::IGraphicsDevice* GX_Impl::Gfx_Device() const
{
    return m_gfx ? m_gfx->device.get() : nullptr;
}

bool GX_Impl::Gfx_GetDeviceInfo(platform::DeviceInfo* info)
{
    if (!m_gfx || !m_gfx->deviceUp) return false;
    if (info) *info = m_gfx->info;
    return true;
}

bool GX_Impl::Gfx_SceneOpen() const
{
    return m_gfx && m_gfx->sceneOpen;
}

bool GX_Impl::Gfx_CanSwitchMode() const
{
    return m_gfx && m_gfx->windowedFormat != 0 && m_gfx->fullFormat != 0;
}

// ---- set-up and shut-down ----

bool GX_Impl::Gfx_Setup()
{
    if (m_gfx) return true;
    platform::IPlatform& plat = platform::Current();
    void* window = plat.NativeWindow();
    platform::IGraphicsDevice* dev = nullptr;
    // A platform without a native window (headless, or a test's fake) gets a
    // device that draws nowhere but keeps textures working.
    if (g_deviceFactory) dev = g_deviceFactory(window);
    else dev = platform::CreateGraphicsDevice(window);
    if (!dev) {
        PostError("Can't create D3D interface");
        return false;
    }
    m_gfx = new GfxState;
    GfxState& g = *m_gfx;
    g.device.reset(dev);

    // Desktop format: what a windowed back buffer is made of.
    platform::DisplayMode desktop;
    platform::PixelFormat windowedFormat = platform::PixelFormat::Unknown;
    if (plat.GetDesktopMode(&desktop) && desktop.format != platform::PixelFormat::Unknown) {
        windowedFormat = desktop.format;
    } else {
        PostError("Can't determine desktop video mode");
        if (m_window.windowed) {
            Gfx_Teardown();
            return false;
        }
    }

    // Full-screen format: the best ranked one the display offers. Full screen
    // is a desktop-sized window showing the back buffer scaled, so the modes'
    // sizes do not matter, only their formats; 16-bit requests take 16-bit
    // formats only.
    std::vector<platform::DisplayMode> modes = plat.GetDisplayModes();
    if (windowedFormat != platform::PixelFormat::Unknown) modes.push_back(desktop);
    int bestRank = 0;
    for (const platform::DisplayMode& m : modes) {
        int rank = FormatRank(m.format);
        if (m_graphics.colorBits == 16 && rank > 3) continue;
        if (rank > bestRank) bestRank = rank;
    }
    platform::PixelFormat fullFormat = platform::PixelFormat(bestRank);
    if (bestRank == 0) {
        PostError("Can't find appropriate full screen video mode");
        if (!m_window.windowed) {
            Gfx_Teardown();
            return false;
        }
    }
    g.windowedFormat = FormatRank(windowedFormat);
    g.fullFormat = bestRank;
    platform::PixelFormat active = m_window.windowed ? windowedFormat : fullFormat;
    m_graphics.colorBits = FormatRank(active) >= 4 ? 32 : 16;
    g.backFormat =
        active == platform::PixelFormat::A8R8G8B8 ? platform::SurfaceFormat::ARGB : platform::SurfaceFormat::XRGB;

    std::string why;
    if (!g.device->Init(m_window.width, m_window.height, g.backFormat, m_graphics.depthBuffer, &why)) {
        if (!why.empty()) System_WriteLog("%s", why.c_str());
        PostError("Can't create D3D device");
        Gfx_Teardown();
        return false;
    }
    platform::DeviceInfo info = g.device->Info();
    g.info = info;
    g.deviceUp = true;
    int sizeLimit = Settings_ReadInt("SYSTEM", "MaxTextureSize", kDefaultMaxTextureSize);
    if (sizeLimit <= 0) sizeLimit = kDefaultMaxTextureSize;
    g.maxTextureSize = std::min(info.maxTextureSize, sizeLimit);
    int budgetMb = Settings_ReadInt("SYSTEM", "TextureMemoryMB", kDefaultTextureMemoryMB);
    if (budgetMb <= 0) budgetMb = kDefaultTextureMemoryMB;
    g.pictureBudget = uint64_t(budgetMb) << 20;
    System_WriteLog("D3D Driver: %s", info.renderer.c_str());
    System_WriteLog("Description: %s %s", info.vendor.c_str(), info.version.c_str());
    System_WriteLog("Version: %d.%d.%d.%d", info.versionParts[0], info.versionParts[1], info.versionParts[2],
                    info.versionParts[3]);
    System_WriteLog("MaxSimultaneousTextures: %d", info.textureUnits);
    System_WriteLog("Texture size limit: %d (device %d)", g.maxTextureSize, info.maxTextureSize);
    if (info.textureUnits < 2) {
        PostError("Single pass multitexturing not supported");
        Gfx_Teardown();
        return false;
    }
    g.device->SetSwapInterval(m_frame.rate == -1 ? 1 : 0);

    Gfx_FitWindowRect();
    System_WriteLog("Mode: %d x %d x %s\n", m_window.width, m_window.height, kFormatNames[FormatRank(fullFormat)]);

    if (!Gfx_CreateBuffers()) {
        Gfx_Teardown();
        return false;
    }
    Gfx_ClearScreen(0);
    return true;
}

void GX_Impl::Gfx_Teardown()
{
    if (!m_gfx) return;
    GfxState& g = *m_gfx;
    g.sceneOpen = false;
    g.primCount = 0;
    // The device frees every texture and target with its context.
    if (g.device) g.device->Shutdown();
    delete m_gfx;
    m_gfx = nullptr;
}

bool GX_Impl::Gfx_CreateBuffers()
{
    if (!m_gfx) return false;
    GfxState& g = *m_gfx;
    g.device->ResetState();
    g.smooth = m_graphics.smoothTextures;
    g.clamp = m_graphics.clampTextures;
    g.device->SetSampler(g.smooth, g.clamp);
    g.blendState = platform::BlendState();
    g.device->SetBlend(g.blendState);
    g.tex2Transform[0] = g.tex2Transform[1] = 1;
    g.tex2Transform[2] = g.tex2Transform[3] = 0;
    g.device->SetTexture2Transform(1, 1, 0, 0);

    g.primCount = 0;
    g.primKind = GXPRIM_QUADS;
    g.blend = -1;
    g.tex = g.tex2 = 0;
    g.target = 0;
    g.targetKnown = true;
    g.targetW = m_window.width;
    g.targetH = m_window.height;
    g.clip[0] = g.clip[1] = 0;
    g.clip[2] = m_window.width;
    g.clip[3] = m_window.height;
    g.device->SetViewport(0, 0, m_window.width, m_window.height);
    Identity(g.view);
    Gfx_SetupProjection(m_window.width, m_window.height);
    return true;
}

bool GX_Impl::Gfx_ResetDevice()
{
    if (!m_gfx) return false;
    GfxState& g = *m_gfx;
    if (g.sceneOpen) Gfx_FlushBatch(false);
    // OpenGL has no device loss: textures and render targets (contents
    // included) stay. What a reset still does is rebuild the drawing state,
    // follow the vertical-sync choice and tell the owner.
    g.device->SetSwapInterval(m_frame.rate == -1 ? 1 : 0);
    if (!Gfx_CreateBuffers()) return false;
    return m_system.onDeviceReset ? m_system.onDeviceReset() : true;
}

void GX_Impl::Gfx_FitWindowRect()
{
    // The window's style and rectangle for the current mode are placed by the
    // window code (Window_Place); the back buffer keeps its size and is
    // letterboxed into whatever the window shows at each present.
}

void GX_Impl::Gfx_ChangeSize(int width, int height)
{
    if (!m_window.parentWindow || !m_gfx || width <= 0 || height <= 0) return;
    m_window.width = width;
    m_window.height = height;
    m_gfx->device->ResizeBackBuffer(width, height);
    Gfx_SetupProjection(width, height);
    Gfx_ResetDevice();
}

// ---- transforms ----

namespace {

void PushTransform(GX_Impl::GfxState& g)
{
    float m[16];
    Multiply(g.view, g.proj, m);
    g.device->SetTransform(m);
}

} // namespace

void GX_Impl::Gfx_SetupProjection(int width, int height)
{
    if (!m_gfx) return;
    OrthoRect(0, 0, float(width > 0 ? width : 1), float(height > 0 ? height : 1), m_gfx->proj);
    PushTransform(*m_gfx);
}

void GX_Impl::Gfx_SetClipRect(int x, int y, int w, int h)
{
    if (!m_gfx) return;
    GfxState& g = *m_gfx;
    const int tw = g.targetW, th = g.targetH;
    if (w == 0) {
        x = y = 0;
        w = tw;
        h = th;
    } else {
        if (x < 0) {
            w += x;
            x = 0;
        }
        if (y < 0) {
            h += y;
            y = 0;
        }
        if (x + w > tw) w = tw - x;
        if (y + h > th) h = th - y;
        if (w < 0) w = 0;
        if (h < 0) h = 0;
    }
    Gfx_FlushBatch(false);
    g.clip[0] = x;
    g.clip[1] = y;
    g.clip[2] = w;
    g.clip[3] = h;
    g.device->SetViewport(x, y, w, h);
    // An empty rectangle draws and clears nothing; its projection is left
    // finite instead of dividing by the zero size.
    if (w > 0 && h > 0) OrthoRect(float(x), float(y), float(w), float(h), g.proj);
    else OrthoRect(0, 0, float(tw > 0 ? tw : 1), float(th > 0 ? th : 1), g.proj);
    PushTransform(g);
}

void GX_Impl::Gfx_GetClipRect(int* x, int* y, int* w, int* h)
{
    int none[4] = {0, 0, 0, 0};
    const int* c = m_gfx ? m_gfx->clip : none;
    if (x) *x = c[0];
    if (y) *y = c[1];
    if (w) *w = c[2];
    if (h) *h = c[3];
}

void GX_Impl::Gfx_SetViewTransform(float x, float y, float dx, float dy, float rot, float hscale, float vscale)
{
    if (!m_gfx) return;
    GfxState& g = *m_gfx;
    Gfx_FlushBatch(false);
    Identity(g.view);
    if (vscale != 0.0f) {
        // u = (px - x) hs, v = (py - y) vs; x' = u cos + v sin + x + dx,
        // y' = -u sin + v cos + y + dy.
        float c = std::cos(rot), s = std::sin(rot);
        g.view[0] = hscale * c;
        g.view[1] = -hscale * s;
        g.view[4] = vscale * s;
        g.view[5] = vscale * c;
        g.view[12] = -x * hscale * c - y * vscale * s + x + dx;
        g.view[13] = x * hscale * s - y * vscale * c + y + dy;
    }
    PushTransform(g);
}

// ---- scenes ----

bool GX_Impl::Gfx_BeginScene(gxTarget target)
{
    if (!m_gfx) return false;
    GfxState& g = *m_gfx;
    if (g.sceneOpen) {
        PostError("Gfx_BeginScene: Scene is already being rendered");
        return false;
    }
    if (target != g.target || !g.targetKnown) {
        int w = m_window.width, h = m_window.height;
        platform::DeviceTarget dev = 0;
        if (target) {
            GfxState::Target* t = g.FindTarget(target);
            if (!t) {
                PostError("Gfx_BeginScene: Can't set render target");
                return false;
            }
            dev = t->dev;
            w = t->w;
            h = t->h;
        }
        if (!g.device->SetTarget(dev)) {
            PostError("Gfx_BeginScene: Can't set render target");
            return false;
        }
        g.target = target;
        g.targetKnown = true;
        g.targetW = w;
        g.targetH = h;
        g.clip[0] = g.clip[1] = 0;
        g.clip[2] = w;
        g.clip[3] = h;
        g.device->SetViewport(0, 0, w, h);
        Identity(g.view);
        Gfx_SetupProjection(w, h);
    }
    g.sceneOpen = true;
    g.presentOnEnd = target == 0;
    g.primCount = 0;
    return true;
}

void GX_Impl::Gfx_PresentScene()
{
    if (!m_gfx) return;
    GfxState& g = *m_gfx;
    bool wasOpen = g.sceneOpen;
    Gfx_FlushBatch(true);
    // Nothing is presented while a render target is being drawn.
    if (wasOpen && g.presentOnEnd) g.device->Present();
}

void GX_Impl::Gfx_FlushBatch(bool endScene)
{
    if (!m_gfx) return;
    GfxState& g = *m_gfx;
    if (!g.sceneOpen) return;
    if (g.primCount > 0) {
        // Sampler flags may have changed since the last batch (they are
        // stored after a flush, and take effect from the next one).
        if (g.smooth != m_graphics.smoothTextures || g.clamp != m_graphics.clampTextures) {
            g.smooth = m_graphics.smoothTextures;
            g.clamp = m_graphics.clampTextures;
            g.device->SetSampler(g.smooth, g.clamp);
        }
        g.device->Draw(platform::PrimType(g.primKind), reinterpret_cast<const platform::DeviceVertex*>(g.vertices),
                       g.primCount);
        g.primCount = 0;
    }
    if (endScene) g.sceneOpen = false;
}

void GX_Impl::Gfx_ClearScreen(uint32_t color)
{
    if (!m_gfx) return;
    GfxState& g = *m_gfx;
    // What was queued before the clear is drawn before it.
    Gfx_FlushBatch(false);
    bool depth = false;
    if (g.target == 0) {
        depth = m_graphics.depthBuffer;
    } else if (GfxState::Target* t = g.FindTarget(g.target)) {
        depth = t->depth;
    }
    g.device->Clear(color, depth);
}

// ---- blend modes and textures ----

void GX_Impl::Gfx_ApplyBlend(int blend)
{
    if (!m_gfx) return;
    GfxState& g = *m_gfx;
    platform::BlendState& s = g.blendState;
    if (blend & BLEND_EXPLICIT) {
        s.src = ExplicitFactor(blend, 4, 13, platform::BlendFactor::SrcAlpha);
        s.dst = ExplicitFactor(blend, 14, 23, platform::BlendFactor::InvSrcAlpha);
        // Depth writes and the first stage stay as the last plain mode left them.
    } else {
        // Every plain-form state is set, so nothing of an earlier explicit
        // mode stays in force.
        s.src = platform::BlendFactor::SrcAlpha;
        s.dst = (blend & BLEND_ALPHABLEND) ? platform::BlendFactor::InvSrcAlpha : platform::BlendFactor::One;
        s.depthWrite = (blend & BLEND_ZWRITE) != 0;
        s.colorAdd = (blend & BLEND_COLORADD) != 0;
    }
    // Pixels of alpha 0 must never be drawn. With the plain factors and no
    // depth writes such a pixel already leaves the target unchanged, so the
    // test is only needed for depth writes and explicit factors.
    s.alphaTest = s.depthWrite || (blend & BLEND_EXPLICIT) != 0;
    g.device->SetBlend(s);
    g.blend = blend;
}

namespace {

void BindTexture(GX_Impl::GfxState& g, int stage, gxTexture id)
{
    GX_Impl::GfxState::Texture* t = g.FindTexture(id);
    g.device->SetTexture(stage, t ? t->dev : 0);
    if (stage == 0) g.tex = id;
    else g.tex2 = id;
}

} // namespace

// ---- queueing ----

void GX_Impl::Gfx_DrawLine(float x1, float y1, float x2, float y2, uint32_t color, float z)
{
    GfxState* g = m_gfx;
    if (!g || !g->sceneOpen) return;
    if (g->primKind != GXPRIM_LINES || g->primCount >= kMaxLines || g->tex || g->tex2 || g->blend != BLEND_DEFAULT) {
        Gfx_FlushBatch(false);
        g->primKind = GXPRIM_LINES;
        if (g->blend != BLEND_DEFAULT) Gfx_ApplyBlend(BLEND_DEFAULT);
        if (g->tex) BindTexture(*g, 0, 0);
        if (g->tex2) BindTexture(*g, 1, 0);
    }
    gxPrimVertex* v = &g->vertices[g->primCount * 2];
    v[0] = gxPrimVertex{x1, y1, z, color, 0, 0, 0, 0};
    v[1] = gxPrimVertex{x2, y2, z, color, 0, 0, 0, 0};
    ++g->primCount;
}

void GX_Impl::Gfx_DrawTriangle(const gxPrimTriangle* triple)
{
    GfxState* g = m_gfx;
    if (!g || !g->sceneOpen || !triple) return;
    if (g->primKind != GXPRIM_TRIPLES || g->primCount >= kMaxTriangles || triple->tex != g->tex ||
        triple->blend != g->blend) {
        Gfx_FlushBatch(false);
        g->primKind = GXPRIM_TRIPLES;
        if (triple->blend != g->blend) Gfx_ApplyBlend(triple->blend);
        if (triple->tex != g->tex) BindTexture(*g, 0, triple->tex);
        if (g->tex2) BindTexture(*g, 1, 0);
    }
    std::memcpy(&g->vertices[g->primCount * 3], triple->v, sizeof triple->v);
    ++g->primCount;
}

void GX_Impl::Gfx_DrawQuad(const gxPrimQuad* quad)
{
    GfxState* g = m_gfx;
    if (!g || !g->sceneOpen || !quad) return;
    if (g->primKind != GXPRIM_QUADS || g->primCount >= kMaxQuads || quad->tex != g->tex || quad->tex2 != g->tex2 ||
        quad->blend != g->blend) {
        Gfx_FlushBatch(false);
        g->primKind = GXPRIM_QUADS;
        if (quad->blend != g->blend) Gfx_ApplyBlend(quad->blend);
        if (quad->tex != g->tex) BindTexture(*g, 0, quad->tex);
        if (quad->tex2 != g->tex2) BindTexture(*g, 1, quad->tex2);
    }
    if (quad->tex2) {
        // Second-stage coordinates (u, v) become (sx u - offset u, sy v - offset v),
        // scaled so that one first-texture pixel steps one second-texture pixel.
        GfxState::Texture* t1 = g->FindTexture(quad->tex);
        GfxState::Texture* t2 = g->FindTexture(quad->tex2);
        float w1 = t1 ? float(t1->w) : 1.0f, h1 = t1 ? float(t1->h) : 1.0f;
        float w2 = t2 ? float(t2->w) : 1.0f, h2 = t2 ? float(t2->h) : 1.0f;
        float du2 = quad->v[1].tx2 - quad->v[0].tx2, dv2 = quad->v[2].ty2 - quad->v[1].ty2;
        float sx = du2 != 0.0f ? (w1 * (quad->v[1].tx - quad->v[0].tx)) / (w2 * du2) : 1.0f;
        float sy = dv2 != 0.0f ? (h1 * (quad->v[2].ty - quad->v[1].ty)) / (h2 * dv2) : 1.0f;
        if (quad->tex2ScaleU != 0.0f) sx /= quad->tex2ScaleU;
        if (quad->tex2ScaleV != 0.0f) sy /= quad->tex2ScaleV;
        const float m[4] = {sx, sy, quad->tex2OffsetU, quad->tex2OffsetV};
        if (!std::equal(std::begin(m), std::end(m), g->tex2Transform)) {
            // Quads already queued keep the matrix they were made for.
            Gfx_FlushBatch(false);
            std::memcpy(g->tex2Transform, m, sizeof m);
            g->device->SetTexture2Transform(sx, sy, m[2], m[3]);
        }
    }
    std::memcpy(&g->vertices[g->primCount * 4], quad->v, sizeof quad->v);
    ++g->primCount;
}

gxPrimVertex* GX_Impl::Gfx_OpenBatch(int primKind, gxTexture tex, gxTexture tex2, int blend, int* maxPrim)
{
    GfxState* g = m_gfx;
    if (!g || !g->sceneOpen) return nullptr;
    if (primKind != GXPRIM_LINES && primKind != GXPRIM_TRIPLES && primKind != GXPRIM_QUADS) return nullptr;
    Gfx_FlushBatch(false);
    g->primKind = primKind;
    if (blend != g->blend) Gfx_ApplyBlend(blend);
    if (tex != g->tex) BindTexture(*g, 0, tex);
    if (tex2 != g->tex2) BindTexture(*g, 1, tex2);
    if (maxPrim) *maxPrim = GfxState::kMaxVertices / primKind;
    return g->vertices;
}

void GX_Impl::Gfx_CloseBatch(int numPrim)
{
    GfxState* g = m_gfx;
    if (!g || !g->sceneOpen) return;
    int max = GfxState::kMaxVertices / g->primKind;
    g->primCount = numPrim < 0 ? 0 : (numPrim > max ? max : numPrim);
}

// ---- screenshots ----

// Without a name: the first unused "shot%03d.bmp" in the program's folder.
void GX_Impl::System_SaveScreenshot(const char* filename)
{
    if (!m_gfx) return;
    GfxState& g = *m_gfx;
    std::string path;
    if (filename && *filename) {
        path = filename;
    } else {
        // The first free number: an earlier shot is never overwritten.
        for (int n = 0; n < 1000 && path.empty(); ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "shot%03d.bmp", n);
            const char* full = Resource_FullPath(name);
            if (!full || !*full) return;
            if (!platform::Exists(full)) path = full;
        }
        if (path.empty()) {
            System_WriteLog("System_SaveScreenshot: no free name up to shot999.bmp");
            return;
        }
    }
    if (g.sceneOpen && g.presentOnEnd) Gfx_FlushBatch(false);
    std::vector<uint32_t> pixels(size_t(m_window.width) * size_t(m_window.height));
    if (!g.device->ReadBackBuffer(pixels.data())) return;
    platform::WriteBmp(path.c_str(), pixels.data(), m_window.width, m_window.height);
}
