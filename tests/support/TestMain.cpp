#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <unistd.h>

namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A crash that happens only now and then on a loaded machine is found from the
// one log it leaves: print where it happened (the sanitizers print their own).
void PrintStackAndDie(int sig)
{
    const char* head = "\n*** fatal signal ";
    (void)!write(2, head, std::strlen(head));
    const char* name = strsignal(sig);
    (void)!write(2, name, std::strlen(name));
    (void)!write(2, "; stack:\n", 9);
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    std::signal(sig, SIG_DFL);
    raise(sig);
}

void ReportCrashes()
{
    void* warm[1];
    backtrace(warm, 1); // loads the unwinder now, not inside the handler
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, PrintStackAndDie);
}
#else
void ReportCrashes() {}
#endif

} // namespace

int main(int argc, char** argv)
{
    ReportCrashes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
