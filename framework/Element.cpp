/*
 * Walks an element subtree each frame: Update hands time to every child, and Render re-sorts
 * marked children, updates its own transform, then updates and renders each visible child. Setters
 * store a value and call an On hook whose base version marks the transform dirty, which
 * UpdateTransform later clears. Free helpers draw outlines and crosses through the engine.
 */
#include "framework/Element.h"

#include "engine/GX.h"
#include "engine/gxRect.h"

#include <algorithm>

namespace KelmFramework {

CElement::CElement() = default;
CElement::~CElement() = default;

CElement* CElement::GetParentElement() const
{
    // The tree root of this branch is its parent; the cast gives null when that root is no
    // element.
    return dynamic_cast<CElement*>(GetRoot());
}

void CElement::Update(float dt)
{
    // A snapshot: an update may detach children.
    Children children = GetChildren();
    for (auto& child : children) child->Update(dt);
}

void CElement::Render(int frame)
{
    SortChildrenIfNeeded();
    UpdateTransform(frame);
    Children children = GetChildren();
    for (auto& child : children) {
        if (!child->IsVisible()) continue;
        // Updated before rendering so the child's Render sees its transform already combined with
        // this one.
        child->UpdateTransform(frame);
        child->Render(frame);
    }
}

bool CElement::HitTest(float, float)
{
    return false;
}
void CElement::OnMoved(float, float)
{
    m_flags |= FLAG_TRANSFORM_DIRTY;
}
void CElement::OnScaled(float, float)
{
    m_flags |= FLAG_TRANSFORM_DIRTY;
}
void CElement::OnPivotMoved(float, float)
{
    m_flags |= FLAG_TRANSFORM_DIRTY;
}
void CElement::OnRotated(float)
{
    m_flags |= FLAG_TRANSFORM_DIRTY;
}

void CElement::UpdateTransform(int frame)
{
    // Returns at once for a frame already stamped, even if the element was marked dirty since, so
    // recomputation happens at most once.
    if (m_transformFrame == frame) return;
    CElement* parent = GetParentElement();
    bool parentRecomputed = false;
    if (parent) {
        parent->UpdateTransform(frame);
        // Equal stamps mean the parent rebuilt during this frame, so this transform must be
        // rebuilt on top of the new one.
        parentRecomputed = parent->m_transformFrame == frame;
    }
    if (!(m_flags & FLAG_TRANSFORM_DIRTY) && !parentRecomputed) return;

    m_transformFrame = frame;
    m_flags &= ~FLAG_TRANSFORM_DIRTY;
    // Pivot shift, scale, turn, position, then parent: with pivot (10,0), scale 2 and position
    // (100,50), point (10,0) lands at (100,50) before the parent.
    m_transform.Identity();
    if (m_pivotX != 0 || m_pivotY != 0) m_transform.Translate(-m_pivotX, -m_pivotY);
    if (m_scaleX != 1 || m_scaleY != 1) m_transform.Scale(m_scaleX, m_scaleY);
    if (m_rotation != 0) {
        // Under a mirrored parent the turn goes the other way round.
        bool mirrored = parent && parent->m_scaleX * parent->m_scaleY < 0;
        m_transform.Turn(mirrored ? -m_rotation : m_rotation);
    }
    if (m_x != 0 || m_y != 0) m_transform.Translate(m_x, m_y);
    if (parent) m_transform.Combine(parent->m_transform);
}

void CElement::SetPosition(float x, float y)
{
    m_x = x;
    m_y = y;
    OnMoved(x, y);
}

void CElement::SetScale(float x, float y)
{
    m_scaleX = x;
    m_scaleY = y;
    OnScaled(x, y);
}

void CElement::SetPivot(float x, float y)
{
    m_pivotX = x;
    m_pivotY = y;
    OnPivotMoved(x, y);
}

void CElement::SetRotation(float angle)
{
    m_rotation = angle;
    OnRotated(angle);
}

void CElement::SetOrder(int order)
{
    m_order = order;
    // Without a root there is nothing to mark.
    if (CTreeRoot<CElement>* root = GetRoot()) root->MarkResort();
}

void CElement::SetNoHit(bool noHit)
{
    if (noHit) m_flags |= FLAG_NO_HIT;
    else m_flags &= ~FLAG_NO_HIT;
}

void DrawTranslucentRect(float x, float y, float w, float h)
{
    gxEngineRef e;
    if (!e) return;
    gxPrimQuad q;
    const float xs[4] = {x, x + w, x + w, x};
    const float ys[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; ++i) {
        q.v[i].x = xs[i];
        q.v[i].y = ys[i];
        q.v[i].z = 0.5f;
        q.v[i].col = 0xAA00000F;
    }
    q.tex = 0;
    q.blend = 3;
    e->Gfx_DrawQuad(&q);
}

void DrawRectOutline(float x, float y, float w, float h, uint32_t color)
{
    gxEngineRef e;
    if (!e) return;
    e->Gfx_DrawLine(x, y, x + w, y, color, 0.5f);
    e->Gfx_DrawLine(x, y + h, x + w, y + h, color, 0.5f);
    e->Gfx_DrawLine(x, y, x, y + h, color, 0.5f);
    e->Gfx_DrawLine(x + w, y, x + w, y + h, color, 0.5f);
}

void DrawTransformedRectOutline(const gxTransform2D& transform, const gxRect& rect, uint32_t color)
{
    gxEngineRef e;
    if (!e) return;
    // Sorting lets a rect with swapped x1/x2 or y1/y2 corners draw the same outline.
    const float left = std::min(rect.x1, rect.x2), right = std::max(rect.x1, rect.x2);
    const float top = std::min(rect.y1, rect.y2), bottom = std::max(rect.y1, rect.y2);
    // Each corner is transformed, so a turned transform yields a rotated quadrilateral, not an
    // axis-aligned box.
    gxVector tl = transform.TransformPoint(gxVector(left, top));
    gxVector tr = transform.TransformPoint(gxVector(right, top));
    gxVector br = transform.TransformPoint(gxVector(right, bottom));
    gxVector bl = transform.TransformPoint(gxVector(left, bottom));
    e->Gfx_DrawLine(tl.x, tl.y, tr.x, tr.y, color, 0.5f);
    e->Gfx_DrawLine(tr.x, tr.y, br.x, br.y, color, 0.5f);
    e->Gfx_DrawLine(br.x, br.y, bl.x, bl.y, color, 0.5f);
    e->Gfx_DrawLine(bl.x, bl.y, tl.x, tl.y, color, 0.5f);
}

void DrawCross(float x, float y, uint32_t color)
{
    gxEngineRef e;
    if (!e) return;
    // Two diagonals spanning 20 units per axis, crossing at (x, y).
    e->Gfx_DrawLine(x - 10, y - 10, x + 10, y + 10, color, 0.5f);
    e->Gfx_DrawLine(x - 10, y + 10, x + 10, y - 10, color, 0.5f);
}

} // namespace KelmFramework
