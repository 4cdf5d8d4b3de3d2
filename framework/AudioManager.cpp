/*
 * Keeps named sound and music tracks on one lazily opened audio device, with sound and music
 * volumes clamped to 0..1. Files are decoded through the injected openers, so OpenStream can
 * report decode and voice failures through m_warning. Nearly every public call does nothing
 * without a device, and the loads even report success then. Music has one current tune: starting
 * another marks the previous one stopping, and Update lets music tracks and looping sounds advance
 * each frame.
 */
#include "framework/AudioManager.h"

#include <algorithm>

namespace KelmFramework {

namespace {

// Examples: -0.5 gives 0, 1.7 gives 1, and NaN fails the comparison and gives 0.
float Clamp01(float v)
{
    if (!(v > 0.0f)) // NaN too
        return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// Sounds and music are kept alike; they differ in the track class and the list.
template <class Track, class List>
bool AddTrack(List& list, const std::string& name, audio::StreamPtr stream, float volume, AudioManager* owner)
{
    // A null stream adds nothing. Names are not checked for duplicates, so calls by name affect
    // every track of that name.
    if (!stream) return false;
    auto track = std::make_unique<Track>(name, stream, owner);
    track->SetVolume(volume);
    list.push_back(std::move(track));
    return true;
}

} // namespace

AudioOpeners AudioOpeners::System()
{
    AudioOpeners o;
    // The device opener takes no device name and passes an option string to audio::openDevice.
    o.openDevice = [] { return audio::openDevice(nullptr, "global=false"); };
    o.openSource = [](const std::string& file, std::string* problem) { return audio::openSource(file, problem); };
    return o;
}

// No device is opened here; OpenDevice or OpenSoundStream does that.
AudioManager::AudioManager(AudioOpeners openers) : m_openers(std::move(openers)) {}

AudioManager::~AudioManager()
{
    // Tracks are destroyed while their device still exists.
    StopAndDeleteAll();
    m_device.reset();
}

bool AudioManager::OpenDevice()
{
    audio::DevicePtr device = m_openers.openDevice ? m_openers.openDevice() : nullptr;
    // A failed open keeps any device already held; the result says whether a device is held now.
    if (device && device != m_device) m_device = device;
    return m_device != nullptr;
}

void AudioManager::SetSoundVolume(float volume)
{
    m_soundVolume = Clamp01(volume);
}

void AudioManager::SetMusicVolume(float volume, bool fade)
{
    m_musicVolume = Clamp01(volume);
    // The fade flag reaches only the current tune.
    if (m_currentMusic) m_currentMusic->SetFade(fade);
}

audio::StreamPtr AudioManager::OpenStream(const std::string& file, bool streamed)
{
    std::string problem;
    // m_device must be set before this is called; its openStream is called without a check.
    audio::SourcePtr source = m_openers.openSource ? m_openers.openSource(file, &problem) : nullptr;
    if (!source) {
        // A missing file is normal: callers try another extension.
        if (!problem.empty() && m_warning) m_warning("Sound file \"" + file + "\" cannot be decoded: " + problem);
        return nullptr;
    }
    audio::StreamPtr stream = m_device->openStream(source, streamed);
    if (!stream && m_warning)
        m_warning("Sound file \"" + file + "\" cannot be played: the audio device gave no voice for it");
    return stream;
}

audio::StreamPtr AudioManager::OpenSoundStream(const std::string& file)
{
    if (!m_device && !OpenDevice()) return nullptr;
    return OpenStream(file, false);
}

bool AudioManager::LoadSound(const std::string& name, const std::string& file, float volume)
{
    // Without a device, loading reports success but adds nothing, so FindSound then returns null.
    if (!m_device) return true;
    return AddTrack<CSoundTrack>(m_sounds, name, OpenStream(file, false), volume, this);
}

bool AudioManager::LoadMusic(const std::string& name, const std::string& file, float volume)
{
    if (!m_device) return true;
    // Music is opened streamed, sounds are not.
    return AddTrack<CMusicTrack>(m_music, name, OpenStream(file, true), volume, this);
}

void AudioManager::PlaySound(const std::string& name, bool loop)
{
    if (!m_device) return;
    for (auto& t : m_sounds)
        if (t->GetName() == name) t->Play(loop);
}

void AudioManager::StopSound(const std::string& name)
{
    if (!m_device) return;
    for (auto& t : m_sounds)
        if (t->GetName() == name) {
            // Clearing the loop also stops Update from driving the sound.
            t->GetStream()->stop();
            t->SetLoop(false);
        }
}

void AudioManager::PlayMusic(const std::string& name, bool fade)
{
    if (!m_device) return;
    for (auto& t : m_music) {
        if (t->GetName() != name) continue;
        // Each match fades out the tune current at that moment, so with duplicate names a later
        // match retires an earlier one.
        if (m_currentMusic) {
            m_currentMusic->SetFade(fade);
            m_currentMusic->SetActive(false);
            m_currentMusic->SetStopping(true);
        }
        t->SetFade(fade);
        t->Play();
        m_currentMusic = t.get();
    }
}

void AudioManager::StopMusic(const std::string& name, bool fade)
{
    if (!m_device) return;
    for (auto& t : m_music) {
        if (t->GetName() != name) continue;
        t->SetFade(fade);
        t->SetActive(false);
        t->SetStopping(true);
        // Only the tune being stopped stops being the current one; another
        // current tune must still be faded out by the next PlayMusic.
        if (t.get() == m_currentMusic) m_currentMusic = nullptr;
    }
}

void AudioManager::UnloadSound(const std::string& name)
{
    if (!m_device) return;
    // Destroys the tracks; pointers from FindSound for that name are left dangling.
    m_sounds.erase(std::remove_if(m_sounds.begin(), m_sounds.end(),
                                  [&](const std::unique_ptr<CSoundTrack>& t) { return t->GetName() == name; }),
                   m_sounds.end());
}

void AudioManager::UnloadMusic(const std::string& name)
{
    if (!m_device) return;
    // The current tune is cleared before erasing so m_currentMusic never points at a destroyed
    // track.
    if (m_currentMusic && m_currentMusic->GetName() == name) m_currentMusic = nullptr;
    m_music.erase(std::remove_if(m_music.begin(), m_music.end(),
                                 [&](const std::unique_ptr<CMusicTrack>& t) { return t->GetName() == name; }),
                  m_music.end());
}

CSoundTrack* AudioManager::FindSound(const std::string& name) const
{
    if (!m_device) return nullptr;
    for (auto& t : m_sounds)
        if (t->GetName() == name) return t.get();
    return nullptr;
}

CMusicTrack* AudioManager::FindMusic(const std::string& name) const
{
    if (!m_device) return nullptr;
    for (auto& t : m_music)
        if (t->GetName() == name) return t.get();
    return nullptr;
}

void AudioManager::Update(float dt)
{
    if (!m_device) return;
    // Music always updates, so stopping tunes can fade; sounds update only while looping.
    for (auto& t : m_music) t->Update(dt);
    for (auto& t : m_sounds)
        if (t->IsLoop()) t->Update(dt);
}

void AudioManager::StopAndDeleteAll()
{
    for (auto& t : m_sounds) {
        t->GetStream()->stop();
        t->SetLoop(false);
    }
    for (auto& t : m_music) {
        t->SetActive(false);
        // Tracks are marked stopping and destroyed at once, so no fade gets to run.
        t->SetStopping(true);
    }
    m_sounds.clear();
    m_music.clear();
    m_currentMusic = nullptr;
}

} // namespace KelmFramework
