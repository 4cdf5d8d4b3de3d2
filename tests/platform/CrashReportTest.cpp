// A fatal signal leaves the stack on stderr and in the log file, and the
// process still ends by that signal.
#include "platform/CrashReport.h"
#include "support/AudioTestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads a file whole in binary mode, so the report's bytes are searched as they were written.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CrashReport, FatalSignalPrintsTheStackToStderrAndTheLog)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers print their own reports";
#endif
    // The last case dies off the main thread, in a thread named kv-render, so the report must name
    // the thread that took the signal.
    struct Case {
        int sig;
        const char* name;
        const char* thread; // null: the main thread
    } cases[] = {{SIGABRT, "SIGABRT", nullptr},
                 {SIGSEGV, "SIGSEGV", nullptr},
                 {SIGFPE, "SIGFPE", nullptr},
                 {SIGSEGV, "SIGSEGV", "kv-render"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audiotest::TempDir dir;
        const std::string log = dir.path + "/app.log", err = dir.path + "/stderr.txt";
        std::ofstream(log) << "Play field loading\n";
        // The crash happens in a forked child, so the signal ends only that child and the parent
        // reads its status and its files.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child's stderr, descriptor 2, goes to a file the parent searches once the child
            // has ended.
            const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            platform::InstallCrashReport();
            platform::SetCrashLogFile(log);
            auto die = [&c] {
                if (c.sig == SIGABRT) std::abort(); // as the C library does on a damaged heap
                raise(c.sig);
            };
            if (c.thread) {
                std::thread([&c, &die] {
                    pthread_setname_np(pthread_self(), c.thread);
                    die();
                }).join();
            } else {
                die();
            }
            // Reached only if the signal did not end the child; exit status 0 then fails the
            // WIFSIGNALED check.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.sig);
        for (const std::string& path : {log, err}) {
            const std::string text = ReadAll(path);
            // A named thread is reported with its quoted name and a parenthesis after it, the main
            // thread with its quoted name.
            const std::string where =
                c.thread ? std::string(" in thread \"") + c.thread + "\" (" : std::string(" in the main thread \"");
            EXPECT_NE(text.find(std::string("*** fatal signal ") + c.name), std::string::npos) << path << ":\n" << text;
            EXPECT_NE(text.find(where), std::string::npos) << path << ":\n" << text;
            // The frames name the functions of this program, down to main.
            if (!c.thread) {
                EXPECT_NE(text.find("(main+"), std::string::npos) << path << ":\n" << text;
            }
        }
        // rfind from position 0 matches only at the start, so the line written before the fork
        // must still lead the log.
        EXPECT_EQ(ReadAll(log).rfind("Play field loading\n", 0), 0u) << "the log is appended to";
    }
}

} // namespace
