// Placeholder bodies so the engine links while its real sources are written.
// Each area replaces its placeholders by moving them into its own source file.
#include "GX_Impl.h"

#include <cstdarg>

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif


// The one shared engine object. The first counted CreateEngine call creates it, and the Release
// that brings g_refs to zero deletes it.
static GX_Impl* g_instance = nullptr;
// Counts the CreateEngine calls that returned g_instance and have not yet been matched by a
// Release. For example, two creates give 2, the first Release leaves 1 and keeps the object, and
// the second Release deletes it.
static int g_refs = 0;

// While set, CreateEngine hands this engine out in place of g_instance. It neither creates
// anything nor counts a reference for it.
static GX* g_testEngine = nullptr;

// Passing nullptr makes later CreateEngine calls go back to the shared instance.
void GX_SetTestEngine(GX* engine) { g_testEngine = engine; }

GX* CreateEngine(int version)
{
    // A version mismatch returns nullptr before the test engine check, so nothing is created or
    // counted, even when a test engine is set.
    if (version != GX_VERSION) return nullptr;
    if (g_testEngine) return g_testEngine;
    // After the last Release has deleted the object, the next call builds a fresh one.
    if (!g_instance) g_instance = new GX_Impl();
    ++g_refs;
    return g_instance;
}

// Returns null before the first counted CreateEngine and after the final Release. A test engine
// set through GX_SetTestEngine is never returned here.
GX_Impl* GX_Impl::Instance() { return g_instance; }
GX_Impl::GX_Impl() = default;
GX_Impl::~GX_Impl() = default;
// Error messages passed here are dropped, so callers that post an error and return false leave no
// text behind.
void GX_Impl::PostError(const char*) {}
void GX_Impl::System_SetCursor(void*) {}

void GX_Impl::Release()
{
    // The object is deleted only once every counted CreateEngine has been matched. Any pointer
    // still held after that is dangling.
    if (--g_refs == 0) {
        delete g_instance;
        g_instance = nullptr;
    }
}


bool GX_Impl::System_Initiate()
{
    // Returns false, so a caller that checks initiation stops here.
    return false;
}

void GX_Impl::System_Close() {}

bool GX_Impl::System_Start()
{
    // Returns false without running any frame, so no frame or render callback is ever called.
    return false;
}

const char* GX_Impl::System_LastErrorText()
{
    // Callers that print the last error text get nullptr and must handle it.
    return nullptr;
}

void GX_Impl::System_WriteLog(const char* format, ...) {}

bool GX_Impl::System_OpenUrl(const char* url)
{
    return false;
}

void GX_Impl::System_SaveScreenshot(const char* filename) {}

void GX_Impl::System_SetFlagState(int state, bool value) {}

void GX_Impl::System_SetCallbackState(int state, gxCallback value) {}

void GX_Impl::System_SetWindowState(int state, gxWindow value) {}

void GX_Impl::System_SetNumberState(int state, int value) {}

void GX_Impl::System_SetTextState(int state, const char* value) {}

bool GX_Impl::System_GetFlagState(int state)
{
    return false;
}

gxCallback GX_Impl::System_GetCallbackState(int state)
{
    return nullptr;
}

gxWindow GX_Impl::System_GetWindowState(int state)
{
    return nullptr;
}

int GX_Impl::System_GetNumberState(int state)
{
    return 0;
}

const char* GX_Impl::System_GetTextState(int state)
{
    return nullptr;
}

void* GX_Impl::Resource_ReadFile(const char* filename, uint32_t* size)
{
    // Returns null and leaves *size as the caller set it.
    return 0;
}

void GX_Impl::Resource_ReleaseFile(void* block) {}

bool GX_Impl::Resource_AddArchive(const char* filename, const char* password)
{
    // No archive is ever added, so the later file lookups have nothing to search.
    return false;
}

void GX_Impl::Resource_RemoveArchive(const char* filename) {}

void GX_Impl::Resource_RemoveAllArchives() {}

const char* GX_Impl::Resource_FullPath(const char* filename)
{
    return nullptr;
}

const char* GX_Impl::Resource_FindFiles(const char* wildcard)
{
    return nullptr;
}

const char* GX_Impl::Resource_FindFolders(const char* wildcard)
{
    return nullptr;
}

void GX_Impl::Settings_WriteInt(const char* section, const char* name, int value) {}

int GX_Impl::Settings_ReadInt(const char* section, const char* name, int defValue)
{
    // Returns 0 whatever defValue is. The same holds for the float and text reads below.
    return 0;
}

void GX_Impl::Settings_WriteFloat(const char* section, const char* name, float value) {}

float GX_Impl::Settings_ReadFloat(const char* section, const char* name, float defValue)
{
    return 0.0f;
}

void GX_Impl::Settings_WriteText(const char* section, const char* name, const char* value) {}

const char* GX_Impl::Settings_ReadText(const char* section, const char* name, const char* defValue)
{
    return nullptr;
}

