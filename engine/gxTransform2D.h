// 2D affine matrix: a point (x, y) maps to (x a + y c + tx, x b + y d + ty).
#pragma once

#include "gxVector.h"

struct gxPrimQuad;

struct gxTransform2D {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    gxTransform2D() = default;
    gxTransform2D(float aa, float ab, float ac, float ad, float atx, float aty)
        : a(aa), b(ab), c(ac), d(ad), tx(atx), ty(aty)
    {
    }

    void Identity() { Set(1, 0, 0, 1, 0, 0); }
    void Set(float aa, float ab, float ac, float ad, float atx, float aty)
    {
        a = aa;
        b = ab;
        c = ac;
        d = ad;
        tx = atx;
        ty = aty;
    }
    // this := this followed by o.
    gxTransform2D& Combine(const gxTransform2D& o);
    // Each appends the operation after the current transform.
    gxTransform2D& Turn(float angle);
    gxTransform2D& Scale(float sx, float sy);
    gxTransform2D& Translate(float dx, float dy);

    gxVector TransformPoint(const gxVector& p) const
    {
        return gxVector(p.x * a + p.y * c + tx, p.x * b + p.y * d + ty);
    }
    void TransformPoint(float* x, float* y) const
    {
        float nx = *x * a + *y * c + tx;
        *y = *x * b + *y * d + ty;
        *x = nx;
    }
    // Maps the four corner positions in place.
    void ApplyToQuad(gxPrimQuad* quad) const;
};
