/*
 * Checks the audio manager against an in-memory fake that keeps, for each file name, the streams
 * it has opened, so tests can reach a track's stream and read its volume, play count and position.
 * The fixture opens a device before each case, and each case drives the manager only through its
 * public calls and Update, one frame at a time. The cases cover volume clamping, fade step sizes
 * and frame counts, cross-fades, sound looping, calls by name, load failures, who owns the
 * streams, running without a device, and which tune counts as current.
 */
#include "framework/AudioManager.h"
#include "support/FakeAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KelmFramework;

namespace {

// Gives every case a manager whose device is already open, built on the fake's openers.
class AudioManagerTest : public ::testing::Test {
protected:
    // Every TEST_F here relies on this, so a case that must start without a device builds its own
    // manager instead.
    void SetUp() override { ASSERT_TRUE(am.OpenDevice()); }

    // Returns the i-th stream the fake holds for a file, in load order, or null when fewer are
    // held, so tests can reach a track's stream by file name.
    FakeAudioStream* Stream(const std::string& file, size_t i = 0)
    {
        // The copy is taken before indexing, so the check against size() and the read both use the
        // same list.
        auto v = fake.Streams(file);
        return i < v.size() ? v[i] : nullptr;
    }

    // Runs frames until the stream stops fading or `limit` frames pass;
    // returns the frames it took.
    int UpdateUntilStill(FakeAudioStream* s, float dt, int limit = 10000)
    {
        // Counting starts at 1 so that returning n - 1 leaves out the frame that changed nothing;
        // a result of 0 means the very first update was already still.
        for (int n = 1; n <= limit; ++n) {
            float before = s->getVolume();
            bool playing = s->isPlaying();
            am.Update(dt);
            // Both volume and playing state must hold still, so a stream that stops without
            // changing its volume still counts as a change for that frame.
            if (s->getVolume() == before && s->isPlaying() == playing) return n - 1;
        }
        // Reaching the limit means the stream never settled, which the calling case will see as a
        // wrong frame count.
        return limit;
    }

