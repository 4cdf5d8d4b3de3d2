/*
 * Alternates the cursor between its two animations on a timer, with no per-frame code.
 * PlayNormalCursor shows the normal animation and queues PlayAnimationCursor after m_delay
 * seconds. PlayAnimationCursor restarts the animated one at frame 0 and queues PlayNormalCursor
 * after one pass. Each queued call holds a counted CPointer to the cursor. The cycle stops on the
 * normal animation once no playable animated cursor is found.
 */
#include "src/Base/GUI/CursorEx.h"

#include "engine/gxAnimation.h"
#include "framework/HtmlLog.h"
#include "src/Base/GameManager/GameManager.h"

#include <cmath>

using KelmFramework::CPointer;

void CCursorEx::SetCursors(gxAnimation* normal, gxAnimation* animated)
{
    m_normal = normal;
    m_animated = animated;
}

Timer* CCursorEx::GetSwitchTimer() const
{
    // With no timer set, the game manager's timer is used, and Instance creates the manager if
    // none exists yet.
    return m_timer ? m_timer : GameManager::Instance()->GetTimer();
}

bool CCursorEx::AnimatedPassTime(float* seconds) const
{
    if (!m_animated || m_animated->GetFrames() <= 0) return false;
    float fps = m_animated->GetSpeed();
    // Written as !(fps > 0) so a NaN speed is refused too. For example, 12 frames at 24 fps give a
    // pass of 0.5 seconds.
    if (!(fps > 0) || !std::isfinite(fps)) return false;
    *seconds = float(m_animated->GetFrames()) / fps;
    // A tiny positive speed can make the quotient overflow to infinity, which is refused here.
    return std::isfinite(*seconds);
}

void CCursorEx::PlayNormalCursor()
{
    SetAnimation(m_normal);
    float pass = 0;
    if (!AnimatedPassTime(&pass)) {
        KelmFramework::HtmlLog::Instance().Warning("Cursor \"" + GetName() +
                                                   "\": no playable animated cursor; the normal one stays.");
        return;
    }
    // The queued switch holds a reference: the cursor lives while it waits.
    CPointer<CCursorEx> self(this);
    GetSwitchTimer()->Add([self] { self->PlayAnimationCursor(); }, m_delay, "CCursorEx::PlayNormalCursor");
}

void CCursorEx::PlayAnimationCursor()
{
    float pass = 0;
    if (!AnimatedPassTime(&pass)) {
        KelmFramework::HtmlLog::Instance().Warning("Cursor \"" + GetName() +
                                                   "\": no playable animated cursor; the normal one stays.");
        SetAnimation(m_normal);
        return;
    }
    m_animated->SetFrame(0);
    SetAnimation(m_animated);
    CPointer<CCursorEx> self(this);
    GetSwitchTimer()->Add([self] { self->PlayNormalCursor(); }, pass, "CCursorEx::PlayAnimationCursor");
}
