// Real OpenGL (Mesa's software rasteriser under SDL's offscreen driver): the
// engine draws, and the back buffer is read back pixel by pixel.
#include "engine/GX_Impl.h"
#include "engine/gxSprite.h"
#include "platform/GLDevice.h"
#include "platform/Image.h"
#include "support/FakePlatform.h"
#include "support/GLTestWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <malloc.h>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

SDL_Window* g_window = nullptr;
platform::IGraphicsDevice* MakeGL(void*)
{
    return new platform::GLDevice(g_window);
}

uint32_t Argb(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

int Channel(uint32_t c, int shift)
{
    return int((c >> shift) & 0xFF);
}

// Colours equal within tol per channel (red, green, blue only: the back
// buffer has no alpha).
::testing::AssertionResult Near(uint32_t got, uint32_t want, int tol = 1)
{
    for (int s : {0, 8, 16}) {
        if (std::abs(Channel(got, s) - Channel(want, s)) > tol) {
            char text[64];
            std::snprintf(text, sizeof text, "got 0x%08X, want 0x%08X", unsigned(got), unsigned(want));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

class GLTest : public ::testing::Test {
protected:
    static constexpr int W = 64, H = 48;
    FakePlatform plat;
    GX_Impl* gx = nullptr;

    static void SetUpTestSuite()
    {
        g_window = OpenTestGLWindow(W, H);
        ASSERT_NE(g_window, nullptr) << SDL_GetError();
    }
    static void TearDownTestSuite()
    {
        if (g_window) SDL_DestroyWindow(g_window);
        g_window = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(g_window, nullptr);
        GX_Impl::Gfx_SetDeviceFactory(&MakeGL);
        gx = static_cast<GX_Impl*>(CreateEngine(GX_VERSION));
        gx->System_SetFlagState(ES_SOUNDON, false);
        gx->System_SetFlagState(ES_WINDOWED, true);
        gx->System_SetNumberState(ES_WIDTH, W);
        gx->System_SetNumberState(ES_HEIGHT, H);
        ASSERT_TRUE(gx->System_Initiate()) << gx->System_LastErrorText();
        ASSERT_NE(gx->Gfx_Device(), nullptr);
    }
    void TearDown() override
    {
        while (GX_Impl::Instance()) GX_Impl::Instance()->Release();
        GX_Impl::Gfx_SetDeviceFactory(nullptr);
    }

    // The engine's device, which these tests make a GL device.
    platform::GLDevice& Device() { return *static_cast<platform::GLDevice*>(gx->Gfx_Device()); }

    std::vector<uint32_t> Read()
    {
        std::vector<uint32_t> px(size_t(W) * H);
        EXPECT_TRUE(gx->Gfx_Device()->ReadBackBuffer(px.data()));
        return px;
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * W + size_t(x)]; }

    gxTexture MakeTexture(int w, int h, const std::vector<uint32_t>& pixels)
    {
        gxTexture t = gx->Texture_New(w, h);
        uint32_t* p = gx->Texture_MapPixels(t, false, 0, 0, 0, 0);
        EXPECT_NE(p, nullptr);
        if (p) std::copy(pixels.begin(), pixels.end(), p);
        gx->Texture_UnmapPixels(t);
        return t;
    }

    static gxPrimQuad Rect(float x, float y, float w, float h, gxTexture tex = 0, uint32_t col = 0xFFFFFFFF,
                           int blend = BLEND_DEFAULT)
    {
        gxPrimQuad q;
        q.tex = tex;
        q.blend = blend;
        const float cx[4] = {0, 1, 1, 0}, cy[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i) {
            q.v[i] = gxPrimVertex{x + cx[i] * w, y + cy[i] * h, 0.5f, col, cx[i], cy[i], 0, 0};
        }
        return q;
    }

    // The bytes of a screenshot saved now (empty when none was written).
    std::string Screenshot()
    {
        char dir[] = "/tmp/kv_shot_XXXXXX";
        if (!mkdtemp(dir)) return "";
        std::string path = std::string(dir) + "/shot.bmp";
        gx->System_SaveScreenshot(path.c_str());
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::remove(path.c_str());
        rmdir(dir);
        return ss.str();
    }

    // Starts the engine again with these settings in the environment (a null
    // value unsets one) while its device is made.
    void RestartWith(std::initializer_list<std::pair<const char*, const char*>> settings)
    {
        for (const auto& [name, value] : settings) {
            if (value) ::setenv(name, value, 1);
            else ::unsetenv(name);
        }
        TearDown();
        SetUp();
        for (const auto& setting : settings) ::unsetenv(setting.first);
    }

    // How many pixels differ in colour between one scene drawn two ways; the
    // first few are reported.
    static int DifferingPixels(const std::vector<uint32_t>& a, const char* aWay, const std::vector<uint32_t>& b,
                               const char* bWay)
    {
        int differing = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF) && differing++ < 5) {
                ADD_FAILURE() << "pixel " << i % W << "," << i / W << std::hex << ": 0x" << a[i] << " " << aWay
                              << ", 0x" << b[i] << " " << bWay;
            }
        }
        return differing;
    }

    // One frame: clear, draw, present.
    template <class F>
    void Frame(uint32_t clear, F draw)
    {
        ASSERT_TRUE(gx->Gfx_BeginScene(0));
        gx->Gfx_ClearScreen(clear);
        draw();
        gx->Gfx_PresentScene();
    }
};

} // namespace

