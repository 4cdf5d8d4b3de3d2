// The real engine started windowed for a benchmark: sound off, offscreen
// video unless the caller's environment says otherwise, its log under /tmp.
#pragma once

#include "engine/GX_Impl.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kbench {

// Null (with the reason on stderr) when the engine cannot start.
inline GX_Impl* StartEngine(int width, int height, const std::string& logPath)
{
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto* gx = static_cast<GX_Impl*>(CreateEngine(GX_VERSION));
    gx->System_SetFlagState(ES_SOUNDON, false);
    gx->System_SetFlagState(ES_WINDOWED, true);
    gx->System_SetNumberState(ES_WIDTH, width);
    gx->System_SetNumberState(ES_HEIGHT, height);
    gx->System_SetTextState(ES_LOGFILE, logPath.c_str());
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
