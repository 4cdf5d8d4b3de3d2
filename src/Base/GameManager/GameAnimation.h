// An animation made by the game's Lua API on a texture of the game manager's
// cache. Its texture keeper holds one counted reference to that texture, given
// back when the animation and every copy of it are gone (nothing once the
// manager is gone).
#pragma once

#include "engine/gxAnimation.h"

#include <memory>
#include <string>

class GameAnimation : public gxAnimation {
public:
    // Takes over one reference of the texture, already counted.
    GameAnimation(gxTexture texture, int frames, float fps, float x, float y, float w, float h);
    GameAnimation(const GameAnimation&) = default;
    GameAnimation& operator=(const GameAnimation&) = default;
    ~GameAnimation() override;
};

// The texture's image size (not its surface size); 0 for no texture.
void GetTextureImageSize(gxTexture texture, float* w, float* h);
// The whole image of the named texture as one frame.
std::unique_ptr<GameAnimation> CreateGameAnimationByPath(const std::string& name);
// Note the order: the rectangle first, then frames and fps.
std::unique_ptr<GameAnimation> CreateGameAnimation(const std::string& name, float x, float y, float w, float h,
                                                   int frames, float fps);
