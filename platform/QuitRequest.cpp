#include "platform/QuitRequest.h"

#include "platform/File.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <utility>

namespace platform {

namespace {

std::atomic<bool> g_quitNoted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");

// What remains of the grace time for a last write under way (a profile being
// saved) before the process ends regardless.
constexpr double kLastWriteSeconds = 1.0;

} // namespace

void NoteQuitRequest()
{
    g_quitNoted.store(true);
}

bool QuitRequestNoted()
{
    return g_quitNoted.load();
}

void ClearQuitRequest()
{
    g_quitNoted.store(false);
}

QuitWatchdog::QuitWatchdog(double graceSeconds, std::function<bool()> armWhen)
    : m_grace(graceSeconds), m_armWhen(std::move(armWhen))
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

void QuitWatchdog::Watch()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Until a quit is asked for: a look every tenth of a second (a signal
    // handler can set a flag but not wake a waiting thread safely).
    while (!m_over && !m_armed && !QuitRequestNoted() && !(m_armWhen && m_armWhen()))
        m_changed.wait_for(lock, std::chrono::milliseconds(100));
    if (m_over) return;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_grace));
    if (m_changed.wait_until(lock, deadline, [this] { return m_over; })) return;
    static const char kSaid[] = "The game did not finish its end in time after a quit request; it ends now, "
                                "every file as last written.\n";
    // Said on the error output only: no file is touched now.
    if (::write(2, kSaid, sizeof kSaid - 1) < 0) {
        // Nothing else to tell it with.
    }
    EndProcessBetweenWrites(0, kLastWriteSeconds);
}

} // namespace platform
