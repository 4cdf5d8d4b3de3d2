/*
 * Implements the sound test helpers. Tones are written with libsndfile in 4096-frame slices, and a
 * recording is read back as one peak per 10 ms window; Runs finds stretches of sound in those
 * peaks and Level averages them. WriteWaveConfig points OpenAL's wave driver at a file, and
 * MixerClock turns that file's growing size into seconds mixed. RunChild runs this program again
 * on one disabled test with a filtered environment and KV_AUDIO_DIR set. The child, through
 * ChildTest, reads that folder with ChildDir and writes its done marker with MarkChildDone, which
 * RunChild requires besides exit status 0.
 */
#include "support/AudioTestUtil.h"

#include "support/Poll.h"

#include <dirent.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace audiotest {

bool WriteTone(const std::string& path, bool ogg, int channels, int rate, double seconds, double hz,
               const std::function<double(double)>& amplitude)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = ogg ? (SF_FORMAT_OGG | SF_FORMAT_VORBIS) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // Frames are truncated and every channel gets the same value: 1.5 s at 44100 Hz gives 66150
    // frames, and 132300 floats for stereo.
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    std::vector<float> data(static_cast<size_t>(frames) * channels);
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The amplitude function is sampled at each frame's own time, so an envelope such as a
        // fade is applied sample by sample.
        const float v = static_cast<float>(amplitude(t) * std::sin(2.0 * M_PI * hz * t));
        for (int c = 0; c < channels; ++c) data[static_cast<size_t>(i) * channels + c] = v;
    }
    // In slices: the Vorbis encoder does not take long writes in one call.
    bool ok = true;
    // A short write of any slice stops the loop and makes the result false; the file is closed
    // either way.
    for (int64_t at = 0; at < frames && ok; at += 4096) {
        const int64_t n = std::min<int64_t>(4096, frames - at);
        ok = sf_writef_float(f, &data[static_cast<size_t>(at) * channels], n) == n;
    }
    sf_close(f);
    return ok;
}

std::vector<Recording::Run> Recording::Runs(float threshold) const
{
    std::vector<Run> runs;
    for (size_t i = 0; i < peaks.size(); ++i) {
        if (peaks[i] <= threshold) continue;
        // A window extends the last run only when it directly follows it: peaks 0, .2, .3, 0, .4
        // with threshold .005 give runs {1,2} and {4,4}.
        if (!runs.empty() && runs.back().last + 1 == i) runs.back().last = i;
        else runs.push_back({i, i});
    }
    return runs;
}

float Recording::Level(size_t first, size_t count) const
{
    double sum = 0;
    size_t n = 0;
    // Windows past the end are left out of the mean rather than counted as silence, so Level(8, 5)
    // on 10 peaks averages peaks 8 and 9; an empty range gives 0.
    for (size_t i = first; i < first + count && i < peaks.size(); ++i, ++n) sum += peaks[i];
    return n ? static_cast<float>(sum / static_cast<double>(n)) : 0.0f;
}

bool ReadRecording(const std::string& path, Recording& out)
{
    SF_INFO info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    out.rate = info.samplerate;
    out.channels = info.channels;
    out.peaks.clear();
    // At 44100 Hz a window is 441 frames.
    const int window = static_cast<int>(info.samplerate * Recording::kWindow);
    std::vector<float> buf(static_cast<size_t>(window) * info.channels);
    for (;;) {
        sf_count_t got = sf_readf_float(f, buf.data(), window);
        // A final partial window is dropped, so the peaks cover whole windows only and a file
        // shorter than one window yields none.
        if (got < window) break;
        float peak = 0;
        // buf holds interleaved samples, so this one maximum covers all channels of the window.
        for (float v : buf) peak = std::max(peak, std::fabs(v));
        out.peaks.push_back(peak);
    }
    sf_close(f);
    return true;
}

TempDir::TempDir()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so the template is copied into a writable,
    // zero-terminated buffer; on failure path stays empty and the destructor removes nothing.
    std::string templ = (std::filesystem::temp_directory_path() / "kv-audio-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path = buf.data();
}

TempDir::~TempDir()
{
    if (!path.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path, ec);
    }
}

