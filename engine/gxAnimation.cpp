#include "gxAnimation.h"

#include <cmath>

namespace {
// Frame sizes come from data and scripts; a value no int can hold means there
// is no layout (converting it would be undefined).
int FrameInt(float v)
{
    return (std::isfinite(v) && v > -2147483520.0f && v < 2147483520.0f) ? int(v) : 0;
}
} // namespace

gxAnimation::gxAnimation(gxTexture tex, int frames, float fps, float x, float y, float w, float h)
    : gxSprite(tex, x, y, w, h), secondsPerFrame_(1.0f / fps), frames_(frames > 0 ? frames : 1)
{
    imageWidth_ = (tex && gx_) ? gx_->Texture_Width(tex, true) : 0;
    SetFrame(0);
}

void gxAnimation::SetFrame(int k)
{
    int fw = FrameInt(width_);
    int cols = fw > 0 ? imageWidth_ / fw : 0;

    k %= frames_;
    if (k < 0) k += frames_;
    currentFrame_ = k;

    float x = float(k) * width_ + rectX_;
    float y = rectY_;
    if (cols <= 0) {
        // A frame wider than its image (or no image size): nothing to lay out
        // in rows, so the first frame's rectangle stays.
        x = rectX_;
    } else if (float(imageWidth_) - width_ < x) {
        int first = FrameInt(float(imageWidth_) - rectX_) / fw;
        int rest = k - first;
        x = float(rest % cols) * width_;
        const int rowsDown = rest / cols + 1;
        y += float(rowsDown) * height_;
    }

    bool fx = flipX_, fy = flipY_, fh = flipHot_;
    flipX_ = flipY_ = false;
    SetCornerCoords(x, y, width_, height_);
    SetFlip(fx, fy, fh);
}

void gxAnimation::SetFrames(int frames)
{
    if (frames > 0) frames_ = frames;
}

void gxAnimation::StartMode()
{
    if (mode_ & ANIM_REV) {
        delta_ = -1;
        SetFrame(frames_ - 1);
    } else {
        delta_ = 1;
        SetFrame(0);
    }
}

void gxAnimation::Play()
{
    timer_ = -1.0f;
    playing_ = true;
    StartMode();
}

void gxAnimation::SetMode(int mode)
{
    mode_ = mode;
    StartMode();
}

void gxAnimation::SetTextureRect(float x, float y, float w, float h)
{
    gxSprite::SetTextureRect(x, y, w, h, true);
    SetFrame(currentFrame_);
}

void gxAnimation::Advance(float dt)
{
    if (!playing_) return;
    // A frame time that is not a positive finite number would never end the
    // loop below (or never advance); such an animation stands still.
    if (!(secondsPerFrame_ > 0.0f) || !std::isfinite(secondsPerFrame_)) return;
    if (timer_ == -1.0f) {
        timer_ = 0.0f;
    } else if (std::isfinite(dt)) {
        timer_ += dt;
    }

    while (secondsPerFrame_ <= timer_) {
        float left = timer_ - secondsPerFrame_;
        if (left == timer_) {
            // The frame time is below the timer's precision: it can never run down.
            timer_ = 0.0f;
            break;
        }
        timer_ = left;
        int next = currentFrame_ + delta_;
        if (next == frames_) {
            switch (mode_) {
            case 0:
            case 3:
                playing_ = false;
                break;
            case 2:
            case 6:
            case 7:
                delta_ = -delta_;
                break;
            default:
                break;
            }
        } else if (next < 0) {
            switch (mode_) {
            case 1:
            case 2:
                playing_ = false;
                break;
            case 3:
            case 6:
            case 7:
                delta_ = -delta_;
                break;
            default:
                break;
            }
        }
        if (playing_) SetFrame(currentFrame_ + delta_);
    }
}
