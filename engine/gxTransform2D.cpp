/*
 * Composes 2D affine matrices. Combine makes the current matrix map a point through itself and
 * then through o. Turn, Scale and Translate each append one elementary step, so Translate(10, 0)
 * followed by Scale(2, 2) sends (1, 0) to (22, 0).
 */
#include "gxTransform2D.h"

#include "GX.h"

#include <cmath>

gxTransform2D& gxTransform2D::Combine(const gxTransform2D& o)
{
    // Every new entry reads the old ones, so all six are computed before Set writes them.
    float na = a * o.a + b * o.c;
    float nb = a * o.b + b * o.d;
    float nc = c * o.a + d * o.c;
    float nd = c * o.b + d * o.d;
    float ntx = tx * o.a + ty * o.c + o.tx;
    float nty = tx * o.b + ty * o.d + o.ty;
    Set(na, nb, nc, nd, ntx, nty);
    return *this;
}

gxTransform2D& gxTransform2D::Turn(float angle)
{
    float cs = std::cos(angle), sn = std::sin(angle);
    // This sends (1, 0) to (cos, sin): a quarter turn maps (1, 0) to (0, 1).
    return Combine(gxTransform2D(cs, sn, -sn, cs, 0, 0));
}

gxTransform2D& gxTransform2D::Scale(float sx, float sy)
{
    return Combine(gxTransform2D(sx, 0, 0, sy, 0, 0));
}

gxTransform2D& gxTransform2D::Translate(float dx, float dy)
{
    return Combine(gxTransform2D(1, 0, 0, 1, dx, dy));
}

void gxTransform2D::ApplyToQuad(gxPrimQuad* quad) const
{
    if (!quad) return;
    for (gxPrimVertex& v : quad->v) TransformPoint(&v.x, &v.y);
}
