// Texture and render-target handles, loading, mapping and screenshots through
// the engine, on the recording device.
#include "GfxFixture.h"
#include "engine/TextureAlpha.h"
#include "platform/Image.h"
#include "support/ImageFiles.h"

#include <fstream>
#include <sstream>

namespace {

// Reads a whole file as bytes. A missing file gives an empty string, which the screenshot tests
// use to tell whether a file was written.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the engine reads it.
void Spit(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

} // namespace

// A non-zero size makes the first argument a block of bytes in memory. A size of 0 makes it a file
// name under the application folder, as with pic.png. The last argument asks for mipmaps, which
// the device sees as field c of CreateTexture.
TEST_F(GfxTest, LoadFromMemoryAndFile)
{
    auto src = imgfile::Pattern(100, 50, true);
    const std::string png = imgfile::Png(src, 100, 50);
    const std::string copy = png;
    gxTexture t = gx->Texture_FromFile(png.data(), uint32_t(png.size()), false);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(png, copy) << "the caller's memory is left as it was";
    // No power-of-two enlargement: surface and image sizes agree.
    EXPECT_EQ(gx->Texture_Width(t, false), 100);
    EXPECT_EQ(gx->Texture_Width(t, true), 100);
    EXPECT_EQ(gx->Texture_Height(t, false), 50);
    EXPECT_EQ(gx->Texture_Height(t, true), 50);
    // Width 0 maps the whole texture. Since the surface is exactly 100 wide, the mapped pixels
    // compare one for one with the source pattern.
    uint32_t* px = gx->Texture_MapPixels(t, true, 0, 0, 0, 0);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(px, px + src.size()), src);
    gx->Texture_UnmapPixels(t);

    Spit(app + "pic.png", png);
    gxTexture f = gx->Texture_FromFile("pic.png", 0, true);
    ASSERT_NE(f, 0u);
    EXPECT_NE(f, t);
    EXPECT_EQ(dev->Of(Op::CreateTexture).back()->c, 1) << "mipmaps asked for";

    EXPECT_EQ(gx->Texture_FromFile("missing.png", 0, false), 0u);
    EXPECT_STREQ(gx->System_LastErrorText(), "Can't load resource: missing.png");
}

// Undecodable data and a picture wider than the device allows both give 0 and "Can't create
// texture". The oversized one never reaches the device.
TEST_F(GfxTest, UndecodableOrOversizedPicturesFail)
{
    const std::string junk = "not a picture";
    EXPECT_EQ(gx->Texture_FromFile(junk.data(), uint32_t(junk.size()), false), 0u);
    EXPECT_STREQ(gx->System_LastErrorText(), "Can't create texture");
    // Wider than the device's largest texture (4096 on the recording device).
    const std::string wide = imgfile::Png(imgfile::Pattern(5000, 1, false), 5000, 1);
    gx->System_SetTextState(ES_CAPTION, "x"); // any call that does not post
    EXPECT_EQ(gx->Texture_FromFile(wide.data(), uint32_t(wide.size()), false), 0u);
    EXPECT_STREQ(gx->System_LastErrorText(), "Can't create texture");
    EXPECT_TRUE(dev->Of(Op::CreateTexture).empty()) << "rejected before the device saw it";
    // Width 0, or a width past the device's 4096, gives no texture. Target_New refuses a negative
    // width with its own message.
    EXPECT_EQ(gx->Texture_New(0, 5), 0u);
    EXPECT_EQ(gx->Texture_New(5000, 5), 0u);
    EXPECT_EQ(gx->Target_New(-1, 5, false), 0u);
    EXPECT_STREQ(gx->System_LastErrorText(), "Can't create render target texture");
}

// A deleted handle is not handed out again. Stale or made-up handles answer 0 or null, and
// deleting or unmapping them, or deleting 0, does nothing. The image width (true) of a Texture_New
// texture is 0 because it was not made from a picture.
TEST_F(GfxTest, HandlesAreNeverReusedAndStaleOnesAnswerZero)
{
    gxTexture a = gx->Texture_New(4, 4);
    gx->Texture_Delete(a);
    gxTexture b = gx->Texture_New(4, 4);
    EXPECT_NE(a, b);
    EXPECT_EQ(gx->Texture_Width(a, false), 0);
    EXPECT_EQ(gx->Texture_MapPixels(a, true, 0, 0, 0, 0), nullptr);
    gx->Texture_Delete(a); // twice: nothing
    gx->Texture_Delete(0);
    gx->Texture_UnmapPixels(a);
    EXPECT_EQ(gx->Texture_Width(12345, false), 0);
    EXPECT_EQ(gx->Texture_Width(b, true), 0) << "Texture_New has no image size";
}

