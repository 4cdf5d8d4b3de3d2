// The sound layer on the real mixer. OpenAL reads its configuration once per
// process, so every case that opens the mixer runs in a child process of this
// program with its own environment: the `wave` driver records what is played
// into a file we then measure, `null` plays silently, and an unknown driver
// leaves no device at all.
#include "platform/audio/Audio.h"
#include "support/AudioTestUtil.h"
#include "support/Poll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace audiotest;
using ktest::PollUntil;
using std::chrono::milliseconds;

namespace {

const int kRate = 44100;

void Sleep(int ms)
{
    std::this_thread::sleep_for(milliseconds(ms));
}

double Seconds(int64_t frames, int rate = kRate)
{
    return static_cast<double>(frames) / rate;
}

// Seconds since construction. Intervals are measured rather than assumed, so
// a busy machine that oversleeps does not fail the comparisons.
struct Clock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double operator()() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// How far a stretch of the recording may differ from the interval the
// mixer's clock measured between the calls that bounded it: the windows of
// 10 ms, the mixer's periods of ~23 ms and the recording's file buffer. Load
// does not widen it, as both sides run on the mixer's clock.
const double kSlack = 0.1;

std::string Describe(const std::vector<Recording::Run>& runs)
{
    std::string out = "stretches (start s, length s):";
    for (const auto& r : runs)
        out += " (" + std::to_string(static_cast<double>(r.first) * Recording::kWindow) + ", " +
               std::to_string(r.seconds()) + ")";
    return out;
}

// ---------------------------------------------------------------------------
// Sources, without a device.

TEST(AudioSource, FormatIsFoundFromTheContentNotTheName)
{
    TempDir dir;
    ASSERT_TRUE(WriteTone(dir.path + "/a.ogg", true, 2, 22050, 0.5, 440, [](double) { return 0.5; }));
    ASSERT_TRUE(WriteTone(dir.path + "/b.wav", false, 1, kRate, 0.25, 440, [](double) { return 0.5; }));
    // Swap the names: the content decides.
    std::filesystem::rename(dir.path + "/a.ogg", dir.path + "/tune.wav");
    std::filesystem::rename(dir.path + "/b.wav", dir.path + "/click.ogg");

    audio::SourcePtr tune = audio::openSource(dir.path + "/tune.wav");
    ASSERT_TRUE(tune);
    EXPECT_EQ(tune->format().channels, 2);
    EXPECT_EQ(tune->format().sampleRate, 22050);
    EXPECT_EQ(tune->length(), 11025);

    audio::SourcePtr click = audio::openSource(dir.path + "/click.ogg");
    ASSERT_TRUE(click);
    EXPECT_EQ(click->format().channels, 1);
    EXPECT_EQ(click->format().sampleRate, kRate);
    EXPECT_EQ(click->length(), kRate / 4);

    // The samples come back as written, and the source reads to its end.
    std::vector<int16_t> pcm(kRate);
    EXPECT_EQ(click->read(kRate, pcm.data()), kRate / 4);
    const int16_t peak = *std::max_element(pcm.begin(), pcm.begin() + kRate / 4);
    EXPECT_NEAR(peak, 16383, 40);
    EXPECT_EQ(click->read(100, pcm.data()), 0);
    EXPECT_TRUE(click->seek(100));
    EXPECT_EQ(click->position(), 100);
}

TEST(AudioSource, FailuresSayWhyOnlyForFilesThatExist)
{
    TempDir dir;
    std::ofstream(dir.path + "/junk.ogg") << "this is not a sound";
    ASSERT_TRUE(WriteTone(dir.path + "/ok.wav", false, 1, kRate, 0.1, 440, [](double) { return 0.5; }));

    struct Case {
        std::string path;
        bool opens;
        bool explained;
    } cases[] = {
        {dir.path + "/missing.ogg", false, false},
        {dir.path, false, false}, // a folder
        {"", false, false},
        {dir.path + "/junk.ogg", false, true},
        {dir.path + "/ok.wav", true, false},
    };
    for (const Case& c : cases) {
        std::string problem = "stale";
        audio::SourcePtr s = audio::openSource(c.path, &problem);
        EXPECT_EQ(static_cast<bool>(s), c.opens) << c.path;
        EXPECT_EQ(!problem.empty(), c.explained) << c.path << ": " << problem;
    }

    // Names written on Windows are found: backslashes, other letter case.
    std::string windows = dir.path + "/OK.Wav";
    std::replace(windows.begin(), windows.end(), '/', '\\');
    EXPECT_TRUE(audio::openSource(windows));
}

// ---------------------------------------------------------------------------
// Parents: each runs one child below with the mixer configured.

void RunWithWaveDriver(const std::string& child)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string conf = WriteWaveConfig(dir.path, dir.path + "/rec.wav");
    EXPECT_TRUE(RunChild("AudioLayerChild.DISABLED_" + child, {{"ALSOFT_CONF", conf}}, dir.path));
}

