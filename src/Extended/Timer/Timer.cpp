#include "src/Extended/Timer/Timer.h"

#include <utility>
#include <vector>

void IAction::Update(float dt)
{
    if (delay_ > 0.0f) {
        delay_ -= dt;
        return;
    }
    if (Step(dt)) return;
    if (!repeat_) {
        Finish();
        return;
    }
    if (interval_ > 0.0f) {
        interval_ -= dt;
        return;
    }
    if (interval_ == 0.0f) {
        // The activation is over and there is nothing to count down: the
        // action idles until the timer is cleared.
        Reset();
        return;
    }
    // The countdown overshot: start again at once with one run.
    delay_ = interval_;
    interval_ = 0.0f;
    if (remaining_ < 0.0f) remaining_ = 0.0f;
    Reset();
}

bool IAction::Step(float dt)
{
    if (remaining_ == kEndless) return true;
    if (remaining_ >= 0.0f) {
        remaining_ -= dt;
        return true;
    }
    return false;
}

void IAction::Finish()
{
    if (!remover_) return;
    std::function<void()> remover = std::move(remover_);
    remover_ = nullptr;
    remover();
}

bool Action::Step(float dt)
{
    if (!IAction::Step(dt)) return false;
    if (callback_) callback_();
    return true;
}

bool TimeDependentAction::Step(float dt)
{
    if (!IAction::Step(dt)) return false;
    if (duration_ >= 0.0f) {
        duration_ -= dt;
        if (callback_) callback_(dt);
        return true;
    }
    return false;
}

void TimeDependentAction::Reset()
{
    IAction::Reset();
    duration_ = initialDuration_;
}

static uint64_t g_timerSerial = 0;

Timer::Timer() : life_(std::make_shared<char>(0)), serial_(++g_timerSerial) {}

Timer::~Timer()
{
    Clear();
}

std::shared_ptr<IAction> Timer::Append(std::shared_ptr<IAction> action)
{
    actions_.push_back(action);
    auto entry = std::prev(actions_.end());
    action->remover_ = [this, entry]() { actions_.erase(entry); };
    return action;
}

std::shared_ptr<IAction> Timer::Add(std::function<void()> callback, float delay, const std::string&, bool repeat,
                                    float interval, float remaining, bool)
{
    if (remaining == -1.0f) remaining = 0.0f;
    return Append(std::make_shared<Action>(std::move(callback), delay, repeat, interval, remaining));
}

std::shared_ptr<IAction> Timer::Add(std::function<void(float)> callback, float duration, float delay,
                                    const std::string&, bool repeat, float interval, float remaining, bool)
{
    if (remaining == -1.0f) remaining = duration;
    return Append(
        std::make_shared<TimeDependentAction>(std::move(callback), duration, delay, repeat, interval, remaining));
}

void Timer::Update(float dt)
{
    // The copy keeps every action of this pass alive while callbacks add
    // actions or clear the timer. Actions added now wait for the next pass;
    // actions taken out now (Clear from a callback) do not run any more.
    std::vector<std::shared_ptr<IAction>> pass(actions_.begin(), actions_.end());
    for (auto& action : pass) {
        if (!action->IsQueued()) continue;
        action->Update(dt);
    }
}

void Timer::Clear()
{
    while (!actions_.empty()) {
        std::shared_ptr<IAction> first = actions_.front();
        if (first->IsQueued())
            first->Finish();
        else
            actions_.pop_front();
    }
}
