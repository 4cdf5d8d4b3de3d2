// The frame stamp of the element tree: each render pass steps it, and an
// element recomputes its transform at most once per stamp.
#pragma once

namespace KelmFramework {

class CRenderContext {
public:
    static const int kMaxStamp = 1000;

    CRenderContext() = default;
    virtual ~CRenderContext();

    // 1, 2, ..., 1000, 1, ...; 0 only before the first step.
    void NextFrame()
    {
        if (++m_stamp > kMaxStamp) m_stamp = 1;
    }
    int GetFrameStamp() const { return m_stamp; }

    // The process-wide context the application makes in its initialisation
    // (null before and after).
    static CRenderContext* GetDefault();
    static CRenderContext* CreateDefault();
    static void DestroyDefault();

private:
    int m_stamp = 0;
};

} // namespace KelmFramework
