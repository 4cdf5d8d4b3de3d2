// The engine object's own state: the last error and the game's callbacks.
#pragma once

#include "engine/GX.h"

struct SystemState {
    char error[256] = {};
    gxCallback onFrame = nullptr, onRender = nullptr, onFocusOut = nullptr, onFocusIn = nullptr,
               onDeviceReset = nullptr, onExit = nullptr, onModeChanged = nullptr, onModeQuery = nullptr;
};