TEST(AudioLayer, StopSilencesAndPlayResumesWhereItStopped)
{
    RunWithWaveDriver("StopAndResume");
}
TEST(AudioLayer, RepeatPlaysPastTheEndWithoutAGap)
{
    RunWithWaveDriver("Repeat");
}
TEST(AudioLayer, DeviceFollowsTheWindowFocus)
{
    RunWithWaveDriver("Focus");
}
TEST(AudioLayer, StreamedMusicSurvivesAStalledMainThread)
{
    RunWithWaveDriver("StreamStall");
}

TEST(AudioLayer, NullDriverRunsEverythingSilently)
{
    EXPECT_TRUE(RunNullDriverChild("AudioLayerChild.DISABLED_NullDriver"));
}

TEST(AudioLayer, NoDriverMeansNoDeviceAndNoCrash)
{
    EXPECT_TRUE(RunNoDriverChild("AudioLayerChild.DISABLED_NoDriver"));
}

// ---------------------------------------------------------------------------
// Children. Disabled, so they run only when a parent asks for them.

class AudioLayerChild : public ChildTest {
protected:
    bool Record(Recording& rec)
    {
        // The recording is complete once the device has closed.
        return ReadRecording(File("rec.wav"), rec);
    }
};

// The length of a stretch of the recording lies between what the mixer
// recorded from just after the call that began it to just before the call
// that ended it, and from just before the first to just after the second.
void ExpectBetween(double seconds, double inner, double outer)
{
    EXPECT_GE(seconds, inner - kSlack);
    EXPECT_LE(seconds, outer + kSlack);
}

// Mixer seconds just before and just after a call.
struct Span {
    double before = 0, after = 0;
};
template <class Call>
Span Around(const MixerClock& mix, Call call)
{
    Span s;
    s.before = mix();
    call();
    s.after = mix();
    return s;
}

