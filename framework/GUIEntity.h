// An entity with a hit rectangle that turns the engine's mouse position and
// button edges into hover and button notifications, once per frame in its own
// update. Another GUI entity covers it at the mouse point when that one is hit
// there too, visible, not paused, and above it (higher layer, or the same
// layer and a greater absolute depth); a covered entity gets no buttons.
//
// The covering walk makes no calls; all notifications come after it, so
// handlers may create or destroy GUI entities freely.
#pragma once

#include "framework/Entity.h"

#include "engine/gxRect.h"

#include <vector>

namespace KelmFramework {

class CGUIEntity : public CEntity {
public:
    CGUIEntity();
    ~CGUIEntity() override;

    void Update(float dt) override;
    // Also re-centres the rect on the screen position, keeping its size.
    void OnPositionChanged() override;

    virtual void OnMouseOver(bool over);
    virtual void OnMouseLeftButton(bool down);
    virtual void OnMouseRightButton(bool down);
    // Base: the point lies in the rect (left and top edges inside).
    virtual bool HitTest(float x, float y);

    // Screen coordinates.
    void SetRect(float x, float y, float w, float h);
    const gxRect& GetRect() const { return m_rect; }
    void UpdateMouse();

    bool IsMouseOver() const { return m_over; }
    bool IsLeftDown() const { return m_leftDown; }
    bool IsRightDown() const { return m_rightDown; }

    // Every GUI entity in order of construction.
    static const std::vector<CGUIEntity*>& GetGUIEntityList();

protected:
    gxRect m_rect;
    bool m_over = false;
    bool m_leftDown = false;
    bool m_rightDown = false;

private:
    bool IsCoveredAt(float x, float y);
};

} // namespace KelmFramework
