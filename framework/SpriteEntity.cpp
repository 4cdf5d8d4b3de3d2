#include "framework/SpriteEntity.h"

#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "framework/EntityManager.h"

#include <cmath>

namespace KelmFramework {

uint32_t FadeColor(uint32_t color, float opacity)
{
    if (!(opacity > 0.0f)) opacity = 0.0f;
    if (opacity > 1.0f) opacity = 1.0f;
    uint32_t alpha = uint32_t(float(color >> 24) * opacity);
    if (alpha > 255) alpha = 255;
    return (color & 0x00FFFFFFu) | (alpha << 24);
}

uint32_t FindEntityTexture(const CEntity* entity, const std::string& name)
{
    if (name.empty() || !entity->GetManager()) return 0;
    gxResourceLibrary* library = entity->GetManager()->GetResourceLibrary();
    return library ? library->FindTexture(name.c_str(), 0) : 0;
}

CSpriteEntity::CSpriteEntity()
{
    // Nothing to update: drawing is all a sprite entity does.
    m_active = false;
}

CSpriteEntity::~CSpriteEntity()
{
    Replace(nullptr, false);
}

void CSpriteEntity::Replace(gxSprite* sprite, bool owned)
{
    gxSprite* old = m_ownsSprite ? m_sprite : nullptr;
    m_sprite = sprite;
    m_ownsSprite = owned && sprite;
    delete old;
}

void CSpriteEntity::SetSpriteObject(gxSprite* sprite)
{
    Replace(sprite, false);
    if (sprite) m_color = sprite->GetColor(0);
}

void CSpriteEntity::SetSpriteCopy(const gxSprite& sprite)
{
    // Copy before letting go of the old one: it may be the one given.
    auto* copy = new gxSprite(sprite);
    Replace(copy, true);
    m_color = copy->GetColor(0);
}

void CSpriteEntity::SetSpriteRect(const std::string& textureName, float x, float y, float w, float h)
{
    auto* sprite = new gxSprite(FindEntityTexture(this, textureName), x, y, w, h);
    sprite->SetHotSpot(w * 0.5f, h * 0.5f);
    Replace(sprite, true);
    m_color = 0xFFFFFFFF;
}

void CSpriteEntity::SetSprite(const std::string& textureName)
{
    gxSprite* sprite;
    gxTexture tex = FindEntityTexture(this, textureName);
    if (textureName.empty()) {
        sprite = new gxSprite(0, 0, 0, 1, 1);
    } else {
        float w = 0, h = 0;
        if (gxEngineRef gx; gx) {
            w = float(gx->Texture_Width(tex, true));
            h = float(gx->Texture_Height(tex, true));
        }
        sprite = new gxSprite(tex, 0, 0, w, h);
        sprite->SetHotSpot(w * 0.5f, h * 0.5f);
    }
    Replace(sprite, true);
    m_color = 0xFFFFFFFF;
}

void CSpriteEntity::Render()
{
    if (!m_sprite) return;
    const float sx = GetScrScaleX(), sy = GetScrScaleY();
    // A zero scale flattens the picture to nothing (the sprite would read a
    // vertical 0 as "same as horizontal").
    if (sx == 0.0f || sy == 0.0f) return;
    m_sprite->SetTint(FadeColor(m_color, GetScrOpacity()), -1);
    m_sprite->DrawTransformed(GetScrX(), GetScrY(), GetScrAngle(), sx, sy);
    // A shared sprite is left opaque white for its other users.
    if (!m_ownsSprite) m_sprite->SetTint(0xFFFFFFFF, -1);
}

} // namespace KelmFramework
