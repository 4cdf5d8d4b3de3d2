// Primitive batching, blend modes, clip rectangle, view transform and scenes,
// seen from the device's side.
#include "GfxFixture.h"

#include <cmath>
#include <cstring>

using platform::BlendFactor;

// Each kind is drawn one past its batch capacity: 2001 lines, 1334 triangles and 1001 quads
// against the maxima Gfx_OpenBatch reports (2000, 1333 and 1000), which come to 4000, 3999 and
// 4000 vertices.
TEST_F(GfxTest, FullBatchesStartNewOnes)
{
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    for (int i = 0; i < 2001; ++i) gx->Gfx_DrawLine(0, float(i % 600), 10, float(i % 600), 0xFFFFFFFF, 0.5f);
    gxPrimTriangle tri{};
    tri.blend = BLEND_DEFAULT;
    for (int i = 0; i < 1334; ++i) gx->Gfx_DrawTriangle(&tri);
    gxPrimQuad q = Quad();
    for (int i = 0; i < 1001; ++i) gx->Gfx_DrawQuad(&q);
    gx->Gfx_PresentScene();
    // In each entry the number before the colon is 2 for lines, 3 for triangles and 4 for quads,
    // and the number after it is the primitive count. The extra primitive of each kind opens a new
    // batch of one, and switching kind flushes the batch before it.
    EXPECT_EQ(DrawList(), (std::vector<std::string>{"2:2000", "2:1", "3:1333", "3:1", "4:1000", "4:1"}));
    // However many batches were flushed, the scene is presented once.
    EXPECT_EQ(dev->Of(Op::Present).size(), 1u);
    // The vertices arrive as they were queued.
    const RecordingDevice::Call* quads = dev->Draws()[4];
    // The fifth draw is the full quad batch: 1000 quads of 4 vertices each.
    EXPECT_EQ(quads->vertices.size(), 4000u);
    EXPECT_EQ(quads->vertices[2].x, 10.0f);
    EXPECT_EQ(quads->vertices[2].color, 0xFFFFFFFFu);
}

TEST_F(GfxTest, TextureSecondTextureAndBlendChangesFlush)
{
    gxTexture a = gx->Texture_New(8, 8), b = gx->Texture_New(8, 8);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    gxPrimQuad qa = Quad(a), qb = Quad(b), qa3 = Quad(a, 3), qa2 = Quad(a);
    qa2.tex2 = b;
    // Batches form as qa,qa (texture a), qb (texture b), qa3,qa3 (a again with blend 3), qa2
    // (second texture b added) and qa (second texture gone), giving the five draws expected below.
    for (const gxPrimQuad* q : {&qa, &qa, &qb, &qa3, &qa3, &qa2, &qa}) gx->Gfx_DrawQuad(q);
    gx->Gfx_PresentScene();
    EXPECT_EQ(DrawList(), (std::vector<std::string>{"4:2", "4:1", "4:2", "4:1", "4:1"}));
    // The device hears of each change once.
    auto textures = dev->Of(Op::SetTexture);
    // There are three stage-0 binds and two stage-1 changes. The first quad sends no stage-1 call,
    // so only a change from the current binding reaches the device. The color field is nonzero
    // while a texture is bound and 0 when the stage is cleared.
    ASSERT_EQ(textures.size(), 5u);
    EXPECT_EQ(textures[0]->a, 0);
    EXPECT_EQ(textures[1]->a, 0); // b
    EXPECT_EQ(textures[2]->a, 0); // a again
    EXPECT_EQ(textures[3]->a, 1); // second texture b
    EXPECT_NE(textures[3]->color, 0u);
    EXPECT_EQ(textures[4]->a, 1); // second texture off
    EXPECT_EQ(textures[4]->color, 0u);
}

