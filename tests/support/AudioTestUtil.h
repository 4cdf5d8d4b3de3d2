// Helpers for the sound layer tests: sounds written with libsndfile, a look
// at what the mixer recorded, and child processes that open the mixer under
// their own configuration (OpenAL reads it once per process).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace audiotest {

// Writes a sine of `hz` whose amplitude (0..1) follows `amplitude(t)` for
// `seconds`; `ogg` picks Ogg Vorbis instead of 16-bit WAV. False on failure.
bool WriteTone(const std::string& path, bool ogg, int channels, int rate, double seconds, double hz,
               const std::function<double(double)>& amplitude);

// A recording as 10 ms windows, each with the peak level over all channels.
struct Recording {
    static constexpr double kWindow = 0.010;
    int rate = 0;
    int channels = 0;
    std::vector<float> peaks;

    struct Run {
        size_t first, last; // windows, inclusive
        double seconds() const { return static_cast<double>(last - first + 1) * kWindow; }
    };
    // Stretches of windows above `threshold`; one silent window splits a run.
    std::vector<Run> Runs(float threshold = 0.005f) const;
    // Mean peak over `count` windows starting at `first`.
    float Level(size_t first, size_t count) const;
};
bool ReadRecording(const std::string& path, Recording& out);

// A fresh folder under the temporary folder, removed by the destructor.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
};

// Writes an OpenAL configuration that records into `wavPath`.
std::string WriteWaveConfig(const std::string& dir, const std::string& wavPath);

// The mixer's own clock under that configuration: how much it has recorded.
// A loaded machine may run the mixer late and then in a burst, so intervals
// the recording is compared with are measured on this clock, never on the
// wall clock.
class MixerClock {
public:
    explicit MixerClock(std::string wavPath) : m_path(std::move(wavPath)) {}
    // Seconds recorded so far.
    double operator()() const;
    // Waits (with a generous deadline) until `seconds` more are recorded;
    // false when the mixer stalled for good.
    bool Wait(double seconds) const;

private:
    std::string m_path;
};

// Runs this test program again with only `test` (a disabled test), its
// environment cleared of the mixer's variables and given `env` on top.
// Returns true when the child exited 0 and wrote `dir`/done.
bool RunChild(const std::string& test, const std::map<std::string, std::string>& env, const std::string& dir);

// For the child: the folder handed down, or empty when not run by RunChild.
std::string ChildDir();
// The child marks that it ran to the end.
void MarkChildDone(const std::string& dir);

// Runs the disabled child test `test` with the mixer's null driver (silent)
// or with no driver at all; true when it passed.
bool RunNullDriverChild(const std::string& test);
bool RunNoDriverChild(const std::string& test);

// Base of the child tests: skipped unless a parent started this process for
// it; marks the folder when the test passed.
class ChildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = ChildDir();
        if (dir.empty()) GTEST_SKIP() << "runs only as a child of its parent test";
    }
    void TearDown() override
    {
        if (!dir.empty() && !HasFailure()) MarkChildDone(dir);
    }
    std::string File(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

// Threads of this process, and those whose names start with `prefix`.
int ThreadCount();
int ThreadsNamed(const std::string& prefix);

} // namespace audiotest
