// All sound of the game: named sound tracks (whole, played once or looped)
// and named music tracks (streamed, repeating, faded), a global sound volume,
// a global music volume and the current music. Names need not be unique:
// every operation by name acts on all tracks of that name, in load order.
// Without an audio device every call is accepted and nothing plays.
#pragma once

#include "framework/Track.h"
#include "platform/audio/Audio.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KelmFramework {

// How the manager reaches the sound layer; tests hand in a fake one.
struct AudioOpeners {
    // The default device, following the window focus.
    std::function<audio::DevicePtr()> openDevice;
    // A sound file; on failure `problem` says why a file that exists could
    // not be decoded (left empty for a missing file).
    std::function<audio::SourcePtr(const std::string& file, std::string* problem)> openSource;

    static AudioOpeners System();
};

class AudioManager {
public:
    using SoundList = std::vector<std::unique_ptr<CSoundTrack>>;
    using MusicList = std::vector<std::unique_ptr<CMusicTrack>>;

    explicit AudioManager(AudioOpeners openers = AudioOpeners::System());
    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // Receives a line for every sound file that exists but cannot be played.
    void SetWarningLog(std::function<void(const std::string&)> warning) { m_warning = std::move(warning); }

    // True when a device is held. A failed attempt keeps the device held.
    bool OpenDevice();
    audio::DevicePtr GetDevice() const { return m_device; }

    void SetSoundVolume(float volume);
    float GetSoundVolume() const { return m_soundVolume; }
    // The current music takes the fade flag; music moves to the new level in
    // its updates.
    void SetMusicVolume(float volume, bool fade);
    float GetMusicVolume() const { return m_musicVolume; }

    // False when the file cannot be opened or decoded; true without a device.
    bool LoadSound(const std::string& name, const std::string& file, float volume);
    bool LoadMusic(const std::string& name, const std::string& file, float volume);

    void PlaySound(const std::string& name, bool loop);
    void StopSound(const std::string& name);
    void PlayMusic(const std::string& name, bool fade);
    void StopMusic(const std::string& name, bool fade);

    void UnloadSound(const std::string& name);
    void UnloadMusic(const std::string& name);

    // A whole sound outside the track lists (a movie's sound track), for the
    // caller to play and drop; null without a device or when the file
    // cannot be played.
    audio::StreamPtr OpenSoundStream(const std::string& file);

    CSoundTrack* FindSound(const std::string& name) const;
    CMusicTrack* FindMusic(const std::string& name) const;
    CMusicTrack* GetCurrentMusic() const { return m_currentMusic; }
    const SoundList& GetSoundTracks() const { return m_sounds; }
    const MusicList& GetMusicTracks() const { return m_music; }

    // Once per frame: fades music and starts ended looping sounds again.
    void Update(float dt);
    void StopAndDeleteAll();

private:
    audio::StreamPtr OpenStream(const std::string& file, bool streamed);

    AudioOpeners m_openers;
    std::function<void(const std::string&)> m_warning;

    audio::DevicePtr m_device;
    SoundList m_sounds;
    MusicList m_music;
    float m_soundVolume = 1.0f;
    float m_musicVolume = 0.8f;
    CMusicTrack* m_currentMusic = nullptr; // not owned; one of m_music
};

} // namespace KelmFramework
