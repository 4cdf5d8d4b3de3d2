// Script access to the engine's sprites and animations: an animation that
// keeps its cached texture alive, colours as text, and scrolling a picture
// inside its texture.
#pragma once

#include "engine/gxAnimation.h"
#include "framework/ResourceManager.h"

#include <cstdint>
#include <memory>
#include <string>

// An animation holding a counted handle to its texture in the texture cache
// (as its texture keeper): the texture stays loaded while the animation or
// any copy of it lives.
class CAnimation : public gxAnimation {
public:
    CAnimation(const KelmFramework::CTextureHandle& texture, int frames, float fps, float x, float y, float w, float h);
    CAnimation(const CAnimation&) = default;
    ~CAnimation() override;
};

// A one-frame animation over the whole image of the named texture, hot spot
// at its centre. The caller owns it (Lua frees one that nobody adopts).
std::unique_ptr<CAnimation> CreateAnimationByTextureName(const std::string& name);

// "0x" and hexadecimal digits (the last eight count), or a decimal number;
// text that is neither gives 0.
uint32_t ParseColorString(const std::string& text);

// Script operations over any animation.
void SetAnimationColor(gxAnimation& animation, const std::string& text);
std::string GetAnimationColorString(const gxAnimation& animation);
float GetHotX(const gxSprite& sprite);
float GetHotY(const gxSprite& sprite);
// Moves the texture rectangle by (dx, dy), wrapping inside the image; an
// image without size leaves the rectangle as it is.
void ChangeTextureRect(gxAnimation& animation, float dx, float dy);
