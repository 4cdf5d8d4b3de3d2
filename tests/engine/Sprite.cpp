// Sprite geometry, mirroring and colours against the in-memory engine.
#include "engine/gxRect.h"
#include "engine/gxSprite.h"
#include "support/FakeGX.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test gets a fake engine in scope and a texture whose surface is 128 by 64 while its image
// is 100 by 50; the fake records every drawn quad in quads.
struct SpriteTest : ::testing::Test {
    FakeGX fake;
    FakeGX::Scope scope{fake};
    gxTexture tex = fake.AddTexture(128, 64, 100, 50);

    // The quad from the latest draw; call it only after something has been drawn.
    const gxPrimQuad& Last() { return fake.quads.back(); }
    // Corners are checked in order: top-left, top-right, bottom-right, bottom-left, as the
    // expected values show.
    void ExpectCorners(const gxPrimQuad& q, const float (&x)[4], const float (&y)[4], float eps = 1e-4f)
    {
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(q.v[i].x, x[i], eps) << "corner " << i;
            EXPECT_NEAR(q.v[i].y, y[i], eps) << "corner " << i;
        }
    }
    void ExpectCoords(const gxSprite& s, const float (&u)[4], const float (&v)[4])
    {
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(s.GetQuad().v[i].tx, u[i]) << "corner " << i;
            EXPECT_FLOAT_EQ(s.GetQuad().v[i].ty, v[i]) << "corner " << i;
        }
    }
};

} // namespace

TEST_F(SpriteTest, ConstructionFillsTheQuad)
{
    // u runs from 32/128 = 0.25 to 96/128 = 0.75, and v from 16/64 = 0.25 to 48/64 = 0.75.
    gxSprite s(tex, 32, 16, 64, 32);
    const gxPrimQuad& q = s.GetQuad();
    EXPECT_EQ(q.tex, tex);
    EXPECT_EQ(q.blend, BLEND_DEFAULT);
    EXPECT_EQ(q.tex2, 0u);
    for (const gxPrimVertex& v : q.v) {
        EXPECT_EQ(v.col, 0xFFFFFFFFu);
        EXPECT_EQ(v.z, 0.5f);
    }
    // Fractions of the surface (128 x 64), not of the image (100 x 50).
    ExpectCoords(s, {0.25f, 0.75f, 0.75f, 0.25f}, {0.25f, 0.25f, 0.75f, 0.75f});

    // With texture 0 the coordinates stay in pixels.
    gxSprite plain(0, 3, 4, 10, 20);
    ExpectCoords(plain, {3, 13, 13, 3}, {4, 4, 24, 24});
}

TEST_F(SpriteTest, DrawPlacesTheHotSpot)
{
    gxSprite s(tex, 0, 0, 40, 20);
    s.SetHotSpot(10, 5);
    // The hot spot at 10,5 lands on 100,200, so the left edge is 90, the right 90 + 40 = 130, the
    // top 195 and the bottom 195 + 20 = 215.
    s.Draw(100, 200);
    ExpectCorners(Last(), {90, 130, 130, 90}, {195, 195, 215, 215});
}

TEST_F(SpriteTest, DrawTransformedTable)
{
    gxSprite s(tex, 0, 0, 40, 20);
    s.SetHotSpot(10, 5);
    // hs 2 doubles the size and the hot-spot offset, so x runs from 100 - 20 = 80 to 160. At a
    // quarter turn, corner 0 at local (-10,-5) moves to (5,-10), which is screen point (105,190).
    struct Case {
        float rot, hs, vs;
        float x[4], y[4];
    } cases[] = {
        {0, 1, 1, {90, 130, 130, 90}, {195, 195, 215, 215}},
        {0, 2, 0, {80, 160, 160, 80}, {190, 190, 230, 230}}, // vs 0 takes hs
        {0, 2, 0.5f, {80, 160, 160, 80}, {197.5f, 197.5f, 207.5f, 207.5f}},
        // A quarter turn clockwise on the screen: local +x points down.
        {float(M_PI / 2), 1, 1, {105, 105, 85, 85}, {190, 230, 230, 190}},
        {float(M_PI), 1, 1, {110, 70, 70, 110}, {205, 205, 185, 185}},
    };
    for (const Case& c : cases) {
        s.DrawTransformed(100, 200, c.rot, c.hs, c.vs);
        SCOPED_TRACE(testing::Message() << "rot " << c.rot << " hs " << c.hs << " vs " << c.vs);
        ExpectCorners(Last(), c.x, c.y);
    }

    gxRect r;
    // The bounds are the least and greatest x and y over the rotated corners from the table.
    s.GetTransformedBounds(100, 200, float(M_PI / 2), 1, 1, &r);
    EXPECT_NEAR(r.x1, 85, 1e-4f);
    EXPECT_NEAR(r.x2, 105, 1e-4f);
    EXPECT_NEAR(r.y1, 190, 1e-4f);
    EXPECT_NEAR(r.y2, 230, 1e-4f);
}

