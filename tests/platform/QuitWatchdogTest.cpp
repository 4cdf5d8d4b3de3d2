// The quit's backstop: once armed (by the program or by a noted quit
// request) the watchdog ends a process whose normal end hangs, with exit code
// 0, never in the middle of a file write; unarmed, or once the normal end is
// over, it does nothing. Each case runs in a child process, since the
// watchdog ends the whole process.
#include "platform/File.h"
#include "platform/QuitRequest.h"
#include "support/ChildRun.h"
#include "support/Poll.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kDirVar[] = "KV_WATCHDOG_DIR";
const char kModeVar[] = "KV_WATCHDOG_MODE";

void Mark(const std::string& dir, const std::string& name)
{
    ktest::WriteFile(dir + "/" + name, "yes");
}

// Hangs far beyond every deadline of the parent: only the watchdog ends it.
void Hang()
{
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

TEST(QuitWatchdogChild, Run)
{
    const char* dir = std::getenv(kDirVar);
    const char* mode = std::getenv(kModeVar);
    if (!dir || !mode) GTEST_SKIP() << "runs inside the QuitWatchdog tests only";
    const std::string m = mode;
    platform::ClearQuitRequest();
    if (m == "armed") {
        platform::QuitWatchdog watchdog(0.2, nullptr);
        watchdog.Arm();
        Hang();
    } else if (m == "noted") {
        platform::QuitWatchdog watchdog(0.2, nullptr);
        platform::NoteQuitRequest();
        Hang();
    } else if (m == "asked") {
        std::atomic<bool> asked{false};
        platform::QuitWatchdog watchdog(0.2, [&asked] { return asked.load(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Mark(dir, "unarmed-survived");
        asked = true;
        Hang();
    } else if (m == "over") {
        {
            platform::QuitWatchdog watchdog(0.2, nullptr);
            watchdog.Arm();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        Mark(dir, "survived");
        std::_Exit(3);
    } else if (m == "writing") {
        // A save under way when the grace time runs out is finished first.
        platform::QuitWatchdog watchdog(0.1, nullptr);
        std::thread saver([dir = std::string(dir), &watchdog] {
            const platform::FileWriteScope saving;
            watchdog.Arm();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            platform::WriteFileAtomically(dir + "/saved", "whole");
        });
        saver.detach();
        Hang();
    }
}

struct Case {
    const char* mode;
    int code;           // the child's exit code
    const char* marker; // a file the child must have written ("" for none)
};

TEST(QuitWatchdog, EndsAHungEndWithExitCodeZeroAndOnlyThen)
{
    const Case cases[] = {
        {"armed", 0, ""},        {"noted", 0, ""},        {"asked", 0, "unarmed-survived"},
        {"over", 3, "survived"}, {"writing", 0, "saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ktest::TempDir dir;
        const auto start = Clock::now();
        const pid_t child = ktest::StartTestInChild("QuitWatchdogChild.Run",
                                                    {{kDirVar, dir.Path()}, {kModeVar, c.mode}}, dir / "child.out");
        ASSERT_GT(child, 0);
        int status = 0;
        const bool ended = ktest::PollUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 30);
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        ASSERT_TRUE(ended) << ktest::ReadFile(dir / "child.out");
        EXPECT_EQ(c.code, ktest::ExitCodeOf(status)) << ktest::ReadFile(dir / "child.out");
        if (*c.marker) {
            EXPECT_TRUE(fs::exists(dir / c.marker)) << ktest::ReadFile(dir / "child.out");
        }
        if (std::string(c.mode) == "writing") {
            EXPECT_EQ("whole", ktest::ReadFile(dir / "saved"));
        }
        std::cout << c.mode << ": ended after " << std::chrono::duration<double>(Clock::now() - start).count()
                  << " s\n";
    }
}

} // namespace
