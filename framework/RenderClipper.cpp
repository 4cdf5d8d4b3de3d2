/*
 * Holds an optional clipping rectangle in float screen coordinates plus an enabled flag, and hands
 * it to the engine, where (0,0,0,0) means the whole target. ApplyClipping and RestoreClipping set
 * the rectangle and then clear it to the whole target. ApplyNestedClipping instead intersects with
 * the engine's current rectangle and returns the previous one, which RestoreNestedClipping puts
 * back. Nested calls therefore must be undone in reverse order.
 */
#include "framework/RenderClipper.h"

#include "engine/GX.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace KelmFramework {

namespace {

// Truncation toward zero; values no int can hold are pinned instead of
// converted (which would be undefined).
int ToInt(float v)
{
    if (std::isnan(v)) return 0;
    // This is the largest float below 2^31, so anything at or above it is pinned to INT_MAX.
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

void CRenderClipper::ResetClippingRect()
{
    m_flags &= ~kEnabled;
}

void CRenderClipper::AssignClippingRect(const CRenderClipper* other)
{
    if (!other) {
        ResetClippingRect();
        return;
    }
    // Only the enabled bit is taken from the other clipper; any other flag bits of this one stay.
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
    // Fractions are truncated toward zero, e.g. 10.7 becomes 10.
    if (gxEngineRef gx; gx) gx->Gfx_SetClipRect(ToInt(m_x), ToInt(m_y), ToInt(m_w), ToInt(m_h));
}

void CRenderClipper::RestoreClipping() const
{
    if (!IsClippingEnabled()) return;
    // Always resets to the whole target, discarding any rectangle set before ApplyClipping.
    if (gxEngineRef gx; gx) gx->Gfx_SetClipRect(0, 0, 0, 0);
}

CRenderClipper::SavedClip CRenderClipper::ApplyNestedClipping() const
{
    SavedClip saved;
    if (!IsClippingEnabled()) return saved;
    gxEngineRef engine;
    if (!engine) return saved;
    engine->Gfx_GetClipRect(&saved.x, &saved.y, &saved.w, &saved.h);
    saved.saved = true;
    // The values are widened so that x + w cannot overflow. For example, saved (0,0,800,600) and
    // own (700,500,200,200) give right 900→800 and bottom 700→600, so 700,500,100,100 is sent.
    long long x = ToInt(m_x), y = ToInt(m_y);
    long long r = x + ToInt(m_w), b = y + ToInt(m_h);
    // (0, 0, 0, 0) is the whole target: nothing to cut against.
    if (saved.x || saved.y || saved.w || saved.h) {
        x = std::max<long long>(x, saved.x);
        y = std::max<long long>(y, saved.y);
        r = std::min<long long>(r, (long long)saved.x + saved.w);
        b = std::min<long long>(b, (long long)saved.y + saved.h);
    }
    // An empty cut clips everything away; a width of 0 would mean the whole
    // screen to the engine, so an empty rectangle is sent as 1 x 0.
    if (r <= x || b <= y) engine->Gfx_SetClipRect(int(x), int(y), 1, 0);
    else
        engine->Gfx_SetClipRect(int(x), int(y), int(std::min<long long>(r - x, INT_MAX)),
                                int(std::min<long long>(b - y, INT_MAX)));
    return saved;
}

void CRenderClipper::RestoreNestedClipping(const SavedClip& saved) const
{
    if (!saved.saved) return;
    gxEngineRef engine;
    if (!engine) return;
    // The whole-target marker goes back unchanged. A saved empty size at another origin is sent as
    // 1 x 0, because a zero width would widen it to the full screen.
    if (saved.w <= 0 && saved.h <= 0 && !saved.x && !saved.y) engine->Gfx_SetClipRect(0, 0, 0, 0);
    else if (saved.w <= 0 || saved.h <= 0) engine->Gfx_SetClipRect(saved.x, saved.y, 1, 0);
    else engine->Gfx_SetClipRect(saved.x, saved.y, saved.w, saved.h);
}

} // namespace KelmFramework