    // Declared before the manager, so it is built first and destroyed last, and it outlives the
    // manager that uses its openers.
    FakeAudio fake;
    AudioManager am{fake.Openers()};
};

TEST_F(AudioManagerTest, VolumesAreClamped)
{
    // Each input is set as both sound and music volume; the two clamped results are listed apart
    // even where they agree.
    struct Case {
        // A NaN input ends up as 0, the same as a negative one.
        float in, sound, music;
    } cases[] = {
        {1.5f, 1.0f, 1.0f},
        {-0.2f, 0.0f, 0.0f},
        {0.25f, 0.25f, 0.25f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        am.SetSoundVolume(c.in);
        am.SetMusicVolume(c.in, true);
        EXPECT_EQ(am.GetSoundVolume(), c.sound) << c.in;
        EXPECT_EQ(am.GetMusicVolume(), c.music) << c.in;
    }

    // Track volumes are kept within [0.001, 0.999]: 1.0 becomes 0.999, while 0.0 and -3 both
    // become 0.001.
    struct TrackCase {
        float in, kept;
    } tracks[] = {{1.0f, 0.999f}, {0.0f, 0.001f}, {0.5f, 0.5f}, {-3.0f, 0.001f}};
    // With the sound volume at 0.5, a track kept at 0.999 is expected to play its stream at 0.999
    // x 0.5 = 0.4995.
    am.SetSoundVolume(0.5f);
    for (const TrackCase& c : tracks) {
        // Each load adds another track under the same name "s", so back() is the one just loaded.
        ASSERT_TRUE(am.LoadSound("s", "s.wav", c.in));
        CSoundTrack* t = am.GetSoundTracks().back().get();
        EXPECT_EQ(t->GetVolume(), c.kept) << c.in;
        // The stream plays at the track volume times the sound volume.
        EXPECT_FLOAT_EQ(t->GetStream()->getVolume(), c.kept * 0.5f) << c.in;
    }
}

// Music rises from the floor to music volume x track volume and falls back
// when the music volume drops: in steps of 0.2 x frame time with fading, in
// one step without.
TEST_F(AudioManagerTest, MusicFadesInStepsOfTheFrameTime)
{
    // Frame counts come from the step 0.2 x dt, for example at dt 0.1: (0.7992 - 0.001) / 0.02 =
    // 39.9, which rounds up to 40 rising frames, and 0.5994 / 0.02 = 29.97, which gives 30 falling
    // frames.
    struct Case {
        bool fade;
        float dt;
        // At dt 1/60 the step is about 0.00333, so 0.7982 / 0.00333 gives 240 frames; at dt 0.5
        // the step is 0.1, which gives 8.
        int risingFrames;  // 0.001 -> 0.8 x 0.999
        int fallingFrames; // -> 0.2 x 0.999
    } cases[] = {
        {true, 0.1f, 40, 30},
        {true, 0.5f, 8, 6},
        {true, 1.0f / 60, 240, 180},
        {false, 0.1f, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fade " << c.fade << " dt " << c.dt);
        AudioManager m(fake.Openers());
        ASSERT_TRUE(m.OpenDevice());
        // Set before the load, so the fade target is 0.8 x 0.999 from the first frame on.
        m.SetMusicVolume(0.8f, c.fade);
        ASSERT_TRUE(m.LoadMusic("tune", "tune.ogg", 0.999f));
        // The newest stream in the fake belongs to this case's manager, since each case makes a
        // new one.
        FakeAudioStream* s = fake.Streams().back();
        // Music is opened as a stream, unlike the sounds in
        // LoopingSoundsRestartWithinOneFrameUntilStopped.
        EXPECT_TRUE(s->streamed);

        m.PlayMusic("tune", c.fade);
        EXPECT_TRUE(s->isPlaying());
        EXPECT_TRUE(s->getRepeat());
        // Playback starts at the floor 0.001, whatever the fade setting.
        EXPECT_EQ(s->getVolume(), 0.001f);

        const float high = 0.8f * 0.999f;
        const float step = 0.2f * c.dt;
        int frames = 0;
        // The cap of 1000 frames ends the loop if the target is never reached; the frame count
        // check then fails.
        while (s->getVolume() != high && frames < 1000) {
            float before = s->getVolume();
            m.Update(c.dt);
            ++frames;
            // The last frame is clamped to the target and moves less than a full step, so only the
            // frames before it are held to the exact step.
            if (c.fade && s->getVolume() != high) {
                EXPECT_NEAR(s->getVolume() - before, step, 1e-5f);
            }
        }
        EXPECT_EQ(frames, c.risingFrames);
        EXPECT_EQ(s->getVolume(), high);

        // Lowering the volume sets a new, lower target: 0.2 x 0.999 = 0.1998.
        m.SetMusicVolume(0.2f, c.fade);
        const float low = 0.2f * 0.999f;
        frames = 0;
        while (s->getVolume() != low && frames < 1000) {
            m.Update(c.dt);
            ++frames;
        }
        EXPECT_EQ(frames, c.fallingFrames);
        // Falling to a lower volume must not stop the stream.
        EXPECT_TRUE(s->isPlaying());
    }
}

TEST_F(AudioManagerTest, CrossFadeEndsWithTheOldTuneStopped)
{
    ASSERT_TRUE(am.LoadMusic("A", "a.ogg", 0.999f));
    ASSERT_TRUE(am.LoadMusic("B", "b.ogg", 0.999f));
    FakeAudioStream* a = Stream("a.ogg");
    FakeAudioStream* b = Stream("b.ogg");
    am.PlayMusic("A", true);
    // Lets A reach its full level of 0.7992 before B starts.
    UpdateUntilStill(a, 0.1f);
    // Moves A's playback position, so a later restart can show whether it resumes or starts over.
    a->Advance(1000);
    const int64_t where = a->getPosition();

    am.PlayMusic("B", true);
    // B becomes current at once, while A is only marked as stopping and fades over the frames that
    // follow.
    EXPECT_EQ(am.GetCurrentMusic(), am.FindMusic("B"));
    EXPECT_TRUE(am.FindMusic("A")->IsStopping());
    float prevA = a->getVolume(), prevB = b->getVolume();
    int frames = 0;
    // On each frame A must fall and B must rise, so the two tunes fade in opposite directions at
    // the same time.
    while (a->isPlaying() && frames < 1000) {
        am.Update(0.1f);
        ++frames;
        EXPECT_LT(a->getVolume(), prevA);
        EXPECT_GT(b->getVolume(), prevB);
        prevA = a->getVolume();
        prevB = b->getVolume();
    }
    // 0.7992 down to the floor at 0.02 a frame.
    EXPECT_EQ(frames, 40);
    // A ends at the floor and stops, and is no longer marked as stopping.
    EXPECT_EQ(a->getVolume(), 0.001f);
    EXPECT_FALSE(am.FindMusic("A")->IsStopping());
    EXPECT_TRUE(b->isPlaying());
    // B has reached music volume 0.8 times its track volume 0.999.
    EXPECT_EQ(b->getVolume(), 0.8f * 0.999f);

    // Playing A again continues where it stopped, from the floor up.
    am.PlayMusic("A", true);
    // A second play of A resumes its stream, which the unchanged position and a play count of 2
    // show.
    EXPECT_TRUE(a->isPlaying());
    EXPECT_EQ(a->getPosition(), where);
    EXPECT_EQ(a->getVolume(), 0.001f);
    EXPECT_EQ(a->plays, 2);
}

TEST_F(AudioManagerTest, PlayingTheCurrentTuneAgainKeepsItPlaying)
{
    ASSERT_TRUE(am.LoadMusic("A", "a.ogg", 0.5f));
    FakeAudioStream* a = Stream("a.ogg");
    am.PlayMusic("A", true);
    // Lets A settle at 0.5 x 0.8 before it is played again.
    UpdateUntilStill(a, 0.1f);
    const float level = a->getVolume();

    am.PlayMusic("A", true);
    am.PlayMusic("nothing", true); // no such tune: the current one plays on
    EXPECT_EQ(am.GetCurrentMusic(), am.FindMusic("A"));
    // Zero frames means the next update changed neither A's volume nor its playing state, so the
    // repeat call started no new fade.
    EXPECT_EQ(UpdateUntilStill(a, 0.1f), 0);
    EXPECT_TRUE(a->isPlaying());
    EXPECT_EQ(a->getVolume(), level);
    // A play count of 1 shows the stream was never restarted.
    EXPECT_EQ(a->plays, 1);
}

// Stopping fades to the floor and stops the stream in a finite number of
// frames, whatever the frame time, also when the music volume is 0.
TEST_F(AudioManagerTest, StoppingMusicAlwaysEnds)
{
    // 0.0137 does not divide the fade evenly, so the last fade step is a partial one.
    const float dts[] = {0.1f, 1.0f / 60, 1.0f / 300, 0.0137f};
    const float musicVolumes[] = {0.8f, 0.0f};
    for (float volume : musicVolumes)
        for (bool fade : {true, false})
            for (float dt : dts) {
                SCOPED_TRACE(testing::Message() << "volume " << volume << " fade " << fade << " dt " << dt);
                AudioManager m(fake.Openers());
                ASSERT_TRUE(m.OpenDevice());
                // The volume is set without fade, so a single Update brings the tune to its level.
                m.SetMusicVolume(volume, false);
                ASSERT_TRUE(m.LoadMusic("A", "a.ogg", 0.999f));
                FakeAudioStream* a = fake.Streams().back();
                m.PlayMusic("A", false);
                m.Update(dt);
                // With music volume 0 the stream plays at 0 before the stop, and the stop must
                // still finish.
                EXPECT_EQ(a->getVolume(), volume * 0.999f);

                m.StopMusic("A", fade);
                // Stopping the current tune clears it at once, although its stream fades out over
                // the following frames.
                EXPECT_EQ(m.GetCurrentMusic(), nullptr);
                int frames = 0;
                // The cap of 100000 frames ends the loop if the tune never stops stopping; the
                // bound check then fails.
                while (m.FindMusic("A")->IsStopping() && frames < 100000) {
                    m.Update(dt);
                    ++frames;
                }
                EXPECT_FALSE(a->isPlaying());
                // At dt 0.1 a fade takes about 0.8 / 0.02 = 40 frames, and the ceiling plus one
                // more frame leaves room for rounding and for the frame that stops the stream;
                // without fade it stops within one frame.
                const int bound = fade ? static_cast<int>(std::ceil(0.8f / (0.2f * dt))) + 1 : 1;
                EXPECT_LE(frames, bound);
            }
}

TEST_F(AudioManagerTest, LoopingSoundsRestartWithinOneFrameUntilStopped)
{
    ASSERT_TRUE(am.LoadSound("drip", "drip.wav", 0.999f));
    ASSERT_TRUE(am.LoadSound("wind", "wind.wav", 0.999f));
    FakeAudioStream* drip = Stream("drip.wav");
    FakeAudioStream* wind = Stream("wind.wav");
    // Sounds are loaded whole, not opened as streams.
    EXPECT_FALSE(drip->streamed);

    am.PlaySound("drip", true);
    am.PlaySound("wind", true);
    for (int i = 1; i <= 3; ++i) {
        // End() makes the fake stream finish as if it had played to its end; the next Update must
        // start it again from position 0 and raise its play count by one.
        drip->End();
        am.Update(0.016f);
        EXPECT_TRUE(drip->isPlaying());
        EXPECT_EQ(drip->plays, 1 + i);
        EXPECT_EQ(drip->getPosition(), 0);
    }

    am.StopSound("drip");
    EXPECT_FALSE(drip->isPlaying());
    // Stopping clears the loop flag, so the End() below is not followed by a restart.
    EXPECT_FALSE(am.FindSound("drip")->IsLoop());
    drip->End();
    wind->End();
    am.Update(0.016f);
    EXPECT_FALSE(drip->isPlaying());
    // Wind still loops, so its end on the same frame is restarted.
    EXPECT_TRUE(wind->isPlaying());

    // A sound played once is not restarted.
    am.PlaySound("drip", false);
    drip->End();
    am.Update(0.016f);
    EXPECT_FALSE(drip->isPlaying());
}

TEST_F(AudioManagerTest, SoundsPlayAtTheSoundVolumeOfTheMomentTheyStart)
{
    ASSERT_TRUE(am.LoadSound("click", "click.wav", 0.5f));
    FakeAudioStream* s = Stream("click.wav");
    am.SetSoundVolume(0.5f);
    // Loading applied track volume 0.5 x sound volume 1; changing the sound volume later does not
    // change a stream that is already loaded.
    EXPECT_FLOAT_EQ(s->getVolume(), 0.5f); // set at load time, at sound volume 1
    am.PlaySound("click", false);
    // Playing applies the sound volume of that moment: 0.5 x 0.5 = 0.25.
    EXPECT_FLOAT_EQ(s->getVolume(), 0.25f);
}

TEST_F(AudioManagerTest, OperationsByNameReachEveryTrackOfThatName)
{
    // Counts are compared against the starting value, so tracks still alive from elsewhere do not
    // matter.
    const int before = LiveTrackCount;
    ASSERT_TRUE(am.LoadSound("hint", "hint1.wav", 0.999f));
    ASSERT_TRUE(am.LoadSound("hint", "hint2.wav", 0.999f));
    ASSERT_TRUE(am.LoadSound("other", "other.wav", 0.999f));
    EXPECT_EQ(LiveTrackCount, before + 3);
    // With two tracks under one name, FindSound returns the one loaded first.
    EXPECT_EQ(am.FindSound("hint")->GetStream(), Stream("hint1.wav"));

    am.PlaySound("hint", false);
    EXPECT_TRUE(Stream("hint1.wav")->isPlaying());
    EXPECT_TRUE(Stream("hint2.wav")->isPlaying());
    EXPECT_FALSE(Stream("other.wav")->isPlaying());

    am.StopSound("hint");
    EXPECT_FALSE(Stream("hint1.wav")->isPlaying());
    EXPECT_FALSE(Stream("hint2.wav")->isPlaying());

    // Unloading by name deletes both "hint" tracks and releases their streams, which leaves one
    // live track.
    am.UnloadSound("hint");
    EXPECT_EQ(am.FindSound("hint"), nullptr);
    EXPECT_EQ(fake.Streams("hint1.wav").size(), 0u);
    EXPECT_EQ(fake.Streams("hint2.wav").size(), 0u);
    EXPECT_NE(am.FindSound("other"), nullptr);
    EXPECT_EQ(LiveTrackCount, before + 1);
    // An unknown name changes nothing.
    am.UnloadSound("nobody");
    EXPECT_EQ(am.GetSoundTracks().size(), 1u);
}

TEST_F(AudioManagerTest, LoadFailuresAddNothingAndOnlyUndecodableFilesAreReported)
{
    std::vector<std::string> warnings;
    am.SetWarningLog([&](const std::string& w) { warnings.push_back(w); });
    fake.missing.insert("gone.ogg");
    fake.undecodable.insert("junk.ogg");

    // A missing file fails without a warning, both as a sound and as music.
    EXPECT_FALSE(am.LoadSound("a", "gone.ogg", 1.0f));
    EXPECT_FALSE(am.LoadMusic("a", "gone.ogg", 1.0f));
    EXPECT_TRUE(warnings.empty());
    EXPECT_FALSE(am.LoadMusic("b", "junk.ogg", 1.0f));
    ASSERT_EQ(warnings.size(), 1u);
    // The single warning names the file that could not be decoded.
    EXPECT_NE(warnings[0].find("junk.ogg"), std::string::npos);
    // A failed load adds no track to either list.
    EXPECT_TRUE(am.GetSoundTracks().empty());
    EXPECT_TRUE(am.GetMusicTracks().empty());
}

TEST_F(AudioManagerTest, DeletingTracksReleasesTheirStreams)
{
    const int before = LiveTrackCount;
    {
        AudioManager m(fake.Openers());
        ASSERT_TRUE(m.OpenDevice());
        ASSERT_TRUE(m.LoadSound("s", "s.wav", 1.0f));
        ASSERT_TRUE(m.LoadMusic("m", "m.ogg", 1.0f));
        m.PlaySound("s", true);
        m.PlayMusic("m", true);
        EXPECT_EQ(LiveTrackCount, before + 2);
    }
    // The tracks are deleted together with their manager, even while they are playing.
    EXPECT_EQ(LiveTrackCount, before);
    EXPECT_TRUE(fake.Streams("s.wav").empty());
    EXPECT_TRUE(fake.Streams("m.ogg").empty());
}

TEST(AudioManagerNoDevice, AcceptsEveryCallAndPlaysNothing)
{
    FakeAudio fake;
    fake.deviceAvailable = false;
    AudioManager am(fake.Openers());
    // Without a device OpenDevice fails, yet loads still report success while opening no stream.
    EXPECT_FALSE(am.OpenDevice());
    EXPECT_EQ(am.GetDevice(), nullptr);
    EXPECT_TRUE(am.LoadSound("s", "s.wav", 1.0f));
    EXPECT_TRUE(am.LoadMusic("m", "m.ogg", 1.0f));
    am.PlaySound("s", true);
    am.PlayMusic("m", true);
    am.Update(0.1f);
    am.StopSound("s");
    am.StopMusic("m", true);
    am.UnloadSound("s");
    am.UnloadMusic("m");
    am.SetSoundVolume(0.3f);
    am.SetMusicVolume(0.4f, true);
    // Volumes are stored even without a device.
    EXPECT_EQ(am.GetSoundVolume(), 0.3f);
    EXPECT_EQ(am.GetMusicVolume(), 0.4f);
    // Since no tracks were kept, FindSound and FindMusic return null.
    EXPECT_EQ(am.FindSound("s"), nullptr);
    EXPECT_EQ(am.FindMusic("m"), nullptr);
    EXPECT_TRUE(fake.Streams().empty());
}

// ---- behaviour that must not regress to the old faults ----

TEST_F(AudioManagerTest, StopAndDeleteAllForgetsTheCurrentMusic)
{
    ASSERT_TRUE(am.LoadMusic("A", "a.ogg", 1.0f));
    am.PlayMusic("A", true);
    ASSERT_NE(am.GetCurrentMusic(), nullptr);
    am.StopAndDeleteAll();
    // Deleting everything clears the current music as well.
    EXPECT_EQ(am.GetCurrentMusic(), nullptr);

    // The next tune must not touch the deleted one.
    ASSERT_TRUE(am.LoadMusic("B", "b.ogg", 1.0f));
    am.PlayMusic("B", true);
    // The volume change and the update that follow run against whatever the manager holds as
    // current music, now B.
    am.SetMusicVolume(0.5f, false);
    am.Update(0.1f);
    EXPECT_EQ(am.GetCurrentMusic(), am.FindMusic("B"));
}

TEST_F(AudioManagerTest, StoppingAnotherTuneKeepsTheCurrentOne)
{
    ASSERT_TRUE(am.LoadMusic("A", "a.ogg", 1.0f));
    ASSERT_TRUE(am.LoadMusic("B", "b.ogg", 1.0f));
    ASSERT_TRUE(am.LoadMusic("C", "c.ogg", 1.0f));
    am.PlayMusic("A", false);
    am.PlayMusic("B", false);
    // Without a fade the switch finishes in one frame: A stops and B becomes current.
    am.Update(0.1f); // A stops, B is up
    ASSERT_FALSE(Stream("a.ogg")->isPlaying());

    // Stopping a tune that is not current leaves the current tune alone.
    am.StopMusic("A", true);
    EXPECT_EQ(am.GetCurrentMusic(), am.FindMusic("B"));

    // So the next tune still fades B out: never two tunes at once.
    am.PlayMusic("C", false);
    am.Update(0.1f);
    // C replaces B within one frame, so only one tune plays.
    EXPECT_FALSE(Stream("b.ogg")->isPlaying());
    EXPECT_TRUE(Stream("c.ogg")->isPlaying());

    am.UnloadMusic("C");
    // Unloading the current tune clears the current music.
    EXPECT_EQ(am.GetCurrentMusic(), nullptr);
}

TEST_F(AudioManagerTest, AFailedSecondOpenKeepsTheDevice)
{
    // The device that SetUp opened.
    audio::DevicePtr held = am.GetDevice();
    ASSERT_NE(held, nullptr);
    fake.deviceAvailable = false;
    // A failed reopen still returns true and keeps the device already held.
    EXPECT_TRUE(am.OpenDevice());
    EXPECT_EQ(am.GetDevice(), held);
    EXPECT_TRUE(am.LoadSound("s", "s.wav", 1.0f));
    // Loads keep working on the held device.
    EXPECT_EQ(fake.Streams("s.wav").size(), 1u);

    // A different device replaces the held one.
    fake.deviceAvailable = true;
    EXPECT_TRUE(am.OpenDevice());
    // When the open succeeds, the new device replaces the held one.
    EXPECT_NE(am.GetDevice(), held);
}

TEST_F(AudioManagerTest, LongTrackNamesFindThemselves)
{
    const std::string longName(300, 'x');
    // The sibling matches longName in its first 127 characters and differs after them, so lookups
    // must compare whole names.
    const std::string sibling = std::string(127, 'x') + "y";
    ASSERT_TRUE(am.LoadSound(sibling, "other.wav", 1.0f));
    ASSERT_TRUE(am.LoadSound(longName, "long.wav", 1.0f));
    // A sound and a music track may share a name without getting in each other's way.
    ASSERT_TRUE(am.LoadMusic(longName, "long.ogg", 1.0f));
    ASSERT_NE(am.FindSound(longName), nullptr);
    EXPECT_EQ(am.FindSound(longName)->GetName(), longName);
    am.PlaySound(longName, false);
    EXPECT_TRUE(Stream("long.wav")->isPlaying());
    EXPECT_FALSE(Stream("other.wav")->isPlaying());
    am.PlayMusic(longName, true);
    EXPECT_EQ(am.GetCurrentMusic(), am.FindMusic(longName));
}

} // namespace
