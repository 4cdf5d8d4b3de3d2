/*
 * Keeps one four-corner quad per sprite: the constructor, SetTextureRect, SetTexture and SetFlip
 * write its texture coordinates, and each Draw call writes the corner positions and hands the quad
 * to the engine. Texture coordinates are fractions of texW_ and texH_, the surface size, which is
 * 1 when the texture's size is unknown. Corners run top-left, top-right, bottom-right,
 * bottom-left, and flips swap texture coordinates between them. The second texture's offset is
 * recomputed from its position and origin at every draw, so SetSecondTexturePosition takes effect
 * on the next draw.
 */
#include "gxSprite.h"

#include "gxRect.h"

#include <cmath>
#include <utility>

gxSprite::gxSprite(gxTexture tex, float x, float y, float w, float h) : rectX_(x), rectY_(y), width_(w), height_(h)
{
    // The surface size must be known before SetCornerCoords divides by it.
    texW_ = SurfaceWidth(tex);
    texH_ = SurfaceHeight(tex);
    for (gxPrimVertex& v : quad_.v) {
        v.z = 0.5f;
        v.col = 0xFFFFFFFF;
    }
    quad_.tex = tex;
    quad_.blend = BLEND_DEFAULT;
    SetCornerCoords(x, y, w, h);
}

// An unknown texture answers 0; 1.0 keeps the coordinates finite.
float gxSprite::SurfaceWidth(gxTexture tex) const
{
    int w = (tex && gx_) ? gx_->Texture_Width(tex, false) : 0;
    return w > 0 ? float(w) : 1.0f;
}

float gxSprite::SurfaceHeight(gxTexture tex) const
{
    int h = (tex && gx_) ? gx_->Texture_Height(tex, false) : 0;
    return h > 0 ? float(h) : 1.0f;
}

void gxSprite::SetCornerCoords(float x, float y, float w, float h)
{
    // For a 256-pixel-wide surface and x = 64, w = 32, this gives u0 = 0.25 and u1 = 0.375.
    float u0 = x / texW_, v0 = y / texH_;
    float u1 = (x + w) / texW_, v1 = (y + h) / texH_;
    quad_.v[0].tx = u0;
    quad_.v[0].ty = v0;
    quad_.v[1].tx = u1;
    quad_.v[1].ty = v0;
    quad_.v[2].tx = u1;
    quad_.v[2].ty = v1;
    quad_.v[3].tx = u0;
    quad_.v[3].ty = v1;
}

void gxSprite::SecondTextureOffset()
{
    float w2 = SurfaceWidth(quad_.tex2), h2 = SurfaceHeight(quad_.tex2);
    // The offset is the position in second-texture pixels divided by the quad's scale, minus the
    // origin, then taken as a fraction of the second surface. For example, a position of 64 with
    // scale 1 and origin 0 on a 256-wide surface gives 0.25.
    quad_.tex2OffsetU = (tex2PosU_ / quad_.tex2ScaleU - tex2OriginU_) / w2;
    quad_.tex2OffsetV = (tex2PosV_ / quad_.tex2ScaleV - tex2OriginV_) / h2;
}

void gxSprite::Draw(float x, float y)
{
    // With hot spot (16, 16) and size 32x32, Draw(100, 100) places the corners from (84, 84) to
    // (116, 116).
    float x1 = x - hotX_, y1 = y - hotY_;
    float x2 = x1 + width_, y2 = y1 + height_;
    quad_.v[0].x = x1;
    quad_.v[0].y = y1;
    quad_.v[1].x = x2;
    quad_.v[1].y = y1;
    quad_.v[2].x = x2;
    quad_.v[2].y = y2;
    quad_.v[3].x = x1;
    quad_.v[3].y = y2;
    if (quad_.tex2) SecondTextureOffset();
    // Without an engine the quad is still filled, so GetQuad shows these corners.
    if (gx_) gx_->Gfx_DrawQuad(&quad_);
}

