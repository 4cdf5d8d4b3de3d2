// Key-frame animation of seven properties of the parent entity, with reverse,
// loop and ping-pong play.
//
// Each channel holds keys sorted by time and plays one segment at a time: it
// advances at most one key per frame, so a frame that jumps over several keys
// lands on the end of the current segment and catches up on the next frames.
// A new effector is paused; Play starts it, and it stops itself at the end
// unless it loops or ping-pongs.
#pragma once

#include "framework/Effector.h"

#include "engine/gxVector.h"

#include <vector>

namespace KelmFramework {

struct AnimationKey {
    float time = 0; // seconds from the start of the animation
    float value = 0;
};

bool CompareKeyTime(const AnimationKey& a, const AnimationKey& b);

class CAnimationEffector : public CEffector {
public:
    enum Channel {
        CHANNEL_X = 1,
        CHANNEL_Y = 2,
        CHANNEL_ANGLE = 3,
        CHANNEL_OPACITY = 4,
        CHANNEL_SCALE = 5,
        CHANNEL_SCALEX = 6,
        CHANNEL_SCALEY = 7,
    };
    static const int kChannels = 7;

    // Mode bits. 2 (the initial value) and 0 both mean forward, once.
    enum Mode {
        MODE_REVERSE = 1,
        MODE_FORWARD = 2,
        MODE_LOOP = 4,
        MODE_PINGPONG = 8,
    };

    CAnimationEffector();
    ~CAnimationEffector() override;

    void Update(float dt) override;

    // Channels outside 1..7 are ignored. A key of exactly the same time is
    // replaced; the duration grows to the latest key time ever set.
    void SetKey(int channel, float time, float value);
    void RemoveKey(int channel, float time);
    // Valid until the channel changes.
    AnimationKey* FindKey(int channel, float time);
    void EraseAllKeys();
    const std::vector<AnimationKey>& GetKeys(int channel) const;

    void SetMode(int mode) { m_mode = mode; }
    int GetMode() const { return m_mode; }
    // Sets the duration, which may differ from the last key time.
    void SetAnimationTime(float duration) { m_duration = duration; }
    float GetAnimationTime() const { return m_duration; }
    float GetTime() const { return m_time; }
    int GetCurrentKey(int channel) const;

    // Without a parent: nothing. Rewinds to the start (or to the end when
    // playing backwards) and resumes.
    void Play();
    // Both apply the first (last) keys and leave the effector paused.
    void SetToStart();
    void SetToFinish();

protected:
    void Apply(int channel, float value);
    void ApplyFirstKeys();
    void ApplyLastKeys();

    std::vector<AnimationKey> m_channels[kChannels];
    int m_current[kChannels];
    float m_duration = 0;
    float m_time = 0;
    int m_mode = MODE_FORWARD;
};

// Adds n + 1 samples of the cubic Bezier curve from start to end as keys of
// the x and y channels, at times t * timeScale + timeOffset (t from 0 to 1).
// n is capped at kMaxBezierSamples.
const int kMaxBezierSamples = 4096;
void AddBezierKeys(CAnimationEffector& effector, gxVector start, gxVector control1, gxVector end, gxVector control2,
                   int n, float timeScale, float timeOffset);

} // namespace KelmFramework
