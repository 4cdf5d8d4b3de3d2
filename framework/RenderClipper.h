// An optional clipping rectangle for a drawable class: ApplyClipping before
// its own drawing, RestoreClipping after it. Clipping does not nest: the
// restore always opens the whole screen.
#pragma once

namespace KelmFramework {

class CRenderClipper {
public:
    CRenderClipper() = default;
    virtual ~CRenderClipper();

    // Screen pixels: left, top, width, height. Enables clipping.
    virtual void SetClippingRect(float x, float y, float w, float h);
    // Disables clipping; the rectangle stays stored.
    virtual void ResetClippingRect();
    // Copies the other's rectangle and enabled state (null: disables).
    virtual void AssignClippingRect(const CRenderClipper* other);

    bool IsClippingEnabled() const { return (m_flags & kEnabled) != 0; }
    void GetClippingRect(float* x, float* y, float* w, float* h) const;

    // Each makes an engine call only while clipping is enabled.
    void ApplyClipping() const;
    void RestoreClipping() const;

    // The nesting form: the rectangle is cut to the clip in force, and the
    // restore puts that clip back instead of opening the whole screen, so a
    // clipped drawable inside another stays inside both.
    struct SavedClip {
        bool saved = false;
        int x = 0, y = 0, w = 0, h = 0;
    };
    SavedClip ApplyNestedClipping() const;
    void RestoreNestedClipping(const SavedClip& saved) const;

private:
    static const unsigned kEnabled = 1;
    unsigned m_flags = 0;
    float m_x = 0, m_y = 0, m_w = 0, m_h = 0;
};

} // namespace KelmFramework
