#include "src/Base/GameManager/GameAnimation.h"

#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/ScriptManager.h"

GameAnimation::GameAnimation(gxTexture texture, int frames, float fps, float x, float y, float w, float h)
    : gxAnimation(texture, frames, fps, x, y, w, h), texture_(texture)
{
    if (GameManager::Exists()) manager_ = GameManager::Instance()->GetLifeToken();
}

GameAnimation::~GameAnimation()
{
    if (texture_ && !manager_.expired() && GameManager::Exists()) GameManager::Instance()->ReleaseTexture(texture_);
}

void GetTextureImageSize(gxTexture texture, float* w, float* h)
{
    *w = *h = 0;
    gxEngineRef engine;
    if (!engine.gx || !texture) return;
    *w = float(engine.gx->Texture_Width(texture, true));
    *h = float(engine.gx->Texture_Height(texture, true));
}

std::unique_ptr<GameAnimation> CreateGameAnimationByPath(const std::string& name)
{
    gxTexture texture = GameManager::Instance()->GetTexture(name);
    float w = 0, h = 0;
    GetTextureImageSize(texture, &w, &h);
    return std::unique_ptr<GameAnimation>(new GameAnimation(texture, 1, 0.0f, 0, 0, w, h));
}

std::unique_ptr<GameAnimation> CreateGameAnimation(const std::string& name, float x, float y, float w, float h,
                                                   int frames, float fps)
{
    gxTexture texture = GameManager::Instance()->GetTexture(name);
    return std::unique_ptr<GameAnimation>(new GameAnimation(texture, frames, fps, x, y, w, h));
}