TEST_F(AudioLayerChild, DISABLED_StopAndResume)
{
    // Rising from 0.1 to 1.0 over three seconds: the level tells the position.
    ASSERT_TRUE(WriteTone(File("ramp.wav"), false, 1, kRate, 3.0, 440, [](double t) { return 0.1 + 0.3 * t; }));
    const MixerClock mix(File("rec.wav"));
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        int64_t stoppedAt = 0, stoppedAgainAt = 0;
        Span play1, stop1, play2, stop2;
        {
            audio::DevicePtr dev = audio::openDevice();
            ASSERT_TRUE(dev);
            audio::StreamPtr s = audio::openSound(dev, audio::openSource(File("ramp.wav")), streamed);
            ASSERT_TRUE(s);
            ASSERT_TRUE(mix.Wait(0.1));
            play1 = Around(mix, [&] { s->play(); });
            ASSERT_TRUE(mix.Wait(0.4));
            stop1 = Around(mix, [&] { s->stop(); });
            EXPECT_FALSE(s->isPlaying());
            stoppedAt = s->getPosition();
            // Silence is recorded meanwhile, and the position stays.
            ASSERT_TRUE(mix.Wait(0.4));
            EXPECT_EQ(s->getPosition(), stoppedAt);
            play2 = Around(mix, [&] { s->play(); });
            EXPECT_TRUE(s->isPlaying());
            ASSERT_TRUE(mix.Wait(0.3));
            stop2 = Around(mix, [&] { s->stop(); });
            stoppedAgainAt = s->getPosition();
            ASSERT_TRUE(mix.Wait(0.1));
        }
        Recording rec;
        ASSERT_TRUE(Record(rec));
        auto runs = rec.Runs();
        ASSERT_EQ(runs.size(), 2u) << Describe(runs);
        // What was heard is what the stream says it played.
        EXPECT_NEAR(runs[0].seconds(), Seconds(stoppedAt), kSlack);
        EXPECT_NEAR(runs[1].seconds(), Seconds(stoppedAgainAt - stoppedAt), kSlack);
        ExpectBetween(runs[0].seconds(), stop1.before - play1.after, stop1.after - play1.before);
        ExpectBetween(runs[1].seconds(), stop2.before - play2.after, stop2.after - play2.before);
        ExpectBetween(static_cast<double>(runs[1].first - runs[0].last) * Recording::kWindow,
                      play2.before - stop1.after, play2.after - stop1.before);
        // The second stretch starts at the level the first one ended with,
        // well above the level of the sound's beginning.
        const float firstStart = rec.Level(runs[0].first + 1, 3);
        const float firstEnd = rec.Level(runs[0].last - 3, 3);
        const float secondStart = rec.Level(runs[1].first + 1, 3);
        EXPECT_NEAR(secondStart / firstEnd, 1.0, 0.15);
        EXPECT_GT(secondStart / firstStart, 1.6);
    }
}

TEST_F(AudioLayerChild, DISABLED_Repeat)
{
    ASSERT_TRUE(WriteTone(File("short.wav"), false, 1, kRate, 0.25, 440, [](double) { return 0.5; }));
    const MixerClock mix(File("rec.wav"));
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        Span play, stop;
        {
            audio::DevicePtr dev = audio::openDevice();
            ASSERT_TRUE(dev);
            audio::StreamPtr s = audio::openSound(dev, audio::openSource(File("short.wav")), streamed);
            ASSERT_TRUE(s);
            s->setRepeat(true);
            EXPECT_TRUE(s->getRepeat());
            ASSERT_TRUE(mix.Wait(0.05));
            play = Around(mix, [&] { s->play(); });
            for (int i = 0; i < 10; ++i) {
                ASSERT_TRUE(mix.Wait(0.1));
                EXPECT_TRUE(s->isPlaying());
                EXPECT_LT(s->getPosition(), s->getLength());
            }
            stop = Around(mix, [&] { s->stop(); });
            ASSERT_TRUE(mix.Wait(0.05));
        }
        // Four times the sound's length or more, in one stretch.
        Recording rec;
        ASSERT_TRUE(Record(rec));
        auto runs = rec.Runs();
        ASSERT_EQ(runs.size(), 1u) << Describe(runs);
        ExpectBetween(runs[0].seconds(), stop.before - play.after, stop.after - play.before);
        EXPECT_GT(runs[0].seconds(), 0.95);
    }
}

