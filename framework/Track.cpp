/*
 * Implements the tracks' volume rules. Every stored track volume is clamped, and a sound plays at
 * its volume times the manager's sound volume. In Update, music moves its stream volume toward its
 * volume times the manager's music volume, and the stream stops once a stop fade reaches the
 * floor. LiveTrackCount follows construction and destruction.
 */
#include "framework/Track.h"

#include "framework/AudioManager.h"

#include <algorithm>

namespace KelmFramework {

int32_t LiveTrackCount = 0;

CTrack::CTrack(const std::string& name, audio::StreamPtr stream, AudioManager* owner)
    : m_owner(owner), m_name(name), m_stream(std::move(stream))
{
    ++LiveTrackCount;
}

// Dropping the last reference to the stream stops it.
CTrack::~CTrack()
{
    --LiveTrackCount;
}

float CTrack::ClampTrackVolume(float v)
{
    // Values outside the range clamp to the nearer bound: 1.5 gives 0.999 and -2 gives 0.001.
    if (!(v >= kMinVolume)) // NaN too
        return kMinVolume;
    return v > kMaxVolume ? kMaxVolume : v;
}

void CTrack::SetVolume(float volume)
{
    m_volume = ClampTrackVolume(volume);
}

CSoundTrack::CSoundTrack(const std::string& name, audio::StreamPtr stream, AudioManager* owner)
    : CTrack(name, std::move(stream), owner)
{
}

void CSoundTrack::Play(bool loop)
{
    m_loop = loop;
    if (!m_stream) return;
    m_stream->setVolume(m_owner->GetSoundVolume() * m_volume);
    m_stream->play();
}

void CSoundTrack::Update(float)
{
    // A looping sound that has ended is started again through Play, which also reapplies the
    // current volume.
    if (m_stream && m_loop && !m_stream->isPlaying()) Play(true);
}

void CSoundTrack::SetVolume(float volume)
{
    m_volume = ClampTrackVolume(volume);
    if (m_stream) m_stream->setVolume(m_volume * m_owner->GetSoundVolume());
}

CMusicTrack::CMusicTrack(const std::string& name, audio::StreamPtr stream, AudioManager* owner)
    : CTrack(name, std::move(stream), owner)
{
}

void CMusicTrack::Play()
{
    m_active = true;
    m_stopping = false;
    if (m_stream && !m_stream->isPlaying()) {
        m_stream->setRepeat(true);
        // Starting at the floor leaves the rise to Update, so a silent track fades in instead of
        // jumping to full volume.
        m_stream->setVolume(kMinVolume);
        m_stream->play();
    }
}

void CMusicTrack::SetVolume(float volume)
{
    m_volume = ClampTrackVolume(volume);
    if (m_stream) m_stream->setVolume(m_volume * m_owner->GetMusicVolume());
}

void CMusicTrack::Update(float dt)
{
    if (!m_stream) return;
    // All in float: the stream hands back exactly the float it was given, so
    // the limits below are met exactly and a fade always ends.
    const float target = m_owner->GetMusicVolume() * m_volume;
    // With dt 0.5 the step is 0.1, so a fade from 0.001 to a target of 0.5 takes five updates, the
    // last one clamped to the target.
    const float step = kFadeSpeed * dt;

    if (m_active) {
        float v = m_stream->getVolume();
        if (target > v) {
            v = m_fade ? std::min(v + step, target) : target;
            m_stream->setVolume(v);
        }
        // Only one of the two moves applies, because after a rise v never exceeds target. Without
        // m_fade the volume jumps straight to target.
        if (target < v) {
            v = m_fade ? std::max(v - step, target) : target;
            m_stream->setVolume(v);
        }
    }

    if (m_stopping) {
        float v = m_stream->getVolume();
        if (v > kMinVolume) {
            v = m_fade ? std::max(v - step, kMinVolume) : kMinVolume;
            m_stream->setVolume(v);
        }
        // Below the floor too: music at volume 0 stops at once.
        if (v <= kMinVolume) {
            m_stream->stop();
            m_stopping = false;
        }
    }
}

} // namespace KelmFramework
