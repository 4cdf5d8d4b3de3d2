// The frame loop: its rate and pacing, the clock, the nesting of loops, the
// sticky quit and the power status it polls (FrameLoop.cpp).
#pragma once

#include <cstdint>

struct FrameLoopState {
    // Stretches the frame delay after slow callbacks so frames stay even.
    struct DelaySmoother {
        float average = 0; // running average of the callbacks' time, ms
        int ComputeDelay(float callbackMs, uint32_t fixedMs);
    };
    int rate = 0; // the frame-rate state; -1 asks for vertical sync
    uint32_t fixedMs = 0;
    bool keepRunning = false; // frames also run while the window is inactive
    bool smoothing = false;
    float time = 0, frameTime = 0;
    int fps = 0;
    uint32_t start = 0, fpsWindowStart = 0, elapsed = 0;
    int count = 0;
    int extraDelay = 0;
    int nesting = 0;
    DelaySmoother* smoother = nullptr; // owned
    bool quit = false;                 // sticky: every running frame loop ends; cleared by System_Initiate
    int powerStatus = -2;
};
