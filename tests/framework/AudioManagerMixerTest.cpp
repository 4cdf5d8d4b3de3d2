// The audio manager on the real mixer. OpenAL reads its configuration once per
// process, so each case runs in a child process of this program with its own
// environment: `null` plays silently, an unknown driver leaves no device.
#include "framework/AudioManager.h"
#include "platform/audio/Audio.h"
#include "support/AudioTestUtil.h"
#include "support/Poll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace audiotest;

namespace {

const int kRate = 44100;

TEST(AudioManagerOnMixer, NullDriverLoopsSoundsAndFadesMusic)
{
    EXPECT_TRUE(RunNullDriverChild("AudioManagerChild.DISABLED_NullDriver"));
}

TEST(AudioManagerOnMixer, NoDriverKeepsQuiet)
{
    EXPECT_TRUE(RunNoDriverChild("AudioManagerChild.DISABLED_NoDriver"));
}

// Children. Disabled, so they run only when a parent asks for them.
class AudioManagerChild : public ChildTest {};

TEST_F(AudioManagerChild, DISABLED_NullDriver)
{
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
    {
        KelmFramework::AudioManager am;
        std::vector<std::string> warnings;
        am.SetWarningLog([&](const std::string& w) { warnings.push_back(w); });
        ASSERT_TRUE(am.OpenDevice());
        EXPECT_TRUE(am.LoadSound("click", File("click.ogg"), 0.999f));
        EXPECT_FALSE(am.LoadSound("missing", File("missing.ogg"), 0.999f));
        EXPECT_FALSE(am.LoadSound("junk", File("junk.ogg"), 0.999f));
        EXPECT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(am.LoadMusic("tune", File("tune.ogg"), 0.999f));

        am.PlaySound("click", true);
        am.PlayMusic("tune", true);
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16)); // frames, not a wait for a result
            am.Update(0.016f);
        }
        // The click (0.2 s) is looped by the manager, which starts it again
        // on the update after it ended; the tune (1 s) repeats by itself.
        audio::Stream* click = am.FindSound("click")->GetStream();
        EXPECT_TRUE(ktest::PollUntil([&] {
            am.Update(0.0f);
            return click->isPlaying();
        }));
        audio::Stream* tune = am.FindMusic("tune")->GetStream();
        EXPECT_TRUE(tune->isPlaying());
        EXPECT_NEAR(tune->getVolume(), 0.001f + 40 * 0.2f * 0.016f, 1e-4f);

        am.StopSound("click");
        am.StopMusic("tune", false);
        am.Update(0.016f);
        EXPECT_FALSE(click->isPlaying());
        EXPECT_FALSE(tune->isPlaying());
    }
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_EQ(ThreadsNamed("kv-audio"), 0);
}

TEST_F(AudioManagerChild, DISABLED_NoDriver)
{
    ASSERT_TRUE(WriteTone(File("click.wav"), false, 1, kRate, 0.2, 440, [](double) { return 0.5; }));
    {
        KelmFramework::AudioManager am;
        EXPECT_FALSE(am.OpenDevice());
        EXPECT_TRUE(am.LoadSound("click", File("click.wav"), 0.999f));
        EXPECT_TRUE(am.LoadMusic("tune", File("click.wav"), 0.999f));
        am.PlaySound("click", true);
        am.PlayMusic("tune", true);
        am.Update(0.1f);
        EXPECT_EQ(am.FindSound("click"), nullptr);
    }
    EXPECT_EQ(ThreadsNamed("kv-audio"), 0);
}

} // namespace