void gxSprite::DrawTransformed(float x, float y, float rot, float hscale, float vscale)
{
    if (vscale == 0.0f) vscale = hscale;
    // The corners are taken relative to the hot spot and scaled, then rotated about it and moved
    // to (x, y).
    float ax = -hotX_ * hscale, ay = -hotY_ * vscale;
    float bx = (width_ - hotX_) * hscale, by = (height_ - hotY_) * vscale;
    if (rot != 0.0f) {
        float c = std::cos(rot), s = std::sin(rot);
        const float px[4] = {ax, bx, bx, ax}, py[4] = {ay, ay, by, by};
        for (int i = 0; i < 4; ++i) {
            quad_.v[i].x = px[i] * c - py[i] * s + x;
            quad_.v[i].y = px[i] * s + py[i] * c + y;
        }
        // The second texture's offset is turned by the same angle so that it follows the rotated
        // quad.
        if (quad_.tex2) {
            SecondTextureOffset();
            float u = quad_.tex2OffsetU, v = quad_.tex2OffsetV;
            quad_.tex2OffsetU = u * c - v * s;
            quad_.tex2OffsetV = u * s + v * c;
        }
    } else {
        quad_.v[0].x = ax + x;
        quad_.v[0].y = ay + y;
        quad_.v[1].x = bx + x;
        quad_.v[1].y = ay + y;
        quad_.v[2].x = bx + x;
        quad_.v[2].y = by + y;
        quad_.v[3].x = ax + x;
        quad_.v[3].y = by + y;
        if (quad_.tex2) SecondTextureOffset();
    }
    if (gx_) gx_->Gfx_DrawQuad(&quad_);
}

void gxSprite::DrawStretched(float x1, float y1, float x2, float y2)
{
    quad_.v[0].x = x1;
    quad_.v[0].y = y1;
    quad_.v[1].x = x2;
    quad_.v[1].y = y1;
    quad_.v[2].x = x2;
    quad_.v[2].y = y2;
    quad_.v[3].x = x1;
    quad_.v[3].y = y2;
    if (quad_.tex2) {
        float w2 = SurfaceWidth(quad_.tex2), h2 = SurfaceHeight(quad_.tex2);
        // su is the number of texture pixels per screen pixel along x. A 32-pixel rectangle
        // stretched to 64 pixels gives 0.5, and a zero-width target gives 0.
        float su = x2 != x1 ? texW_ * (quad_.v[1].tx - quad_.v[0].tx) / (x2 - x1) : 0.0f;
        float sv = y2 != y1 ? texH_ * (quad_.v[2].ty - quad_.v[1].ty) / (y2 - y1) : 0.0f;
        quad_.tex2OffsetU = (su * tex2PosU_ - tex2OriginU_) / w2;
        quad_.tex2OffsetV = (sv * tex2PosV_ - tex2OriginV_) / h2;
    }
    if (gx_) gx_->Gfx_DrawQuad(&quad_);
}

void gxSprite::DrawCorners(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3)
{
    quad_.v[0].x = x0;
    quad_.v[0].y = y0;
    quad_.v[1].x = x1;
    quad_.v[1].y = y1;
    quad_.v[2].x = x2;
    quad_.v[2].y = y2;
    quad_.v[3].x = x3;
    quad_.v[3].y = y3;
    if (quad_.tex2) {
        // No scale is applied here: the position is used as given.
        quad_.tex2OffsetU = (tex2PosU_ - tex2OriginU_) / SurfaceWidth(quad_.tex2);
        quad_.tex2OffsetV = (tex2PosV_ - tex2OriginV_) / SurfaceHeight(quad_.tex2);
    }
    if (gx_) gx_->Gfx_DrawQuad(&quad_);
}

void gxSprite::SetTexture(gxTexture tex)
{
    // The keeper is dropped only for a different texture, so setting the same one keeps it.
    if (tex != quad_.tex) texKeeper_.reset();
    quad_.tex = tex;
    float nw = SurfaceWidth(tex), nh = SurfaceHeight(tex);
    if (nw != texW_ || nh != texH_) {
        // Keep showing the same pixel rectangle on the new surface.
        for (gxPrimVertex& v : quad_.v) {
            // Scaling the current coordinates keeps any flip. For example, going from a 256-wide
            // to a 512-wide surface turns u = 0.25 into 0.125, which is still pixel 64.
            v.tx *= texW_ / nw;
            v.ty *= texH_ / nh;
        }
        texW_ = nw;
        texH_ = nh;
    }
}

void gxSprite::SetTextureRect(float x, float y, float w, float h, bool adjust)
{
    rectX_ = x;
    rectY_ = y;
    if (adjust) {
        width_ = w;
        height_ = h;
    }
    // SetFlip swaps relative to the unflipped layout, so the flags are cleared while fresh
    // unflipped coordinates are written, and then reapplied. With flipX_ and flipY_ false,
    // SetFlip's hot-spot steps do nothing, so the hot spot is kept.
    bool fx = flipX_, fy = flipY_, fh = flipHot_;
    flipX_ = flipY_ = false;
    SetCornerCoords(x, y, w, h);
    SetFlip(fx, fy, fh);
}