TEST_F(GfxTest, LineAfterTexturedQuadUnbindsBothTexturesAndUsesBlendTwo)
{
    gxTexture a = gx->Texture_New(8, 8), b = gx->Texture_New(8, 8);
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    // The quad carries two textures and a blend that adds colour and writes depth, so each of
    // those states must change for the line.
    gxPrimQuad q = Quad(a, BLEND_COLORADD | BLEND_ALPHABLEND | BLEND_ZWRITE);
    q.tex2 = b;
    gx->Gfx_DrawQuad(&q);
    // From here on only the calls caused by the line are counted.
    dev->ClearCalls();
    gx->Gfx_DrawLine(1, 2, 3, 4, 0xFF00FF00, 0.25f);
    // The line flushes the quad batch, while the line itself stays queued until the scene is
    // presented.
    ASSERT_EQ(DrawList(), std::vector<std::string>{"4:1"});
    auto tex = dev->Of(Op::SetTexture);
    ASSERT_EQ(tex.size(), 2u);
    EXPECT_EQ(tex[0]->a, 0);
    EXPECT_EQ(tex[0]->color, 0u);
    EXPECT_EQ(tex[1]->a, 1);
    EXPECT_EQ(tex[1]->color, 0u);
    auto blends = dev->Of(Op::SetBlend);
    ASSERT_EQ(blends.size(), 1u);
    // The line gets the mode-2 state whatever the quad used: source alpha over inverse source
    // alpha, with no depth writes and no colour add, the same as mode 2 in the blend table test.
    EXPECT_EQ(blends[0]->blend.dst, BlendFactor::InvSrcAlpha);
    EXPECT_FALSE(blends[0]->blend.depthWrite);
    EXPECT_FALSE(blends[0]->blend.colorAdd);
    gx->Gfx_PresentScene();
    const RecordingDevice::Call* line = dev->Draws().back();
    EXPECT_EQ(line->prim, platform::PrimType::Lines);
    // The end point (3, 4) lands in the second vertex, and the last argument, 0.25, becomes its z.
    EXPECT_EQ(line->vertices[1].x, 3.0f);
    EXPECT_EQ(line->vertices[1].y, 4.0f);
    EXPECT_EQ(line->vertices[1].z, 0.25f);
    EXPECT_EQ(line->vertices[0].color, 0xFF00FF00u);
}

TEST_F(GfxTest, DrawingOutsideAScene)
{
    gxPrimQuad q = Quad();
    gxPrimTriangle t{};
    // Every drawing entry point is tried, including a hand-filled batch. Opening that batch is
    // refused with a null pointer, and closing it then must queue nothing.
    auto drawAll = [&] {
        gx->Gfx_DrawQuad(&q);
        gx->Gfx_DrawTriangle(&t);
        gx->Gfx_DrawLine(0, 0, 1, 1, 0xFFFFFFFF, 0.5f);
        int max = -1;
        EXPECT_EQ(gx->Gfx_OpenBatch(GXPRIM_QUADS, 0, 0, BLEND_DEFAULT, &max), nullptr);
        gx->Gfx_CloseBatch(5);
    };
    // The calls run once before any scene and once after a scene has been presented, so both
    // "never opened" and "already closed" are covered.
    drawAll();
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    gx->Gfx_PresentScene();
    drawAll();
    gx->Gfx_PresentScene();
    // The empty scene in between adds no draw, so any draw here would have come from outside a
    // scene.
    EXPECT_TRUE(dev->Draws().empty());
    EXPECT_FALSE(gx->Gfx_SceneOpen());
}

TEST_F(GfxTest, SecondBeginSceneFailsAndTheOpenSceneStaysUsable)
{
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    // The refused call reports its error but leaves the first scene open, so the quad below still
    // joins it.
    EXPECT_FALSE(gx->Gfx_BeginScene(0));
    EXPECT_STREQ(gx->System_LastErrorText(), "Gfx_BeginScene: Scene is already being rendered");
    EXPECT_TRUE(gx->Gfx_SceneOpen());
    gxPrimQuad q = Quad();
    gx->Gfx_DrawQuad(&q);
    gx->Gfx_PresentScene();
    EXPECT_EQ(DrawList(), std::vector<std::string>{"4:1"});
}

