/*
 * Plays key-frame animations on up to seven numbered channels and writes each sampled value into a
 * property of the parent entity. SetKey keeps each channel's keys sorted by time, and Play
 * re-sorts them and rewinds before resuming. Each Update moves m_time by dt and, per channel,
 * interpolates linearly inside the segment that m_current points at, stepping that index by at
 * most one key. The index is -1 before the first key and equals the key count after SetToFinish,
 * and the forward and reverse branches each turn these sentinels into real segments. Reaching
 * either end of the duration bounces, wraps or stops according to the mode bits.
 */
#include "framework/AnimationEffector.h"

#include <algorithm>

namespace KelmFramework {

namespace {

// GetKeys returns this for invalid channels, so the returned reference always stays valid.
const std::vector<AnimationKey> kNoKeys;

// Channels are numbered from 1; every array index in this file is channel - 1.
inline bool ValidChannel(int channel)
{
    return channel >= 1 && channel <= CAnimationEffector::kChannels;
}

// Linear interpolation computed in double, for example from (1, 10) to (3, 30) at time 2: 10 + 1 *
// 20 / 2 = 20. The formula is symmetric, so reverse play passes the later key as from. Times
// outside the two keys extrapolate.
inline float Interpolate(const AnimationKey& from, const AnimationKey& to, float time)
{
    double t = double(time) - double(from.time);
    return float(double(from.value) +
                 t * (double(to.value) - double(from.value)) / (double(to.time) - double(from.time)));
}

} // namespace

// Strict less-than, as upper_bound and stable_sort require; keys of equal time compare equal.
bool CompareKeyTime(const AnimationKey& a, const AnimationKey& b)
{
    return a.time < b.time;
}

CAnimationEffector::CAnimationEffector()
{
    // -1 marks a channel whose first key has not been reached yet.
    std::fill(m_current, m_current + kChannels, -1);
    // A new effector waits for Play.
    m_paused = true;
}

CAnimationEffector::~CAnimationEffector() = default;

void CAnimationEffector::SetKey(int channel, float time, float value)
{
    if (!ValidChannel(channel)) return;
    // Dropping an existing key of exactly the same time first means a channel never holds two keys
    // with equal times.
    RemoveKey(channel, time);
    auto& keys = m_channels[channel - 1];
    // Inserting behind every key of a smaller or equal time keeps the channel
    // sorted exactly as appending and sorting would.
    AnimationKey key;
    key.time = time;
    key.value = value;
    keys.insert(std::upper_bound(keys.begin(), keys.end(), key, CompareKeyTime), key);
    // The duration only grows here; RemoveKey and EraseAllKeys never shrink it.
    if (time > m_duration) m_duration = time;
}

void CAnimationEffector::RemoveKey(int channel, float time)
{
    if (!ValidChannel(channel)) return;
    auto& keys = m_channels[channel - 1];
    // Exact float comparison, so only a key set with the very same time is found; at most one can
    // exist.
    auto it = std::find_if(keys.begin(), keys.end(), [time](const AnimationKey& k) { return k.time == time; });
    if (it != keys.end()) keys.erase(it);
}

AnimationKey* CAnimationEffector::FindKey(int channel, float time)
{
    if (!ValidChannel(channel)) return nullptr;
    auto& keys = m_channels[channel - 1];
    auto it = std::find_if(keys.begin(), keys.end(), [time](const AnimationKey& k) { return k.time == time; });
    // A pointer into the vector; inserting or removing keys in that channel can move it.
    return it == keys.end() ? nullptr : &*it;
}

void CAnimationEffector::EraseAllKeys()
{
    // Duration and the current indices are left as they are.
    for (auto& keys : m_channels) keys.clear();
}

const std::vector<AnimationKey>& CAnimationEffector::GetKeys(int channel) const
{
    return ValidChannel(channel) ? m_channels[channel - 1] : kNoKeys;
}

int CAnimationEffector::GetCurrentKey(int channel) const
{
    // -1 before the first key, the key count after SetToFinish, otherwise the index of the key the
    // current segment starts from.
    return ValidChannel(channel) ? m_current[channel - 1] : -1;
}

void CAnimationEffector::Apply(int channel, float value)
{
    // Without a parent, values are dropped silently.
    CEntity* p = GetParent();
    if (!p) return;
    switch (channel) {
    case CHANNEL_X:
        p->SetX(value);
        break;
    case CHANNEL_Y:
        p->SetY(value);
        break;
    case CHANNEL_ANGLE:
        p->SetAngle(value);
        break;
    case CHANNEL_OPACITY:
        p->SetOpacity(value);
        break;
    case CHANNEL_SCALE:
        p->SetScale(value);
        break;
    case CHANNEL_SCALEX:
        p->SetScaleX(value);
        break;
    case CHANNEL_SCALEY:
        p->SetScaleY(value);
        break;
    default:
        break;
    }
}

void CAnimationEffector::ApplyFirstKeys()
{
    // Empty channels are skipped and leave their property untouched.
    for (int c = 0; c < kChannels; ++c)
        if (!m_channels[c].empty()) Apply(c + 1, m_channels[c].front().value);
}

void CAnimationEffector::ApplyLastKeys()
{
    for (int c = 0; c < kChannels; ++c)
        if (!m_channels[c].empty()) Apply(c + 1, m_channels[c].back().value);
}

void CAnimationEffector::Play()
{
    if (!GetParent()) return;
    // Restores the time order in case keys were edited through FindKey; the stable sort keeps
    // equal times in their existing order.
    for (auto& keys : m_channels) std::stable_sort(keys.begin(), keys.end(), CompareKeyTime);
    if (m_mode & MODE_REVERSE) SetToFinish();
    else SetToStart();
    Resume();
}

void CAnimationEffector::SetToStart()
{
    m_time = 0;
    // Resetting every index to -1 lets the forward branch of Update activate each channel again
    // once its first key time is reached.
    std::fill(m_current, m_current + kChannels, -1);
    ApplyFirstKeys();
    Stop();
}

void CAnimationEffector::SetToFinish()
{
    m_time = m_duration;
    // The key count is the sentinel the reverse branch of Update turns into n - 1.
    for (int c = 0; c < kChannels; ++c) m_current[c] = int(m_channels[c].size());
    ApplyLastKeys();
    Stop();
}

void CAnimationEffector::Update(float dt)
{
    if (!GetParent()) return;

    if (!(m_mode & MODE_REVERSE)) {
        m_time += dt;
        // The time beyond the duration is dropped, and this frame does no interpolation. Ping-pong
        // takes precedence over loop and replaces the whole mode with reverse ping-pong, which
        // clears the loop bit.
        if (m_time > m_duration) {
            if (m_mode & MODE_PINGPONG) {
                m_mode = MODE_PINGPONG | MODE_REVERSE;
                SetToFinish();
                Resume();
            } else if (m_mode & MODE_LOOP) {
                SetToStart();
                Resume();
            } else {
                ApplyLastKeys();
                m_time = m_duration;
                Stop();
            }
            return;
        }
        for (int c = 0; c < kChannels; ++c) {
            const auto& keys = m_channels[c];
            // A channel whose first key lies later than 0 stays inactive until m_time reaches it.
            if (m_current[c] < 0 && !keys.empty() && keys.front().time <= m_time) m_current[c] = 0;
        }
        for (int c = 0; c < kChannels; ++c) {
            const auto& keys = m_channels[c];
            int& k = m_current[c];
            int n = int(keys.size());
            // Skips inactive channels and channels already on their last key; these keep the last
            // value applied.
            if (k < 0 || k >= n - 1) continue;
            Apply(c + 1, Interpolate(keys[k], keys[k + 1], m_time));
            // When the segment end has been passed, its exact key value replaces any
            // extrapolation. For keys at 0, 1 and 2 with m_time 2.5 and k 0, the value at 1 is
            // applied and the next frame continues from segment 1 to 2.
            if (keys[k + 1].time <= m_time) {
                ++k;
                Apply(c + 1, keys[k].value);
            }
        }
        return;
    }

    m_time -= dt;
    if (m_time < 0) {
        // Mirrors the forward end: ping-pong turns back to plain forward ping-pong, and loop jumps
        // to the finish.
        if (m_mode & MODE_PINGPONG) {
            m_mode = MODE_PINGPONG;
            SetToStart();
            Resume();
        } else if (m_mode & MODE_LOOP) {
            SetToFinish();
            Resume();
        } else {
            ApplyFirstKeys();
            m_time = 0;
            Stop();
        }
        return;
    }
    for (int c = 0; c < kChannels; ++c) {
        const auto& keys = m_channels[c];
        int n = int(keys.size());
        // Activates a channel from the after-the-end sentinel once m_time has come back to its
        // last key.
        if (m_current[c] == n && n >= 1 && keys.back().time >= m_time) m_current[c] = n - 1;
    }
    for (int c = 0; c < kChannels; ++c) {
        const auto& keys = m_channels[c];
        int& k = m_current[c];
        int n = int(keys.size());
        // In reverse, k is the later key of the segment and keys[k - 1] the earlier one; index 0
        // or -1 means nothing is left to play back.
        if (k < 1 || k >= n) continue;
        Apply(c + 1, Interpolate(keys[k], keys[k - 1], m_time));
        if (keys[k - 1].time >= m_time) {
            --k;
            Apply(c + 1, keys[k].value);
        }
    }
}

void AddBezierKeys(CAnimationEffector& effector, gxVector start, gxVector control1, gxVector end, gxVector control2,
                   int n, float timeScale, float timeOffset)
{
    // With n of 0, step is infinite and the loop runs once, adding a single key at timeOffset with
    // the start point.
    if (n < 0) return;
    // Every key keeps its channel sorted; far more samples than frames gain nothing.
    if (n > kMaxBezierSamples) n = kMaxBezierSamples;
    const float step = 1.0f / float(n);
    float t = 0.0f;
    for (int i = 0; i <= n; ++i) {
        float u = 1.0f - t;
        // Cubic Bernstein weights. The parameter passed as end carries the t cubed weight, so it
        // is the curve's end point although it comes third in the list.
        float b0 = u * u * u;
        float b1 = 3.0f * t * u * u;
        float b2 = 3.0f * t * t * u;
        float b3 = t * t * t;
        float x = b0 * start.x + b1 * control1.x + b2 * control2.x + b3 * end.x;
        float y = b0 * start.y + b1 * control1.y + b2 * control2.y + b3 * end.y;
        float keyTime = t * timeScale + timeOffset;
        // SetKey replaces any x or y key of the same time and grows the duration to the last
        // sample time.
        effector.SetKey(CAnimationEffector::CHANNEL_X, keyTime, x);
        effector.SetKey(CAnimationEffector::CHANNEL_Y, keyTime, y);
        t += step;
    }
}

} // namespace KelmFramework
