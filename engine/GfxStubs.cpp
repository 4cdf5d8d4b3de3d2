// Placeholder bodies so the engine links while its real sources are written.
// Each area replaces its placeholders by moving them into its own source file.
#include "GX_Impl.h"

#include <cstdarg>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif

// Every vertex is zeroed and the quad has no textures and the default blend; second-stage scale 1
// with offset 0 leaves second-texture coordinates unchanged unless the caller sets them.
gxPrimQuad::gxPrimQuad() : v{}, tex(0), blend(BLEND_DEFAULT), tex2(0), tex2Mode(0), tex2OffsetU(0), tex2OffsetV(0), tex2ScaleU(1), tex2ScaleV(1) {}

// Always reports failure, so a caller that checks the result treats the scene as not begun,
// whatever target it passes.
bool GX_Impl::Gfx_BeginScene(gxTarget target)
{
    return false;
}

void GX_Impl::Gfx_PresentScene() {}

void GX_Impl::Gfx_ClearScreen(uint32_t color) {}

void GX_Impl::Gfx_DrawLine(float x1, float y1, float x2, float y2, uint32_t color, float z) {}

void GX_Impl::Gfx_DrawTriangle(const gxPrimTriangle* triple) {}

void GX_Impl::Gfx_DrawQuad(const gxPrimQuad* quad) {}

// Returns null and never writes maxPrim, so a caller must test for null before writing vertices
// and must not read maxPrim.
gxPrimVertex* GX_Impl::Gfx_OpenBatch(int primKind, gxTexture tex, gxTexture tex2, int blend, int* maxPrim)
{
    return nullptr;
}

void GX_Impl::Gfx_CloseBatch(int numPrim) {}

void GX_Impl::Gfx_SetClipRect(int x, int y, int w, int h) {}

void GX_Impl::Gfx_SetViewTransform(float x, float y, float dx, float dy, float rot, float hscale, float vscale) {}

// Every request gets handle 0, whatever its size or depth choice.
gxTarget GX_Impl::Target_New(int width, int height, bool zbuffer)
{
    return 0;
}

void GX_Impl::Target_Delete(gxTarget target) {}

gxTexture GX_Impl::Target_GetImage(gxTarget target)
{
    return 0;
}

gxTexture GX_Impl::Texture_New(int width, int height)
{
    return 0;
}

gxTexture GX_Impl::Texture_FromFile(const char* filename, uint32_t size, bool mipmap)
{
    return 0;
}

void GX_Impl::Texture_Delete(gxTexture tex) {}

// Both size queries report 0 for any texture and either imageSize choice, so a caller dividing by
// them must guard against zero.
int GX_Impl::Texture_Width(gxTexture tex, bool imageSize)
{
    return 0;
}

int GX_Impl::Texture_Height(gxTexture tex, bool imageSize)
{
    return 0;
}

// Returns null for any rectangle, so there are no pixels to fill.
uint32_t* GX_Impl::Texture_MapPixels(gxTexture tex, bool readOnly, int left, int top, int width, int height)
{
    return nullptr;
}

void GX_Impl::Texture_UnmapPixels(gxTexture tex) {}

// Setup, device reset and buffer creation all report success although nothing is created.
bool GX_Impl::Gfx_Setup() { return true; }
void GX_Impl::Gfx_Teardown() {}
bool GX_Impl::Gfx_ResetDevice() { return true; }
bool GX_Impl::Gfx_CreateBuffers() { return true; }
void GX_Impl::Gfx_FlushBatch(bool endScene) {}
void GX_Impl::Gfx_ApplyBlend(int blend) {}
void GX_Impl::Gfx_SetupProjection(int width, int height) {}
void GX_Impl::Gfx_FitWindowRect() {}
void GX_Impl::Gfx_ChangeSize(int width, int height) {}
// Always false, so any code that asks whether a scene is open sees none.
bool GX_Impl::Gfx_SceneOpen() const { return false; }