TEST_F(GLTest, TexturesAtIntegerCoordinatesAreTexelExact)
{
    std::vector<uint32_t> tex(5 * 3);
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = Argb(255, int(i * 17), int(255 - i * 13), int((i * 91) & 0xFF));
    gxTexture t = MakeTexture(5, 3, tex);
    for (bool smooth : {true, false}) {
        gx->System_SetFlagState(ES_SMOOTHTEXTURES, smooth);
        Frame(0xFF000000, [&] {
            gxSprite s(t, 0, 0, 5, 3);
            s.Draw(10, 7);
            s.DrawStretched(30, 20, 40, 26); // twice the size
        });
        auto px = Read();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_TRUE(Near(At(px, 10 + x, 7 + y), tex[size_t(y) * 5 + size_t(x)], 0)) << x << "," << y;
        EXPECT_TRUE(Near(At(px, 9, 7), 0xFF000000, 0));
        EXPECT_TRUE(Near(At(px, 15, 7), 0xFF000000, 0));
        EXPECT_TRUE(Near(At(px, 10, 10), 0xFF000000, 0));
        if (!smooth) {
            // Point sampling of the doubled picture repeats each texel twice.
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 10; ++x)
                    EXPECT_TRUE(Near(At(px, 30 + x, 20 + y), tex[size_t(y / 2) * 5 + size_t(x / 2)], 0));
        }
    }
}

TEST_F(GLTest, VertexColourAndLines)
{
    Frame(0xFF000000, [&] {
        gxPrimQuad q = Rect(4, 4, 8, 8, 0, 0xFFFF0000);
        gx->Gfx_DrawQuad(&q);
        // Red on the left, blue on the right, in the same batch as the
        // single-coloured quad: the colour runs across both triangles.
        gxPrimQuad g = Rect(20, 4, 16, 8, 0, 0xFFFF0000);
        g.v[1].col = g.v[2].col = 0xFF0000FF;
        gx->Gfx_DrawQuad(&g);
        gx->Gfx_DrawLine(20, 30.5f, 40, 30.5f, 0xFF00FF00, 0.5f);
        gxPrimTriangle tri{};
        tri.blend = BLEND_DEFAULT;
        tri.v[0] = gxPrimVertex{50, 2, 0.5f, 0xFF0000FF, 0, 0, 0, 0};
        tri.v[1] = gxPrimVertex{62, 2, 0.5f, 0xFF0000FF, 0, 0, 0, 0};
        tri.v[2] = gxPrimVertex{50, 14, 0.5f, 0xFF0000FF, 0, 0, 0, 0};
        gx->Gfx_DrawTriangle(&tri);
    });
    auto px = Read();
    EXPECT_TRUE(Near(At(px, 4, 4), 0xFFFF0000, 0));
    EXPECT_TRUE(Near(At(px, 11, 11), 0xFFFF0000, 0));
    EXPECT_TRUE(Near(At(px, 12, 12), 0xFF000000, 0));
    for (int y : {5, 10}) {
        EXPECT_TRUE(Near(At(px, 20, y), Argb(255, 247, 0, 8), 2)) << y;
        EXPECT_TRUE(Near(At(px, 27, y), Argb(255, 135, 0, 120), 2)) << y;
        EXPECT_TRUE(Near(At(px, 35, y), Argb(255, 8, 0, 247), 2)) << y;
    }
    EXPECT_TRUE(Near(At(px, 30, 30), 0xFF00FF00, 0));
    EXPECT_TRUE(Near(At(px, 30, 31), 0xFF000000, 0));
    EXPECT_TRUE(Near(At(px, 52, 4), 0xFF0000FF, 0));
    EXPECT_TRUE(Near(At(px, 61, 13), 0xFF000000, 0));
}

TEST_F(GLTest, BlendModeTable)
{
    const uint32_t dst = Argb(255, 64, 64, 64);
    const uint32_t texel = Argb(128, 200, 100, 40);
    const uint32_t vcol = Argb(255, 40, 80, 120);
    gxTexture t = MakeTexture(1, 1, {texel});
    auto ch = [](uint32_t c, int s) { return float((c >> s) & 0xFF) / 255.0f; };
    struct Row {
        int mode;
        // Expected colour for one channel shift given src colour and alpha.
        float (*expect)(float srcMul, float srcAdd, float a, float d);
    } rows[] = {
        {0, [](float m, float, float a, float d) { return m * a + d; }},
        {1, [](float, float p, float a, float d) { return p * a + d; }},
        {2, [](float m, float, float a, float d) { return m * a + d * (1 - a); }},
        {3, [](float, float p, float a, float d) { return p * a + d * (1 - a); }},
        {8 | 0x20 | 0x4000, [](float m, float, float, float) { return m; }},             // one, zero: copy
        {8 | 0x4000 | 0x400000 | 0x10, [](float, float, float, float) { return 0.0f; }}, // zero, dest colour
        {8 | 0x1000 | 0x4000, [](float m, float, float, float d) { return m * d; }},     // dest colour, zero
    };
    for (const Row& r : rows) {
        Frame(dst, [&] {
            // Explicit modes keep the first stage of the plain mode before
            // them: start each row from mode 2 (multiplied colour).
            gxPrimQuad plain = Rect(10, 10, 1, 1, t, vcol, BLEND_DEFAULT);
            gx->Gfx_DrawQuad(&plain);
            gxPrimQuad q = Rect(0, 0, 4, 4, t, vcol, r.mode);
            gx->Gfx_DrawQuad(&q);
        });
        auto px = Read();
        float a = ch(texel, 24) * ch(vcol, 24);
        uint32_t want = 0xFF000000;
        for (int s : {0, 8, 16}) {
            float mul = ch(texel, s) * ch(vcol, s);
            float add = std::min(1.0f, ch(texel, s) + ch(vcol, s));
            float v = std::min(1.0f, std::max(0.0f, r.expect(mul, add, a, ch(dst, s))));
            want |= uint32_t(std::lround(v * 255)) << s;
        }
        EXPECT_TRUE(Near(At(px, 1, 1), want, 2)) << "mode 0x" << std::hex << r.mode;
    }
}