TEST_F(GfxTest, OpenAndCloseBatch)
{
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    int max = 0;
    // Kinds 5 and 1 are rejected with a null pointer.
    EXPECT_EQ(gx->Gfx_OpenBatch(5, 0, 0, BLEND_DEFAULT, &max), nullptr);
    EXPECT_EQ(gx->Gfx_OpenBatch(1, 0, 0, BLEND_DEFAULT, &max), nullptr);
    gxPrimVertex* v = gx->Gfx_OpenBatch(GXPRIM_TRIPLES, 0, 0, BLEND_DEFAULT, &max);
    ASSERT_NE(v, nullptr);
    // max receives the capacity in primitives, here 1333 triangles.
    EXPECT_EQ(max, 1333);
    // Index 5 is the last vertex of the two triangles closed next (vertices 0 to 5), so the
    // written value must reach the device.
    v[5].x = 42;
    gx->Gfx_CloseBatch(2);
    v = gx->Gfx_OpenBatch(GXPRIM_LINES, 0, 0, BLEND_DEFAULT, &max);
    EXPECT_EQ(max, 2000);
    gx->Gfx_CloseBatch(1 << 30); // more than fits: clamped
    gx->Gfx_PresentScene();
    // The triangle batch holds the two closed triangles, and the line batch holds 2000 lines, the
    // clamped count.
    ASSERT_EQ(DrawList(), (std::vector<std::string>{"3:2", "2:2000"}));
    EXPECT_EQ(dev->Draws()[0]->vertices[5].x, 42.0f);
    gx->Gfx_CloseBatch(3); // no scene: nothing queued
    // An empty scene afterwards adds no draw, so the stray close left nothing queued.
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    gx->Gfx_PresentScene();
    EXPECT_EQ(dev->Draws().size(), 2u);
}

TEST_F(GfxTest, BlendTable)
{
    struct Row {
        int mode;
        BlendFactor src, dst;
        bool depthWrite, colorAdd, alphaTest;
    } rows[] = {
        {0, BlendFactor::SrcAlpha, BlendFactor::One, false, false, false},
        {1, BlendFactor::SrcAlpha, BlendFactor::One, false, true, false},
        {2, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, false, false, false},
        {3, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, false, true, false},
        {6, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, true, false, true},
        // Explicit: depth writes and the first stage stay from mode 6.
        {8 | 0x20 | 0x4000, BlendFactor::One, BlendFactor::Zero, true, false, true},
        {8 | 0x1000 | 0x800, BlendFactor::InvDestAlpha, BlendFactor::InvSrcAlpha, true, false, true},
        {8 | 0x100 | 0x800000 | 0x400000, BlendFactor::SrcAlpha, BlendFactor::DestColor, true, false, true},
        {8, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, true, false, true},
        // Back to the plain form: every plain state is set again, including
        // a destination factor whose bit equals the explicit mode's.
        {0, BlendFactor::SrcAlpha, BlendFactor::One, false, false, false},
        {8 | 0x40 | 0x10000, BlendFactor::SrcColor, BlendFactor::SrcColor, false, false, true},
        {8 | 2, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, false, false, true},
        {2, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, false, false, false},
    };
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    // Rows run in order within one scene, so each row is compared with the state the previous row
    // left. The explicit rows keep depth writes from the rows before them, and each row differs
    // from its predecessor enough to cause exactly one blend call.
    for (const Row& r : rows) {
        dev->ClearCalls();
        // The quad is untextured, and its second argument is the row's blend mode, as in the
        // texture test above.
        gxPrimQuad q = Quad(0, r.mode);
        gx->Gfx_DrawQuad(&q);
        auto b = dev->Of(Op::SetBlend);
        ASSERT_EQ(b.size(), 1u) << "mode " << r.mode;
        EXPECT_EQ(b[0]->blend.src, r.src) << "mode " << r.mode;
        EXPECT_EQ(b[0]->blend.dst, r.dst) << "mode " << r.mode;
        EXPECT_EQ(b[0]->blend.depthWrite, r.depthWrite) << "mode " << r.mode;
        EXPECT_EQ(b[0]->blend.colorAdd, r.colorAdd) << "mode " << r.mode;
        EXPECT_EQ(b[0]->blend.alphaTest, r.alphaTest) << "mode " << r.mode;
    }
    gx->Gfx_PresentScene();
}

