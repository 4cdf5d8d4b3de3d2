// The alpha of one texel, for hit tests that run on every mouse move: the
// engine answers pictures from files from the alpha it keeps, without the
// device and without a map (block-compressed pictures too); other textures
// and other engines are read through a one-texel read-only map.
#pragma once

#include "engine/GX.h"

// 0..255, or -1 when the texel cannot be read (no texture, outside the
// surface, the map fails).
int Texture_AlphaAt(GX* gx, gxTexture tex, int x, int y);
