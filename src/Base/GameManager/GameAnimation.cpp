/*
 * Builds GameAnimation objects on textures from the game manager's cache and ties the texture's
 * release to the sprite's texture keeper. The shared CachedTextureReference calls ReleaseTexture
 * when its last holder drops it, but only if the manager it was made under is still alive.
 * CreateGameAnimationByPath makes one frame covering the whole image. CreateGameAnimation takes an
 * explicit rectangle, frame count and speed.
 */
#include "src/Base/GameManager/GameAnimation.h"

#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/Scripting/ScriptManager.h"

namespace {

// One counted reference to a texture of the manager's cache, given back when
// the last sprite sharing it goes.
class CachedTextureReference {
public:
    explicit CachedTextureReference(gxTexture texture) : m_texture(texture)
    {
        // The weak life token lets the destructor detect that this manager has gone. If no manager
        // exists here, nothing is released later.
        if (GameManager::Exists()) m_manager = GameManager::Instance()->GetLifeToken();
    }
    ~CachedTextureReference()
    {
        // Exists is checked first so that Instance does not build a new manager, and run its
        // start-up script, during destruction.
        if (!m_manager.expired() && GameManager::Exists()) GameManager::Instance()->ReleaseTexture(m_texture);
    }
    CachedTextureReference(const CachedTextureReference&) = delete;
    CachedTextureReference& operator=(const CachedTextureReference&) = delete;

private:
    gxTexture m_texture;
    std::weak_ptr<void> m_manager;
};

gxSprite::TextureKeeper KeepCachedTexture(gxTexture texture)
{
    // A null texture gets no keeper, so handle 0 is never released.
    if (!texture) return nullptr;
    return std::make_shared<const CachedTextureReference>(texture);
}

} // namespace

GameAnimation::GameAnimation(gxTexture texture, int frames, float fps, float x, float y, float w, float h)
    : gxAnimation(texture, frames, fps, x, y, w, h)
{
    SetTextureKeeper(KeepCachedTexture(texture));
}

GameAnimation::~GameAnimation() = default;

void GetTextureImageSize(gxTexture texture, float* w, float* h)
{
    *w = *h = 0;
    gxEngineRef engine;
    if (!engine || !texture) return;
    *w = float(engine->Texture_Width(texture, true));
    *h = float(engine->Texture_Height(texture, true));
}

std::unique_ptr<GameAnimation> CreateGameAnimationByPath(const std::string& name)
{
    // GetTexture counts one reference, even for a cached failure, and the animation takes that
    // reference over.
    gxTexture texture = GameManager::Instance()->GetTexture(name);
    float w = 0, h = 0;
    GetTextureImageSize(texture, &w, &h);
    // One frame at speed 0, from 0,0 at the image's full size, which is 0 by 0 when the texture
    // failed to load.
    return std::unique_ptr<GameAnimation>(new GameAnimation(texture, 1, 0.0f, 0, 0, w, h));
}

std::unique_ptr<GameAnimation> CreateGameAnimation(const std::string& name, float x, float y, float w, float h,
                                                   int frames, float fps)
{
    gxTexture texture = GameManager::Instance()->GetTexture(name);
    return std::unique_ptr<GameAnimation>(new GameAnimation(texture, frames, fps, x, y, w, h));
}
