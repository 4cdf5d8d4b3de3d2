/*
 * Tests the sound and music entities against a fake audio backend and an audio manager built on
 * its openers, driving time with two separate clocks: Frame() updates the entity manager and
 * audio.Update() updates the audio manager. Each test makes entities through Sound() or Music(),
 * hands them to the fixture's entity manager, and then inspects the single fake stream opened for
 * the track file. The tests check looping, pausing, volume scaling, fades, what happens with
 * missing or unloaded tracks, and the Lua bindings.
 */
#include "ScriptingFixture.h"

#include "src/Extended/SoundEntity.h"
#include "support/FakeAudio.h"

using KelmFramework::AudioManager;

namespace {

// Entities keep a pointer to audio, and audio is built from fake's openers, so declaration order
// matters here.
class SoundEntityTest : public ScriptingFixture {
protected:
    SoundEntityTest()
    {
        EXPECT_TRUE(audio.OpenDevice());
        EXPECT_TRUE(audio.LoadSound("click", "click.wav", 1.0f));
        EXPECT_TRUE(audio.LoadMusic("tune", "tune.ogg", 1.0f));
    }
    // The base class's manager would otherwise be destroyed after audio and fake, leaving live
    // entities pointing at a destroyed audio manager.
    ~SoundEntityTest() override { manager.reset(); }
    // Uses the first stream the fake opened for that file; at() throws if the file was never
    // opened.
    FakeAudioStream* Stream(const std::string& file) { return fake.Streams(file).at(0); }
    // The entity manager owns the returned entity from here on; tests keep the raw pointer only
    // while it lives.
    CSoundEntity* Sound(const std::string& name = "click")
    {
        auto* e = new CSoundEntity(name, &audio);
        manager->AddEntity(e);
        return e;
    }
    CMusicEntity* Music(const std::string& name = "tune")
    {
        auto* e = new CMusicEntity(name, &audio);
        manager->AddEntity(e);
        return e;
    }

    // Declared before audio so that it exists when audio's initializer calls fake.Openers().
    FakeAudio fake;
    AudioManager audio{fake.Openers()};
};

TEST_F(SoundEntityTest, LoopingSoundStartsAgainOnceForEachEndAndStopsWhenDeleted)
{
    CSoundEntity* s = Sound();
    FakeAudioStream* stream = Stream("click.wav");
    s->Play(true);
    EXPECT_EQ(1, stream->plays);
    EXPECT_FALSE(audio.FindSound("click")->IsLoop()) << "the entity loops, not the manager";
    // Admits the entity, so the following frames update it.
    Frame();
    for (int end = 1; end <= 3; ++end) {
        // Each end needs an entity frame, an audio update and another frame before the restart
        // shows up, and each end adds exactly one play.
        stream->End();
        Frame();
        audio.Update(0.1f);
        Frame();
        EXPECT_EQ(1 + end, stream->plays);
    }
    s->Destroy();
    Frame();
    EXPECT_FALSE(stream->isPlaying());
    // After deletion, one more end and update must not restart it, so plays stays at 1 + 3 = 4.
    stream->End();
    audio.Update(0.1f);
    EXPECT_EQ(4, stream->plays);
}

TEST_F(SoundEntityTest, StopAndGoContinueWhereItWasButStopSoundDoesNot)
{
    CSoundEntity* s = Sound();
    FakeAudioStream* stream = Stream("click.wav");
    s->Play(false);
    // Moves the play position to 1000 so the test can check that Resume continues from there.
    stream->Advance(1000);
    s->Stop();
    EXPECT_FALSE(stream->isPlaying());
    EXPECT_TRUE(s->IsSoundPaused());
    EXPECT_FALSE(s->IsPaused()) << "the entity itself keeps its updates";
    Frame();
    EXPECT_FALSE(stream->isPlaying());
    s->Resume();
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_EQ(1000, stream->getPosition());

    // Paused again, a looping sound stays paused through the audio updates.
    s->Play(true);
    s->Stop();
    s->Resume();
    s->Stop();
    stream->End();
    audio.Update(0.1f);
    Frame();
    EXPECT_FALSE(stream->isPlaying());
    s->Resume();
    EXPECT_TRUE(stream->isPlaying());

    // StopSound rewinds to 0, and the Stop/Resume pair after it must not start playback again.
    s->StopSound();
    EXPECT_EQ(0, stream->getPosition());
    s->Stop();
    s->Resume();
    EXPECT_FALSE(stream->isPlaying());
    Frame();
    EXPECT_FALSE(stream->isPlaying());
    EXPECT_FALSE(s->IsPlaying());
}

TEST_F(SoundEntityTest, VolumeTable)
{
    // Heard level = entity volume x sound volume; the track keeps its own
    // volume inside [0.001, 0.999].
    struct Case {
        float master, entity, stream;
    } cases[] = {
        {0.5f, 1.0f, 0.4995f}, {0.5f, 0.5f, 0.25f},   {1.0f, 0.3f, 0.3f},  {0.0f, 0.7f, 0.0f},
        {0.8f, 1.5f, 0.7992f}, {1.0f, -2.0f, 0.001f}, {0.25f, 0.8f, 0.2f},
    };
    CSoundEntity* s = Sound();
    FakeAudioStream* stream = Stream("click.wav");
    s->Play(false);
    Frame(); // admitted: updates from the next frame on
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.master << " x " << c.entity);
        audio.SetSoundVolume(c.master);
        s->SetVolume(c.entity);
        Frame();
        EXPECT_NEAR(c.stream, stream->getVolume(), 1e-6f);
    }
    s->SetVolume(1.5f);
    EXPECT_EQ(1.0f, s->GetVolume());
    // The same value again does not touch the track.
    audio.FindSound("click")->SetVolume(0.2f);
    s->SetVolume(1.0f);
    EXPECT_FLOAT_EQ(0.2f, audio.FindSound("click")->GetVolume());
}

