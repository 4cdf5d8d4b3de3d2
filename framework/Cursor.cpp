/*
 * Keeps a cursor's small-drawing bit, advances its animation only while it is playing, and draws
 * that animation at the pointer in cursor modes 1 and 4.
 */
#include "framework/Cursor.h"

#include "engine/gxAnimation.h"

namespace KelmFramework {

CCursor::~CCursor() = default;

void CCursor::SetSmallDrawing(bool small)
{
    // Sets or clears only the kSmall bit, so any other flag bits stay as they were.
    if (small) m_flags |= kSmall;
    else m_flags &= ~kSmall;
}

void CCursor::AdvanceAnimation(float dt)
{
    if (m_animation && m_animation->IsPlaying()) m_animation->Advance(dt);
}

void DrawCursorAnimation(int mode, CCursor* cursor, float x, float y)
{
    gxAnimation* animation = cursor ? cursor->GetAnimation() : nullptr;
    if (!animation) return;
    if (mode == 1) animation->Draw(x, y);
    else if (mode == 4 && cursor->IsSmallDrawing()) animation->DrawTransformed(x + 20, y + 15, 0, 0.7f, 0.7f);
}

} // namespace KelmFramework
