// A test's child process goes with the test: a test that ctest stops at its
// time limit (it kills the test's process) leaves no child running on.
#include "support/ChildRun.h"
#include "support/Poll.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

const char kDirVar[] = "KV_CHILD_RUN_DIR";
const char kRoleVar[] = "KV_CHILD_RUN_ROLE";

// No such process, or one that has ended and waits to be reaped.
bool Ended(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name = stat.rfind(')');
    return name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] == 'Z';
}

TEST(ChildRunChild, Run)
{
    const char* dir = std::getenv(kDirVar);
    const char* role = std::getenv(kRoleVar);
    if (!dir || !role) GTEST_SKIP() << "runs inside the ChildRun tests only";
    if (std::string(role) == "test") {
        // A test that starts its child and is killed, as at its time limit.
        const pid_t child =
            ktest::StartTestInChild("ChildRunChild.Run", {{kRoleVar, "child"}}, std::string(dir) + "/child.out");
        ktest::WriteFile(std::string(dir) + "/child.pid", std::to_string(child));
        std::raise(SIGKILL);
    }
    // The child: runs far longer than the parent waits.
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

TEST(ChildRun, TheChildEndsWithTheTest)
{
    ktest::TempDir dir;
    ktest::RunTestInChild("ChildRunChild.Run", {{kDirVar, dir.Path()}, {kRoleVar, "test"}}, dir / "test.out");
    const pid_t child = std::atoi(ktest::ReadFile(dir / "child.pid").c_str());
    ASSERT_GT(child, 0) << ktest::ReadFile(dir / "test.out");
    const bool ended = ktest::PollUntil([&] { return Ended(child); });
    if (!ended) kill(child, SIGKILL);
    EXPECT_TRUE(ended) << "the child runs on after its test was killed";
}

} // namespace
