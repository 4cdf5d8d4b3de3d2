// A sprite whose texture rectangle steps through equally sized frames laid
// out left to right from the sprite's rectangle, continuing on the following
// rows at the image's left edge.
#pragma once

#include "gxSprite.h"

class gxAnimation : public gxSprite {
public:
    // Mode bits.
    enum { ANIM_FWD = 0, ANIM_REV = 1, ANIM_PINGPONG = 2, ANIM_NOPINGPONG = 0, ANIM_LOOP = 4, ANIM_NOLOOP = 0 };

    gxAnimation(gxTexture tex, int frames, float fps, float x, float y, float w, float h);
    gxAnimation(const gxAnimation& o) = default;
    gxAnimation& operator=(const gxAnimation& o) = default;

    // Starts from the mode's first frame; the next Advance only starts the clock.
    void Play();
    void Stop() { playing_ = false; }
    void Resume() { playing_ = true; }
    bool IsPlaying() const { return playing_; }
    void Advance(float dt);

    // Taken modulo the frame count (negative counts from the end).
    void SetFrame(int frame);
    int GetFrame() const { return currentFrame_; }
    // Counts below 1 are ignored.
    void SetFrames(int frames);
    int GetFrames() const { return frames_; }
    // Also jumps to the mode's first frame.
    void SetMode(int mode);
    int GetMode() const { return mode_; }
    // Frames per second; 0, negative or non-finite rates never advance.
    void SetSpeed(float fps) { secondsPerFrame_ = 1.0f / fps; }
    float GetSpeed() const { return 1.0f / secondsPerFrame_; }
    void Rewind(bool toEnd = false) { SetFrame(toEnd ? frames_ - 1 : 0); }
    // New frame rectangle and size; the current frame is shown again.
    void SetTextureRect(float x, float y, float w, float h);

private:
    void StartMode();

    int imageWidth_;
    bool playing_ = false;
    float secondsPerFrame_;
    float timer_ = -1.0f;
    int mode_ = ANIM_FWD | ANIM_LOOP;
    int delta_ = 1;
    int frames_;
    int currentFrame_ = 0;
};