TEST_F(GfxTest, ChangedSecondTextureMatrixFlushes)
{
    gxTexture a = gx->Texture_New(64, 64), b = gx->Texture_New(32, 32);
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    gxPrimQuad q = Quad(a);
    q.tex2 = b;
    q.v[1].tx2 = q.v[2].tx2 = 1;
    q.v[2].ty2 = q.v[3].ty2 = 1;
    gx->Gfx_DrawQuad(&q);
    gx->Gfx_DrawQuad(&q); // same matrix: same batch
    // Moving the second texture by half in U changes the matrix, which flushes the two quads and
    // sends a second transform.
    q.tex2OffsetU = 0.5f;
    gx->Gfx_DrawQuad(&q);
    gx->Gfx_PresentScene();
    EXPECT_EQ(DrawList(), (std::vector<std::string>{"4:2", "4:1"}));
    auto m = dev->Of(Op::SetTexture2Transform);
    // The matrix is sent once for the two matching quads and once for the changed one.
    ASSERT_EQ(m.size(), 2u);
    // 64-pixel first texture over a 32-pixel second one, both fully covered.
    EXPECT_FLOAT_EQ(m[0]->m[0], 2.0f);
    EXPECT_FLOAT_EQ(m[0]->m[1], 2.0f);
    // The third entry carries the 0.5 offset in U.
    EXPECT_FLOAT_EQ(m[1]->m[2], 0.5f);
}

TEST_F(GfxTest, ClipRectangleTable)
{
    struct Row {
        int x, y, w, h;
        int vx, vy, vw, vh;
    } rows[] = {
        {-10, -10, 50, 50, 0, 0, 40, 40},       {790, 590, 50, 50, 790, 590, 10, 10},
        {100, 50, 200, 100, 100, 50, 200, 100}, {0, 0, 0, 0, 0, 0, 800, 600},
        {5, 5, 0, 99, 0, 0, 800, 600},   // width 0: the whole target
        {-60, 10, 50, 50, 0, 10, 0, 50}, // cut to nothing
        {900, 700, 50, 50, 900, 700, 0, 0},
    };
    // Traced examples on the 800x600 target: (-10,-10,50,50) loses 10 pixels on the left and top,
    // giving (0,0,40,40). (790,590,50,50) is cut at the edge to 10x10. (-60,10,50,50) moves to x 0
    // with a width of -10, held at 0. (900,700,50,50) keeps its position past the edge with zero
    // size.
    for (const Row& r : rows) {
        dev->ClearCalls();
        // No scene is open here, yet the viewport and transform are sent at once.
        gx->Gfx_SetClipRect(r.x, r.y, r.w, r.h);
        auto vp = dev->Of(Op::SetViewport);
        ASSERT_EQ(vp.size(), 1u);
        EXPECT_EQ(vp[0]->a, r.vx) << r.x << "," << r.y << "," << r.w << "," << r.h;
        EXPECT_EQ(vp[0]->b, r.vy) << r.x << "," << r.y << "," << r.w << "," << r.h;
        EXPECT_EQ(vp[0]->c, r.vw) << r.x << "," << r.y << "," << r.w << "," << r.h;
        EXPECT_EQ(vp[0]->d, r.vh) << r.x << "," << r.y << "," << r.w << "," << r.h;
        auto t = dev->Of(Op::SetTransform);
        ASSERT_EQ(t.size(), 1u);
        // The transform must stay finite even when the viewport has no area.
        for (float f : t[0]->m) EXPECT_TRUE(std::isfinite(f));
        // Corners are checked only for a rectangle that kept some area.
        if (r.vw > 0 && r.vh > 0) {
            // The rectangle's corners are the corners of clip space.
            float cx, cy;
            Project(float(r.vx), float(r.vy), &cx, &cy);
            EXPECT_NEAR(cx, -1, 1e-5);
            EXPECT_NEAR(cy, 1, 1e-5);
            Project(float(r.vx + r.vw), float(r.vy + r.vh), &cx, &cy);
            EXPECT_NEAR(cx, 1, 1e-5);
            EXPECT_NEAR(cy, -1, 1e-5);
        }
    }
}

