// A textured rectangle with hot spot, per-corner colour and depth, blend mode,
// mirroring and an optional second texture. Draws itself as one quad.
#pragma once

#include "GX.h"

#include <memory>

struct gxRect;

class gxSprite {
public:
    // Texture 0 is allowed; its coordinates are then the rectangle's pixels.
    gxSprite(gxTexture tex, float x, float y, float w, float h);
    // Virtual: derived pictures (animations that hold a cached texture) are
    // deleted through a sprite or animation pointer. Copies are member-wise
    // (each holds its own engine reference and shares the texture's keeper).
    virtual ~gxSprite() = default;
    gxSprite(const gxSprite&) = default;
    gxSprite& operator=(const gxSprite&) = default;

    // Hot spot placed at (x, y).
    void Draw(float x, float y);
    // Rotated (radians, clockwise) and scaled about the hot spot placed at
    // (x, y); a vertical scale of 0 uses the horizontal one.
    void DrawTransformed(float x, float y, float rot, float hscale = 1.0f, float vscale = 0.0f);
    // Fills the rectangle; the hot spot plays no part.
    void DrawStretched(float x1, float y1, float x2, float y2);
    void DrawCorners(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);

    // Another texture drops the keeper of the old one.
    void SetTexture(gxTexture tex);
    // Whatever keeps the texture loaded (a counted reference of a texture
    // cache), shared by every copy of this sprite, whatever class the copy
    // is made as: a picture a script made may be collected while the
    // program still draws a copy of it, and the texture must outlive both.
    using TextureKeeper = std::shared_ptr<const void>;
    void SetTextureKeeper(TextureKeeper keeper) { texKeeper_ = std::move(keeper); }
    const TextureKeeper& GetTextureKeeper() const { return texKeeper_; }
    // adjust: also take w and h as the drawn size.
    void SetTextureRect(float x, float y, float w, float h, bool adjust = true);
    void SetFlip(bool flipX, bool flipY, bool flipHotSpot = false);
    // Corner 0-3, or -1 for all four; other indices are ignored.
    void SetTint(uint32_t color, int corner = -1);
    void SetZ(float z, int corner = -1);
    void SetBlendMode(int blend) { quad_.blend = blend; }
    void SetHotSpot(float x, float y)
    {
        hotX_ = x;
        hotY_ = y;
    }
    void SetSecondTexture(gxTexture tex2, float x, float y, float w, float h);
    void SetSecondTexturePosition(float u, float v)
    {
        tex2PosU_ = u;
        tex2PosV_ = v;
    }

    gxTexture GetTexture() const { return quad_.tex; }
    void GetTextureRect(float* x, float* y, float* w, float* h) const;
    // Corner 0-3; any other index gives 0.
    uint32_t GetColor(int corner = 0) const;
    float GetZ(int corner = 0) const;
    int GetBlendMode() const { return quad_.blend; }
    void GetHotSpot(float* x, float* y) const;
    void GetFlip(bool* flipX, bool* flipY, bool* flipHotSpot = nullptr) const;
    float GetWidth() const { return width_; }
    float GetHeight() const { return height_; }
    void GetSecondTexturePosition(float* u, float* v) const;
    // Surface size the texture coordinates are fractions of.
    float GetTextureWidth() const { return texW_; }
    float GetTextureHeight() const { return texH_; }
    // Bounding box of the four corners as DrawTransformed would place them
    // (a vertical scale of 0 is taken literally here).
    void GetTransformedBounds(float x, float y, float rot, float hscale, float vscale, gxRect* rect) const;
    // The quad as last filled (corners of the last draw).
    const gxPrimQuad& GetQuad() const { return quad_; }

protected:
    // Corner texture coordinates of the rectangle over the surface size.
    void SetCornerCoords(float x, float y, float w, float h);
    void SecondTextureOffset();
    float SurfaceWidth(gxTexture tex) const;
    float SurfaceHeight(gxTexture tex) const;

    gxEngineRef gx_;
    TextureKeeper texKeeper_;
    gxPrimQuad quad_;
    float rectX_, rectY_;
    float width_, height_;
    float texW_, texH_;
    float hotX_ = 0, hotY_ = 0;
    bool flipX_ = false, flipY_ = false, flipHot_ = false;
    float tex2OriginU_ = 0, tex2OriginV_ = 0;
    float tex2PosU_ = 0, tex2PosV_ = 0;
    float tex2SpareU_ = 1, tex2SpareV_ = 1;
};
