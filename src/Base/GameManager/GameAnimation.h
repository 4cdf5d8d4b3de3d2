// An animation made by the game's Lua API on a texture of the game manager's
// cache. It holds one counted reference to that texture and gives it back when
// it is deleted (nothing once the manager is gone).
#pragma once

#include "engine/gxAnimation.h"

#include <memory>

class GameAnimation : public gxAnimation {
public:
    // Takes over one reference of the texture, already counted.
    GameAnimation(gxTexture texture, int frames, float fps, float x, float y, float w, float h);
    ~GameAnimation();
    GameAnimation(const GameAnimation&) = delete;
    GameAnimation& operator=(const GameAnimation&) = delete;

    gxTexture GetCachedTexture() const { return m_texture; }

private:
    gxTexture m_texture;
    std::weak_ptr<void> m_manager;
};

// The texture's image size (not its surface size); 0 for no texture.
void GetTextureImageSize(gxTexture texture, float* w, float* h);
// The whole image of the named texture as one frame.
std::unique_ptr<GameAnimation> CreateGameAnimationByPath(const std::string& name);
// Note the order: the rectangle first, then frames and fps.
std::unique_ptr<GameAnimation> CreateGameAnimation(const std::string& name, float x, float y, float w, float h,
                                                   int frames, float fps);
