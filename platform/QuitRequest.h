// A request to end the program that comes from outside the game's frame (a
// signal, or the window's close seen while the game's thread was busy), and
// the backstop that ends the program when its normal end does not come.
//
// The frame loop looks at the request even while the window is inactive, so
// a minimised game, or one whose window manager is gone, still reaches its
// normal end. The watchdog covers what the game's thread cannot answer (a
// script blocked in a call into C, a script the limits cannot stop): once
// armed, it waits while the end makes progress (each step of the end, each
// step of a file write) and while a file is being written, up to a generous
// limit, so a slow disk or a slow machine never loses a save to it. An end
// that stops moving for the grace time, or outlasts the limit, is ended
// between two file writes, or, when one hangs past the limit, in it: every
// file is replaced whole by a rename, so what is on disk is the last
// completed save of each. Such an end is told on the error output and in the
// game's log, naming what was not saved, and then the exit status is
// kForcedEndCode.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// Where a quit request came from; the first one is kept.
enum class QuitSource { None = 0, Signal = 1, Window = 2 };

// Async-signal-safe and safe from any thread: notes a quit request.
void NoteQuitRequest(QuitSource source = QuitSource::Signal);
bool QuitRequestNoted();
QuitSource QuitRequestSource();
// A new run of the game starts without one.
void ClearQuitRequest();

// A step of the program's end is done: the watchdog waits on while such
// steps keep coming. Safe from any thread.
void NoteEndProgress();

// What the game holds that is not on disk (a static text such as "the
// player's progress since the last save"), or null once its end saved it.
// A forced end names it and exits with kForcedEndCode.
void SetHeldUnsaved(const char* what);
const char* HeldUnsaved();

// What the game holds that differs from the disk, ready to be written from
// any thread: the game's thread keeps it (at each frame it completed) so a
// forced end never depends on that thread coming back. `write` writes it
// whole (each file through the temporary-sync-rename write) and gives the
// names of what it could not write; it touches nothing the game's thread
// changes. `changedSince` tells whether the game changed what it holds after
// this was taken (the step that did not finish), from any thread.
struct HeldProgress {
    const char* what = nullptr; // a static text, as for SetHeldUnsaved; null: nothing to write
    std::function<std::vector<std::string>()> write;
    std::function<bool()> changedSince;
};
// Sets HeldUnsaved to its `what` as well.
void SetHeldProgress(std::shared_ptr<const HeldProgress> held);

// Whether the window's close waits to be seen while the game's thread has not
// looked at the window's events for `busySeconds` (it is inside one long
// call). Safe from any thread; false without a window.
bool WindowCloseWaiting(double busySeconds);
// What runs when the display goes away under the game (the desktop session
// ended): on the thread that met the loss; it ends the process.
void SetDisplayLostHandler(void (*lost)());

// The exit status of a forced end that lost something.
constexpr int kForcedEndCode = 2;

// How long an end may stand still (grace) and how long it may take at most
// however it moves (limit), in seconds.
struct QuitWaitLimits {
    double grace = 2.5;
    double limit = 60.0;
};
QuitWaitLimits DefaultQuitWaitLimits();
// Tests: other limits for the watchdogs made afterwards.
void SetQuitWaitLimitsForTest(const QuitWaitLimits& limits);

// A line for the game's log, written on the thread that ends the process.
using QuitTeller = std::function<void(const std::string& line)>;

// Ends the process between two writes (one under way gets a second more),
// after writing the progress held (SetHeldProgress) when no write of the
// game's hangs, saying `why` and what was not saved on the error output and
// through `tell`; the exit status is kForcedEndCode when something held or
// being written was not saved, else 0.
[[noreturn]] void EndProcessTelling(const std::string& why, const QuitTeller& tell);

class QuitWatchdog {
public:
    using Teller = QuitTeller;

    // `armWhen` is looked at every tenth of a second on the watchdog's own
    // thread (it must be safe there); a noted quit request arms it as well.
    QuitWatchdog(double graceSeconds, std::function<bool()> armWhen, double limitSeconds = 60.0, Teller tell = nullptr);
    // The normal end is over: the watchdog stops without acting.
    ~QuitWatchdog();
    QuitWatchdog(const QuitWatchdog&) = delete;
    QuitWatchdog& operator=(const QuitWatchdog&) = delete;

    // The normal end begins (the game left its loop): it has the grace time
    // from now, unless the watchdog was armed earlier.
    void Arm();

private:
    void Watch();
    void Tell(const std::string& line);

    double m_grace;
    double m_limit;
    std::function<bool()> m_armWhen;
    Teller m_tell;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_over = false;
    std::thread m_thread;
};

} // namespace platform
