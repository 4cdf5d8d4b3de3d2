// Named audio tracks of the AudioManager: sounds (whole, played once or looped
// by the manager) and music (streamed, repeating, faded in and out).
#pragma once

#include "platform/audio/Audio.h"

#include <cstdint>
#include <string>

namespace KelmFramework {

class AudioManager;

// Tracks alive in the process; written to the logs at shut-down.
extern int32_t LiveTrackCount;

class CTrack {
public:
    // A track's own volume stays inside these bounds.
    static constexpr float kMinVolume = 0.001f;
    static constexpr float kMaxVolume = 0.999f;

    CTrack(const std::string& name, audio::StreamPtr stream, AudioManager* owner);
    virtual ~CTrack();
    CTrack(const CTrack&) = delete;
    CTrack& operator=(const CTrack&) = delete;

    virtual void Update(float dt) = 0;
    // Clamps to kMinVolume..kMaxVolume and stores it.
    virtual void SetVolume(float volume);

    const std::string& GetName() const { return m_name; }
    float GetVolume() const { return m_volume; }
    audio::Stream* GetStream() const { return m_stream.get(); }
    AudioManager* GetOwner() const { return m_owner; }

protected:
    static float ClampTrackVolume(float v);

    AudioManager* m_owner;
    std::string m_name;
    float m_volume = kMaxVolume;
    audio::StreamPtr m_stream;
};

class CSoundTrack : public CTrack {
public:
    CSoundTrack(const std::string& name, audio::StreamPtr stream, AudioManager* owner);

    // Looping is done by the manager's update, which starts an ended sound
    // again while the loop flag is set.
    void Play(bool loop);
    void Update(float dt) override;
    // The stream plays at volume x the manager's sound volume.
    void SetVolume(float volume) override;

    bool IsLoop() const { return m_loop; }
    void SetLoop(bool loop) { m_loop = loop; }

private:
    bool m_loop = false;
};

class CMusicTrack : public CTrack {
public:
    // Volume change per second while fading.
    static constexpr float kFadeSpeed = 0.2f;

    CMusicTrack(const std::string& name, audio::StreamPtr stream, AudioManager* owner);

    // Becomes active; a silent track starts (repeating) from the lowest
    // volume and fades up in its updates, a playing one fades from where it is.
    void Play();
    void Update(float dt) override;
    // The stream moves toward volume x the manager's music volume.
    void SetVolume(float volume) override;

    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    bool IsStopping() const { return m_stopping; }
    void SetStopping(bool stopping) { m_stopping = stopping; }
    bool IsFade() const { return m_fade; }
    void SetFade(bool fade) { m_fade = fade; }

private:
    bool m_active = false;
    bool m_stopping = false;
    bool m_fade = true;
};

} // namespace KelmFramework
