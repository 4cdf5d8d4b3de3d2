// A fake engine whose frame loop really runs: System_Start calls the frame
// and render callbacks until the frame callback asks to stop, like the real
// loop, with a hook before each frame to queue input or change the clock.
#pragma once

#include "support/FakeGX.h"

#include <functional>

class LoopGX : public FakeGX {
public:
    int frames = 0;       // frames begun, over all nested loops
    int maxFrames = 1000; // safety limit per System_Start call
    int startCalls = 0;
    bool initiateResult = true;
    bool initiated = false;
    int closeCalls = 0;
    std::function<void(int frame)> beforeFrame;
    std::vector<size_t> eventsLeft; // queued events nobody took, per finished frame

    bool System_Initiate() override
    {
        initiated = initiateResult;
        return initiateResult;
    }
    std::vector<std::string> calls; // closing and texture deletions, in order
    void System_Close() override
    {
        ++closeCalls;
        calls.push_back("close");
    }
    void Texture_Delete(gxTexture t) override
    {
        calls.push_back("delete " + std::to_string(t));
        FakeGX::Texture_Delete(t);
    }
    bool System_Start() override
    {
        ++startCalls;
        for (int i = 0; i < maxFrames; ++i) {
            gxCallback frame = System_GetCallbackState(ES_ONFRAME);
            if (!frame) return false;
            ++frames;
            if (beforeFrame) beforeFrame(frames);
            if (frame()) return true;
            if (gxCallback render = System_GetCallbackState(ES_ONRENDER)) render();
            eventsLeft.push_back(events.size());
            ClearFrameInput();
        }
        return true;
    }

    static gxInputRecord Record(int type, int key = 0, float x = 0, float y = 0, int wheel = 0)
    {
        gxInputRecord r{};
        r.type = type;
        r.key = key;
        r.x = x;
        r.y = y;
        r.wheel = wheel;
        return r;
    }
};
