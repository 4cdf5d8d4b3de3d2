// One timed action of a Timer: it waits out a delay, then runs once, every
// frame for a while, or every frame without end, and may start again after
// an interval. When it is done it takes itself out of its timer's list.
#pragma once

#include "src/Extended/Timer/RefCounted.h"

#include <functional>

class IAction : public RefCounted {
public:
    // Remaining time that never runs out.
    static constexpr float kEndless = -8.0f;

    IAction(float delay, bool repeat, float interval, float remaining)
        : m_delay(delay), m_repeat(repeat), m_interval(interval), m_initialInterval(interval), m_remaining(remaining)
    {
    }
    ~IAction() override = default;

    virtual void Update(float dt);
    // True while the current activation runs.
    virtual bool Step(float dt);
    virtual void Reset() { m_interval = m_initialInterval; }

    // Leaves the timer's list; a second call does nothing.
    void Finish();
    // Whether the action still is in a timer's list.
    bool IsQueued() const { return bool(m_remover); }

    float GetDelay() const { return m_delay; }
    float GetInterval() const { return m_interval; }
    float GetRemaining() const { return m_remaining; }
    bool IsRepeating() const { return m_repeat; }

private:
    friend class Timer;
    std::function<void()> m_remover;

protected:
    float m_delay;
    bool m_repeat;
    float m_interval;
    float m_initialInterval;
    float m_remaining;
};

class Action : public IAction {
public:
    Action(std::function<void()> callback, float delay, bool repeat, float interval, float remaining)
        : IAction(delay, repeat, interval, remaining), m_callback(std::move(callback))
    {
    }
    bool Step(float dt) override;

private:
    std::function<void()> m_callback;
};

// Gets the frame time on every frame of its activation, for a duration.
class TimeDependentAction : public IAction {
public:
    TimeDependentAction(std::function<void(float)> callback, float duration, float delay, bool repeat, float interval,
                        float remaining)
        : IAction(delay, repeat, interval, remaining), m_callback(std::move(callback)), m_duration(duration),
          m_initialDuration(duration)
    {
    }
    bool Step(float dt) override;
    void Reset() override;

    float GetDuration() const { return m_duration; }

private:
    std::function<void(float)> m_callback;
    float m_duration;
    float m_initialDuration;
};
