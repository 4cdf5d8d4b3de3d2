#include "platform/QuitRequest.h"

#include "platform/File.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <utility>

namespace platform {

namespace {

// Shared by the signal handlers, the game's thread and the watchdog's.
std::atomic<int> g_quitSource{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");
std::atomic<uint64_t> g_endProgress{0};
std::atomic<const char*> g_heldUnsaved{nullptr};
// Handed over whole under the mutex: the game's thread replaces it, a forced
// end takes its own reference.
std::mutex g_heldMutex;
std::shared_ptr<const HeldProgress> g_held;

std::mutex g_limitsMutex;
QuitWaitLimits g_limits;

// How long a forced end waits for a write to reach its end once the limit
// has passed.
constexpr double kLastWriteSeconds = 1.0;

void SayOnErrorOutput(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(2, text.data(), text.size()) < 0) {
        // Nothing else to tell it with.
    }
}

std::string Listed(const std::vector<std::string>& names)
{
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

} // namespace

void NoteQuitRequest(QuitSource source)
{
    int none = 0;
    g_quitSource.compare_exchange_strong(none, int(source));
}

bool QuitRequestNoted()
{
    return g_quitSource.load() != 0;
}

QuitSource QuitRequestSource()
{
    return QuitSource(g_quitSource.load());
}

void ClearQuitRequest()
{
    g_quitSource.store(0);
}

void NoteEndProgress()
{
    g_endProgress.fetch_add(1, std::memory_order_relaxed);
}

void SetHeldUnsaved(const char* what)
{
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    g_held.reset();
    g_heldUnsaved.store(what);
}

void SetHeldProgress(std::shared_ptr<const HeldProgress> held)
{
    const std::lock_guard<std::mutex> lock(g_heldMutex);
    g_heldUnsaved.store(held ? held->what : nullptr);
    g_held = std::move(held);
}

const char* HeldUnsaved()
{
    return g_heldUnsaved.load();
}

void EndProcessTelling(const std::string& why, const QuitTeller& tell)
{
    EndProcessBetweenWrites(kLastWriteSeconds, [&](const std::vector<std::string>& unfinished) {
        std::vector<std::string> lost = unfinished;
        std::shared_ptr<const HeldProgress> held;
        const char* heldText = nullptr;
        {
            const std::lock_guard<std::mutex> lock(g_heldMutex);
            held = g_held;
            heldText = g_heldUnsaved.load();
        }
        if (held && heldText && held->write && unfinished.empty()) {
            // No write of the game's is under way (this thread holds them
            // all off): the progress kept at the last frame goes to disk the
            // way every save does. A disk that hangs here too still lets the
            // end come, at the limit.
            const double limit = DefaultQuitWaitLimits().limit;
            std::thread([limit] {
                std::this_thread::sleep_for(std::chrono::duration<double>(limit));
                SayOnErrorOutput("The progress held could not be written in time; the last save on disk stands.");
                ::_exit(kForcedEndCode);
            }).detach();
            if (!held->write().empty()) lost.push_back(heldText);
        } else if (heldText) {
            lost.push_back(heldText);
        }
        // What the step that never finished changed is in no save.
        if (held && held->changedSince && held->changedSince() &&
            (!heldText || lost.empty() || lost.back() != heldText))
            lost.push_back("what the unfinished script step changed");
        std::string line = why + " ";
        if (lost.empty()) line += "Everything it held was saved.";
        else
            line += "Not saved: " + Listed(lost) +
                    (unfinished.empty() ? "; the last save on disk stands."
                                        : "; the last completed save of each file stands.");
        SayOnErrorOutput(line);
        if (tell) tell(line);
        return lost.empty() ? 0 : kForcedEndCode;
    });
}

QuitWaitLimits DefaultQuitWaitLimits()
{
    const std::lock_guard<std::mutex> lock(g_limitsMutex);
    return g_limits;
}

void SetQuitWaitLimitsForTest(const QuitWaitLimits& limits)
{
    const std::lock_guard<std::mutex> lock(g_limitsMutex);
    g_limits = limits;
}

QuitWatchdog::QuitWatchdog(double graceSeconds, std::function<bool()> armWhen, double limitSeconds, Teller tell)
    : m_grace(graceSeconds), m_limit(limitSeconds), m_armWhen(std::move(armWhen)), m_tell(std::move(tell))
{
    // The thread takes none of the quit signals: they reach the game's thread
    // or another, where their handler may do more than this thread's work.
    sigset_t quitSignals, previous;
    sigemptyset(&quitSignals);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&quitSignals, s);
    pthread_sigmask(SIG_BLOCK, &quitSignals, &previous);
    m_thread = std::thread([this] { Watch(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

QuitWatchdog::~QuitWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_over = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void QuitWatchdog::Arm()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = true;
    }
    m_changed.notify_all();
}

void QuitWatchdog::Tell(const std::string& line)
{
    SayOnErrorOutput(line);
    if (m_tell) m_tell(line);
}

void QuitWatchdog::Watch()
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::unique_lock<std::mutex> lock(m_mutex);
    // Until a quit is asked for: a look every tenth of a second (a signal
    // handler can set a flag but not wake a waiting thread safely).
    while (!m_over && !m_armed && !QuitRequestNoted() && !(m_armWhen && m_armWhen()))
        m_changed.wait_for(lock, std::chrono::milliseconds(100));
    if (m_over) return;
    const auto armed = Clock::now();
    auto moved = armed;
    uint64_t seen = g_endProgress.load(std::memory_order_relaxed) + WritesNow().steps;
    int toldSeconds = 0;
    for (;;) {
        if (m_changed.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_over; })) return;
        const auto now = Clock::now();
        const WritesUnderWay writes = WritesNow();
        const uint64_t progress = g_endProgress.load(std::memory_order_relaxed) + writes.steps;
        if (progress != seen) {
            seen = progress;
            moved = now;
        }
        const double waited = seconds(now - armed);
        const bool still = seconds(now - moved) >= m_grace;
        if (waited >= m_limit || (still && writes.names.empty())) {
            lock.unlock();
            char after[32];
            std::snprintf(after, sizeof after, "%.1f", waited);
            EndProcessTelling(std::string("The game did not finish its end ") + after +
                                  " s after the quit request and was ended there.",
                              m_tell);
        }
        // Past the grace time only a write holds the end: said once a second.
        if ((still || waited >= m_grace) && !writes.names.empty() && int(waited) > toldSeconds) {
            toldSeconds = int(waited);
            lock.unlock();
            Tell("The game waits for " + Listed(writes.names) + " to be written before it ends (" +
                 std::to_string(toldSeconds) + " s after the quit request).");
            lock.lock();
        }
    }
}

} // namespace platform