TEST_F(SpriteTest, StretchedAndCornersIgnoreTheHotSpot)
{
    gxSprite s(tex, 0, 0, 40, 20);
    s.SetHotSpot(10, 5);
    // The corners go exactly where given; the hot spot at 10,5 plays no part.
    s.DrawStretched(1, 2, 3, 4);
    ExpectCorners(Last(), {1, 3, 3, 1}, {2, 2, 4, 4});
    s.DrawCorners(0, 0, 5, 1, 6, 7, -1, 8);
    ExpectCorners(Last(), {0, 5, 6, -1}, {0, 1, 7, 8});
}

TEST_F(SpriteTest, FlipMirrorsPictureAndHotSpotOnlyWhenTheHotSpotFlagChanges)
{
    gxSprite s(0, 0, 0, 40, 20);
    s.SetHotSpot(10, 5);
    // The third argument is the hot-spot flag. u now runs 40 to 0, but hx stays 10.
    s.SetFlip(true, false, true);
    ExpectCoords(s, {40, 0, 0, 40}, {0, 0, 20, 20});
    float hx, hy;
    s.GetHotSpot(&hx, &hy);
    EXPECT_EQ(hx, 10) << "the flags before the call were clear";

    // The same flags again change nothing.
    s.SetFlip(true, false, true);
    ExpectCoords(s, {40, 0, 0, 40}, {0, 0, 20, 20});
    s.GetHotSpot(&hx, &hy);
    EXPECT_EQ(hx, 10);

    // The hot-spot flag is cleared while x stays mirrored, so hx mirrors to 40 - 10 = 30; hy keeps
    // 5 because the y flag did not change.
    s.SetFlip(true, false, false);
    s.GetHotSpot(&hx, &hy);
    EXPECT_EQ(hx, 30);
    EXPECT_EQ(hy, 5);

    s.SetFlip(false, true, false);
    ExpectCoords(s, {0, 40, 40, 0}, {20, 20, 0, 0});
    bool fx, fy, fh;
    s.GetFlip(&fx, &fy, &fh);
    EXPECT_FALSE(fx);
    EXPECT_TRUE(fy);
    EXPECT_FALSE(fh);
}

TEST_F(SpriteTest, TextureRectKeepsMirroring)
{
    gxSprite s(0, 0, 0, 40, 20);
    s.SetFlip(true, false);
    // adjust false keeps the 40 by 20 size, but u and v come from the new rectangle, still
    // mirrored: u runs from 110 to 100.
    s.SetTextureRect(100, 50, 10, 10, false);
    EXPECT_EQ(s.GetWidth(), 40) << "size kept without adjust";
    EXPECT_EQ(s.GetHeight(), 20);
    ExpectCoords(s, {110, 100, 100, 110}, {50, 50, 60, 60});
    // With the default adjust the size follows the new rectangle.
    s.SetTextureRect(0, 0, 8, 4);
    EXPECT_EQ(s.GetWidth(), 8);
    float x, y, w, h;
    s.GetTextureRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(h, 4);
}

