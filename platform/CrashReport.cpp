#include "platform/CrashReport.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
void InstallCrashReport() {}
#else
namespace {

// Written by the main thread, read by the handler: the path is complete
// before the flag says so, and the handler never sees it half written.
char g_logPath[4096];
std::atomic<bool> g_hasLog{false};

// Only calls that are safe inside a signal handler from here on: no
// allocation, no stdio, no locks.
void Put(int fd, const char* text)
{
    (void)!write(fd, text, std::strlen(text));
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV (segmentation fault)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic fault)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (aborted)";
    default:
        return "unknown";
    }
}

void Report(int fd, int sig, void* const* frames, int count)
{
    Put(fd, "\n*** fatal signal ");
    Put(fd, SignalName(sig));
    Put(fd, "; stack:\n");
    backtrace_symbols_fd(frames, count, fd);
}

void PrintStackAndDie(int sig)
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    Report(2, sig, frames, count);
    if (g_hasLog.load(std::memory_order_acquire)) {
        const int fd = open(g_logPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            Report(fd, sig, frames, count);
            close(fd);
        }
    }
    // SA_RESETHAND put the default action back: the process ends by the
    // same signal, with its core file and exit status.
    raise(sig);
}

} // namespace

void InstallCrashReport()
{
    void* warm[1];
    backtrace(warm, 1); // loads the unwinder now, not inside the handler
    struct sigaction sa = {};
    sa.sa_handler = PrintStackAndDie;
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}
#endif

void SetCrashLogFile(const std::string& path)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    g_hasLog.store(false, std::memory_order_release);
    if (path.empty() || path.size() >= sizeof g_logPath) return;
    std::memcpy(g_logPath, path.c_str(), path.size() + 1);
    g_hasLog.store(true, std::memory_order_release);
#else
    (void)path;
#endif
}

} // namespace platform
