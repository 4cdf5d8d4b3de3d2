#include "platform/CrashReport.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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

// The thread the signal came from: a crash on the render or audio thread
// reads nothing like one in the game's own code.
struct ThreadName {
    char name[17] = {};
    char id[24] = {};
    bool main = false;
};

ThreadName CurrentThread()
{
    ThreadName t;
    (void)prctl(PR_GET_NAME, t.name, 0, 0, 0);
    long tid = syscall(SYS_gettid);
    t.main = tid == long(getpid());
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + tid % 10);
        tid /= 10;
    } while (tid > 0 && n < int(sizeof digits));
    for (int i = 0; i < n; ++i) t.id[i] = digits[n - 1 - i];
    return t;
}

void Report(int fd, int sig, const ThreadName& thread, void* const* frames, int count)
{
    Put(fd, "\n*** fatal signal ");
    Put(fd, SignalName(sig));
    Put(fd, thread.main ? " in the main thread \"" : " in thread \"");
    Put(fd, thread.name);
    Put(fd, "\" (");
    Put(fd, thread.id);
    Put(fd, "); stack:\n");
    backtrace_symbols_fd(frames, count, fd);
}

void PrintStackAndDie(int sig)
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    const ThreadName thread = CurrentThread();
    Report(2, sig, thread, frames, count);
    if (g_hasLog.load(std::memory_order_acquire)) {
        const int fd = open(g_logPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            Report(fd, sig, thread, frames, count);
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