TEST_F(GLTest, AlphaZeroTexelsAreNotDrawn)
{
    const uint32_t dst = Argb(255, 10, 20, 30);
    gxTexture t = MakeTexture(2, 1, {Argb(0, 255, 0, 0), Argb(255, 0, 255, 0)});
    for (int mode : {0, 1, 2, 3, 6, 7, 8 | 0x20 | 0x4000, 8 | 0x20 | 0x8000}) {
        Frame(dst, [&] {
            gxPrimQuad q = Rect(0, 0, 2, 1, t, 0xFFFFFFFF, mode);
            gx->Gfx_DrawQuad(&q);
        });
        auto px = Read();
        EXPECT_TRUE(Near(At(px, 0, 0), dst, 0)) << "mode " << mode;
        EXPECT_NE(At(px, 1, 0), dst) << "mode " << mode;
    }
}

TEST_F(GLTest, ClippingLimitsDrawingAndClearing)
{
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    gx->Gfx_ClearScreen(0xFF000000);
    gx->Gfx_SetClipRect(8, 6, 10, 12);
    gx->Gfx_ClearScreen(0xFFFF0000);
    gxPrimQuad q = Rect(0, 0, 13, 40, 0, 0xFF00FF00);
    gx->Gfx_DrawQuad(&q);
    gx->Gfx_SetClipRect(-20, 30, 10, 5); // cut to nothing: draws and clears nothing
    gx->Gfx_ClearScreen(0xFFFFFFFF);
    gx->Gfx_DrawQuad(&q);
    gx->Gfx_SetClipRect(0, 0, 0, 0);
    gx->Gfx_PresentScene();
    auto px = Read();
    EXPECT_TRUE(Near(At(px, 7, 10), 0xFF000000, 0));
    EXPECT_TRUE(Near(At(px, 8, 6), 0xFF00FF00, 0));
    EXPECT_TRUE(Near(At(px, 12, 17), 0xFF00FF00, 0));
    EXPECT_TRUE(Near(At(px, 13, 17), 0xFFFF0000, 0));
    EXPECT_TRUE(Near(At(px, 17, 17), 0xFFFF0000, 0));
    EXPECT_TRUE(Near(At(px, 18, 17), 0xFF000000, 0));
    EXPECT_TRUE(Near(At(px, 12, 18), 0xFF000000, 0));
    EXPECT_TRUE(Near(At(px, 2, 32), 0xFF000000, 0));
    // The clipped area keeps the pixel mapping of the whole screen: the green
    // quad's right edge stays at x = 13 whatever the rectangle.
}

TEST_F(GLTest, RenderTargetIsUprightAsATexture)
{
    gxTarget target = gx->Target_New(16, 16, false);
    ASSERT_NE(target, 0u);
    ASSERT_TRUE(gx->Gfx_BeginScene(target));
    gx->Gfx_ClearScreen(0xFF0000FF);
    gxPrimQuad top = Rect(0, 0, 16, 4, 0, 0xFFFF0000);
    gx->Gfx_DrawQuad(&top);
    gx->Gfx_PresentScene();

    gxTexture img = gx->Target_GetImage(target);
    uint32_t* p = gx->Texture_MapPixels(img, true, 0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Near(p[0], 0xFFFF0000, 0)) << "row 0 is the top";
    EXPECT_TRUE(Near(p[15 * 16], 0xFF0000FF, 0));
    gx->Texture_UnmapPixels(img);

    Frame(0xFF000000, [&] {
        gxSprite s(img, 0, 0, 16, 16);
        s.Draw(20, 10);
    });
    auto px = Read();
    EXPECT_TRUE(Near(At(px, 25, 11), 0xFFFF0000, 0));
    EXPECT_TRUE(Near(At(px, 25, 24), 0xFF0000FF, 0));
    gx->Target_Delete(target);
}

