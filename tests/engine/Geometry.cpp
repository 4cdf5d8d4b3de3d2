// Rectangle, vector, 2D transform and warp mesh.
#include "engine/gxRect.h"
#include "engine/gxTransform2D.h"
#include "engine/gxVector.h"
#include "engine/gxWarpMesh.h"
#include "support/FakeGX.h"

#include <gtest/gtest.h>

#include <cmath>

// The rectangle runs from (x1, y1) to (x2, y2) and is half-open. Points on the left and top edges
// are inside, so (10, 20) passes. Points at x2 = 30 or y2 = 40 are outside, however close the
// other coordinate is.
TEST(Rect, ContainsIsHalfOpen)
{
    gxRect r(10, 20, 30, 40);
    EXPECT_TRUE(r.Contains(10, 20));
    EXPECT_TRUE(r.Contains(29.9f, 39.9f));
    EXPECT_FALSE(r.Contains(30, 25));
    EXPECT_FALSE(r.Contains(15, 40));
    EXPECT_FALSE(r.Contains(9.9f, 25));
}

// Overlap needs a strictly positive shared area. Rectangles that only share the edge x = 10 or y =
// 10 do not overlap. The one-unit square from (9, 9) to (10, 10) is enough to count.
TEST(Rect, OverlapNeedsSharedArea)
{
    gxRect a(0, 0, 10, 10);
    EXPECT_FALSE(a.Overlaps(gxRect(10, 0, 20, 10))) << "touching on the right";
    EXPECT_FALSE(a.Overlaps(gxRect(0, 10, 10, 20))) << "touching below";
    EXPECT_TRUE(a.Overlaps(gxRect(9, 9, 20, 20)));
    EXPECT_TRUE(a.Overlaps(gxRect(2, 2, 3, 3))) << "inside";
    EXPECT_FALSE(a.Overlaps(gxRect(0, 11, 10, 20)));
}

// A default rect is in the clean state, and the first Extend sets both corners to that point
// rather than growing from (0, 0). Later points only push x1/y1 down or x2/y2 up: (5, 7) then (1,
// 9) gives x1 = 1, y1 = 7, x2 = 5, y2 = 9.
TEST(Rect, ExtendStartsFromTheFirstPoint)
{
    gxRect r;
    r.Extend(5, 7);
    EXPECT_FALSE(r.clean);
    EXPECT_EQ(r.x1, 5);
    EXPECT_EQ(r.y1, 7);
    EXPECT_EQ(r.x2, 5);
    EXPECT_EQ(r.y2, 7);
    r.Extend(1, 9);
    EXPECT_EQ(r.x1, 1);
    EXPECT_EQ(r.y1, 7);
    EXPECT_EQ(r.x2, 5);
    EXPECT_EQ(r.y2, 9);
    // Clear brings back the clean state, so (-3, -4) becomes both corners again. Without it, x2
    // would still be 5 and y2 would still be 9.
    r.Clear();
    r.Extend(-3, -4);
    EXPECT_EQ(r.x1, -3);
    EXPECT_EQ(r.x2, -3);
    EXPECT_EQ(r.y2, -4);
}

// MakeUnit works from an approximate inverse square root, so (3, 4) only comes out near (0.6,
// 0.8), within 0.002. A zero vector must stay exactly zero, with no inf or NaN.
TEST(Vector, UnitLengthAndZero)
{
    gxVector v(3, 4);
    v.MakeUnit();
    EXPECT_NEAR(v.x, 0.6f, 0.002f);
    EXPECT_NEAR(v.y, 0.8f, 0.002f);
    gxVector z(0, 0);
    z.MakeUnit();
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    // The approximation is checked at two magnitudes: 1/sqrt(4) = 0.5 and 1/sqrt(1e6) = 0.001.
    EXPECT_NEAR(FastInverseSqrt(4.0f), 0.5f, 0.002f);
    EXPECT_NEAR(FastInverseSqrt(1e6f), 0.001f, 0.000002f);
}

