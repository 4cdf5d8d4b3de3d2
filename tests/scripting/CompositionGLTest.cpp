// Nested clipped compositions drawn by real OpenGL.
#include "framework/EntityManager.h"
#include "framework/RenderContext.h"
#include "src/Extended/Composition.h"
#include "support/OffscreenGL.h"

using KelmFramework::CEntity;
using KelmFramework::CRenderContext;
using KelmFramework::EntityManager;

namespace {

CCompositionElement* Solid(float x, float y, float w, float h, uint32_t color)
{
    auto picture = std::make_shared<CAnimation>(KelmFramework::CTextureHandle(), 1, 1.0f, 0, 0, w, h);
    picture->SetHotSpot(0, 0);
    auto* e = new CCompositionElement(picture);
    e->SetXY(x, y);
    e->SetBlendColor(color);
    e->HandToManager();
    return e;
}

TEST(CompositionGL, NestedClipStaysInsideTheOuterOneAndPutsItBack)
{
    OffscreenGL gl;
    ASSERT_TRUE(gl.Start(64, 48));
    {
        EntityManager manager;
        CRenderContext::CreateDefault();
        auto* root = new CEntity();
        manager.AddEntity(root);
        CCompositionSequence* outer = CreateCompositionSequence();
        outer->AttachTo(root);
        outer->SetClippingRect(8, 8, 32, 24); // x 8..40, y 8..32
        CCompositionSequence* inner = CreateCompositionSequence();
        inner->SetClippingRect(24, 0, 40, 48); // x 24..64, cut to the outer
        inner->AddElement(Solid(0, 0, 64, 48, 0xFF00FF00));
        // Added first, drawn last: after the inner sequence, under the outer clip.
        outer->AddElement(Solid(0, 0, 20, 48, 0xFFFF0000));
        outer->AddElement(inner);
        manager.Update(0.01f);

        CRenderContext::GetDefault()->NextFrame();
        ASSERT_TRUE(gl.gx->Gfx_BeginScene(0));
        gl.gx->Gfx_ClearScreen(0xFF000000);
        manager.Render();
        gl.gx->Gfx_PresentScene();
        auto px = gl.Read();
        struct Probe {
            int x, y;
            uint32_t rgb;
        };
        const Probe probes[] = {
            {30, 20, 0x00FF00}, // inside both clips
            {30, 4, 0x000000},  // inner clip, outside the outer one
            {50, 20, 0x000000}, // likewise, to the right
            {22, 20, 0x000000}, // outer clip only: nothing there
            {10, 20, 0xFF0000}, // drawn after the inner sequence, still clipped
            {4, 20, 0x000000},  // left of the outer clip
        };
        for (const Probe& p : probes) EXPECT_EQ(gl.At(px, p.x, p.y), p.rgb) << p.x << "," << p.y;
        CRenderContext::DestroyDefault();
    }
}

} // namespace
