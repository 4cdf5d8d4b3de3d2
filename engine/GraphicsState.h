// The graphics options the game sets before and while the device exists, and
// where the device is in its life (Graphics.cpp, Texture.cpp). What lives only
// with the device is GfxState.
#pragma once

struct GraphicsState {
    int colorBits = 32;
    bool depthBuffer = false, smoothTextures = true, clampTextures = false;
    bool started = false;     // Gfx_Setup was called and Gfx_Teardown not yet
    bool deviceReady = false; // Gfx_Setup succeeded: the graphics device exists
};
