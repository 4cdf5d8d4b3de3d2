// The scriptable picture entities: a sprite entity drawn with one uniform
// scale (the larger absolute scale) and tinted by the parent-combined
// opacity, and an animation entity showing a named animation of the engine's
// resource library. Both do nothing without a sprite or animation.
#pragma once

#include "engine/gxRect.h"
#include "framework/AnimEntity.h"
#include "framework/SpriteEntity.h"

#include <string>

class CSpriteExEntity : public KelmFramework::CSpriteEntity {
public:
    CSpriteExEntity();
    ~CSpriteExEntity() override;

    void Render() override;

    void SetHotSpot(float x, float y);
    // x1, y1: the rectangle's left and top; x2, y2: its width and height.
    gxRect GetTextureRect() const;
    // Takes the same form as GetTextureRect; the sprite's size follows.
    void SetTextureRect(const gxRect& rect);

private:
    uint32_t m_drawColor = 0xFFFFFFFF;
};

class AnimExEntity : public KelmFramework::CAnimEntity {
public:
    AnimExEntity();
    ~AnimExEntity() override;

    // Shows the library's animation of that name, shared with its other
    // users. An unknown name keeps the current picture and logs a warning.
    void SetAnimRef(const std::string& name);
    void SetHotSpot(float x, float y);
    float GetSpotX() const;
    float GetSpotY() const;
    void Play();
    void SetFrame(int frame);
    void SetFlip(bool x, bool y, bool hotSpot);
};

CSpriteExEntity* CreateSprite();
AnimExEntity* CreateAnimationEntity();
