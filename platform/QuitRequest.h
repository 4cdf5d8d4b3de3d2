// A request to end the program that comes from outside the window (a signal),
// and the backstop that ends the program when its normal end does not come.
//
// The frame loop looks at the request even while the window is inactive, so
// a minimised game, or one whose window manager is gone, still reaches its
// normal end. The watchdog covers what the game's thread cannot answer (a
// script blocked in a call into C, a script the limits cannot stop): once
// armed, it ends the process with exit code 0 when the normal end has not
// finished within its grace time, without touching a file. Every file is
// replaced whole by a rename, so what is on disk then is the last completed
// save of each.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Async-signal-safe: notes a quit request.
void NoteQuitRequest();
bool QuitRequestNoted();
// A new run of the game starts without one.
void ClearQuitRequest();

class QuitWatchdog {
public:
    // `armWhen` is looked at every tenth of a second on the watchdog's own
    // thread (it must be safe there); a noted quit request arms it as well.
    QuitWatchdog(double graceSeconds, std::function<bool()> armWhen);
    // The normal end is over: the watchdog stops without acting.
    ~QuitWatchdog();
    QuitWatchdog(const QuitWatchdog&) = delete;
    QuitWatchdog& operator=(const QuitWatchdog&) = delete;

    // The normal end begins (the game left its loop): it has the grace time
    // from now, unless the watchdog was armed earlier.
    void Arm();

private:
    void Watch();

    double m_grace;
    std::function<bool()> m_armWhen;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_over = false;
    std::thread m_thread;
};

} // namespace platform
