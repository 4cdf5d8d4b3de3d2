/*
 * Draws a gxAnimation that it either borrows or owns; Replace tracks which. Update advances the
 * animation by the frame time. Render sets the faded colour on all four corners and draws it
 * rotated and scaled at the entity's screen position.
 */
#include "framework/AnimEntity.h"

#include "engine/gxAnimation.h"
#include "framework/SpriteEntity.h"

namespace KelmFramework {

CAnimEntity::CAnimEntity() = default;

CAnimEntity::~CAnimEntity()
{
    // Passing null deletes an owned animation and leaves nothing to draw.
    Replace(nullptr, false);
}

void CAnimEntity::Replace(gxAnimation* animation, bool owned)
{
    // The old animation is deleted only if owned, and only after the new pointer is stored.
    gxAnimation* old = m_ownsAnimation ? m_animation : nullptr;
    m_animation = animation;
    m_ownsAnimation = owned && animation;
    delete old;
}

void CAnimEntity::SetAnimation(gxAnimation* animation)
{
    Replace(animation, false);
    if (animation) m_color = animation->GetColor(0);
}

void CAnimEntity::SetAnimationCopy(const gxAnimation& animation)
{
    auto* copy = new gxAnimation(animation);
    Replace(copy, true);
    m_color = copy->GetColor(0);
}

void CAnimEntity::CreateAnimation(const std::string& textureName, int frames, float fps, float x, float y, float w,
                                  float h)
{
    auto* animation = new gxAnimation(FindEntityTexture(this, textureName), frames, fps, x, y, w, h);
    // Centring the hot spot makes rotation and scaling happen about the frame's middle.
    animation->SetHotSpot(w * 0.5f, h * 0.5f);
    Replace(animation, true);
    m_color = 0xFFFFFFFF;
}

void CAnimEntity::Update(float dt)
{
    if (m_animation) m_animation->Advance(dt);
}

void CAnimEntity::Render()
{
    if (!m_animation) return;
    const float sx = GetScrScaleX(), sy = GetScrScaleY();
    // A zero scale skips drawing. This also keeps a vertical scale of 0 from being replaced by the
    // horizontal one inside DrawTransformed.
    if (sx == 0.0f || sy == 0.0f) return;
    // This overwrites any per-corner colours every frame.
    m_animation->SetTint(FadeColor(m_color, GetScrOpacity()), -1);
    m_animation->DrawTransformed(GetScrX(), GetScrY(), GetScrAngle(), sx, sy);
}

} // namespace KelmFramework