TEST_F(GLTest, ScreenshotIsUprightWithTheScreenSize)
{
    Frame(0xFF0000FF, [&] {
        gxPrimQuad q = Rect(0, 0, W, 2, 0, 0xFFFF0000);
        gx->Gfx_DrawQuad(&q);
    });
    std::string file = Screenshot();
    platform::Image img;
    ASSERT_TRUE(platform::DecodeImage(file.data(), file.size(), &img, nullptr));
    EXPECT_EQ(img.width, W);
    EXPECT_EQ(img.height, H);
    EXPECT_EQ(img.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(img.pixels[size_t(W) * (H - 1)], 0xFF0000FFu);
}

TEST_F(GLTest, MappedPixelsReachTheScreenAfterUnmap)
{
    gxTexture t = MakeTexture(2, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    uint32_t* p = gx->Texture_MapPixels(t, false, 1, 1, 1, 1);
    ASSERT_NE(p, nullptr);
    *p = 0xFF00FF00;
    gx->Texture_UnmapPixels(t);
    gx->System_SetFlagState(ES_SMOOTHTEXTURES, false);
    Frame(0xFF000000, [&] {
        gxSprite s(t, 0, 0, 2, 2);
        s.Draw(3, 3);
    });
    auto px = Read();
    EXPECT_TRUE(Near(At(px, 3, 3), 0xFFFFFFFF, 0));
    EXPECT_TRUE(Near(At(px, 4, 4), 0xFF00FF00, 0));
}

TEST_F(GLTest, LoadedPicturesWithAndWithoutMipmaps)
{
    // A 4x2 DDS (exact pixels) drawn at its own size, loaded both ways.
    std::string dds = "DDS ";
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) dds.push_back(char(v >> (8 * i)));
    };
    put(124);
    put(0x1007);
    put(2);
    put(4);
    for (int i = 0; i < 14; ++i) put(i == 2 ? 1 : 0);
    put(32);
    put(0x41);
    put(0);
    put(32);
    put(0x00FF0000);
    put(0x0000FF00);
    put(0x000000FF);
    put(0xFF000000);
    for (int i = 0; i < 5; ++i) put(0);
    const uint32_t px[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                            0xFF808080, 0xFF102030, 0xFFFFFF00, 0xFF00FFFF};
    for (uint32_t v : px) put(v);
    ASSERT_EQ(dds.size(), 128u + 32u);
    for (bool mip : {false, true}) {
        gxTexture t = gx->Texture_FromFile(dds.data(), uint32_t(dds.size()), mip);
        ASSERT_NE(t, 0u) << gx->System_LastErrorText();
        Frame(0xFF000000, [&] {
            gxSprite s(t, 0, 0, 4, 2);
            s.Draw(1, 1);
        });
        auto back = Read();
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(Near(At(back, 1 + i % 4, 1 + i / 4), px[i], 0)) << i << " mip " << mip;
        gx->Texture_Delete(t);
    }
}

TEST_F(GLTest, RenderTargetsKeepTheirPicturesAcrossAModeSwitch)
{
    static int resets = 0;
    resets = 0;
    gx->System_SetCallbackState(ES_ONDEVICERESET, [] {
        ++resets;
        return true;
    });
    gxTarget target = gx->Target_New(8, 8, false);
    ASSERT_TRUE(gx->Gfx_BeginScene(target));
    gx->Gfx_ClearScreen(0xFF00FF00);
    gx->Gfx_PresentScene();
    gx->System_SetFlagState(ES_WINDOWED, false);
    EXPECT_EQ(resets, 1);
    gxTexture img = gx->Target_GetImage(target);
    uint32_t* p = gx->Texture_MapPixels(img, true, 0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Near(p[0], 0xFF00FF00, 0));
    EXPECT_TRUE(Near(p[63], 0xFF00FF00, 0));
    gx->Texture_UnmapPixels(img);
    // And the screen still draws after the switch.
    Frame(0xFF000000, [&] {
        gxPrimQuad q = Rect(0, 0, 4, 4, 0, 0xFFFF0000);
        gx->Gfx_DrawQuad(&q);
    });
    EXPECT_TRUE(Near(At(Read(), 1, 1), 0xFFFF0000, 0));
}

