// Helpers of the benchmarks that run on the real engine: a started engine on
// the offscreen OpenGL device and pictures made as uncompressed DDS files.
#pragma once

#include "engine/GX_Impl.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace kbench {

inline void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

// An uncompressed A8R8G8B8 DDS file of w x h pixels, argb(x, y) each.
inline std::string DdsFile(int w, int h, const std::function<uint32_t(int, int)>& argb)
{
    std::string s = "DDS ";
    const uint32_t header[31] = {124,        0x1007,     uint32_t(h), uint32_t(w), 0,      0, 1, 0,  0,    0, 0,
                                 0,          0,          0,           0,           0,      0, 0, 32, 0x41, 0, 32,
                                 0x00FF0000, 0x0000FF00, 0x000000FF,  0xFF000000,  0x1000, 0, 0, 0,  0};
    for (uint32_t v : header) Put32(s, v);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Put32(s, argb(x, y));
    return s;
}

// A started windowed engine (1024x768 unless told) without sound, on the
// offscreen driver unless the environment names another; null (and a
// message) when it does not start.
inline GX_Impl* StartEngine(const char* logFile, int width = 1024, int height = 768)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto* gx = static_cast<GX_Impl*>(CreateEngine(GX_VERSION));
    gx->System_SetFlagState(ES_SOUNDON, false);
    gx->System_SetFlagState(ES_WINDOWED, true);
    gx->System_SetNumberState(ES_WIDTH, width);
    gx->System_SetNumberState(ES_HEIGHT, height);
    gx->System_SetTextState(ES_LOGFILE, logFile);
    if (!gx->System_Initiate()) {
        std::fprintf(stderr, "engine start failed: %s\n", gx->System_LastErrorText());
        gx->Release();
        return nullptr;
    }
    return gx;
}

inline void StopEngine(GX_Impl*& gx)
{
    if (!gx) return;
    gx->System_Close();
    gx->Release();
    gx = nullptr;
}

} // namespace kbench
