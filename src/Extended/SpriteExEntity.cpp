/*
 * Gives scripts picture entities: a sprite entity drawn at its screen position, angle and one
 * uniform scale, tinted by its draw colour faded with its screen opacity, and an animation entity
 * that looks up animations by name in its manager's resource library. Every member forwards to the
 * sprite or animation and does nothing when that is null. The factories add a new entity to its
 * entity manager when it has one.
 */
#include "src/Extended/SpriteExEntity.h"

#include "engine/gxAnimation.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "framework/EntityManager.h"
#include "src/Extended/Scripting/ScriptLog.h"

using namespace KelmFramework;

CSpriteExEntity::CSpriteExEntity() = default;
CSpriteExEntity::~CSpriteExEntity() = default;

void CSpriteExEntity::Render()
{
    if (!m_sprite || !IsVisible()) return;
    // The sprite's tint is saved from colour 0 and set back after drawing, so the faded tint does
    // not stay on the sprite after Render.
    uint32_t before = m_sprite->GetColor(0);
    m_sprite->SetTint(FadeColor(m_drawColor, GetScrOpacity()), -1);
    // One scale for both directions: a sprite is never stretched unevenly.
    float scale = GetScrScale();
    m_sprite->DrawTransformed(GetScrX(), GetScrY(), GetScrAngle(), scale, scale);
    m_sprite->SetTint(before, -1);
}

void CSpriteExEntity::SetHotSpot(float x, float y)
{
    if (m_sprite) m_sprite->SetHotSpot(x, y);
}

gxRect CSpriteExEntity::GetTextureRect() const
{
    gxRect rect(0, 0, 0, 0);
    // The rectangle starts at zero, so without a sprite the result is all zeros.
    if (m_sprite) m_sprite->GetTextureRect(&rect.x1, &rect.y1, &rect.x2, &rect.y2);
    return rect;
}

void CSpriteExEntity::SetTextureRect(const gxRect& rect)
{
    if (m_sprite) m_sprite->SetTextureRect(rect.x1, rect.y1, rect.x2, rect.y2, true);
}

AnimExEntity::AnimExEntity() = default;
AnimExEntity::~AnimExEntity() = default;

void AnimExEntity::SetAnimRef(const std::string& name)
{
    // The library is reached through the entity's manager; with no manager or no library the
    // lookup fails and the warning is logged.
    gxResourceLibrary* library = GetManager() ? GetManager()->GetResourceLibrary() : nullptr;
    gxAnimation* animation = library ? library->FindAnimation(name.c_str()) : nullptr;
    if (!animation) {
        ScriptLogWarning("AnimEntity: no animation named \"" + name + "\"");
        return;
    }
    // The animation is replaced only on success, so an unknown name keeps the current one.
    SetAnimation(animation);
}

void AnimExEntity::SetHotSpot(float x, float y)
{
    if (m_animation) m_animation->SetHotSpot(x, y);
}

float AnimExEntity::GetSpotX() const
{
    float x = 0, y = 0;
    // The hot spot is read into zeros, so without an animation both GetSpotX and GetSpotY return
    // 0.
    if (m_animation) m_animation->GetHotSpot(&x, &y);
    return x;
}

float AnimExEntity::GetSpotY() const
{
    float x = 0, y = 0;
    if (m_animation) m_animation->GetHotSpot(&x, &y);
    return y;
}

void AnimExEntity::Play()
{
    if (m_animation) m_animation->Play();
}

void AnimExEntity::SetFrame(int frame)
{
    if (m_animation) m_animation->SetFrame(frame);
}

void AnimExEntity::SetFlip(bool x, bool y, bool hotSpot)
{
    if (m_animation) m_animation->SetFlip(x, y, hotSpot);
}

CSpriteExEntity* CreateSprite()
{
    auto* sprite = new CSpriteExEntity();
    // Added only when the entity has a manager; the pointer is returned either way.
    if (EntityManager* manager = sprite->GetManager()) manager->AddEntity(sprite);
    return sprite;
}

AnimExEntity* CreateAnimationEntity()
{
    auto* entity = new AnimExEntity();
    if (EntityManager* manager = entity->GetManager()) manager->AddEntity(entity);
    return entity;
}