TEST(Vector, HeadingTurnAndOperators)
{
    // With no argument, Heading is the angle from the +x axis: (0, 1) gives pi/2 and (-1, 0) gives
    // pi.
    EXPECT_NEAR(gxVector(0, 1).Heading(), float(M_PI / 2), 1e-6f);
    EXPECT_NEAR(gxVector(-1, 0).Heading(), float(M_PI), 1e-6f);
    // The angle between vectors uses approximate unit lengths; parallel and
    // opposite vectors must not produce NaN from a cosine just past +-1.
    for (float s : {1.0f, 2.0f, 3.0f, 7.0f, 1000.0f, 0.001f}) {
        // (s, s/2) and (2s, s) point the same way with different lengths, so the angle must be
        // about 0. The scales run from 0.001 to 1000 to test the approximate lengths over a wide
        // range.
        float same = gxVector(s, s * 0.5f).Heading(gxVector(2 * s, s));
        float opposite = gxVector(s, 0).Heading(gxVector(-s, 0));
        EXPECT_FALSE(std::isnan(same)) << s;
        EXPECT_NEAR(same, 0.0f, 0.1f) << s;
        EXPECT_NEAR(opposite, float(M_PI), 0.1f) << s;
    }
    // Perpendicular vectors of different lengths (1 and 5) still give pi/2.
    EXPECT_NEAR(gxVector(1, 0).Heading(gxVector(0, 5)), float(M_PI / 2), 0.01f);

    gxVector t(1, 0);
    t.Turn(float(M_PI / 2)); // clockwise on a y-down screen: +x turns to +y
    EXPECT_NEAR(t.x, 0.0f, 1e-6f);
    EXPECT_NEAR(t.y, 1.0f, 1e-6f);

    // Exact equality works here because every operand and result is exactly representable in
    // float.
    gxVector a(1, 2);
    EXPECT_EQ(-a, gxVector(-1, -2));
    EXPECT_EQ(a * 2, gxVector(2, 4));
    EXPECT_EQ(a / 2, gxVector(0.5f, 1));
    EXPECT_EQ(a + gxVector(3, 4), gxVector(4, 6));
    EXPECT_EQ(a - gxVector(3, 4), gxVector(-2, -2));
    // EXPECT_EQ against exactly 5.0f requires Length to give an exact result, unlike MakeUnit.
    EXPECT_EQ(gxVector(3, 4).Length(), 5.0f);
}

// While the fake is in scope, SetMousePosition lands in the fake's mouseX/mouseY. GetMousePosition
// reads the same point back as a vector.
TEST(Vector, MousePositionGoesThroughTheEngine)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    SetMousePosition(12, 34);
    EXPECT_EQ(fake.mouseX, 12);
    EXPECT_EQ(fake.mouseY, 34);
    EXPECT_EQ(GetMousePosition(), gxVector(12, 34));
}

// Chained calls apply in call order. Scale(2, 3) and then Translate(10, 20) take (1, 1) to (2, 3)
// and then to (12, 23).
TEST(Transform2D, CombineAppliesThisThenOther)
{
    gxTransform2D m;
    m.Scale(2, 3).Translate(10, 20);
    gxVector p = m.TransformPoint(gxVector(1, 1));
    EXPECT_FLOAT_EQ(p.x, 12);
    EXPECT_FLOAT_EQ(p.y, 23);

    gxTransform2D n;
    // (0, 0) is first moved to (10, 0). Turning it by pi/2 about the origin then takes +x to +y,
    // giving (0, 10).
    n.Translate(10, 0).Turn(float(M_PI / 2)); // move, then turn about the origin
    p = n.TransformPoint(gxVector(0, 0));
    EXPECT_NEAR(p.x, 0, 1e-5f);
    EXPECT_NEAR(p.y, 10, 1e-5f);

    gxPrimQuad q;
    q.v[2].x = 1;
    q.v[2].y = 2;
    // ApplyToQuad transforms each vertex in place. A default vertex at (0, 0) goes to (10, 20),
    // and (1, 2) goes to (2, 6) and then to (12, 26).
    m.ApplyToQuad(&q);
    EXPECT_FLOAT_EQ(q.v[0].x, 10);
    EXPECT_FLOAT_EQ(q.v[0].y, 20);
    EXPECT_FLOAT_EQ(q.v[2].x, 12);
    EXPECT_FLOAT_EQ(q.v[2].y, 26);
    m.Identity();
    EXPECT_EQ(m.TransformPoint(gxVector(5, 6)), gxVector(5, 6));
}