TEST_F(GfxTest, ClipChangeFlushesWhatWasQueued)
{
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    gxPrimQuad q = Quad();
    gx->Gfx_DrawQuad(&q);
    // The clip change flushes the first quad before the new viewport goes out.
    gx->Gfx_SetClipRect(10, 10, 20, 20);
    gx->Gfx_DrawQuad(&q);
    // Clearing flushes the second quad, so it is drawn before the clear.
    gx->Gfx_ClearScreen(0xFF102030);
    gx->Gfx_PresentScene();
    std::vector<Op> order;
    for (const auto& c : dev->calls)
        if (c.op == Op::Draw || c.op == Op::SetViewport || c.op == Op::Clear) order.push_back(c.op);
    EXPECT_EQ(order, (std::vector<Op>{Op::Draw, Op::SetViewport, Op::Draw, Op::Clear}));
    EXPECT_EQ(dev->Of(Op::Clear)[0]->color, 0xFF102030u);
}

TEST_F(GfxTest, ViewTransform)
{
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    float cx, cy;
    // Rotate a quarter turn about (400, 300) and move 10 right.
    gx->Gfx_SetViewTransform(400, 300, 10, 0, float(M_PI / 2), 1, 1);
    Project(500, 300, &cx, &cy); // 100 right of the centre
    // u = 100, v = 0: x' = 400 + 10 + 0, y' = 300 - 100.
    EXPECT_NEAR(cx, (410.0f / 800) * 2 - 1, 1e-5);
    EXPECT_NEAR(cy, 1 - (200.0f / 600) * 2, 1e-5);
    gx->Gfx_SetViewTransform(1, 2, 3, 4, 5, 6, 0); // vertical scale 0: identity
    // With the identity, the corners (0,0) and (800,600) map to the corners of clip space whatever
    // the other arguments were.
    Project(0, 0, &cx, &cy);
    EXPECT_NEAR(cx, -1, 1e-6);
    EXPECT_NEAR(cy, 1, 1e-6);
    Project(800, 600, &cx, &cy);
    EXPECT_NEAR(cx, 1, 1e-6);
    EXPECT_NEAR(cy, -1, 1e-6);
    gx->Gfx_PresentScene();
}

TEST_F(GfxTest, ScenesOnRenderTargets)
{
    // The third argument requests a depth surface, which the Clear check below relies on.
    gxTarget t = gx->Target_New(64, 32, true);
    ASSERT_NE(t, 0u);
    gxTexture img = gx->Target_GetImage(t);
    EXPECT_NE(img, 0u);
    EXPECT_EQ(gx->Texture_Width(img, false), 64);
    // Asked with true, the width of a target's image reads 0.
    EXPECT_EQ(gx->Texture_Width(img, true), 0);
    // Handle 0 names no target.
    EXPECT_EQ(gx->Target_GetImage(0), 0u);

    ASSERT_TRUE(gx->Gfx_BeginScene(t));
    float cx, cy;
    Project(64, 32, &cx, &cy); // projection follows the target's size
    EXPECT_NEAR(cx, 1, 1e-6);
    EXPECT_NEAR(cy, -1, 1e-6);
    gx->Gfx_ClearScreen(0);
    gx->Gfx_PresentScene();
    EXPECT_TRUE(dev->Of(Op::Present).empty()) << "nothing is presented for a target";
    EXPECT_EQ(dev->Of(Op::Clear)[0]->a, 1) << "the target has a depth surface";

    // Its own texture cannot be deleted apart from it.
    gx->Texture_Delete(img);
    EXPECT_EQ(gx->Texture_Width(img, false), 64);

    // Deleting the target frees its image as well, making both handles stale.
    gx->Target_Delete(t);
    EXPECT_EQ(gx->Target_GetImage(t), 0u);
    EXPECT_EQ(gx->Texture_Width(img, false), 0);
    // Beginning a scene on the deleted target fails with the error text below.
    EXPECT_FALSE(gx->Gfx_BeginScene(t));
    EXPECT_STREQ(gx->System_LastErrorText(), "Gfx_BeginScene: Can't set render target");
    gx->Target_Delete(t); // stale handle: nothing
    // A screen scene still works afterwards and is the only present, since the target scene
    // presented nothing.
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    gx->Gfx_PresentScene();
    EXPECT_EQ(dev->Of(Op::Present).size(), 1u);
}

