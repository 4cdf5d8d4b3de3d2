// The quit's backstop: once armed (by the program or by a noted quit
// request) the watchdog ends a process whose normal end stands still, never
// in the middle of a file write that moves, and waits for an end that makes
// progress, up to its limit; a forced end is told and exits non-zero when
// something held was not saved. Unarmed, or once the normal end is over, it
// does nothing. Each case runs in a child process, since the watchdog ends
// the whole process.
#include "platform/File.h"
#include "platform/QuitRequest.h"
#include "support/ChildRun.h"
#include "support/FailingCalls.h"
#include "support/Poll.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// The watchdog's lines for the game's log go to "told.txt".
platform::QuitWatchdog::Teller TellInto(const std::string& dir)
{
    return [dir](const std::string& line) { std::ofstream(dir + "/told.txt", std::ios::app) << line << "\n"; };
}

TEST(QuitWatchdogChild, Run)
{
    const char* dir = std::getenv(kDirVar);
    const char* mode = std::getenv(kModeVar);
    if (!dir || !mode) GTEST_SKIP() << "runs inside the QuitWatchdog tests only";
    const std::string m = mode;
    platform::ClearQuitRequest();
    platform::SetHeldUnsaved(nullptr);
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
        // A save under way when the grace time runs out is finished first,
        // however long it takes within the limit; each second is told.
        platform::QuitWatchdog watchdog(0.1, nullptr, 30, TellInto(dir));
        std::thread saver([dir = std::string(dir), &watchdog] {
            const platform::FileWriteScope saving("the slow save");
            watchdog.Arm();
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            platform::WriteFileAtomically(dir + "/saved", "whole");
        });
        saver.detach();
        Hang();
    } else if (m == "progressing") {
        // An end that keeps making steps is not cut, though it takes six
        // times the grace time.
        {
            platform::QuitWatchdog watchdog(0.3, nullptr, 30, TellInto(dir));
            watchdog.Arm();
            for (int i = 0; i < 18; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                platform::NoteEndProgress();
            }
        }
        Mark(dir, "survived");
        std::_Exit(3);
    } else if (m == "held") {
        // Stuck before its end saved what it holds: told, and not 0.
        platform::SetHeldUnsaved("the progress");
        platform::QuitWatchdog watchdog(0.2, nullptr, 30, TellInto(dir));
        platform::NoteQuitRequest();
        Hang();
    } else if (m.rfind("held-", 0) == 0) {
        // The game's thread keeps handing over what it holds while the
        // backstop ends it: the backstop writes the last one whole first.
        const std::string saved = std::string(dir) + "/saved";
        std::thread game([m, saved] {
            for (int frame = 0;; ++frame) {
                auto held = std::make_shared<platform::HeldProgress>();
                held->what = "the progress";
                const std::string text = "frame " + std::to_string(frame);
                held->write = [m, saved, text] {
                    if (m == "held-unwritable") return std::vector<std::string>{saved};
                    platform::WriteFileAtomically(saved, text);
                    return std::vector<std::string>();
                };
                held->changedSince = [m] { return m == "held-changed"; };
                platform::SetHeldProgress(std::move(held));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        game.detach();
        platform::QuitWatchdog watchdog(0.2, nullptr, 30, TellInto(dir));
        platform::NoteQuitRequest();
        Hang();
    } else if (m == "write-hangs") {
        // A write that never moves is ended at the limit; its temporary goes.
        platform::QuitWatchdog watchdog(0.2, nullptr, 1.5, TellInto(dir));
        const std::string saved = std::string(dir) + "/saved";
        const ktest::FailingCalls calls([saved](ktest::Call call, const std::string& path) {
            if (call == ktest::Call::Write && path.rfind(saved, 0) == 0) Hang();
            return 0;
        });
        platform::NoteQuitRequest();
        platform::WriteFileAtomically(saved, "never");
    }
}

struct Case {
    const char* mode;
    int code;           // the child's exit code
    const char* marker; // a file the child must have written ("" for none)
    const char* told;   // a text of the lines for the game's log ("" for none)
};

TEST(QuitWatchdog, EndsAnEndThatStandsStillAndWaitsForOneThatMoves)
{
    const Case cases[] = {
        {"armed", 0, "", ""},
        {"noted", 0, "", ""},
        {"asked", 0, "unarmed-survived", ""},
        {"over", 3, "survived", ""},
        {"writing", 0, "saved", "The game waits for the slow save to be written before it ends (2 s"},
        {"progressing", 3, "survived", ""},
        {"held", platform::kForcedEndCode, "", "Not saved: the progress; the last save on disk stands."},
        {"write-hangs", platform::kForcedEndCode, "", "/saved; the last completed save of each file stands."},
        // What the game held is written by the backstop: nothing is lost.
        {"held-written", 0, "saved", "Everything it held was saved."},
        {"held-unwritable", platform::kForcedEndCode, "", "Not saved: the progress; the last save on disk stands."},
        {"held-changed", platform::kForcedEndCode, "saved",
         "Not saved: what the unfinished script step changed; the last save on disk stands."},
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
        const std::string out = ktest::ReadFile(dir / "child.out");
        ASSERT_TRUE(ended) << out;
        EXPECT_EQ(c.code, ktest::ExitCodeOf(status)) << out;
        if (*c.marker) {
            EXPECT_TRUE(fs::exists(dir / c.marker)) << out;
        }
        if (std::string(c.mode) == "writing") {
            EXPECT_EQ("whole", ktest::ReadFile(dir / "saved"));
        }
        if (*c.marker && std::string(c.mode).rfind("held-", 0) == 0) {
            EXPECT_EQ(0u, ktest::ReadFile(dir / "saved").find("frame ")) << "one whole text";
        }
        const std::string told = fs::exists(dir / "told.txt") ? ktest::ReadFile(dir / "told.txt") : "";
        if (*c.told) {
            EXPECT_NE(std::string::npos, told.find(c.told)) << told;
            // Said on the error output as well.
            EXPECT_NE(std::string::npos, out.find(c.told)) << out;
        }
        if (c.code == platform::kForcedEndCode || std::string(c.mode).rfind("held-", 0) == 0) {
            EXPECT_NE(std::string::npos, told.find("The game did not finish its end")) << told;
        }
        // No temporary file is left behind.
        for (const auto& e : fs::directory_iterator(dir.Path()))
            EXPECT_EQ(std::string::npos, e.path().filename().string().find(".~tmp")) << e.path();
        std::cout << c.mode << ": ended after " << std::chrono::duration<double>(Clock::now() - start).count()
                  << " s\n";
    }
}

// The one quit request is set by signal handlers and threads and read by the
// watchdog's thread (the thread checker runs this): the first source stays.
void NoteFromSignal(int)
{
    platform::NoteQuitRequest(platform::QuitSource::Signal);
}

TEST(QuitRequest, IsOneRequestForSignalsAndThreadsAndKeepsItsFirstSource)
{
    platform::ClearQuitRequest();
    {
        std::atomic<bool> looked{false};
        platform::QuitWatchdog watchdog(60, [&looked] {
            looked = true;
            return false;
        });
        ASSERT_TRUE(ktest::PollUntil([&] { return looked.load(); }, 30));
        std::thread window([] { platform::NoteQuitRequest(platform::QuitSource::Window); });
        window.join();
        struct sigaction action = {}, previous = {};
        action.sa_handler = &NoteFromSignal;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(0, sigaction(SIGUSR1, &action, &previous));
        raise(SIGUSR1);
        sigaction(SIGUSR1, &previous, nullptr);
        EXPECT_TRUE(platform::QuitRequestNoted());
        EXPECT_EQ(platform::QuitSource::Window, platform::QuitRequestSource());
        // The watchdog is armed now, and ends without acting when its owner
        // is done well within the grace time.
    }
    platform::ClearQuitRequest();
    EXPECT_FALSE(platform::QuitRequestNoted());
    platform::NoteQuitRequest();
    EXPECT_EQ(platform::QuitSource::Signal, platform::QuitRequestSource());
    platform::ClearQuitRequest();
}

} // namespace
