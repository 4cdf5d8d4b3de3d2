// Input: the per-frame key table, the pointer and the queue of input records
// the frame's events produce (Input.cpp). Cleared after every frame.
#pragma once

#include "engine/GX.h"

#include <cstdint>

struct InputState {
    struct Queued;              // one record of the queue (Input.cpp)
    uint8_t keyTable[256] = {}; // bit 0 went down, bit 1 went up in this frame
    int lastKey = 0, lastChar = 0, wheel = 0;
    float mouseX = 0, mouseY = 0; // back-buffer pixels
    bool pointerInWindow = false, captured = false;
    Queued* queue = nullptr;            // owned; oldest first
    int chars[GX::kCharsPerFrame] = {}; // typed this frame
    int charCount = 0, charRead = 0;
    bool keysTaken = false; // the keyboard is not the game's (an open console)
    // Where each mouse button (by its key code, 1 to 4) went down last in
    // this frame; valid while its key-table bit 0 is set.
    float pressX[5] = {}, pressY[5] = {};
};
