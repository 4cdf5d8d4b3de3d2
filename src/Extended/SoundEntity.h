// Entity handles on the audio manager's named tracks. Neither loads audio:
// the track must be loaded under that name first. An entity keeps the name,
// not the track, and finds the track again on every use, so unloading a track
// never leaves an entity pointing at it; with no track of that name (or no
// audio device) every operation does nothing. Tracks stay the audio
// manager's: an entity never frees one.
#pragma once

#include "framework/Entity.h"

#include <string>

namespace KelmFramework {
class AudioManager;
class CMusicTrack;
class CSoundTrack;
} // namespace KelmFramework

// The engine's audio manager, or null without an engine.
KelmFramework::AudioManager* GetEngineAudioManager();
// The first music track of that exact name, or null.
KelmFramework::CMusicTrack* FindMusicTrack(KelmFramework::AudioManager* audio, const std::string& name);

// A sound: plays once or loops (the entity restarts it itself), pauses with
// the entity's Stop and continues with Resume, and stops when deleted. The
// sound is heard at the entity volume times the audio manager's sound volume.
class CSoundEntity : public KelmFramework::CEntity {
public:
    // The audio manager must outlive the entity (the engine deletes its
    // entities before its audio manager); null: the engine's.
    explicit CSoundEntity(const std::string& name, KelmFramework::AudioManager* audio = nullptr);
    ~CSoundEntity() override;

    void Update(float dt) override;
    // Pauses the sound where it is; the entity keeps its updates.
    void Stop() override;
    // Continues a paused sound where it was (not after StopSound).
    void Resume() override;

    void Play(bool loop);
    // Stops and rewinds; Resume does nothing until the next Play.
    void StopSound();
    // Clamped to [0, 1].
    void SetVolume(float volume);
    float GetVolume() const { return m_volume; }
    bool IsPlaying() const;
    bool IsLooping() const { return (m_state & kLoop) != 0; }
    bool IsSoundPaused() const { return (m_state & kPaused) != 0; }
    bool IsSoundStopped() const { return (m_state & kStopped) != 0; }
    const std::string& GetTrackName() const { return m_trackName; }
    // The track of that name now, or null.
    KelmFramework::CSoundTrack* GetTrack() const;

private:
    enum : unsigned { kLoop = 1, kPaused = 2, kStopped = 4 };
    unsigned m_state = kStopped;
    float m_volume = 1.0f;
    std::string m_trackName;
    KelmFramework::AudioManager* m_audio;
};

// A music tune: drives its track's active, stopping and fade flags; two
// entities on one track share its state.
class CMusicEntity : public KelmFramework::CEntity {
public:
    explicit CMusicEntity(const std::string& name, KelmFramework::AudioManager* audio = nullptr);
    // Stops the tune at once.
    ~CMusicEntity() override;

    // Starts the tune (from the lowest volume when silent), fading up or not.
    void Play(bool fade);
    // Fades the tune out, or silences and rewinds it at once.
    void StopMusic(bool fade);
    void SetVolume(float volume);
    const std::string& GetTrackName() const { return m_trackName; }
    KelmFramework::CMusicTrack* GetTrack() const;

private:
    std::string m_trackName;
    KelmFramework::AudioManager* m_audio;
};

CSoundEntity* CreateSoundEntity(const std::string& name);
CMusicEntity* CreateMusicEntity(const std::string& name);
