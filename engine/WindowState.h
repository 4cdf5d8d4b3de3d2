// The window: its mode and size (the back buffer's too), title, icon and
// cursor, and what its events last said (Window.cpp).
#pragma once

#include "engine/GX.h"

#include <string>

struct WindowState {
    char title[256] = "GX";
    const char* icon = nullptr; // a text, or a small integer identifier in the pointer
    std::string iconText;       // keeps a text icon alive
    int width = 800, height = 600;
    bool windowed = false;
    bool hideMouse = true;
    gxWindow parentWindow = nullptr;
    void* cursor = nullptr; // shown over the window (null: none)
    bool hasWindow = false;
    bool active = false; // focused and not minimized, while a frame loop runs
    bool focused = false, minimized = false;
    int rect[4] = {};        // windowed outer rectangle: x, y, w, h
    bool winTabFlag = false; // windowed mode was entered for the window switcher (never on Linux)
    float winTabDeadline = -1.0f;
};
