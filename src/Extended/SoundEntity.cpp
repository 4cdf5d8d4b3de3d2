/*
 * Gives scripts entities that control an audio manager's sound and music tracks, finding the track
 * by name on every call. The sound entity keeps loop, paused and stopped bits and does its own
 * looping: it always plays the track with looping off, and Update restarts a finished stream
 * unless the entity is paused or stopped. The music entity only sets its track's fade, active and
 * stopping flags, and halts the stream itself when no fade is asked for. The factories add a new
 * entity to its entity manager when it has one.
 */
#include "src/Extended/SoundEntity.h"

#include "framework/AudioManager.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"

#include <cmath>

using KelmFramework::AudioManager;
using KelmFramework::CMusicTrack;
using KelmFramework::CSoundTrack;
using KelmFramework::EntityManager;

// Null when there is no engine; both constructors fall back on this when given no audio manager.
AudioManager* GetEngineAudioManager()
{
    KelmFramework::CEngine* engine = KelmFramework::GetEngine();
    return engine ? engine->GetAudioManager() : nullptr;
}

CMusicTrack* FindMusicTrack(AudioManager* audio, const std::string& name)
{
    return audio ? audio->FindMusic(name) : nullptr;
}

// ---- sound ----

CSoundEntity::CSoundEntity(const std::string& name, AudioManager* audio)
    : m_trackName(name), m_audio(audio ? audio : GetEngineAudioManager())
{
}

// Halts the stream without rewinding it and turns off the track's own loop flag; with no track of
// that name it does nothing.
CSoundEntity::~CSoundEntity()
{
    CSoundTrack* track = GetTrack();
    if (!track) return;
    if (track->GetStream()) track->GetStream()->stop();
    track->SetLoop(false);
}

CSoundTrack* CSoundEntity::GetTrack() const
{
    return m_audio ? m_audio->FindSound(m_trackName) : nullptr;
}

void CSoundEntity::Play(bool loop)
{
    CSoundTrack* track = GetTrack();
    if (!track) return;
    // The entity loops the sound itself; the manager must not loop it too.
    track->Play(false);
    // Keeps only the paused bit, sets the loop bit and clears kStopped. For example, 4 (stopped)
    // with loop gives 1, and 3 (paused and looping) without loop gives 2, so a paused entity stays
    // paused and gets no restarts until Resume.
    m_state = (m_state & kPaused) | (loop ? kLoop : 0u);
}

void CSoundEntity::StopSound()
{
    CSoundTrack* track = GetTrack();
    if (!track) return;
    if (audio::Stream* stream = track->GetStream()) {
        stream->stop();
        stream->reset();
    }
    // kStopped blocks both Update and Resume until the next Play clears it.
    m_state |= kStopped;
}

void CSoundEntity::SetVolume(float volume)
{
    CSoundTrack* track = GetTrack();
    // An equal volume returns early, but NaN never compares equal, so it reaches the clamp: 1.7
    // becomes 1, -0.2 becomes 0 and NaN becomes 0.
    if (!track || volume == m_volume) return;
    m_volume = std::isnan(volume) ? 0.0f : volume < 0 ? 0.0f : volume > 1 ? 1.0f : volume;
    // The track applies the sound volume itself: heard = entity x sound volume.
    track->SetVolume(m_volume);
}

bool CSoundEntity::IsPlaying() const
{
    CSoundTrack* track = GetTrack();
    return track && track->GetStream() && track->GetStream()->isPlaying();
}

void CSoundEntity::Update(float)
{
    CSoundTrack* track = GetTrack();
    // A paused or stopped entity gets neither a restart nor a volume push.
    if (!track || (m_state & (kPaused | kStopped))) return;
    audio::Stream* stream = track->GetStream();
    // Restarts a stream that has ended on each update while kLoop is set; with no stream nothing
    // restarts, but the volume below is still applied.
    if (stream && !stream->isPlaying() && (m_state & kLoop)) track->Play(false);
    track->SetVolume(m_volume);
}

void CSoundEntity::Stop()
{
    CSoundTrack* track = GetTrack();
    // Only a stream that is playing is paused; stopping an idle sound leaves the state bits
    // unchanged.
    if (!track || !track->GetStream() || !track->GetStream()->isPlaying()) return;
    track->GetStream()->stop(); // no rewind: Resume continues from here
    m_state |= kPaused;
}

void CSoundEntity::Resume()
{
    CSoundTrack* track = GetTrack();
    // Only a paused entity that has not been stopped since may continue.
    if (!track || !(m_state & kPaused) || (m_state & kStopped)) return;
    // The entity's own update does the looping; a looping track would be
    // restarted by the audio manager even while the entity is paused again.
    track->Play(false);
    m_state &= ~unsigned(kPaused);
}

// ---- music ----

CMusicEntity::CMusicEntity(const std::string& name, AudioManager* audio)
    : m_trackName(name), m_audio(audio ? audio : GetEngineAudioManager())
{
}

CMusicEntity::~CMusicEntity()
{
    CMusicTrack* track = GetTrack();
    if (!track) return;
    // Clears the same flags as StopMusic without fade, then halts and rewinds the stream at once.
    track->SetFade(false);
    track->SetActive(false);
    track->SetStopping(true);
    if (audio::Stream* stream = track->GetStream()) {
        stream->stop();
        stream->reset();
    }
}

CMusicTrack* CMusicEntity::GetTrack() const
{
    return FindMusicTrack(m_audio, m_trackName);
}

void CMusicEntity::Play(bool fade)
{
    CMusicTrack* track = GetTrack();
    if (!track) return;
    // The fade flag is set before Play so that the track's Play sees it.
    track->SetFade(fade);
    track->Play();
}

void CMusicEntity::StopMusic(bool fade)
{
    CMusicTrack* track = GetTrack();
    if (!track) return;
    track->SetFade(fade);
    track->SetActive(false);
    track->SetStopping(true);
    // With fade, the stream keeps playing and only the flags change; without fade, it is halted
    // and rewound here.
    if (fade) return;
    if (audio::Stream* stream = track->GetStream()) {
        stream->stop();
        stream->reset();
    }
}

void CMusicEntity::SetVolume(float volume)
{
    // The volume is passed on unclamped, unlike in the sound entity.
    if (CMusicTrack* track = GetTrack()) track->SetVolume(volume);
}

// ---- factories ----

CSoundEntity* CreateSoundEntity(const std::string& name)
{
    auto* entity = new CSoundEntity(name);
    // The entity is added only when it has a manager; the caller gets the pointer either way.
    if (EntityManager* manager = entity->GetManager()) manager->AddEntity(entity);
    return entity;
}

CMusicEntity* CreateMusicEntity(const std::string& name)
{
    auto* entity = new CMusicEntity(name);
    if (EntityManager* manager = entity->GetManager()) manager->AddEntity(entity);
    return entity;
}
