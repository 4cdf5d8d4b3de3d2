// The engine's dormant sound layer and its levels (Sound.cpp).
#pragma once

struct SoundState {
    bool on = true;
    int sampleRate = 44100, effectsLevel = 100, musicLevel = 100, streamLevel = 100;
    void* library = nullptr; // the run-time sound library, when found
    bool silent = false;     // the library is there but plays nothing
};