// The warp-mesh tests share one texture registered with the fake engine, which also records the
// drawn quads.
struct WarpMeshTest : ::testing::Test {
    FakeGX fake;
    FakeGX::Scope scope{fake};
    gxTexture tex = fake.AddTexture(64, 64, 64, 64);
};

// A 2 x 2 node grid is a single cell. Drawn at (100, 50) with a 64 x 64 texture rect, its corners
// go clockwise from the top left: x 100 to 164, y 50 to 114. Its UVs are the rect divided by the
// texture size, 0 to 1. Default nodes are opaque white at z 0.5.
TEST_F(WarpMeshTest, TwoByTwoCoversTheTextureAndStretches)
{
    gxWarpMesh mesh(2, 2);
    mesh.SetTexture(tex);
    mesh.SetTextureRect(0, 0, 64, 64);
    mesh.Draw(100, 50);
    ASSERT_EQ(fake.quads.size(), 1u);
    const gxPrimQuad& q = fake.quads[0];
    EXPECT_EQ(q.tex, tex);
    EXPECT_EQ(q.blend, BLEND_COLORMUL | BLEND_ALPHABLEND | BLEND_ZWRITE);
    const float ex[4] = {100, 164, 164, 100}, ey[4] = {50, 50, 114, 114};
    const float eu[4] = {0, 1, 1, 0}, ev[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q.v[i].x, ex[i]) << i;
        EXPECT_FLOAT_EQ(q.v[i].y, ey[i]) << i;
        EXPECT_FLOAT_EQ(q.v[i].tx, eu[i]) << i;
        EXPECT_FLOAT_EQ(q.v[i].ty, ev[i]) << i;
        EXPECT_EQ(q.v[i].col, 0xFFFFFFFFu);
        EXPECT_EQ(q.v[i].z, 0.5f);
    }

    // A REF_NODE offset moves node (1, 1) from its rest point (64, 64) to (74, 64). Read back,
    // REF_NODE gives the offset itself. REF_CENTER gives the position relative to the rect centre
    // (32, 32), which is 42. REF_TOPLEFT gives the position relative to the mesh origin, which is
    // 74.
    mesh.SetNodeOffset(1, 1, 10, 0, gxWarpMesh::REF_NODE);
    fake.quads.clear();
    mesh.Draw(0, 0);
    EXPECT_FLOAT_EQ(fake.quads.at(0).v[2].x, 74);
    EXPECT_FLOAT_EQ(fake.quads.at(0).v[2].y, 64);
    float dx, dy;
    mesh.GetNodeOffset(1, 1, &dx, &dy, gxWarpMesh::REF_NODE);
    EXPECT_FLOAT_EQ(dx, 10);
    EXPECT_FLOAT_EQ(dy, 0);
    mesh.GetNodeOffset(1, 1, &dx, &dy, gxWarpMesh::REF_CENTER);
    EXPECT_FLOAT_EQ(dx, 74 - 32);
    EXPECT_FLOAT_EQ(dy, 64 - 32);
    mesh.GetNodeOffset(1, 1, &dx, &dy, gxWarpMesh::REF_TOPLEFT);
    EXPECT_FLOAT_EQ(dx, 74);

    // ResetNodes sets every node's colour and z, and it also drops the earlier offset.
    mesh.ResetNodes(0x80FF0000, 0.25f);
    EXPECT_EQ(mesh.GetNodeColour(1, 1), 0x80FF0000u);
    EXPECT_EQ(mesh.GetNodeZ(0, 1), 0.25f);
    mesh.GetNodeOffset(1, 1, &dx, &dy);
    EXPECT_FLOAT_EQ(dx, 0);
}