TEST_F(SpriteTest, TintAndDepthByCorner)
{
    gxSprite s(tex, 0, 0, 8, 8);
    s.SetTint(0x80FF0000);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.GetColor(i), 0x80FF0000u);
    s.SetTint(0xFF00FF00, 2);
    EXPECT_EQ(s.GetColor(2), 0xFF00FF00u);
    EXPECT_EQ(s.GetColor(1), 0x80FF0000u);
    // Indices outside 0-3 are ignored; reads give 0.
    s.SetTint(0x12345678, 4);
    s.SetTint(0x12345678, -2);
    s.SetZ(0.1f, 9);
    // None of the writes outside 0-3 landed on a corner.
    for (int i = 0; i < 4; ++i) EXPECT_NE(s.GetColor(i), 0x12345678u);
    EXPECT_EQ(s.GetColor(4), 0u);
    EXPECT_EQ(s.GetColor(-1), 0u);
    s.SetZ(0.25f, 3);
    EXPECT_EQ(s.GetZ(3), 0.25f);
    EXPECT_EQ(s.GetZ(0), 0.5f);
}

TEST_F(SpriteTest, SetTextureKeepsThePixelRectangle)
{
    gxSprite s(tex, 32, 16, 64, 32);
    gxTexture big = fake.AddTexture(256, 256);
    // The pixel rectangle 32,16,64,32 is expressed again over the 256 by 256 surface.
    s.SetTexture(big);
    EXPECT_EQ(s.GetTexture(), big);
    ExpectCoords(s, {32.0f / 256, 96.0f / 256, 96.0f / 256, 32.0f / 256},
                 {16.0f / 256, 16.0f / 256, 48.0f / 256, 48.0f / 256});
    s.SetTexture(0);
    ExpectCoords(s, {32, 96, 96, 32}, {16, 16, 48, 48});
}

TEST_F(SpriteTest, SecondTextureCoordinatesAndOffset)
{
    gxTexture t2 = fake.AddTexture(64, 32);
    gxSprite s(tex, 0, 0, 32, 32);
    // Over the 64 by 32 surface, u runs from 16/64 = 0.25 to 48/64 = 0.75, and v from 8/32 = 0.25
    // to 24/32 = 0.75.
    s.SetSecondTexture(t2, 16, 8, 32, 16);
    const gxPrimQuad& q = s.GetQuad();
    EXPECT_EQ(q.tex2, t2);
    EXPECT_EQ(q.tex2Mode, 2);
    EXPECT_FLOAT_EQ(q.v[0].tx2, 0.25f);
    EXPECT_FLOAT_EQ(q.v[0].ty2, 0.25f);
    EXPECT_FLOAT_EQ(q.v[2].tx2, 0.75f);
    EXPECT_FLOAT_EQ(q.v[2].ty2, 0.75f);
    // The offset 16,8 becomes 0.25,0.25 on a plain draw; a quarter turn rotates it to (-0.25,
    // 0.25), while the getter still returns the pixels as set.
    s.SetSecondTexturePosition(16, 8);
    s.Draw(0, 0);
    EXPECT_FLOAT_EQ(Last().tex2OffsetU, 0.25f);
    EXPECT_FLOAT_EQ(Last().tex2OffsetV, 0.25f);
    s.DrawTransformed(0, 0, float(M_PI / 2), 1, 1);
    EXPECT_NEAR(Last().tex2OffsetU, -0.25f, 1e-6f);
    EXPECT_NEAR(Last().tex2OffsetV, 0.25f, 1e-6f);
    float u, v;
    s.GetSecondTexturePosition(&u, &v);
    EXPECT_EQ(u, 16);
    EXPECT_EQ(v, 8);
}

TEST_F(SpriteTest, EachCopyHoldsItsOwnEngineReference)
{
    {
        gxSprite a(tex, 0, 0, 8, 8);
        a.SetTint(0xFF112233);
        gxSprite b(a);
        EXPECT_EQ(b.GetColor(0), 0xFF112233u);
        gxSprite c(0, 0, 0, 1, 1);
        c = b;
        EXPECT_EQ(c.GetTexture(), tex);
    }
    // The fake counts three releases once all three sprites are gone.
    EXPECT_EQ(fake.releases, 3);
}
