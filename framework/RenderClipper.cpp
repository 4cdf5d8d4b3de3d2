#include "framework/RenderClipper.h"

#include "engine/GX.h"

#include <climits>
#include <cmath>

namespace KelmFramework {

namespace {

// Truncation toward zero; values no int can hold are pinned instead of
// converted (which would be undefined).
int ToInt(float v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483520.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return int(v);
}

} // namespace

CRenderClipper::~CRenderClipper() = default;

void CRenderClipper::SetClippingRect(float x, float y, float w, float h)
{
    m_x = x;
    m_y = y;
    m_w = w;
    m_h = h;
    m_flags |= kEnabled;
}

void CRenderClipper::ResetClippingRect() { m_flags &= ~kEnabled; }

void CRenderClipper::AssignClippingRect(const CRenderClipper* other)
{
    if (!other) {
        ResetClippingRect();
        return;
    }
    m_flags = (m_flags & ~kEnabled) | (other->m_flags & kEnabled);
    m_x = other->m_x;
    m_y = other->m_y;
    m_w = other->m_w;
    m_h = other->m_h;
}

void CRenderClipper::GetClippingRect(float* x, float* y, float* w, float* h) const
{
    if (x) *x = m_x;
    if (y) *y = m_y;
    if (w) *w = m_w;
    if (h) *h = m_h;
}

void CRenderClipper::ApplyClipping() const
{
    if (!IsClippingEnabled()) return;
    if (gxEngineRef gx; gx) gx->Gfx_SetClipRect(ToInt(m_x), ToInt(m_y), ToInt(m_w), ToInt(m_h));
}

void CRenderClipper::RestoreClipping() const
{
    if (!IsClippingEnabled()) return;
    if (gxEngineRef gx; gx) gx->Gfx_SetClipRect(0, 0, 0, 0);
}

} // namespace KelmFramework
