// An entity that draws one animation like a sprite entity and advances it
// every frame.
#pragma once

#include "framework/Entity.h"

#include <cstdint>
#include <string>

class gxAnimation;

namespace KelmFramework {

class CAnimEntity : public CEntity {
public:
    CAnimEntity();
    ~CAnimEntity() override;

    void Update(float dt) override;
    void Render() override;

    // Shared: not owned; the colour becomes the animation's. Null draws nothing.
    void SetAnimation(gxAnimation* animation);
    void SetAnimationCopy(const gxAnimation& animation);
    // A new animation on the named texture of the engine's resource library,
    // with this frame count, speed and first-frame rectangle.
    void CreateAnimation(const std::string& textureName, int frames, float fps, float x, float y, float w, float h);

    gxAnimation* GetAnimation() const { return m_animation; }
    bool OwnsAnimation() const { return m_ownsAnimation; }
    uint32_t GetColor() const { return m_color; }
    void SetColor(uint32_t color) { m_color = color; }

protected:
    void Replace(gxAnimation* animation, bool owned);

    gxAnimation* m_animation = nullptr;
    bool m_ownsAnimation = false;
    uint32_t m_color = 0xFFFFFFFF;
};

} // namespace KelmFramework