void GX_Impl::Random_SetSeed(int seed) {}

int GX_Impl::Random_Integer(int min, int max)
{
    // Returns 0 for any range and ignores any seed set by Random_SetSeed.
    return 0;
}

float GX_Impl::Random_Real(float min, float max)
{
    return 0.0f;
}

float GX_Impl::Clock_GetTime()
{
    // The clock stays at zero, so time-based checks never see it advance.
    return 0.0f;
}

float GX_Impl::Clock_GetFrameTime()
{
    return 0.0f;
}

int GX_Impl::Clock_GetFrameRate()
{
    return 0;
}

gxEffect GX_Impl::Sample_Open(const char* filename, uint32_t size)
{
    // Returns the zero handle. The sample, tracker and stream openers below do the same, and the
    // later voice calls receive the zero channel.
    return 0;
}

void GX_Impl::Sample_Close(gxEffect eff) {}

gxChannel GX_Impl::Sample_Start(gxEffect eff)
{
    return 0;
}

gxChannel GX_Impl::Sample_StartWith(gxEffect eff, int volume, int pan, float pitch, bool loop)
{
    return 0;
}

gxMusic GX_Impl::Tracker_Open(const char* filename, uint32_t size)
{
    return 0;
}

void GX_Impl::Tracker_Close(gxMusic mus) {}

gxChannel GX_Impl::Tracker_Start(gxMusic mus, bool loop, int volume, int order, int row)
{
    return 0;
}

void GX_Impl::Tracker_SetGain(gxMusic mus, int gain) {}

int GX_Impl::Tracker_GetGain(gxMusic mus)
{
    return 0;
}

int GX_Impl::Tracker_GetLength(gxMusic mus)
{
    return 0;
}

void GX_Impl::Tracker_Seek(gxMusic mus, int order, int row) {}

bool GX_Impl::Tracker_GetPosition(gxMusic mus, int* order, int* row)
{
    return false;
}

void GX_Impl::Tracker_SetInstrumentLevel(gxMusic mus, int instr, int volume) {}

int GX_Impl::Tracker_GetInstrumentLevel(gxMusic mus, int instr)
{
    return 0;
}

void GX_Impl::Tracker_SetTrackLevel(gxMusic mus, int channel, int volume) {}

int GX_Impl::Tracker_GetTrackLevel(gxMusic mus, int channel)
{
    return 0;
}

gxStream GX_Impl::Stream_Open(const char* filename, uint32_t size)
{
    return 0;
}

void GX_Impl::Stream_Close(gxStream stream) {}

gxChannel GX_Impl::Stream_Start(gxStream stream, int volume, bool loop)
{
    return 0;
}

void GX_Impl::Voice_SetPan(gxChannel chn, int pan) {}

void GX_Impl::Voice_SetLevel(gxChannel chn, int volume) {}

void GX_Impl::Voice_SetRate(gxChannel chn, float pitch) {}

void GX_Impl::Voice_Pause(gxChannel chn) {}

void GX_Impl::Voice_Continue(gxChannel chn) {}

void GX_Impl::Voice_Halt(gxChannel chn) {}

void GX_Impl::Voice_PauseAll() {}

void GX_Impl::Voice_ContinueAll() {}

void GX_Impl::Voice_HaltAll() {}

bool GX_Impl::Voice_IsActive(gxChannel chn)
{
    // Reports every channel as stopped, so code waiting for a sound to end does not wait.
    return false;
}

float GX_Impl::Voice_GetLength(gxChannel chn)
{
    return 0.0f;
}

float GX_Impl::Voice_GetPosition(gxChannel chn)
{
    return 0.0f;
}

void GX_Impl::Voice_Seek(gxChannel chn, float seconds) {}

void GX_Impl::Voice_Glide(gxChannel chn, int volume, int pan, float pitch, float seconds) {}

bool GX_Impl::Voice_IsGliding(gxChannel chn)
{
    return false;
}

// Leaves *x and *y as the caller set them.
void GX_Impl::Input_GetPointer(float* x, float* y) {}

void GX_Impl::Input_SetPointer(float x, float y) {}

int GX_Impl::Input_GetWheel()
{
    return 0;
}

bool GX_Impl::Input_PointerInWindow()
{
    return false;
}

bool GX_Impl::Input_WasPressed(int key)
{
    return false;
}

bool GX_Impl::Input_WasReleased(int key)
{
    return false;
}

bool GX_Impl::Input_IsHeld(int key)
{
    return false;
}

const char* GX_Impl::Input_KeyLabel(int key)
{
    return nullptr;
}

int GX_Impl::Input_LastKey()
{
    return 0;
}

int GX_Impl::Input_LastChar()
{
    return 0;
}

bool GX_Impl::Input_NextEvent(gxInputRecord* event)
{
    // With no events ever returned, a loop that drains input with this call ends on its first
    // call.
    return false;
}