// 3 columns by 4 rows make 2 x 3 = 6 cells. A 32 x 48 rect then gives 16 x 16 cells. The last
// cell's far corner has u = (16 + 32) / 64 and v = 48 / 64.
TEST_F(WarpMeshTest, GridOfCellsAndOutsideAccess)
{
    gxWarpMesh mesh(3, 4);
    mesh.SetTexture(tex);
    mesh.SetTextureRect(16, 0, 32, 48);
    mesh.Draw(0, 0);
    ASSERT_EQ(fake.quads.size(), 6u);
    // The last cell: columns 1-2, rows 2-3, cell 16 x 16.
    const gxPrimQuad& q = fake.quads.back();
    EXPECT_FLOAT_EQ(q.v[0].x, 16);
    EXPECT_FLOAT_EQ(q.v[0].y, 32);
    EXPECT_FLOAT_EQ(q.v[2].x, 32);
    EXPECT_FLOAT_EQ(q.v[2].y, 48);
    EXPECT_FLOAT_EQ(q.v[2].tx, 48.0f / 64);
    EXPECT_FLOAT_EQ(q.v[2].ty, 48.0f / 64);

    // Column 3, column -1 and row 4 lie outside the grid. Setting them does nothing, their getters
    // give 0, and GetNodeOffset writes zeros over the 7s.
    mesh.SetNodeColour(3, 0, 0x12345678);
    mesh.SetNodeZ(-1, 0, 0.9f);
    mesh.SetNodeOffset(0, 4, 5, 5);
    EXPECT_EQ(mesh.GetNodeColour(3, 0), 0u);
    EXPECT_EQ(mesh.GetNodeZ(0, -1), 0.0f);
    float dx = 7, dy = 7;
    mesh.GetNodeOffset(5, 5, &dx, &dy);
    EXPECT_EQ(dx, 0.0f);
    EXPECT_EQ(dy, 0.0f);

    // Copies own their nodes.
    gxWarpMesh copy(mesh);
    copy.SetNodeColour(0, 0, 0xFF00FF00);
    EXPECT_EQ(mesh.GetNodeColour(0, 0), 0xFFFFFFFFu);
    gxWarpMesh other(2, 2);
    other = copy;
    EXPECT_EQ(other.GetNodeColour(0, 0), 0xFF00FF00u);
    EXPECT_EQ(other.GetColumns(), 3);
}

// Grids with fewer than 2 columns or rows, including zero and negative counts, produce no cells.
// Reset, draw and a REF_CENTER offset read must still work on them without yielding NaN, even with
// no texture set.
TEST_F(WarpMeshTest, TooSmallGridsDrawNothing)
{
    for (auto cr : {std::pair<int, int>{1, 5}, {5, 1}, {0, 0}, {-3, 2}}) {
        gxWarpMesh mesh(cr.first, cr.second);
        mesh.SetTextureRect(0, 0, 64, 64);
        mesh.ResetNodes();
        mesh.Draw(0, 0);
        float dx, dy;
        mesh.GetNodeOffset(0, 0, &dx, &dy, gxWarpMesh::REF_CENTER);
        EXPECT_FALSE(std::isnan(dx));
    }
    EXPECT_TRUE(fake.quads.empty());
}

// Each mesh, the copy included, releases the engine once when it is destroyed, so the two meshes
// give exactly two releases.
TEST(WarpMesh, HoldsOneEngineReference)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    {
        gxWarpMesh a(2, 2);
        gxWarpMesh b(a);
    }
    EXPECT_EQ(fake.releases, 2);
}
