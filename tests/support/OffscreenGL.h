// The real engine drawing with OpenGL into the hidden test window, for tests
// that check pixels: start it, draw a frame, read the back buffer.
#pragma once

#include "engine/GX_Impl.h"
#include "platform/GLDevice.h"
#include "support/GLTestWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

class OffscreenGL {
public:
    // Returns false (with a test failure) when no window or engine can be had.
    bool Start(int width, int height)
    {
        w_ = width;
        h_ = height;
        window_ = OpenTestGLWindow(width, height);
        if (!window_) {
            ADD_FAILURE() << SDL_GetError();
            return false;
        }
        Window() = window_;
        GX_Impl::Gfx_SetDeviceFactory(&MakeGL);
        gx = static_cast<GX_Impl*>(CreateEngine(GX_VERSION));
        gx->System_SetFlagState(ES_SOUNDON, false);
        gx->System_SetFlagState(ES_WINDOWED, true);
        gx->System_SetNumberState(ES_WIDTH, width);
        gx->System_SetNumberState(ES_HEIGHT, height);
        if (!gx->System_Initiate() || !gx->Gfx_Device()) {
            ADD_FAILURE() << gx->System_LastErrorText();
            return false;
        }
        return true;
    }
    ~OffscreenGL()
    {
        while (GX_Impl::Instance()) GX_Impl::Instance()->Release();
        GX_Impl::Gfx_SetDeviceFactory(nullptr);
        if (window_) SDL_DestroyWindow(window_);
        Window() = nullptr;
    }

    std::vector<uint32_t> Read()
    {
        std::vector<uint32_t> px(size_t(w_) * size_t(h_));
        EXPECT_TRUE(gx->Gfx_Device()->ReadBackBuffer(px.data()));
        return px;
    }
    uint32_t At(const std::vector<uint32_t>& px, int x, int y) const
    {
        return px[size_t(y) * size_t(w_) + size_t(x)] & 0xFFFFFF;
    }

    GX_Impl* gx = nullptr;

private:
    static SDL_Window*& Window()
    {
        static SDL_Window* window = nullptr;
        return window;
    }
    static platform::IGraphicsDevice* MakeGL(void*) { return new platform::GLDevice(Window()); }

    SDL_Window* window_ = nullptr;
    int w_ = 0, h_ = 0;
};