TEST_F(GLTest, TheWindowAndTheBackBufferGiveTheSamePicture)
{
    // A scene with every kind of primitive, blending, clipping, a second
    // texture stage and a render target, drawn once straight into a window of
    // the picture's size and once through the back buffer of a larger window.
    std::vector<uint32_t> texels(4 * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = Argb(int(40 + i * 13), int(i * 15), 200, int(255 - i * 9));
    gxTexture t = MakeTexture(4, 4, texels);
    gxTarget target = gx->Target_New(8, 8, false);
    ASSERT_NE(target, 0u);
    auto scene = [&] {
        ASSERT_TRUE(gx->Gfx_BeginScene(target));
        gx->Gfx_ClearScreen(0xFF102030);
        gxPrimQuad top = Rect(0, 0, 8, 3, 0, 0xFFFF8000);
        gx->Gfx_DrawQuad(&top);
        gx->Gfx_PresentScene();
        Frame(0xFF204060, [&] {
            gxSprite s(t, 0, 0, 4, 4);
            s.SetBlendMode(BLEND_DEFAULT);
            s.DrawTransformed(20.3f, 15.7f, 0.6f, 3.0f, 2.0f);
            gxSprite fromTarget(gx->Target_GetImage(target), 0, 0, 8, 8);
            fromTarget.Draw(40, 4);
            gx->Gfx_DrawLine(2, 40.5f, 60, 44.5f, 0xFF00FF00, 0.5f);
            gxPrimTriangle tri{};
            tri.blend = 1;
            tri.v[0] = gxPrimVertex{50, 20, 0.5f, 0x80FF0000, 0, 0, 0, 0};
            tri.v[1] = gxPrimVertex{63, 25, 0.5f, 0x8000FF00, 0, 0, 0, 0};
            tri.v[2] = gxPrimVertex{52, 47, 0.5f, 0x800000FF, 0, 0, 0, 0};
            gx->Gfx_DrawTriangle(&tri);
            gx->Gfx_SetClipRect(5, 30, 20, 9);
            gx->Gfx_ClearScreen(0xFF808000);
            gxPrimQuad q = Rect(0, 25, 30, 30, t, 0xC0FFFFFF, 2);
            gx->Gfx_DrawQuad(&q);
            gx->Gfx_SetClipRect(0, 0, 0, 0);
        });
    };
    platform::GLDevice* device = &Device();
    ASSERT_TRUE(device->DrawsIntoWindow());
    scene();
    std::vector<uint32_t> direct = Read();

    SDL_SetWindowSize(g_window, W * 2, H + 10);
    Frame(0xFF000000, [] {}); // the next frame goes through the back buffer
    EXPECT_FALSE(device->DrawsIntoWindow());
    scene();
    std::vector<uint32_t> offscreen = Read();
    SDL_SetWindowSize(g_window, W, H);
    Frame(0xFF000000, [] {});
    EXPECT_TRUE(device->DrawsIntoWindow());

    int differing = 0;
    for (size_t i = 0; i < direct.size(); ++i) {
        if ((direct[i] & 0xFFFFFF) != (offscreen[i] & 0xFFFFFF) && differing++ < 5) {
            ADD_FAILURE() << "pixel " << i % W << "," << i / W << std::hex << ": window 0x" << direct[i]
                          << ", back buffer 0x" << offscreen[i];
        }
    }
    EXPECT_EQ(differing, 0);
    // The scene did draw: the target's top rows, upright.
    EXPECT_TRUE(Near(At(direct, 41, 5), 0xFFFF8000, 0));
    EXPECT_TRUE(Near(At(direct, 41, 10), 0xFF102030, 0));
    gx->Target_Delete(target);
}

// An uncompressed 4x4 A8R8G8B8 DDS file of varied pixels.
std::string Dds4x4()
{
    std::string dds = "DDS ";
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) dds.push_back(char(v >> (8 * i)));
    };
    const uint32_t header[31] = {124,        0x1007,     4,          4,          0,      0, 1, 0,  0,    0, 0,
                                 0,          0,          0,          0,          0,      0, 0, 32, 0x41, 0, 32,
                                 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0x1000, 0, 0, 0,  0};
    for (uint32_t v : header) put(v);
    for (uint32_t i = 0; i < 16; ++i) put(0xFF000000u | (i * 0x0F0000u) | ((15 - i) * 0x0F00u) | ((i * 5) & 0xFFu));
    return dds;
}

// A mipmapped picture from a file (a 4x4 DDS) and a 16x16 render target.
static void MakeMipAndTarget(GX_Impl* gx, gxTexture* mip, gxTarget* target)
{
    const std::string dds = Dds4x4();
    *mip = gx->Texture_FromFile(dds.data(), uint32_t(dds.size()), true);
    ASSERT_NE(*mip, 0u);
    *target = gx->Target_New(16, 16, false);
    ASSERT_NE(*target, 0u);
}

