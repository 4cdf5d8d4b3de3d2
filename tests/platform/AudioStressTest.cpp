// The sound layer's two threads under pressure: the main thread starts,
// stops, seeks, changes, drops and reopens many streams in random order while
// the device's worker refills the streamed ones. Run under the sanitizers it
// finds races and use after free; on its own it checks that what the main
// thread sees stays consistent. The mixer runs silently (null driver) in a
// child process, as OpenAL reads its configuration once per process.
#include "platform/audio/Audio.h"
#include "support/AudioTestUtil.h"

#include <AL/al.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace audiotest;

namespace {

TEST(AudioStress, StreamsStayConsistentUnderRandomOperationsWhileTheyRefill)
{
    EXPECT_TRUE(RunNullDriverChild("AudioStressChild.DISABLED_RandomOperations"));
}

class AudioStressChild : public ChildTest {};

// No mixer voice may hold more buffers than a streamed sound owns: a queue
// that grows means the layer lost track of what it queued.
void ExpectMixerQueuesBounded()
{
    for (ALuint id = 1; id < 4096; ++id) {
        if (!alIsSource(id)) continue;
        ALint queued = 0;
        alGetSourcei(id, AL_BUFFERS_QUEUED, &queued);
        EXPECT_LE(queued, 8) << "voice " << id;
    }
}

TEST_F(AudioStressChild, DISABLED_RandomOperations)
{
    struct Sound {
        const char* name;
        bool ogg;
        int channels, rate;
        double seconds;
    };
    // Short ones end often; the long one keeps the worker decoding; six
    // channels are folded to two; the tiny one ends within one slice.
    const Sound sounds[] = {
        {"a.ogg", true, 2, 44100, 0.3}, {"b.wav", false, 1, 22050, 0.2}, {"c.ogg", true, 6, 48000, 0.5},
        {"d.ogg", true, 2, 44100, 2.0}, {"e.wav", false, 1, 8000, 0.02},
    };
    for (const Sound& s : sounds)
        ASSERT_TRUE(WriteTone(File(s.name), s.ogg, s.channels, s.rate, s.seconds, 440, [](double) { return 0.5; }));

    const char* seedText = std::getenv("KV_AUDIO_STRESS_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 24u;
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    struct Slot {
        audio::StreamPtr s;
        bool stopped = false; // by stop(): the position must not move
        int64_t stoppedAt = 0;
    };
    std::vector<Slot> slots(40);
    audio::DevicePtr dev = audio::openDevice();
    ASSERT_TRUE(dev);

    // Enough operations, spread over enough time for many refill passes; a
    // slow build (the thread sanitizer) or a starved machine stops at a time
    // limit instead.
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    int ops = 0, reopened = 0, opened = 0;
    // Everything goes, the device and its worker with it, and a fresh device
    // opens.
    auto reopen = [&] {
        for (Slot& each : slots) each.s.reset();
        dev.reset();
        EXPECT_EQ(ThreadsNamed("kv-audio"), 0);
        dev = audio::openDevice();
        ++reopened;
    };
    for (; (ops < 20000 || seconds() < 2.0) && (ops < 600 || seconds() < 15.0) && !HasFatalFailure(); ++ops) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", operation " + std::to_string(ops));
        Slot& slot = slots[static_cast<size_t>(pick(static_cast<int>(slots.size())))];
        if (!slot.s) {
            const Sound& sound = sounds[pick(5)];
            slot.s = audio::openSound(dev, audio::openSource(File(sound.name)), pick(4) != 0);
            ASSERT_TRUE(slot.s) << sound.name;
            slot.stopped = false;
            ++opened;
        }
        audio::Stream& s = *slot.s;
        const int64_t length = s.getLength();
        if (slot.stopped) {
            ASSERT_EQ(s.getPosition(), slot.stoppedAt) << "a stopped stream moved";
            ASSERT_FALSE(s.isPlaying());
        }
        switch (pick(12)) {
        case 0:
        case 1:
            s.play();
            slot.stopped = false;
            break;
        case 2:
            s.stop();
            EXPECT_FALSE(s.isPlaying());
            slot.stopped = true;
            slot.stoppedAt = s.getPosition();
            break;
        case 3:
            s.reset();
            if (slot.stopped) slot.stoppedAt = s.getPosition();
            break;
        case 4:
            s.setPosition(pick(static_cast<int>(length) + 100));
            slot.stopped = slot.stopped && !s.isPlaying();
            if (slot.stopped) slot.stoppedAt = s.getPosition();
            break;
        case 5: {
            const float v = static_cast<float>(pick(1200)) / 1000.0f - 0.1f;
            s.setVolume(v);
            EXPECT_EQ(s.getVolume(), v);
            break;
        }
        case 6:
            s.setRepeat(pick(2) == 0);
            break;
        case 7:
            slot.s.reset(); // the last reference: the stream goes now
            break;
        case 8:
        case 9: {
            const int64_t at = s.getPosition();
            EXPECT_GE(at, 0);
            EXPECT_LE(at, length);
            (void)s.isPlaying();
            break;
        }
        case 10:
            // Room for the worker's passes in between.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            break;
        case 11:
            if (pick(300) == 0) reopen();
            break;
        }
        if (ops % 200 == 0) ExpectMixerQueuesBounded();
        if (ops == 500) reopen();
        ASSERT_TRUE(dev);
    }
    ExpectMixerQueuesBounded();
    std::cout << "seed " << seed << ": " << ops << " operations in " << seconds() << " s, " << opened
              << " streams opened, device reopened " << reopened << " times\n";
    EXPECT_GT(reopened, 0);
    slots.clear();
    dev.reset();
    EXPECT_EQ(ThreadsNamed("kv-audio"), 0);
}

} // namespace