// Maps work on a copy. Mapping a new texture read-only reads nothing from the device and uploads
// nothing. A writable map of a rectangle is uploaded once on unmap, with the rectangle's left,
// top, width and height in fields a to d.
TEST_F(GfxTest, MapPixelsWorksOnACopyUploadedOnUnmap)
{
    gxTexture t = gx->Texture_New(8, 4);
    uint32_t* all = gx->Texture_MapPixels(t, true, 0, 0, 0, 0);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all[31], 0u) << "a new texture is transparent black";
    gx->Texture_UnmapPixels(t);
    EXPECT_TRUE(dev->Of(Op::ReadTexture).empty()) << "a blank texture needs no read-back";
    EXPECT_TRUE(dev->Of(Op::UpdateTexture).empty()) << "read-only: nothing uploaded";

    // The pointer addresses the rectangle's first pixel, (2, 1). A second map of the same texture
    // before the unmap is refused with "Can't lock texture".
    uint32_t* p = gx->Texture_MapPixels(t, false, 2, 1, 3, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gx->Texture_MapPixels(t, false, 0, 0, 0, 0), nullptr) << "already mapped";
    EXPECT_STREQ(gx->System_LastErrorText(), "Can't lock texture");
    p[0] = 0xFF112233;     // (2, 1)
    p[8 + 2] = 0xFF445566; // rows step by the surface width: (4, 2)
    gx->Texture_UnmapPixels(t);
    auto up = dev->Of(Op::UpdateTexture);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0]->a, 2);
    EXPECT_EQ(up[0]->b, 1);
    EXPECT_EQ(up[0]->c, 3);
    EXPECT_EQ(up[0]->d, 2);
    // The update's color field names the device texture whose surface is checked; rows are 8
    // pixels apart.
    const auto& surface = dev->textures[up[0]->color].pixels;
    EXPECT_EQ(surface[1 * 8 + 2], 0xFF112233u);
    EXPECT_EQ(surface[2 * 8 + 4], 0xFF445566u);

    // Width 0 maps everything whatever left and top say.
    uint32_t* whole = gx->Texture_MapPixels(t, true, 5, 3, 0, 2);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole[1 * 8 + 2], 0xFF112233u);
    gx->Texture_UnmapPixels(t);

    // Each rectangle leaves the 8 x 4 surface or is negative: 6 + 3 = 9 passes the width and 3 + 2
    // = 5 passes the height. 7 + 2147483647 does not fit in an int, and that map is refused too.
    // The next map, at (7, 3) of size 1 x 1, shows the last pixel is still allowed.
    struct Bad {
        int l, t, w, h;
    } bad[] = {{6, 0, 3, 1}, {0, 3, 1, 2}, {-1, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, -2, 2}, {7, 3, 2147483647, 1}};
    for (const Bad& b : bad) {
        gx->System_SetTextState(ES_CAPTION, "x");
        EXPECT_EQ(gx->Texture_MapPixels(t, true, b.l, b.t, b.w, b.h), nullptr) << b.l << "," << b.t << "," << b.w;
        EXPECT_STREQ(gx->System_LastErrorText(), "Can't lock texture");
    }
    EXPECT_NE(gx->Texture_MapPixels(t, true, 7, 3, 1, 1), nullptr) << "the last pixel";
    gx->Texture_UnmapPixels(t);
}