std::string WriteWaveConfig(const std::string& dir, const std::string& wavPath)
{
    const std::string conf = dir + "/alsoft.conf";
    std::ofstream f(conf);
    // The frequency, channel count and sample type written here are the figures MixerClock divides
    // by.
    f << "[general]\n"
         "drivers=wave\n"
         "frequency=44100\n"
         "channels=stereo\n"
         "sample-type=int16\n"
         "dither=false\n"
         "hrtf=false\n"
         "output-limiter=false\n"
         "[wave]\n"
         "file="
      << wavPath << "\n";
    return conf;
}

double MixerClock::operator()() const
{
    // The configuration above: 44100 frames of two 16-bit samples a second.
    // The header is a constant offset, which differences cancel.
    struct stat st;
    // A file not yet created reads as 0 seconds.
    if (stat(m_path.c_str(), &st) != 0) return 0;
    // Example: 176400 bytes read as 1 s, since each frame is two 2-byte samples.
    return static_cast<double>(st.st_size) / (44100.0 * 4.0);
}

bool MixerClock::Wait(double seconds) const
{
    const double until = (*this)() + seconds;
    // The target is fixed from the reading at the call, so Wait(0.5) returns once half a second
    // more has been recorded since then.
    return ktest::PollUntil([&] { return (*this)() >= until; });
}

bool RunChild(const std::string& test, const std::map<std::string, std::string>& env, const std::string& dir)
{
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // Variables of the mixer, of these helpers and of the test framework are dropped, so
        // settings of the parent's own run do not reach the child.
        if (v.rfind("ALSOFT_", 0) == 0 || v.rfind("KV_AUDIO_", 0) == 0 || v.rfind("GTEST_", 0) == 0) continue;
        vars.push_back(v);
    }
    // Entries of env are added after the inherited ones, which no longer hold any ALSOFT_ or
    // KV_AUDIO_ variable.
    for (const auto& kv : env) vars.push_back(kv.first + "=" + kv.second);
    vars.push_back("KV_AUDIO_DIR=" + dir);

    char exe[4096];
    // The program's own path comes from /proc; readlink does not zero-terminate, hence the byte
    // kept for the terminator.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    // --gtest_also_run_disabled_tests lets the filter select a DISABLED_ test.
    std::vector<std::string> args = {exe, "--gtest_also_run_disabled_tests", "--gtest_filter=" + test};

    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    // Flushing first keeps parent output already buffered from appearing after the child's.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe, nullptr, nullptr, argv.data(), envp.data()) != 0) return false;

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls every 20 ms for up to 120 s; a child past the deadline is killed and reaped so no
    // process is left behind.
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) return false;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            std::fprintf(stderr, "child %s timed out\n", test.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Exit status 0 alone is not taken as a pass: the child must also have reached ChildTest's
    // TearDown without a failure, which writes done.
    return exited && std::filesystem::exists(dir + "/done");
}

bool RunNullDriverChild(const std::string& test)
{
    TempDir dir;
    // The TempDir lives only for this call, so the child's folder is removed once RunChild
    // returns.
    return RunChild(test, {{"ALSOFT_DRIVERS", "null"}}, dir.path);
}

bool RunNoDriverChild(const std::string& test)
{
    TempDir dir;
    // ALSOFT_CONF is pointed at an empty file, so only the unknown driver name is given.
    return RunChild(test, {{"ALSOFT_DRIVERS", "no-such-driver"}, {"ALSOFT_CONF", "/dev/null"}}, dir.path);
}

std::string ChildDir()
{
    const char* d = std::getenv("KV_AUDIO_DIR");
    return d ? d : "";
}

void MarkChildDone(const std::string& dir)
{
    // The contents do not matter; RunChild checks only that done exists.
    std::ofstream(dir + "/done") << "ok\n";
}

int ThreadsNamed(const std::string& prefix)
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            // Skips the . and .. entries.
            if (e->d_name[0] == '.') continue;
            std::string name;
            // comm holds the thread's name, read up to its first space; a thread that ended
            // meanwhile yields an empty name, which matches only the empty prefix.
            std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm") >> name;
            if (name.rfind(prefix, 0) == 0) ++n;
        }
        closedir(d);
    }
    return n;
}

int ThreadCount()
{
    // Every name begins with the empty prefix, so this counts all threads.
    return ThreadsNamed("");
}

} // namespace audiotest
