// Costs of the sound layer that the game pays on the main thread: loading a
// sound (decoded whole), opening a tune (first slices decoded), and the audio
// manager's per-frame update over many tracks. Runs on OpenAL's silent `null`
// driver unless ALSOFT_DRIVERS says otherwise.
#include "platform/audio/Audio.h"
#include "framework/AudioManager.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string TempFile(const char* name)
{
    return "/tmp/kv-bench-audio-" + std::to_string(getpid()) + "-" + name;
}

// A stereo 44.1 kHz sine of `seconds`, as Ogg Vorbis or 16-bit WAV.
std::string Tone(const char* name, bool ogg, double seconds)
{
    const std::string path = TempFile(name);
    SF_INFO info = {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = ogg ? (SF_FORMAT_OGG | SF_FORMAT_VORBIS) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return path;
    const int64_t frames = static_cast<int64_t>(seconds * 44100);
    std::vector<float> data(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i)
        data[2 * i] = data[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / 44100.0));
    // In slices: the Vorbis encoder does not take long writes in one call.
    for (int64_t at = 0; at < frames; at += 4096)
        sf_writef_float(f, &data[2 * at], std::min<int64_t>(4096, frames - at));
    sf_close(f);
    return path;
}

struct Files {
    Files()
    {
        setenv("ALSOFT_DRIVERS", "null", 0);
        ogg2s = Tone("2s.ogg", true, 2.0);
        wav2s = Tone("2s.wav", false, 2.0);
        ogg60s = Tone("60s.ogg", true, 60.0);
    }
    ~Files()
    {
        unlink(ogg2s.c_str());
        unlink(wav2s.c_str());
        unlink(ogg60s.c_str());
    }
    std::string ogg2s, wav2s, ogg60s;
};

Files& files()
{
    static Files f;
    return f;
}

void LoadWholeSound(benchmark::State& state, const std::string& file)
{
    audio::DevicePtr dev = audio::openDevice();
    if (!dev) {
        state.SkipWithError("no audio device");
        return;
    }
    for (auto _ : state) {
        audio::StreamPtr s = audio::openSound(dev, audio::openSource(file), false);
        benchmark::DoNotOptimize(s.get());
    }
}

void BM_LoadSound_Ogg2s(benchmark::State& state)
{
    LoadWholeSound(state, files().ogg2s);
}
void BM_LoadSound_Wav2s(benchmark::State& state)
{
    LoadWholeSound(state, files().wav2s);
}

// Opening a long tune decodes only its first slices.
void BM_OpenMusic_Ogg60s(benchmark::State& state)
{
    audio::DevicePtr dev = audio::openDevice();
    if (!dev) {
        state.SkipWithError("no audio device");
        return;
    }
    for (auto _ : state) {
        audio::StreamPtr s = audio::openSound(dev, audio::openSource(files().ogg60s), true);
        benchmark::DoNotOptimize(s.get());
    }
}

// One frame of the manager with range(0) looping sounds and 4 tunes, two of
// them fading.
void BM_ManagerUpdate(benchmark::State& state)
{
    KelmFramework::AudioManager am;
    if (!am.OpenDevice()) {
        state.SkipWithError("no audio device");
        return;
    }
    const int sounds = static_cast<int>(state.range(0));
    for (int i = 0; i < sounds; ++i) am.LoadSound("s" + std::to_string(i), files().wav2s, 0.999f);
    for (int i = 0; i < 4; ++i) am.LoadMusic("m" + std::to_string(i), files().ogg2s, 0.999f);
    for (int i = 0; i < sounds; ++i) am.PlaySound("s" + std::to_string(i), true);
    am.PlayMusic("m0", true);
    am.PlayMusic("m1", true);
    for (auto _ : state) am.Update(1.0f / 60);
    state.counters["tracks"] = sounds + 4;
}

BENCHMARK(BM_LoadSound_Ogg2s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSound_Wav2s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMusic_Ogg60s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerUpdate)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
