/*
 * Keeps a registry of every live GUI entity and, once per update, turns the engine's pointer
 * position and button edges into hover and button callbacks. UpdateMouse reads all input first and
 * gives the engine back. Only then does it decide, with HitTest and IsCoveredAt (which walks the
 * registry), and fire the handlers. m_over, m_leftDown and m_rightDown carry state across frames,
 * so each leave or release pairs with an earlier enter or press.
 */
#include "framework/GUIEntity.h"

#include "engine/GX.h"
#include "framework/EntityManager.h"

#include <algorithm>

namespace KelmFramework {

namespace {

std::vector<CGUIEntity*>& GUIEntityList()
{
    // Allocated and never freed, so the list outlives static destruction and entities destroyed
    // during program exit can still remove themselves.
    static auto* list = new std::vector<CGUIEntity*>();
    return *list;
}

} // namespace

CGUIEntity::CGUIEntity()
{
    m_rect.Set(0, 0, 0, 0);
    GUIEntityList().push_back(this);
}

CGUIEntity::~CGUIEntity()
{
    auto& list = GUIEntityList();
    auto it = std::find(list.begin(), list.end(), this);
    // The constructor adds each entity exactly once, so erasing the first match leaves no stale
    // pointer.
    if (it != list.end()) list.erase(it);
}

const std::vector<CGUIEntity*>& CGUIEntity::GetGUIEntityList()
{
    return GUIEntityList();
}

void CGUIEntity::Update(float)
{
    UpdateMouse();
}

void CGUIEntity::OnPositionChanged()
{
    CEntity::OnPositionChanged();
    float w = m_rect.x2 - m_rect.x1;
    float h = m_rect.y2 - m_rect.y1;
    // Keeps the size and centres the rect on the screen position: rect (10,20)-(50,40) is 40 x 20,
    // so at position (100,100) it becomes (80,90)-(120,110).
    SetRect(GetScrX() - w * 0.5f, GetScrY() - h * 0.5f, w, h);
}

void CGUIEntity::OnMouseOver(bool) {}
void CGUIEntity::OnMouseLeftButton(bool) {}
void CGUIEntity::OnMouseRightButton(bool) {}
bool CGUIEntity::HitTest(float x, float y)
{
    return m_rect.Contains(x, y);
}

void CGUIEntity::SetRect(float x, float y, float w, float h)
{
    m_rect.Set(x, y, x + w, y + h);
}

bool CGUIEntity::IsCoveredAt(float x, float y)
{
    const float layer = GetLayer();
    const float depth = GetScrPosZ();
    // Index loop over a list no one changes during the walk (no calls out).
    const auto& list = GUIEntityList();
    for (size_t i = 0; i < list.size(); ++i) {
        CGUIEntity* e = list[i];
        if (e == this || !e->HitTest(x, y) || e->IsPaused() || !e->IsVisible()) continue;
        float otherLayer = e->GetLayer();
        // A higher layer always covers; within one layer, the greater screen depth covers. For
        // example, layer 2 under layer 3 is covered whatever the depths.
        if (layer < otherLayer || (layer == otherLayer && depth < e->GetScrPosZ())) return true;
    }
    return false;
}

void CGUIEntity::UpdateMouse()
{
    gxEngineRef gx;
    if (!gx) return;
    float mx, my;
    if (EntityManager* m = GetManager()) {
        mx = m->GetMouseX();
        my = m->GetMouseY();
    } else {
        gx->Input_GetPointer(&mx, &my);
    }
    const bool leftPressed = gx->Input_WasPressed(GXK_LBUTTON);
    const bool rightPressed = gx->Input_WasPressed(GXK_RBUTTON);
    const bool leftReleased = gx->Input_WasReleased(GXK_LBUTTON);
    const bool rightReleased = gx->Input_WasReleased(GXK_RBUTTON);
    // A press acts where it happened: the frame's events may have moved the
    // pointer on (or onto this entity) in the same instant.
    float lx = mx, ly = my, rx = mx, ry = my;
    if (leftPressed) gx->Input_GetPressPoint(GXK_LBUTTON, &lx, &ly);
    if (rightPressed) gx->Input_GetPressPoint(GXK_RBUTTON, &rx, &ry);
    // Given back before the handlers run, which may end the game.
    gx.reset();

    const bool hit = HitTest(mx, my);
    // The covering walk runs only when the pointer is on this entity.
    const bool covered = hit && IsCoveredAt(mx, my);
    auto takes = [&](bool pressed, float px, float py) {
        if (!pressed) return false;
        // A press at the current pointer reuses the results above instead of testing again.
        if (px == mx && py == my) return hit && !covered;
        return HitTest(px, py) && !IsCoveredAt(px, py);
    };
    const bool leftHere = takes(leftPressed, lx, ly);
    const bool rightHere = takes(rightPressed, rx, ry);
    if (covered && !leftHere && !rightHere) {
        // Covered here: no buttons at all this frame, not even releases.
        if (m_over) {
            OnMouseOver(false);
            m_over = false;
        }
        return;
    }

    // A press whose press point lies on the entity counts as entering even if the pointer has
    // since left. For example, press on it and pointer now off gives over(true), left(true), then
    // over(false) further down, all in one frame.
    if ((hit || leftHere || rightHere) && !m_over) {
        OnMouseOver(true);
        m_over = true;
    }
    if (leftHere) {
        OnMouseLeftButton(true);
        m_leftDown = true;
    }
    if (rightHere) {
        OnMouseRightButton(true);
        m_rightDown = true;
    }
    if ((!hit || covered) && m_over) {
        OnMouseOver(false);
        m_over = false;
    }
    // A release is reported only to an entity that took the matching press, wherever the pointer
    // is now.
    if (m_leftDown && leftReleased) {
        OnMouseLeftButton(false);
        m_leftDown = false;
    }
    if (m_rightDown && rightReleased) {
        OnMouseRightButton(false);
        m_rightDown = false;
    }
}

} // namespace KelmFramework