// A DXT1 picture loads and reports its 4-pixel image width. Mapping it gives null and leaves the
// last error text unchanged.
TEST_F(GfxTest, CompressedTexturesCannotBeMapped)
{
    std::string block = {char(0x00), char(0xF8), char(0x1F), char(0x00), 0, 0, 0, 0};
    std::string dds = imgfile::DdsBlocks("DXT1", 4, 4, block);
    gxTexture t = gx->Texture_FromFile(dds.data(), uint32_t(dds.size()), false);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(gx->Texture_Width(t, true), 4);
    std::string before = gx->System_LastErrorText();
    EXPECT_EQ(gx->Texture_MapPixels(t, true, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(before, gx->System_LastErrorText()) << "no message";
}

// Unlike a blank texture, a render target's image is read back from the device on every map: two
// maps make two reads.
TEST_F(GfxTest, RenderTargetPixelsAreReadFresh)
{
    gxTarget r = gx->Target_New(4, 4, false);
    gxTexture img = gx->Target_GetImage(r);
    uint32_t* p = gx->Texture_MapPixels(img, true, 0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    gx->Texture_UnmapPixels(img);
    p = gx->Texture_MapPixels(img, true, 0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    gx->Texture_UnmapPixels(img);
    EXPECT_EQ(dev->Of(Op::ReadTexture).size(), 2u);
}

// Deleting a texture used by a queued quad sends the queued draw to the device before the delete.
// A later draw with the stale handle binds texture 0.
TEST_F(GfxTest, DeletingABoundTextureDrawsWhatWasQueuedFirst)
{
    gxTexture a = gx->Texture_New(4, 4);
    ASSERT_TRUE(gx->Gfx_BeginScene(0));
    gxPrimQuad q = Quad(a);
    gx->Gfx_DrawQuad(&q);
    gx->Texture_Delete(a);
    std::vector<Op> order;
    for (const auto& c : dev->calls)
        if (c.op == Op::Draw || c.op == Op::DeleteTexture) order.push_back(c.op);
    EXPECT_EQ(order, (std::vector<Op>{Op::Draw, Op::DeleteTexture}));
    gx->Gfx_DrawQuad(&q); // a stale handle draws untextured
    gx->Gfx_PresentScene();
    EXPECT_EQ(dev->Of(Op::SetTexture).back()->color, 0u);
}

// With no name, the first free shotNNN.bmp in the application folder is used. shot000 and shot002
// exist, so the first call writes 001 and the second skips 002 and writes 003; both kept files
// keep their text. The decoded pixel 0 holds the back buffer's top row and the last row holds the
// rest, so the file reads top-down as drawn.
TEST_F(GfxTest, ScreenshotsTakeTheFirstFreeNameAndAreUpright)
{
    // Distinct top and bottom rows.
    dev->backBuffer.assign(size_t(width) * size_t(height), 0xFF0000FF);
    for (int x = 0; x < width; ++x) dev->backBuffer[size_t(x)] = 0xFFFF0000;
    Spit(app + "shot000.bmp", "keep");
    Spit(app + "shot002.bmp", "keep");
    gx->System_SaveScreenshot(nullptr);
    gx->System_SaveScreenshot(nullptr);
    EXPECT_EQ(Slurp(app + "shot000.bmp"), "keep");
    EXPECT_EQ(Slurp(app + "shot002.bmp"), "keep");
    std::string shot = Slurp(app + "shot001.bmp");
    EXPECT_FALSE(Slurp(app + "shot003.bmp").empty());
    platform::Image img;
    ASSERT_TRUE(platform::DecodeImage(shot.data(), shot.size(), &img, nullptr));
    EXPECT_EQ(img.width, width);
    EXPECT_EQ(img.height, height);
    EXPECT_EQ(img.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(img.pixels[size_t(width) * size_t(height - 1)], 0xFF0000FFu);

    // A given name is used as the path, bypassing the numbered search.
    gx->System_SaveScreenshot((app + "named.bmp").c_str());
    EXPECT_FALSE(Slurp(app + "named.bmp").empty());
}

// With shot000 to shot999 all taken, the back buffer is never read, no file is overwritten and the
// log says there is no free name.
TEST_F(GfxTest, ScreenshotsStopAfterShot999)
{
    for (int n = 0; n < 1000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "shot%03d.bmp", n);
        Spit(app + name, "x");
    }
    dev->ClearCalls();
    gx->System_SaveScreenshot(nullptr);
    EXPECT_TRUE(dev->Of(Op::ReadBackBuffer).empty());
    EXPECT_EQ(Slurp(app + "shot999.bmp"), "x");
    EXPECT_NE(Slurp(app + "engine.log").find("no free name"), std::string::npos);
}

namespace {

// A graphics test started with the given lines in the settings' SYSTEM section.
class SettingsGfxTest : public GfxTest {
protected:
    // Lines placed after [SYSTEM] in the settings file each derived fixture writes.
    virtual const char* SystemSettings() const = 0;
    // Writes app.ini into the application folder and points the engine at it through
    // ES_SETTINGSFILE.
    void Configure() override
    {
        Spit(app + "app.ini", std::string("[SYSTEM]\n") + SystemSettings());
        gx->System_SetTextState(ES_SETTINGSFILE, (app + "app.ini").c_str());
    }
};

class LimitedGfxTest : public SettingsGfxTest {
protected:
    const char* SystemSettings() const override { return "MaxTextureSize=64\n"; }
};

class BudgetGfxTest : public SettingsGfxTest {
protected:
    const char* SystemSettings() const override { return "TextureMemoryMB=20\n"; }
};

} // namespace

// MaxTextureSize=64 lowers the limit below the device's 4096. 65 in either dimension is refused
// for file pictures, new textures and targets, while 64 x 64 passes. Each refusal and the limit
// itself are logged.
TEST_F(LimitedGfxTest, PicturesAndTargetsStayWithinTheSizeSetting)
{
    Spit(app + "wide.png", imgfile::Png(imgfile::Pattern(65, 1, false), 65, 1));
    Spit(app + "fits.png", imgfile::Png(imgfile::Pattern(64, 64, false), 64, 64));
    EXPECT_EQ(gx->Texture_FromFile("wide.png", 0, false), 0u);
    EXPECT_NE(gx->Texture_FromFile("fits.png", 0, false), 0u);
    EXPECT_EQ(gx->Texture_New(65, 1), 0u);
    EXPECT_NE(gx->Texture_New(64, 64), 0u);
    EXPECT_EQ(gx->Target_New(1, 65, false), 0u);
    EXPECT_NE(gx->Target_New(64, 64, false), 0u);
    const std::string log = Slurp(app + "engine.log");
    for (const char* line : {"Texture size limit: 64 (device 4096)",
                             "Texture_FromFile: wide.png: picture of 65x1 exceeds the size limit of 64",
                             "Texture_New: 65 x 1 exceeds the texture size limit of 64 (SYSTEM/MaxTextureSize)",
                             "Target_New: 1 x 65 exceeds the texture size limit of 64 (SYSTEM/MaxTextureSize)"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// Worked through the 20 MiB budget. Two depth targets take 8 + 8 = 16 MiB and a third would make
// 24, so it is refused. Texture_New adds 4 MiB to reach exactly 20, which passes, so only going
// over is refused. big.png would make 24. Deleting the first target leaves 12, big.png makes 16
// and another texture 20. After that even a 1 x 1 texture, logged as 0 MiB, is refused.
TEST_F(BudgetGfxTest, PicturesAndTargetsTogetherStayWithinTheMemoryBudget)
{
    // 1024 x 1024 takes 4 MiB, 8 MiB with a depth buffer; the budget is 20 MiB.
    const gxTarget first = gx->Target_New(1024, 1024, true);
    EXPECT_NE(first, 0u);
    EXPECT_NE(gx->Target_New(1024, 1024, true), 0u);
    EXPECT_EQ(gx->Target_New(1024, 1024, true), 0u);
    EXPECT_NE(gx->Texture_New(1024, 1024), 0u);
    Spit(app + "big.png", imgfile::Png(imgfile::Pattern(1024, 1024, false), 1024, 1024));
    EXPECT_EQ(gx->Texture_FromFile("big.png", 0, false), 0u);
    // A deleted target gives its memory back.
    gx->Target_Delete(first);
    EXPECT_NE(gx->Texture_FromFile("big.png", 0, false), 0u);
    EXPECT_NE(gx->Texture_New(1024, 1024), 0u);
    EXPECT_EQ(gx->Texture_New(1, 1), 0u);
    const std::string log = Slurp(app + "engine.log");
    for (const char* line : {"Target_New: 1024 x 1024 (8 MiB) is refused: pictures and render targets would take more "
                             "than their budget of 20 MiB (SYSTEM/TextureMemoryMB); 16 MiB are in use",
                             "big.png: 1024 x 1024 (4 MiB) is refused", "Texture_New: 1 x 1 (0 MiB) is refused"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// Texture_AlphaAt answers from alpha kept at load time, so no device read happens. A point outside
// the picture (x of 7 or -1 in a 7-wide picture) or handle 0 gives -1, and the JPEG is fully
// opaque.
TEST_F(GfxTest, HitTestAlphaAnswersFromTheKeptAlphaWithoutTheDevice)
{
    const auto src = imgfile::Pattern(7, 5, true);
    const std::string png = imgfile::Png(src, 7, 5);
    const std::string jpeg = imgfile::SmoothJpeg16();
    // DXT1 three-colour block: index 3 (pixel 0) is transparent, the rest opaque.
    const std::string dxt = imgfile::DdsBlocks("DXT1", 4, 4, std::string("\x1F\x00\x00\xF8\x03\x00\x00\x00", 8));
    const gxTexture pic = gx->Texture_FromFile(png.data(), uint32_t(png.size()), false);
    const gxTexture photo = gx->Texture_FromFile(jpeg.data(), uint32_t(jpeg.size()), false);
    const gxTexture packed = gx->Texture_FromFile(dxt.data(), uint32_t(dxt.size()), false);
    ASSERT_TRUE(pic && photo && packed);
    struct Case {
        gxTexture tex;
        int x, y;
        int alpha;
    } cases[] = {{pic, 0, 0, int(src[0] >> 24)},
                 {pic, 6, 4, int(src[4 * 7 + 6] >> 24)},
                 {pic, 3, 1, int(src[7 + 3] >> 24)},
                 {pic, 7, 0, -1},
                 {pic, -1, 0, -1},
                 {photo, 15, 15, 0xFF},
                 {packed, 0, 0, 0},
                 {packed, 1, 0, 0xFF},
                 {0, 0, 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.alpha, Texture_AlphaAt(gx, c.tex, c.x, c.y)) << c.tex << " " << c.x << "," << c.y;
    EXPECT_TRUE(dev->Of(Op::ReadTexture).empty()) << "no hit test reads from the device";

    // A written picture answers hit tests with what was written.
    uint32_t* all = gx->Texture_MapPixels(photo, false, 0, 0, 0, 0);
    ASSERT_NE(all, nullptr);
    all[16 * 2 + 3] = 0x00123456;
    gx->Texture_UnmapPixels(photo);
    EXPECT_EQ(0, Texture_AlphaAt(gx, photo, 3, 2));
    EXPECT_EQ(0xFF, Texture_AlphaAt(gx, photo, 4, 2));
    // A texture made empty is read through a map.
    const gxTexture made = gx->Texture_New(4, 4);
    uint32_t* p = gx->Texture_MapPixels(made, false, 1, 1, 1, 1);
    ASSERT_NE(p, nullptr);
    p[0] = 0x80FFFFFFu;
    gx->Texture_UnmapPixels(made);
    EXPECT_EQ(0x80, Texture_AlphaAt(gx, made, 1, 1));
    EXPECT_EQ(0, Texture_AlphaAt(gx, made, 0, 0));
}

// A read-only map of any rectangle of a decoded picture gives the picture's own ARGB values. Rows
// step by the surface width from Texture_Width(false), not by the rectangle's width.
TEST_F(GfxTest, ReadOnlyMapsOfARectangleOfAPictureGiveItsColours)
{
    const auto src = imgfile::Pattern(7, 5, true);
    const std::string png = imgfile::Png(src, 7, 5);
    const std::string dxt = imgfile::DdsBlocks("DXT1", 4, 4, std::string("\x1F\x00\x00\xF8\x03\x00\x00\x00", 8));
    const gxTexture pic = gx->Texture_FromFile(png.data(), uint32_t(png.size()), false);
    const gxTexture packed = gx->Texture_FromFile(dxt.data(), uint32_t(dxt.size()), false);
    ASSERT_TRUE(pic && packed);
    struct Case {
        int l, t, w, h;
    } cases[] = {{0, 0, 1, 1}, {6, 4, 1, 1}, {2, 1, 3, 2}, {0, 0, 7, 5}};
    const int stride = gx->Texture_Width(pic, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << "," << c.t << " " << c.w << "x" << c.h);
        const uint32_t* p = gx->Texture_MapPixels(pic, true, c.l, c.t, c.w, c.h);
        ASSERT_NE(p, nullptr);
        // Rows a surface width apart, the picture's own ARGB values.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                EXPECT_EQ(src[size_t(c.t + y) * 7 + size_t(c.l + x)], p[y * stride + x]) << x << "," << y;
        gx->Texture_UnmapPixels(pic);
    }
    // Left 7 is past the 7-pixel picture. A compressed picture is refused for reading and writing
    // alike.
    EXPECT_EQ(gx->Texture_MapPixels(pic, true, 7, 0, 1, 1), nullptr) << "bounded by the picture";
    EXPECT_EQ(gx->Texture_MapPixels(packed, true, 0, 0, 1, 1), nullptr) << "compressed: no colours to give";
    EXPECT_EQ(gx->Texture_MapPixels(packed, false, 0, 0, 1, 1), nullptr) << "compressed: nothing to write";
}
