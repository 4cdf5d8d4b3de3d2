// A screen element of the application's element layer: an input responder
// and a tree node with ordered children and a lazily cached 2D transform.
//
// Elements are counted (start at 0, live while a CPointer or a root holds
// them). The transform is recomputed only when marked (moving, scaling,
// turning, a new pivot) or when the parent recomputed in the same frame, and
// at most once per frame stamp.
#pragma once

#include "framework/Responder.h"
#include "framework/Tree.h"

#include "engine/gxTransform2D.h"

#include <string>

struct gxRect;

namespace KelmFramework {

class CElement : public CResponder, public CTreeBranch<CElement> {
public:
    enum Flags {
        FLAG_TRANSFORM_DIRTY = 1,
        FLAG_NO_HIT = 2, // skipped by the application's hit search
    };

    CElement();
    ~CElement() override;

    // Base: Update on every child in order (the paused flag is the caller's concern).
    virtual void Update(float dt);
    // Base draws nothing itself: sorts the children when marked, brings the
    // transform up to date and renders every visible child.
    virtual void Render(int frame);
    virtual bool HitTest(float x, float y);
    virtual void OnMoved(float x, float y);
    virtual void OnScaled(float x, float y);
    virtual void OnPivotMoved(float x, float y);
    virtual void OnRotated(float angle);
    virtual void UpdateTransform(int frame);

    void SetPosition(float x, float y);
    void SetScale(float x, float y);
    void SetPivot(float x, float y);
    void SetRotation(float angle);
    // Also marks the root's children for re-sorting.
    void SetOrder(int order);
    void SetName(const std::string& name) { m_name = name; }
    void SetVisible(bool visible) { m_visible = visible; }
    void SetPaused(bool paused) { m_paused = paused; }
    void SetNoHit(bool noHit);

    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetScaleX() const { return m_scaleX; }
    float GetScaleY() const { return m_scaleY; }
    float GetPivotX() const { return m_pivotX; }
    float GetPivotY() const { return m_pivotY; }
    float GetRotation() const { return m_rotation; }
    int GetOrder() const { return m_order; }
    const std::string& GetName() const { return m_name; }
    bool IsVisible() const { return m_visible; }
    bool IsPaused() const { return m_paused; }
    unsigned GetFlags() const { return m_flags; }
    bool IsTransformDirty() const { return (m_flags & FLAG_TRANSFORM_DIRTY) != 0; }
    const gxTransform2D& GetTransform() const { return m_transform; }
    int GetTransformFrame() const { return m_transformFrame; }
    // The parent element (null at the top or when the root is no element).
    CElement* GetParentElement() const;

protected:
    unsigned m_flags = FLAG_TRANSFORM_DIRTY;
    std::string m_name;
    bool m_visible = true;
    bool m_paused = false;
    float m_x = 0, m_y = 0;
    float m_scaleX = 1, m_scaleY = 1;
    float m_pivotX = 0, m_pivotY = 0;
    gxTransform2D m_transform;
    int m_order = 0;
    float m_rotation = 0;
    int m_transformFrame = 0;
};

// Drawing aids; each takes the engine for the call and gives it back.
// The console's background: one quad coloured 0xAA00000F, blend mode 3.
void DrawTranslucentRect(float x, float y, float w, float h);
void DrawRectOutline(float x, float y, float w, float h, uint32_t color);
void DrawTransformedRectOutline(const gxTransform2D& transform, const gxRect& rect, uint32_t color);
void DrawCross(float x, float y, uint32_t color);

} // namespace KelmFramework
