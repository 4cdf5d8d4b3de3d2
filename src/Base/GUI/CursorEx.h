// The game's custom cursor: shows its normal animation for a while, then its
// animated one for one pass, then the normal one again, for as long as the
// game runs. The switching rides on a Timer (the game manager's global one
// unless another is given), so the cursor needs no per-frame code.
#pragma once

#include "framework/Cursor.h"

class gxAnimation;
class Timer;

class CCursorEx : public KelmFramework::CCursor {
public:
    CCursorEx() = default;
    ~CCursorEx() override = default;

    // Not owned (the resource library owns them).
    void SetCursors(gxAnimation* normal, gxAnimation* animated);
    // Seconds the normal animation stays before the animated one plays.
    void SetDelay(float seconds) { m_delay = seconds; }
    float GetDelay() const { return m_delay; }
    // The timer the switches are queued on; null means the global timer.
    void SetTimer(Timer* timer) { m_timer = timer; }

    // Shows the normal animation and queues the switch to the animated one.
    // Without a playable animated cursor (missing, no frames, no speed) the
    // normal one stays, nothing is queued and a warning is logged.
    void PlayNormalCursor();
    // Shows the animated cursor from its first frame and queues the switch
    // back after one pass.
    void PlayAnimationCursor();

private:
    // The time of one pass of the animated cursor; false when it has none.
    bool AnimatedPassTime(float* seconds) const;
    Timer* GetSwitchTimer() const;

    gxAnimation* m_animated = nullptr;
    gxAnimation* m_normal = nullptr;
    float m_delay = 10.0f;
    Timer* m_timer = nullptr;
};