TEST_F(AudioLayerChild, DISABLED_Focus)
{
    ASSERT_TRUE(WriteTone(File("tone.wav"), false, 1, kRate, 0.5, 440, [](double) { return 0.5; }));
    const MixerClock mix(File("rec.wav"));
    for (bool global : {false, true}) {
        SCOPED_TRACE(global ? "global" : "global=false");
        Span play, away, back, stop;
        {
            audio::DevicePtr dev = audio::openDevice(nullptr, global ? "" : "global=false");
            ASSERT_TRUE(dev);
            EXPECT_EQ(dev->isGlobal(), global);
            audio::StreamPtr s = audio::openSound(dev, audio::openSource(File("tone.wav")), false);
            ASSERT_TRUE(s);
            s->setRepeat(true);
            play = Around(mix, [&] { s->play(); });
            ASSERT_TRUE(mix.Wait(0.3));
            away = Around(mix, [] { audio::setWindowFocus(false); });
            EXPECT_FALSE(audio::hasWindowFocus());
            ASSERT_TRUE(mix.Wait(0.3));
            back = Around(mix, [] { audio::setWindowFocus(true); });
            ASSERT_TRUE(mix.Wait(0.3));
            stop = Around(mix, [&] { s->stop(); });
            ASSERT_TRUE(mix.Wait(0.05));
        }
        Recording rec;
        ASSERT_TRUE(Record(rec));
        auto runs = rec.Runs();
        if (global) {
            ASSERT_EQ(runs.size(), 1u) << Describe(runs);
            ExpectBetween(runs[0].seconds(), stop.before - play.after, stop.after - play.before);
        } else {
            ASSERT_EQ(runs.size(), 2u) << Describe(runs);
            ExpectBetween(runs[0].seconds(), away.before - play.after, away.after - play.before);
            ExpectBetween(static_cast<double>(runs[1].first - runs[0].last) * Recording::kWindow,
                          back.before - away.after, back.after - away.before);
            ExpectBetween(runs[1].seconds(), stop.before - back.after, stop.after - back.before);
        }
    }
}

TEST_F(AudioLayerChild, DISABLED_StreamStall)
{
    ASSERT_TRUE(WriteTone(File("tune.ogg"), true, 2, kRate, 3.0, 330, [](double) { return 0.5; }));
    const MixerClock mix(File("rec.wav"));
    Span play;
    double ended = 0;
    {
        audio::DevicePtr dev = audio::openDevice();
        ASSERT_TRUE(dev);
        audio::StreamPtr s = audio::openSound(dev, audio::openSource(File("tune.ogg")), true);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->format().channels, 2);
        EXPECT_EQ(s->format().sampleRate, kRate);
        ASSERT_TRUE(mix.Wait(0.1));
        play = Around(mix, [&] { s->play(); });
        // The main thread is busy loading: no calls into the layer at all.
        ASSERT_TRUE(mix.Wait(1.5));
        const Span position = Around(mix, [&] { EXPECT_GT(s->getPosition(), 0); });
        const double heard = Seconds(s->getPosition());
        ExpectBetween(heard, position.before - play.after, position.after - play.before);
        PollUntil([&] { return !s->isPlaying(); }, ktest::kGenerousSeconds);
        ended = mix();
        EXPECT_FALSE(s->isPlaying());
        EXPECT_EQ(s->getPosition(), 0);
        ASSERT_TRUE(mix.Wait(0.1));
    }
    EXPECT_GT(ended - play.before, 3.0 - kSlack);

    Recording rec;
    ASSERT_TRUE(Record(rec));
    auto runs = rec.Runs();
    ASSERT_EQ(runs.size(), 1u) << Describe(runs);
    EXPECT_NEAR(runs[0].seconds(), 3.0, 0.08);
    // No dip anywhere inside.
    float lowest = 1.0f;
    for (size_t i = runs[0].first + 2; i + 2 <= runs[0].last; ++i) lowest = std::min(lowest, rec.peaks[i]);
    EXPECT_GT(lowest, 0.25f);
}