TEST_F(SoundEntityTest, MissingOrUnloadedTrackMakesEveryOperationANoOp)
{
    // No track named "nothing" is loaded, so these entities have nothing to drive, and the volume
    // keeps its default of 1.0.
    CSoundEntity* missing = Sound("nothing");
    CMusicEntity* noMusic = Music("nothing");
    missing->Play(true);
    missing->SetVolume(0.5f);
    missing->Stop();
    missing->Resume();
    missing->StopSound();
    noMusic->Play(true);
    noMusic->StopMusic(false);
    noMusic->SetVolume(0.3f);
    Frame();
    EXPECT_FALSE(missing->IsPlaying());
    EXPECT_EQ(1.0f, missing->GetVolume());

    // A track unloaded under a live entity is simply gone for it (ASan).
    CSoundEntity* s = Sound();
    CMusicEntity* m = Music();
    s->Play(true);
    m->Play(false);
    audio.UnloadSound("click");
    audio.UnloadMusic("tune");
    Frame();
    s->Stop();
    s->Resume();
    m->StopMusic(true);
    EXPECT_FALSE(s->IsPlaying());
    s->Destroy();
    m->Destroy();
    Frame();
}

TEST_F(SoundEntityTest, MusicFadesInAndOutAndSharesItsTrack)
{
    CMusicEntity* a = Music();
    CMusicEntity* b = Music();
    FakeAudioStream* stream = Stream("tune.ogg");
    Frame();
    // Music fades toward 0.5 × 0.999 = 0.4995, starting from the 0.001 floor and rising 0.2 per
    // audio second, so the eleven one-second updates reach and hold the cap.
    audio.SetMusicVolume(0.5f, true);
    a->Play(true);
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_TRUE(stream->getRepeat());
    EXPECT_FLOAT_EQ(0.001f, stream->getVolume());
    audio.Update(1.0f);
    EXPECT_NEAR(0.201f, stream->getVolume(), 1e-5f) << "0.2 per second";
    for (int i = 0; i < 10; ++i) audio.Update(1.0f);
    EXPECT_NEAR(0.4995f, stream->getVolume(), 1e-5f);

    // Fading out takes the updates; the other entity's tune stops with it.
    b->StopMusic(true);
    EXPECT_TRUE(stream->isPlaying());
    audio.Update(1.0f);
    EXPECT_NEAR(0.2995f, stream->getVolume(), 1e-5f);
    for (int i = 0; i < 5; ++i) audio.Update(1.0f);
    EXPECT_FALSE(stream->isPlaying());

    // Without fade the tune is silent and rewound at once.
    a->Play(false);
    audio.Update(0.1f);
    EXPECT_NEAR(0.4995f, stream->getVolume(), 1e-5f);
    stream->Advance(500);
    a->StopMusic(false);
    EXPECT_FALSE(stream->isPlaying());
    EXPECT_EQ(0, stream->getPosition());

    // Deleting a music entity stops the tune at once.
    b->Play(false);
    EXPECT_TRUE(stream->isPlaying());
    b->Destroy();
    Frame();
    EXPECT_FALSE(stream->isPlaying());
}

TEST_F(SoundEntityTest, LuaApi)
{
    // The factories use the engine's audio manager; there is none here, so
    // the entities exist and do nothing.
    Run("s = CreateSoundEntity('click') s:Play(true) s:SetVolume(0.5) playing = tostring(s:IsPlaying()) "
        "s:StopSound() s:Stop() s:Go() "
        "m = CreateMusicEntity('tune') m:Play(true) m:Stop(false) m:SetVolume(0.2) m:SetX(3) mx = m:GetX()");
    EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : reports[0]);
    EXPECT_EQ("false", Global("playing"));
    EXPECT_EQ("3", Global("mx"));
    Run("ok = pcall(function() return SoundEntity('x') end)");
    EXPECT_EQ("false", Global("ok")) << "no Lua constructor";
}

} // namespace