// A scene of many small pictures as a level draws them: more different
// textures than the device has units, untextured quads, lines and triangles
// between them, every plain blend mode and an explicit one, a picture with
// mipmaps, a render target drawn into and then drawn, a clip rectangle and a
// view transform. Drawn with the device joining texture changes into one
// draw (its shader indexing the units directly or choosing among them) and
// with one draw per texture, the pictures, the screenshot included, are the
// same to the bit; joined, the frame takes far fewer draws and flushes.
TEST_F(GLTest, JoiningTextureChangesIntoOneDrawKeepsThePicture)
{
    struct Mode {
        const char* slots;
        const char* choose;
    };
    const Mode modes[] = {{"1", "0"}, {nullptr, "0"}, {nullptr, "1"}, {"3", "1"}};
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<std::string> shots;
    std::vector<platform::GLDevice::Counters> counts;
    for (const Mode& m : modes) {
        ASSERT_NO_FATAL_FAILURE(RestartWith({{"KV_GL_TEXTURE_SLOTS", m.slots}, {"KV_GL_TEXTURE_SWITCH", m.choose}}));
        std::vector<gxTexture> textures;
        for (int i = 0; i < 24; ++i) {
            std::vector<uint32_t> px(4 * 4);
            for (size_t k = 0; k < px.size(); ++k) {
                int a = (k % 5 == 0) ? 0 : (k % 3 == 0 ? 128 : 255);
                px[k] = Argb(a, (i * 37 + int(k) * 11) & 0xFF, (i * 91) & 0xFF, (255 - i * 7 - int(k)) & 0xFF);
            }
            textures.push_back(MakeTexture(4, 4, px));
        }
        gxTexture mip = 0;
        gxTarget target = 0;
        ASSERT_NO_FATAL_FAILURE(MakeMipAndTarget(gx, &mip, &target));
        platform::GLDevice* device = &Device();
        const platform::GLDevice::Counters before = device->GetCounters();

        ASSERT_TRUE(gx->Gfx_BeginScene(target));
        gx->Gfx_ClearScreen(0x80102030);
        for (int i = 0; i < 6; ++i) {
            gxPrimQuad q = Rect(float(i * 2), float(i * 2), 6, 6, textures[size_t(i)], 0xFFFFFFFF, BLEND_DEFAULT);
            gx->Gfx_DrawQuad(&q);
        }
        gx->Gfx_PresentScene();

        const int blends[] = {BLEND_DEFAULT,
                              BLEND_DEFAULT | BLEND_COLORADD,
                              BLEND_ALPHAADD,
                              BLEND_ALPHAADD | BLEND_COLORADD,
                              BLEND_DEFAULT | BLEND_ZWRITE,
                              BLEND_EXPLICIT | 0x20 | 0x8000};
        ASSERT_TRUE(gx->Gfx_BeginScene(0));
        gx->Gfx_ClearScreen(0xFF204060);
        for (int i = 0; i < 60; ++i) {
            const int b = blends[(i / 7) % 6];
            const float x = float((i * 13) % (W - 6)), y = float((i * 7) % (H - 6));
            const uint32_t col = Argb(160 + (i * 3) % 96, 255 - i, 128 + i, 200);
            if (i % 11 == 5) {
                gxPrimQuad q = Rect(x, y, 5, 4, 0, col, b); // untextured between textured ones
                gx->Gfx_DrawQuad(&q);
            } else if (i % 17 == 8) {
                gx->Gfx_DrawLine(x, y + 0.5f, x + 9, y + 3.5f, col, 0.5f);
            } else if (i % 19 == 9) {
                gxPrimTriangle tri{};
                tri.tex = textures[size_t(i % 24)];
                tri.blend = b;
                tri.v[0] = gxPrimVertex{x, y, 0.5f, col, 0, 0, 0, 0};
                tri.v[1] = gxPrimVertex{x + 7, y + 1, 0.5f, col, 1, 0, 0, 0};
                tri.v[2] = gxPrimVertex{x + 2, y + 6, 0.5f, col, 0, 1, 0, 0};
                gx->Gfx_DrawTriangle(&tri);
            } else {
                // Stretched and offset, so filtering and wrapping show.
                gxPrimQuad q = Rect(x, y, 4.0f + float(i % 4), 4.0f + float(i % 3), textures[size_t(i % 24)], col, b);
                gx->Gfx_DrawQuad(&q);
            }
            if (i == 30) {
                gx->Gfx_SetClipRect(4, 3, 40, 30);
                gx->Gfx_SetViewTransform(0, 0, 1.5f, 0.5f, 0, 1, 1);
            }
            if (i == 45) {
                gx->Gfx_SetClipRect(0, 0, 0, 0);
                gx->Gfx_SetViewTransform(0, 0, 0, 0, 0, 0, 0);
            }
            if (i == 20) {
                gxSprite s(gx->Target_GetImage(target), 0, 0, 16, 16);
                s.Draw(40, 20);
                gxSprite big(mip, 0, 0, 4, 4);
                big.DrawStretched(2, 30, 14, 46);
                big.DrawStretched(50, 2, 52, 4); // minified: a smaller level
            }
        }
        gx->Gfx_PresentScene();
        counts.push_back(
            {device->GetCounters().draws - before.draws, device->GetCounters().flushes - before.flushes, 0});
        pictures.push_back(Read());

        shots.push_back(Screenshot());
        gx->Target_Delete(target);
    }
    ASSERT_EQ(pictures.size(), 4u);
    // The scene drew: the background shows, and so do pictures over it.
    int background = 0;
    for (uint32_t p : pictures[0]) background += (p & 0xFFFFFF) == 0x204060;
    EXPECT_GT(background, W * H / 4);
    EXPECT_LT(background, W * H - 200);
    for (size_t m = 1; m < pictures.size(); ++m) {
        SCOPED_TRACE(testing::Message() << "mode " << m);
        EXPECT_EQ(DifferingPixels(pictures[0], "with a draw per texture", pictures[m], "joined"), 0);
        EXPECT_EQ(shots[m], shots[0]);
    }
    EXPECT_FALSE(shots[0].empty());
    // One draw per texture change against a few: the blend modes, the clip
    // and transform changes, the target and the primitive kinds still part
    // the draws.
    EXPECT_GT(counts[0].draws, 40u);
    EXPECT_LT(counts[1].draws * 2, counts[0].draws) << counts[1].draws << " against " << counts[0].draws;
    EXPECT_LE(counts[1].flushes, counts[0].flushes);
    EXPECT_LT(counts[3].draws, counts[0].draws);
}