TEST_F(AudioLayerChild, DISABLED_NullDriver)
{
    ASSERT_TRUE(WriteTone(File("half.wav"), false, 2, 22050, 0.5, 440, [](double) { return 0.5; }));
    ASSERT_TRUE(WriteTone(File("click.ogg"), true, 1, kRate, 0.2, 440, [](double) { return 0.5; }));
    ASSERT_TRUE(WriteTone(File("tune.ogg"), true, 2, kRate, 1.0, 440, [](double) { return 0.5; }));
    std::ofstream(File("junk.ogg")) << "not a sound";
    {
        // Once through, so threads that sanitizers start lazily are counted.
        audio::DevicePtr warm = audio::openDevice();
        ASSERT_TRUE(warm);
        ASSERT_TRUE(audio::openSound(warm, audio::openSource(File("tune.ogg")), true));
    }
    const int threadsBefore = ThreadCount();
    EXPECT_EQ(ThreadsNamed("kv-audio"), 0);

    audio::DevicePtr dev = audio::openDevice(nullptr, "global=false");
    ASSERT_TRUE(dev);
    EXPECT_EQ(audio::openDevice(), dev); // one device per process

    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        audio::StreamPtr s = audio::openSound(dev, audio::openSource(File("half.wav")), streamed);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->format().channels, 2);
        EXPECT_EQ(s->format().sampleRate, 22050);
        EXPECT_EQ(s->getLength(), 11025);
        for (float v : {1.7f, -0.5f, 0.123f}) {
            s->setVolume(v);
            EXPECT_EQ(s->getVolume(), v);
        }
        EXPECT_FALSE(s->isPlaying());

        s->play();
        EXPECT_TRUE(s->isPlaying());
        ASSERT_TRUE(PollUntil([&] { return s->getPosition() > 0; }));
        const int64_t a = s->getPosition();
        s->play(); // nothing while playing
        EXPECT_TRUE(PollUntil([&] { return s->getPosition() > a; }));

        s->stop();
        EXPECT_FALSE(s->isPlaying());
        const int64_t kept = s->getPosition();
        EXPECT_GT(kept, 0);
        Sleep(100); // a stopped stream must not move meanwhile
        EXPECT_EQ(s->getPosition(), kept);

        s->reset();
        EXPECT_EQ(s->getPosition(), 0);
        EXPECT_FALSE(s->isPlaying());

        Clock clock;
        s->play();
        ASSERT_TRUE(PollUntil([&] { return !s->isPlaying(); }));
        EXPECT_GT(clock(), 0.5 - kSlack);
        EXPECT_EQ(s->getPosition(), 0);

        // After the end it starts over from the beginning.
        Clock again;
        s->play();
        EXPECT_TRUE(s->isPlaying());
        Sleep(100);
        EXPECT_LT(Seconds(s->getPosition(), 22050), again() + kSlack);

        s->setPosition(8000);
        EXPECT_GE(s->getPosition(), 8000);
        EXPECT_TRUE(s->isPlaying());
    }

    // A stream keeps its device: dropping every other reference leaves it
    // playing, and dropping the stream closes the device and its threads.
    // Repeating, so a slow machine cannot see it end by itself.
    audio::StreamPtr last = audio::openSound(dev, audio::openSource(File("tune.ogg")), true);
    ASSERT_TRUE(last);
    last->setRepeat(true);
    last->play();
    dev.reset();
    const int64_t from = last->getPosition();
    EXPECT_TRUE(PollUntil([&] { return last->getPosition() != from; }));
    EXPECT_TRUE(last->isPlaying());
    EXPECT_EQ(ThreadsNamed("kv-audio"), 1);
    last.reset();
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_EQ(ThreadsNamed("kv-audio"), 0);
}

TEST_F(AudioLayerChild, DISABLED_NoDriver)
{
    ASSERT_TRUE(WriteTone(File("click.wav"), false, 1, kRate, 0.2, 440, [](double) { return 0.5; }));
    EXPECT_FALSE(audio::openDevice(nullptr, "global=false"));
    EXPECT_FALSE(audio::openSound(nullptr, audio::openSource(File("click.wav")), false));
    audio::setWindowFocus(false);
    audio::setWindowFocus(true);
    EXPECT_EQ(ThreadsNamed("kv-audio"), 0);
}

} // namespace
