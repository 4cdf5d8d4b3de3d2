// A list of timed actions that its owner advances once per frame. Screens,
// the play field, the phone and the game manager each own one.
#pragma once

#include "src/Extended/Timer/IAction.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

class Timer {
public:
    Timer();
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // A remaining time of exactly -1 means "run once". The name is for
    // debugging only; the flag has no effect.
    std::shared_ptr<IAction> Add(std::function<void()> callback, float delay, const std::string& name = std::string(),
                                 bool repeat = false, float interval = 0.0f, float remaining = -1.0f,
                                 bool flag = false);
    // A remaining time of exactly -1 means "for the whole duration".
    std::shared_ptr<IAction> Add(std::function<void(float)> callback, float duration, float delay,
                                 const std::string& name = std::string(), bool repeat = false, float interval = 0.0f,
                                 float remaining = -1.0f, bool flag = false);

    void Update(float dt);
    // Finishes every action without running it.
    void Clear();

    std::size_t GetCount() const { return m_actions.size(); }
    // The most actions scripts may queue on one timer (an action that queues
    // itself twice would otherwise double them every frame).
    static constexpr std::size_t kMaxScriptActions = 100000;

    // Lets a holder outside the program (a script) tell that the timer is
    // gone: the token expires when the timer is destroyed.
    std::weak_ptr<void> GetLifeToken() const { return m_life; }
    // Unique for the run: tells timers apart even after one is gone.
    uint64_t GetSerial() const { return m_serial; }

private:
    std::shared_ptr<IAction> Append(std::shared_ptr<IAction> action);

    std::list<std::shared_ptr<IAction>> m_actions;
    std::shared_ptr<char> m_life;
    uint64_t m_serial;
};
