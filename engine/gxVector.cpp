/*
 * Vector math over two floats, plus helpers that read and set the engine's pointer position.
 */
#include "gxVector.h"

#include "GX.h"

#include <cmath>
#include <cstdint>
#include <cstring>

float FastInverseSqrt(float x)
{
    uint32_t bits;
    // memcpy moves the bit pattern between float and integer without reinterpreting pointers.
    std::memcpy(&bits, &x, sizeof bits);
    bits = 0x5f3759dfu - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    // The returned expression is the one refinement step applied to the first guess y.
    return y * (1.5f - 0.4999f * x * y * y);
}

float gxVector::Length() const
{
    return std::sqrt(x * x + y * y);
}

gxVector& gxVector::MakeUnit()
{
    float k = FastInverseSqrt(x * x + y * y);
    x *= k;
    y *= k;
    return *this;
}

float gxVector::Heading() const
{
    return std::atan2(y, x);
}

float gxVector::Heading(const gxVector& v) const
{
    // A zero vector stays (0, 0), so its dot product is 0 and the result is pi/2.
    gxVector a(*this), b(v);
    a.MakeUnit();
    b.MakeUnit();
    // The approximate unit lengths can push the cosine just past 1.
    float c = a.DotWith(b);
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    return std::acos(c);
}

gxVector& gxVector::Turn(float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    float nx = x * c - y * s;
    y = x * s + y * c;
    x = nx;
    return *this;
}

gxVector GetMousePosition()
{
    gxVector v;
    // Without an engine the position stays (0, 0).
    if (gxEngineRef gx; gx) gx->Input_GetPointer(&v.x, &v.y);
    return v;
}

void SetMousePosition(float x, float y)
{
    if (gxEngineRef gx; gx) gx->Input_SetPointer(x, y);
}
