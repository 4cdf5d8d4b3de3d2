// The engine's own sound layer. The game plays its audio through the
// framework's audio manager and switches this layer off before start-up, so
// normally every operation here answers "no sound". The layer still honours
// the sound-on state: switching it on looks for the run-time sound library,
// which this platform does not ship, and reports that it is missing.
#include "engine/GX_Impl.h"

#include <dlfcn.h>

#include <cstdint>

namespace {

const char kSoundLibrary[] = "libbass.so";

} // namespace

bool GX_Impl::Audio_Setup()
{
    if (!m_sound.on || m_sound.library) return true;
    void* lib = ::dlopen(kSoundLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        PostError("Can't load libbass.so");
        return false;
    }
    using GetVersion = uint32_t (*)();
    auto getVersion = reinterpret_cast<GetVersion>(::dlsym(lib, "BASS_GetVersion"));
    if (!getVersion || (getVersion() >> 16) != 0x0203) {
        PostError("Incorrect libbass.so version");
        ::dlclose(lib);
        return false;
    }
    m_sound.library = lib;
    // The library's playback calls are not wired up on this platform: it
    // runs on its silent device, where every open gives a handle that plays
    // nothing.
    System_WriteLog("BASS Init failed, using no sound");
    m_sound.silent = true;
    return true;
}

void GX_Impl::Audio_Teardown()
{
    if (!m_sound.library) return;
    ::dlclose(m_sound.library);
    m_sound.library = nullptr;
    m_sound.silent = false;
}

// Open operations: 0 without the library, 1 (a silent handle) with it.
gxEffect GX_Impl::Sample_Open(const char*, uint32_t)
{
    return m_sound.library ? 1 : 0;
}
void GX_Impl::Sample_Close(gxEffect) {}
gxChannel GX_Impl::Sample_Start(gxEffect)
{
    return 0;
}
gxChannel GX_Impl::Sample_StartWith(gxEffect, int, int, float, bool)
{
    return 0;
}

gxMusic GX_Impl::Tracker_Open(const char*, uint32_t)
{
    return m_sound.library ? 1 : 0;
}
void GX_Impl::Tracker_Close(gxMusic) {}
gxChannel GX_Impl::Tracker_Start(gxMusic, bool, int, int, int)
{
    return 0;
}
void GX_Impl::Tracker_SetGain(gxMusic, int) {}
int GX_Impl::Tracker_GetGain(gxMusic)
{
    return -1;
}
int GX_Impl::Tracker_GetLength(gxMusic)
{
    return -1;
}
void GX_Impl::Tracker_Seek(gxMusic, int, int) {}
bool GX_Impl::Tracker_GetPosition(gxMusic, int*, int*)
{
    return false;
}
void GX_Impl::Tracker_SetInstrumentLevel(gxMusic, int, int) {}
int GX_Impl::Tracker_GetInstrumentLevel(gxMusic, int)
{
    return -1;
}
void GX_Impl::Tracker_SetTrackLevel(gxMusic, int, int) {}
int GX_Impl::Tracker_GetTrackLevel(gxMusic, int)
{
    return -1;
}

gxStream GX_Impl::Stream_Open(const char*, uint32_t)
{
    return m_sound.library ? 1 : 0;
}
void GX_Impl::Stream_Close(gxStream) {}
gxChannel GX_Impl::Stream_Start(gxStream, int, bool)
{
    return 0;
}

void GX_Impl::Voice_SetPan(gxChannel, int) {}
void GX_Impl::Voice_SetLevel(gxChannel, int) {}
void GX_Impl::Voice_SetRate(gxChannel, float) {}
void GX_Impl::Voice_Pause(gxChannel) {}
void GX_Impl::Voice_Continue(gxChannel) {}
void GX_Impl::Voice_Halt(gxChannel) {}
void GX_Impl::Voice_PauseAll() {}
void GX_Impl::Voice_ContinueAll() {}
void GX_Impl::Voice_HaltAll() {}
bool GX_Impl::Voice_IsActive(gxChannel)
{
    return false;
}
float GX_Impl::Voice_GetLength(gxChannel)
{
    return -1.0f;
}
float GX_Impl::Voice_GetPosition(gxChannel)
{
    return -1.0f;
}
void GX_Impl::Voice_Seek(gxChannel, float) {}
void GX_Impl::Voice_Glide(gxChannel, int, int, float, float) {}
bool GX_Impl::Voice_IsGliding(gxChannel)
{
    return false;
}