// Large opaque pictures are drawn without blending, a draw of one texture
// reads it through a sampler of its own and white vertices skip the colour:
// none of it may change a pixel. The same scene is drawn with these ways and
// with every draw blended through the general shader: opaque pictures
// stretched (filtered, wrapped at their edges), tinted and in add mode, an
// opaque picture with mipmaps from a file, an untextured quad, and large
// pictures that must stay blended: a render target, a picture made
// translucent by a later update, an opaque one with the additive blend.
TEST_F(GLTest, DrawingOpaquePicturesWithoutBlendingKeepsThePicture)
{
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<std::string> shots;
    std::vector<platform::GLDevice::Counters> counts;
    for (const char* general : {"0", "1"}) {
        ASSERT_NO_FATAL_FAILURE(RestartWith({{"KV_GL_NO_SHORTCUTS", general}}));
        auto pattern = [](int w, int h, int seed, int alpha) {
            std::vector<uint32_t> px(size_t(w) * size_t(h));
            for (size_t k = 0; k < px.size(); ++k) {
                int i = int(k);
                px[k] = Argb(alpha, (i * 37 + seed) & 0xFF, (i * 11 + seed * 5) & 0xFF, (i * 3 + (i / w) * 29) & 0xFF);
            }
            return px;
        };
        gxTexture opaque = MakeTexture(37, 29, pattern(37, 29, 1, 255));
        gxTexture later = MakeTexture(33, 31, pattern(33, 31, 2, 255));
        // A translucent corner (the one drawn below) makes it translucent.
        uint32_t* corner = gx->Texture_MapPixels(later, false, 0, 20, 10, 11);
        ASSERT_NE(corner, nullptr);
        for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 10; ++x) corner[y * 33 + x] = Argb(90, 250, 10, 10 + x * 20);
        }
        gx->Texture_UnmapPixels(later);
        std::vector<uint32_t> half = pattern(8, 8, 3, 255);
        for (size_t k = 0; k < half.size(); k += 3) half[k] = Argb(40, 0, 255, 0);
        gxTexture small = MakeTexture(8, 8, half);
        gxTexture mip = 0;
        gxTarget target = 0;
        ASSERT_NO_FATAL_FAILURE(MakeMipAndTarget(gx, &mip, &target));
        platform::GLDevice* device = &Device();
        const platform::GLDevice::Counters before = device->GetCounters();

        ASSERT_TRUE(gx->Gfx_BeginScene(target));
        gx->Gfx_ClearScreen(0x60A02040);
        gxPrimQuad inTarget = Rect(3, 3, 9, 9, small, 0xC0FFFFFF);
        gx->Gfx_DrawQuad(&inTarget);
        gx->Gfx_PresentScene();

        ASSERT_TRUE(gx->Gfx_BeginScene(0));
        gx->Gfx_ClearScreen(0xFF204060);
        // Opaque pictures first; then the ones that must stay blended, each
        // over a corner of its own (the screen is 64x48).
        const gxPrimQuad quads[] = {
            Rect(2, 2, 9, 7, small, 0xFFFFFFFF),
            Rect(44, 30, 7, 7, small, 0xFF8090A0),
            Rect(10, 8, 260, 260, opaque), // stretched, hides what is under
            Rect(-200, 30, 260, 260, opaque, 0xFF402010, BLEND_DEFAULT | BLEND_COLORADD),
            Rect(-100, 38, 256, 256, mip), // minified levels
            Rect(40, -220, 256, 256, 0, 0xFF30A050),
            Rect(-230, -236, 260, 260, gx->Target_GetImage(target)),      // top left
            Rect(34, -236, 260, 260, later),                              // top right
            Rect(-226, 24, 256, 256, opaque, 0xFFFFFFFF, BLEND_ALPHAADD), // bottom left
            Rect(34, 24, 300, 300, opaque, 0xFEFFFFFF),                   // bottom right
            Rect(12, 14, 7, 9, small, 0xFFFFFFFF),
            Rect(30, 20, 6, 5, small, 0xFF8090A0),
            Rect(31, 2, 3, 40, opaque, 0xFFFFFFFF),
        };
        for (const gxPrimQuad& q : quads) gx->Gfx_DrawQuad(&q);
        gx->Gfx_PresentScene();
        platform::GLDevice::Counters after = device->GetCounters();
        counts.push_back({after.draws - before.draws, 0, 0, after.unblended - before.unblended});
        pictures.push_back(Read());
        shots.push_back(Screenshot());
        gx->Target_Delete(target);
    }
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(DifferingPixels(pictures[0], "unblended", pictures[1], "blended"), 0);
    EXPECT_EQ(shots[0], shots[1]);
    EXPECT_FALSE(shots[0].empty());
    // The scene is varied, and the opaque pictures (stretched, tinted, with
    // mipmaps, untextured: three draws or more) went without blending.
    std::set<uint32_t> colours(pictures[0].begin(), pictures[0].end());
    EXPECT_GT(colours.size(), 200u);
    EXPECT_GE(counts[0].unblended, 3u);
    EXPECT_EQ(counts[1].unblended, 0u);
}