void gxSprite::SetFlip(bool fx, bool fy, bool fh)
{
    // Both hot-spot steps use the flags as they were before this call, so the
    // hot spot is mirrored exactly when the hot-spot flag changes.
    if (flipHot_) {
        if (flipX_) hotX_ = width_ - hotX_;
        if (flipY_) hotY_ = height_ - hotY_;
    }
    flipHot_ = fh;
    if (fh) {
        if (flipX_) hotX_ = width_ - hotX_;
        if (flipY_) hotY_ = height_ - hotY_;
    }
    // The texture coordinates are swapped only when a flag changes, so repeating the same flags
    // leaves the quad as it is. A horizontal flip exchanges the left and right corners.
    if (fx != flipX_) {
        std::swap(quad_.v[0].tx, quad_.v[1].tx);
        std::swap(quad_.v[0].ty, quad_.v[1].ty);
        std::swap(quad_.v[3].tx, quad_.v[2].tx);
        std::swap(quad_.v[3].ty, quad_.v[2].ty);
        flipX_ = fx;
    }
    if (fy != flipY_) {
        std::swap(quad_.v[0].tx, quad_.v[3].tx);
        std::swap(quad_.v[0].ty, quad_.v[3].ty);
        std::swap(quad_.v[1].tx, quad_.v[2].tx);
        std::swap(quad_.v[1].ty, quad_.v[2].ty);
        flipY_ = fy;
    }
}

void gxSprite::SetTint(uint32_t color, int corner)
{
    if (corner == -1) {
        for (gxPrimVertex& v : quad_.v) v.col = color;
    } else if (corner >= 0 && corner < 4) {
        quad_.v[corner].col = color;
    }
}

void gxSprite::SetZ(float z, int corner)
{
    if (corner == -1) {
        for (gxPrimVertex& v : quad_.v) v.z = z;
    } else if (corner >= 0 && corner < 4) {
        quad_.v[corner].z = z;
    }
}

uint32_t gxSprite::GetColor(int corner) const
{
    return corner >= 0 && corner < 4 ? quad_.v[corner].col : 0u;
}

float gxSprite::GetZ(int corner) const
{
    return corner >= 0 && corner < 4 ? quad_.v[corner].z : 0.0f;
}

void gxSprite::SetSecondTexture(gxTexture tex2, float x, float y, float w, float h)
{
    quad_.tex2 = tex2;
    quad_.tex2Mode = 2;
    tex2OriginU_ = tex2OriginV_ = 0;
    tex2PosU_ = tex2PosV_ = 0;
    tex2SpareU_ = tex2SpareV_ = 1.0f;
    float w2 = SurfaceWidth(tex2), h2 = SurfaceHeight(tex2);
    // The second coordinates come from a pixel rectangle over the second surface's size. SetFlip
    // swaps only tx and ty, never these.
    quad_.v[0].tx2 = x / w2;
    quad_.v[0].ty2 = y / h2;
    quad_.v[1].tx2 = (x + w) / w2;
    quad_.v[1].ty2 = y / h2;
    quad_.v[2].tx2 = (x + w) / w2;
    quad_.v[2].ty2 = (y + h) / h2;
    quad_.v[3].tx2 = x / w2;
    quad_.v[3].ty2 = (y + h) / h2;
}

void gxSprite::GetTextureRect(float* x, float* y, float* w, float* h) const
{
    if (x) *x = rectX_;
    if (y) *y = rectY_;
    if (w) *w = width_;
    if (h) *h = height_;
}

void gxSprite::GetHotSpot(float* x, float* y) const
{
    if (x) *x = hotX_;
    if (y) *y = hotY_;
}

void gxSprite::GetFlip(bool* fx, bool* fy, bool* fh) const
{
    if (fx) *fx = flipX_;
    if (fy) *fy = flipY_;
    if (fh) *fh = flipHot_;
}

void gxSprite::GetSecondTexturePosition(float* u, float* v) const
{
    if (u) *u = tex2PosU_;
    if (v) *v = tex2PosV_;
}

void gxSprite::GetTransformedBounds(float x, float y, float rot, float hs, float vs, gxRect* rect) const
{
    if (!rect) return;
    // This uses the same corner math as DrawTransformed. The cosine and sine stay at 1 and 0 when
    // there is no rotation.
    float ax = -hotX_ * hs, ay = -hotY_ * vs;
    float bx = (width_ - hotX_) * hs, by = (height_ - hotY_) * vs;
    const float px[4] = {ax, bx, bx, ax}, py[4] = {ay, ay, by, by};
    float c = 1.0f, s = 0.0f;
    if (rot != 0.0f) {
        c = std::cos(rot);
        s = std::sin(rot);
    }
    rect->Clear();
    for (int i = 0; i < 4; ++i) rect->Extend(px[i] * c - py[i] * s + x, px[i] * s + py[i] * c + y);
}
