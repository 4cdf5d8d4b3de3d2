#include "src/Extended/Animation.h"

#include "framework/HtmlLog.h"
#include "src/Extended/Scripting/ScriptManager.h"

#include <cmath>
#include <exception>
#include <sstream>

using namespace KelmFramework;

CAnimation::CAnimation(const CTextureHandle& texture, int frames, float fps, float x, float y, float w, float h)
    : gxAnimation(gxTexture(texture.Get()), frames, fps, x, y, w, h)
{
    if (texture) SetTextureKeeper(std::make_shared<const CTextureHandle>(texture));
}

CAnimation::~CAnimation() = default;

namespace {

// The image size of a texture (not its surface size); 0 for no texture.
void ImageSize(gxTexture tex, float* w, float* h)
{
    *w = *h = 0;
    gxEngineRef gx;
    if (!gx) return;
    *w = float(gx->Texture_Width(tex, true));
    *h = float(gx->Texture_Height(tex, true));
}

} // namespace

std::unique_ptr<CAnimation> CreateAnimationByTextureName(const std::string& name)
{
    // Animations that Lua still holds at exit release their textures into
    // the cache: the state must close while the cache exists.
    CResourceManager::Instance();
    CScriptManager::CloseBeforeExitOf();
    CTextureHandle handle;
    try {
        handle = CTextureHandle(&CResourceManager::Instance(), name);
    } catch (const std::exception&) {
        // The cache has logged the missing file; go on with no texture.
    }
    float w = 0, h = 0;
    ImageSize(gxTexture(handle.Get()), &w, &h);
    std::unique_ptr<CAnimation> animation(new CAnimation(handle, 1, 1.0f, 0, 0, w, h));
    animation->SetHotSpot(w / 2, h / 2);
    return animation;
}

uint32_t ParseColorString(const std::string& text)
{
    if (text.compare(0, 2, "0x") == 0) return HexStringToInt(text.substr(2));
    std::istringstream in(text);
    long long value = 0;
    if (!(in >> value)) return 0;
    return uint32_t(value);
}

void SetAnimationColor(gxAnimation& animation, const std::string& text)
{
    animation.SetTint(ParseColorString(text), -1);
}

std::string GetAnimationColorString(const gxAnimation& animation)
{
    return IntToHexString(animation.GetColor(0));
}

float GetHotX(const gxSprite& sprite)
{
    float x = 0, y = 0;
    sprite.GetHotSpot(&x, &y);
    return x;
}

float GetHotY(const gxSprite& sprite)
{
    float x = 0, y = 0;
    sprite.GetHotSpot(&x, &y);
    return y;
}

void ChangeTextureRect(gxAnimation& animation, float dx, float dy)
{
    float imageW = 0, imageH = 0;
    ImageSize(animation.GetTexture(), &imageW, &imageH);
    if (imageW <= 0 || imageH <= 0) return;
    float x = 0, y = 0, w = 0, h = 0;
    animation.GetTextureRect(&x, &y, &w, &h);
    x += dx;
    y += dy;
    x -= imageW * std::floor(x / imageW);
    y -= imageH * std::floor(y / imageH);
    // The sprite's own rectangle: the animation's current frame is not
    // applied again.
    animation.gxSprite::SetTextureRect(x, y, w, h, true);
}
