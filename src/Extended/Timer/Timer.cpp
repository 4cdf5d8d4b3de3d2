#include "src/Extended/Timer/Timer.h"

#include <utility>
#include <vector>

void IAction::Update(float dt)
{
    if (m_delay > 0.0f) {
        m_delay -= dt;
        return;
    }
    if (Step(dt)) return;
    if (!m_repeat) {
        Finish();
        return;
    }
    if (m_interval > 0.0f) {
        m_interval -= dt;
        return;
    }
    if (m_interval == 0.0f) {
        // The activation is over and there is nothing to count down: the
        // action idles until the timer is cleared.
        Reset();
        return;
    }
    // The countdown overshot: start again at once with one run.
    m_delay = m_interval;
    m_interval = 0.0f;
    if (m_remaining < 0.0f) m_remaining = 0.0f;
    Reset();
}

bool IAction::Step(float dt)
{
    if (m_remaining == kEndless) return true;
    if (m_remaining >= 0.0f) {
        m_remaining -= dt;
        return true;
    }
    return false;
}

void IAction::Finish()
{
    if (!m_remover) return;
    std::function<void()> remover = std::move(m_remover);
    m_remover = nullptr;
    remover();
}

bool Action::Step(float dt)
{
    if (!IAction::Step(dt)) return false;
    if (m_callback) m_callback();
    return true;
}

bool TimeDependentAction::Step(float dt)
{
    if (!IAction::Step(dt)) return false;
    if (m_duration >= 0.0f) {
        m_duration -= dt;
        if (m_callback) m_callback(dt);
        return true;
    }
    return false;
}

void TimeDependentAction::Reset()
{
    IAction::Reset();
    m_duration = m_initialDuration;
}

static uint64_t g_timerSerial = 0;

Timer::Timer() : m_life(std::make_shared<char>(0)), m_serial(++g_timerSerial) {}

Timer::~Timer()
{
    Clear();
}

std::shared_ptr<IAction> Timer::Append(std::shared_ptr<IAction> action)
{
    m_actions.push_back(action);
    auto entry = std::prev(m_actions.end());
    action->m_remover = [this, entry]() { m_actions.erase(entry); };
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
    std::vector<std::shared_ptr<IAction>> pass(m_actions.begin(), m_actions.end());
    for (auto& action : pass) {
        if (!action->IsQueued()) continue;
        action->Update(dt);
    }
}

void Timer::Clear()
{
    while (!m_actions.empty()) {
        std::shared_ptr<IAction> first = m_actions.front();
        if (first->IsQueued()) first->Finish();
        else m_actions.pop_front();
    }
}
