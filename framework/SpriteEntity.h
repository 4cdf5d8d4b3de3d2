// An entity that draws one sprite at its screen position with its absolute
// angle, scales and opacity. Sprite entities are never updated.
#pragma once

#include "framework/Entity.h"

#include <cstdint>
#include <string>

class gxSprite;

namespace KelmFramework {

class CSpriteEntity : public CEntity {
public:
    CSpriteEntity();
    ~CSpriteEntity() override;

    void Render() override;

    // Shared: not owned; the colour becomes the sprite's. Null draws nothing.
    void SetSpriteObject(gxSprite* sprite);
    void SetSpriteCopy(const gxSprite& sprite);
    // A sprite on the named texture of the engine's resource library with
    // this texture rectangle, hot spot in its middle; "" gives no texture.
    void SetSpriteRect(const std::string& textureName, float x, float y, float w, float h);
    // A sprite over the whole image of the named texture, hot spot in its
    // middle; "" gives a 1x1 sprite without texture.
    void SetSprite(const std::string& textureName);

    gxSprite* GetSprite() const { return m_sprite; }
    bool OwnsSprite() const { return m_ownsSprite; }
    uint32_t GetColor() const { return m_color; }
    void SetColor(uint32_t color) { m_color = color; }

protected:
    void Replace(gxSprite* sprite, bool owned);

    gxSprite* m_sprite = nullptr;
    uint32_t m_color = 0xFFFFFFFF;
    bool m_ownsSprite = false;
};

// The drawing colour: alpha scaled by the opacity and truncated, red, green
// and blue unchanged.
uint32_t FadeColor(uint32_t color, float opacity);

// The texture of that name from the engine's resource library (0 for "",
// without a library, or when it cannot be loaded).
uint32_t FindEntityTexture(const CEntity* entity, const std::string& name);

} // namespace KelmFramework