// Pictures drawn one texel to a pixel read the nearest texel, which is what
// filtering gives there: the picture is the same to the bit as when every
// picture is filtered, and each pixel is its texel. Moved by whole pixels
// (also through the view transform, under a clip rectangle and into a render
// target) they take that way; half a pixel off, stretched or mirrored they
// stay filtered.
TEST_F(GLTest, PicturesDrawnTexelForPixelKeepTheirTexels)
{
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<uint64_t> exactDraws;
    std::vector<uint32_t> odd(37 * 23), small(5 * 3), back(size_t(W) * H);
    for (size_t k = 0; k < odd.size(); ++k)
        odd[k] = Argb(255, int(k * 7) & 0xFF, int(k * 13) & 0xFF, int(k * 29) & 0xFF);
    for (size_t k = 0; k < small.size(); ++k) small[k] = Argb(k % 2 ? 255 : 120, int(k * 50) & 0xFF, 200, int(k * 17));
    for (size_t k = 0; k < back.size(); ++k) back[k] = Argb(255, int(k % W) * 4, int(k / W) * 5, 90);
    for (const char* noShortcuts : {static_cast<const char*>(nullptr), "1"}) {
        ASSERT_NO_FATAL_FAILURE(RestartWith({{"KV_GL_NO_SHORTCUTS", noShortcuts}}));
        const gxTexture oddTex = MakeTexture(37, 23, odd), smallTex = MakeTexture(5, 3, small);
        const gxTexture backTex = MakeTexture(W, H, back);
        const gxTarget target = gx->Target_New(16, 16, false);
        ASSERT_NE(target, 0u);
        platform::GLDevice* device = &Device();
        const uint64_t before = device->GetCounters().texelExact;
        gxSprite oddPic(oddTex, 0, 0, 37, 23), smallPic(smallTex, 0, 0, 5, 3), backPic(backTex, 0, 0, W, H);
        ASSERT_TRUE(gx->Gfx_BeginScene(target));
        gx->Gfx_ClearScreen(0x40102030);
        smallPic.Draw(3, 4);
        gx->Gfx_PresentScene();
        gxSprite targetPic(gx->Target_GetImage(target), 0, 0, 16, 16);
        Frame(0xFF000000, [&] {
            backPic.Draw(0, 0);
            oddPic.Draw(1, 1);
            smallPic.Draw(40, 2);
            gx->Gfx_SetViewTransform(0, 0, 3, 5, 0, 1, 1);
            smallPic.Draw(40, 3);
            gx->Gfx_SetViewTransform(0, 0, 0, 0, 0, 0, 0);
            gx->Gfx_SetClipRect(0, 25, W, 23);
            smallPic.Draw(2, 23);
            gx->Gfx_SetClipRect(0, 0, 0, 0);
            smallPic.Draw(10.5f, 30);
            smallPic.DrawStretched(18, 30, 28, 36);
            gxSprite mirrored(smallTex, 0, 0, 5, 3);
            mirrored.SetFlip(true, false);
            mirrored.Draw(32, 30);
            targetPic.Draw(46, 28);
        });
        exactDraws.push_back(device->GetCounters().texelExact - before);
        pictures.push_back(Read());
        gx->Target_Delete(target);
    }
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(DifferingPixels(pictures[0], "texel for pixel", pictures[1], "filtered"), 0);
    EXPECT_GT(exactDraws[0], 0u);
    EXPECT_EQ(exactDraws[1], 0u);
    // The odd-sized opaque picture shows its texels as they are.
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            ASSERT_EQ(At(pictures[0], 1 + x, 1 + y) & 0xFFFFFF, odd[size_t(y) * 37 + size_t(x)] & 0xFFFFFF)
                << x << "," << y;
        }
    }
}

// The window's device draws and presents on the game's own thread: a frame
// has been shown when its present returns, so the input read for the next
// frame shows in the next present, not one later.
TEST_F(GLTest, APresentIsShownWhenItReturns)
{
    std::unique_ptr<platform::IGraphicsDevice> device(platform::CreateGraphicsDevice(g_window));
    auto* gl = dynamic_cast<platform::GLDevice*>(device.get());
    ASSERT_NE(gl, nullptr) << "the window's device hands its frames to something else";
    std::string error;
    ASSERT_TRUE(gl->Init(W, H, platform::SurfaceFormat::XRGB, false, &error)) << error;
    std::vector<uint32_t> px(size_t(W) * H);
    for (uint32_t colour : {0xFFC02010u, 0xFF1040E0u}) {
        const uint64_t presents = gl->GetCounters().presents;
        gl->Clear(colour, false);
        gl->Present();
        EXPECT_EQ(gl->GetCounters().presents, presents + 1);
        ASSERT_TRUE(gl->ReadBackBuffer(px.data()));
        EXPECT_TRUE(Near(px[size_t(H / 2) * W + W / 2], colour, 0));
    }
    device.reset();
    Device().MakeCurrent();
}

// Frames drawn as fast as they can be made do not pile up in the driver,
// also where presenting itself holds nothing back (an offscreen surface): a
// CPU rasteriser would otherwise keep every frame's memory until it drew it.
TEST_F(GLTest, FramesDoNotPileUpInTheDriver)
{
    std::vector<uint32_t> px(16 * 16);
    for (size_t k = 0; k < px.size(); ++k) px[k] = Argb(200, int(k), 40, 90);
    const gxTexture tex = MakeTexture(16, 16, px);
    auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
    };
    auto frames = [&](int n) {
        for (int f = 0; f < n; ++f) {
            Frame(0xFF000000, [&] {
                for (int i = 0; i < 40; ++i) {
                    gxPrimQuad q = Rect(float(i % 7), float(i % 5), 50.5f, 40.5f, tex, 0xFFFFFFFF, BLEND_DEFAULT);
                    gx->Gfx_DrawQuad(&q);
                    gx->Gfx_DrawLine(0, float(i), 60, float(i) + 0.5f, 0xFF00FF00, 0.5f);
                }
            });
        }
    };
    frames(30);
    const double before = heap();
    frames(300);
    EXPECT_LT(heap() - before, 4.0) << "MiB kept by frames presented before";
}
