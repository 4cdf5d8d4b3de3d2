#include "src/Base/GUI/CursorEx.h"

#include "engine/gxAnimation.h"
#include "framework/HtmlLog.h"
#include "src/Base/GameManager/GameManager.h"

#include <cmath>

using KelmFramework::CPointer;

void CCursorEx::SetCursors(gxAnimation* normal, gxAnimation* animated)
{
    normal_ = normal;
    animated_ = animated;
}

Timer* CCursorEx::GetSwitchTimer() const
{
    return timer_ ? timer_ : GameManager::Instance()->GetTimer();
}

bool CCursorEx::AnimatedPassTime(float* seconds) const
{
    if (!animated_ || animated_->GetFrames() <= 0) return false;
    float fps = animated_->GetSpeed();
    if (!(fps > 0) || !std::isfinite(fps)) return false;
    *seconds = float(animated_->GetFrames()) / fps;
    return std::isfinite(*seconds);
}

void CCursorEx::PlayNormalCursor()
{
    SetAnimation(normal_);
    float pass = 0;
    if (!AnimatedPassTime(&pass)) {
        KelmFramework::HtmlLog::Instance().Warning("Cursor \"" + GetName() +
                                                   "\": no playable animated cursor; the normal one stays.");
        return;
    }
    // The queued switch holds a reference: the cursor lives while it waits.
    CPointer<CCursorEx> self(this);
    GetSwitchTimer()->Add([self] { self->PlayAnimationCursor(); }, delay_, "CCursorEx::PlayNormalCursor");
}

void CCursorEx::PlayAnimationCursor()
{
    float pass = 0;
    if (!AnimatedPassTime(&pass)) {
        KelmFramework::HtmlLog::Instance().Warning("Cursor \"" + GetName() +
                                                   "\": no playable animated cursor; the normal one stays.");
        SetAnimation(normal_);
        return;
    }
    animated_->SetFrame(0);
    SetAnimation(animated_);
    CPointer<CCursorEx> self(this);
    GetSwitchTimer()->Add([self] { self->PlayNormalCursor(); }, pass, "CCursorEx::PlayAnimationCursor");
}
