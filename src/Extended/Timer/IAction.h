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
        : delay_(delay), repeat_(repeat), interval_(interval), initialInterval_(interval), remaining_(remaining)
    {
    }
    ~IAction() override = default;

    virtual void Update(float dt);
    // True while the current activation runs.
    virtual bool Step(float dt);
    virtual void Reset() { interval_ = initialInterval_; }

    // Leaves the timer's list; a second call does nothing.
    void Finish();
    // Whether the action still is in a timer's list.
    bool IsQueued() const { return bool(remover_); }

    float GetDelay() const { return delay_; }
    float GetInterval() const { return interval_; }
    float GetRemaining() const { return remaining_; }
    bool IsRepeating() const { return repeat_; }

private:
    friend class Timer;
    std::function<void()> remover_;

protected:
    float delay_;
    bool repeat_;
    float interval_;
    float initialInterval_;
    float remaining_;
};

class Action : public IAction {
public:
    Action(std::function<void()> callback, float delay, bool repeat, float interval, float remaining)
        : IAction(delay, repeat, interval, remaining), callback_(std::move(callback))
    {
    }
    bool Step(float dt) override;

private:
    std::function<void()> callback_;
};

// Gets the frame time on every frame of its activation, for a duration.
class TimeDependentAction : public IAction {
public:
    TimeDependentAction(std::function<void(float)> callback, float duration, float delay, bool repeat, float interval,
                        float remaining)
        : IAction(delay, repeat, interval, remaining),
          callback_(std::move(callback)),
          duration_(duration),
          initialDuration_(duration)
    {
    }
    bool Step(float dt) override;
    void Reset() override;

    float GetDuration() const { return duration_; }

private:
    std::function<void(float)> callback_;
    float duration_;
    float initialDuration_;
};
