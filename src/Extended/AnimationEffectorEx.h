// The key-frame effector with a start delay ("PlayAt") and a window of
// animation time inside which its parent is shown ("SetLifeTime"), and the
// variant that hands itself to the entity manager when made, so scripts and
// game code can create one, attach it, set keys and play it without further
// bookkeeping.
#pragma once

#include "framework/AnimationEffector.h"

#include <string>

// A parent that decides its own visibility for the life-time window (a
// composition element, while the composition marker is set).
class ILifeTimeTarget {
public:
    virtual ~ILifeTimeTarget() = default;
    virtual void SetLifeTimeVisible(bool visible) = 0;
};

// True only while a composition element updates or rewinds its own effector.
void SetCompositionMarker(bool set);
bool GetCompositionMarker();

class CAnimationEffectorEx : public KelmFramework::CAnimationEffector {
public:
    CAnimationEffectorEx();
    ~CAnimationEffectorEx() override;

    void Update(float dt) override;

    // The parent is shown only while from <= animation time <= to; the
    // duration grows to `to` when that is later.
    void SetLifeTime(float from, float to);
    // Puts the parent on the start keys and starts after the delay.
    void PlayAt(float delay);
    void SetToStart();
    void SetToFinish();
    void ApplyLifeTime();

    bool IsDelayPending() const { return (m_flags & kDelayPending) != 0; }
    float GetDelay() const { return m_delay; }

private:
    enum { kDelayPending = 1, kLifeTimeSet = 2 };
    unsigned m_flags = 0;
    float m_delay = 0;
    float m_from = 0;
    float m_to = 0;
};

class CAutoRegisterAnimationEffector : public CAnimationEffectorEx {
public:
    CAutoRegisterAnimationEffector();
    ~CAutoRegisterAnimationEffector() override;

    using CAnimationEffectorEx::AttachTo;
    // By the dot-joined full name; an unknown name logs a warning and
    // leaves the effector where it is.
    void AttachTo(const std::string& fullName);
    // Marks the effector for destruction.
    virtual void DestroyEffector();
};

CAutoRegisterAnimationEffector* CreateAnimationEffector();