TEST_F(GfxTest, DeletingTheCurrentTargetMidSceneIsSafe)
{
    gxTarget t = gx->Target_New(16, 16, false);
    ASSERT_TRUE(gx->Gfx_BeginScene(t));
    gxPrimQuad q = Quad(gx->Target_GetImage(t));
    gx->Gfx_DrawQuad(&q);
    // Deleting the target while its scene is open flushes the queued quad first.
    gx->Target_Delete(t);
    EXPECT_EQ(DrawList(), std::vector<std::string>{"4:1"}) << "queued drawing went first";
    // Drawing and presenting after the deletion still complete, and a later screen scene begins
    // normally.
    gx->Gfx_DrawQuad(&q);
    gx->Gfx_PresentScene();
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    gx->Gfx_PresentScene();
}

TEST_F(GfxTest, SamplerFlagsTakeEffectFromTheNextBatch)
{
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    gxPrimQuad q = Quad();
    gx->Gfx_DrawQuad(&q);
    // Changing the sampler flags leaves the queued quad alone; the change takes effect at the next
    // draw.
    gx->System_SetFlagState(ES_SMOOTHTEXTURES, false);
    gx->System_SetFlagState(ES_CLAMPTEXTURES, true);
    gx->Gfx_DrawQuad(&q);
    gx->Gfx_PresentScene();
    std::vector<std::string> seq;
    for (const auto& c : dev->calls) {
        if (c.op == Op::Draw) seq.push_back("draw");
        if (c.op == Op::SetSampler) seq.push_back(std::string(c.a ? "smooth" : "point") + (c.b ? "+clamp" : "+wrap"));
    }
    // Only one sampler call is seen. It falls between the two draws and carries both new flags.
    EXPECT_EQ(seq, (std::vector<std::string>{"draw", "point+clamp", "draw"}));
}

TEST_F(GfxTest, ResetKeepsTexturesAndCallsTheCallback)
{
    // The counter is static because the callback is a captureless lambda converted to a plain
    // function pointer. It is zeroed on entry so a repeated run starts from nothing.
    static int calls = 0;
    calls = 0;
    gx->System_SetCallbackState(ES_ONDEVICERESET, [] {
        ++calls;
        return true;
    });
    gxTexture a = gx->Texture_New(4, 4);
    gxTarget t = gx->Target_New(4, 4, false);
    gx->System_SetNumberState(ES_FRAMERATE, -1); // vertical sync: a reset
    // Each frame rate change resets the device and calls the reset callback once.
    EXPECT_EQ(calls, 1);
    auto swaps = dev->Of(Op::SwapInterval);
    ASSERT_FALSE(swaps.empty());
    // A rate of -1 selects swap interval 1, and a rate of 60 selects interval 0.
    EXPECT_EQ(swaps.back()->a, 1);
    gx->System_SetNumberState(ES_FRAMERATE, 60);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(dev->Of(Op::SwapInterval).back()->a, 0);
    // The resets delete no texture or target on the device, and both handles stay valid.
    EXPECT_TRUE(dev->Of(Op::DeleteTexture).empty());
    EXPECT_TRUE(dev->Of(Op::DeleteTarget).empty());
    EXPECT_EQ(gx->Texture_Width(a, false), 4);
    EXPECT_NE(gx->Target_GetImage(t), 0u);
}
