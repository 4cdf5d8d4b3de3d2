// The single, reference-counted implementation of the engine interface.
// It holds one state per area (engine/*State.h); each area's operations live
// in their own source file (System.cpp, FrameLoop.cpp, Window.cpp, Input.cpp,
// Resource.cpp, Sound.cpp, Graphics.cpp, Texture.cpp).
#pragma once

#include "GX.h"
#include "engine/FrameLoopState.h"
#include "engine/GraphicsState.h"
#include "engine/InputState.h"
#include "engine/ResourceState.h"
#include "engine/SoundState.h"
#include "engine/SystemState.h"
#include "engine/WindowState.h"

#include <cstdint>

namespace platform {
class IPlatform;
class IGraphicsDevice;
struct Event;
} // namespace platform

class GX_Impl final : public GX {
public:
    // System
    void Release() override;
    bool System_Initiate() override;
    void System_Close() override;
    bool System_Start() override;
    const char* System_LastErrorText() override;
    __attribute__((format(printf, 2, 3))) void System_WriteLog(const char* format, ...) override;
    bool System_OpenUrl(const char* url) override;
    void System_SaveScreenshot(const char* filename) override;

    // States
    void System_SetFlagState(int state, bool value) override;
    void System_SetCallbackState(int state, gxCallback value) override;
    void System_SetWindowState(int state, gxWindow value) override;
    void System_SetNumberState(int state, int value) override;
    void System_SetTextState(int state, const char* value) override;
    bool System_GetFlagState(int state) override;
    gxCallback System_GetCallbackState(int state) override;
    gxWindow System_GetWindowState(int state) override;
    int System_GetNumberState(int state) override;
    const char* System_GetTextState(int state) override;

    // Files, packs, settings
    void* Resource_ReadFile(const char* filename, uint32_t* size) override;
    void Resource_ReleaseFile(void* block) override;
    bool Resource_AddArchive(const char* filename, const char* password) override;
    void Resource_RemoveArchive(const char* filename) override;
    void Resource_RemoveAllArchives() override;
    const char* Resource_FullPath(const char* filename) override;
    const char* Resource_FindFiles(const char* wildcard) override;
    const char* Resource_FindFolders(const char* wildcard) override;
    void Settings_WriteInt(const char* section, const char* name, int value) override;
    int Settings_ReadInt(const char* section, const char* name, int defValue) override;
    void Settings_WriteFloat(const char* section, const char* name, float value) override;
    float Settings_ReadFloat(const char* section, const char* name, float defValue) override;
    void Settings_WriteText(const char* section, const char* name, const char* value) override;
    const char* Settings_ReadText(const char* section, const char* name, const char* defValue) override;

    // Random numbers and clock
    void Random_SetSeed(int seed) override;
    int Random_Integer(int min, int max) override;
    float Random_Real(float min, float max) override;
    float Clock_GetTime() override;
    float Clock_GetFrameTime() override;
    int Clock_GetFrameRate() override;

    // Dormant sound layer
    gxEffect Sample_Open(const char* filename, uint32_t size) override;
    void Sample_Close(gxEffect eff) override;
    gxChannel Sample_Start(gxEffect eff) override;
    gxChannel Sample_StartWith(gxEffect eff, int volume, int pan, float pitch, bool loop) override;
    gxMusic Tracker_Open(const char* filename, uint32_t size) override;
    void Tracker_Close(gxMusic mus) override;
    gxChannel Tracker_Start(gxMusic mus, bool loop, int volume, int order, int row) override;
    void Tracker_SetGain(gxMusic mus, int gain) override;
    int Tracker_GetGain(gxMusic mus) override;
    int Tracker_GetLength(gxMusic mus) override;
    void Tracker_Seek(gxMusic mus, int order, int row) override;
    bool Tracker_GetPosition(gxMusic mus, int* order, int* row) override;
    void Tracker_SetInstrumentLevel(gxMusic mus, int instr, int volume) override;
    int Tracker_GetInstrumentLevel(gxMusic mus, int instr) override;
    void Tracker_SetTrackLevel(gxMusic mus, int channel, int volume) override;
    int Tracker_GetTrackLevel(gxMusic mus, int channel) override;
    gxStream Stream_Open(const char* filename, uint32_t size) override;
    void Stream_Close(gxStream stream) override;
    gxChannel Stream_Start(gxStream stream, int volume, bool loop) override;
    void Voice_SetPan(gxChannel chn, int pan) override;
    void Voice_SetLevel(gxChannel chn, int volume) override;
    void Voice_SetRate(gxChannel chn, float pitch) override;
    void Voice_Pause(gxChannel chn) override;
    void Voice_Continue(gxChannel chn) override;
    void Voice_Halt(gxChannel chn) override;
    void Voice_PauseAll() override;
    void Voice_ContinueAll() override;
    void Voice_HaltAll() override;
    bool Voice_IsActive(gxChannel chn) override;
    float Voice_GetLength(gxChannel chn) override;
    float Voice_GetPosition(gxChannel chn) override;
    void Voice_Seek(gxChannel chn, float seconds) override;
    void Voice_Glide(gxChannel chn, int volume, int pan, float pitch, float seconds) override;
    bool Voice_IsGliding(gxChannel chn) override;

    // Input
    void Input_GetPointer(float* x, float* y) override;
    void Input_SetPointer(float x, float y) override;
    int Input_GetWheel() override;
    bool Input_PointerInWindow() override;
    bool Input_WasPressed(int key) override;
    bool Input_WasReleased(int key) override;
    bool Input_IsHeld(int key) override;
    const char* Input_KeyLabel(int key) override;
    int Input_LastKey() override;
    int Input_LastChar() override;
    bool Input_NextEvent(gxInputRecord* event) override;
    int Input_NextChar() override;
    void Input_TakeKeys(bool taken) override;
    bool Input_KeysTaken() override { return m_input.keysTaken; }
    bool Input_GetPressPoint(int key, float* x, float* y) override;

    // Graphics
    bool Gfx_BeginScene(gxTarget target) override;
    void Gfx_PresentScene() override;
    void Gfx_ClearScreen(uint32_t color) override;
    void Gfx_DrawLine(float x1, float y1, float x2, float y2, uint32_t color, float z) override;
    void Gfx_DrawTriangle(const gxPrimTriangle* triple) override;
    void Gfx_DrawQuad(const gxPrimQuad* quad) override;
    gxPrimVertex* Gfx_OpenBatch(int primKind, gxTexture tex, gxTexture tex2, int blend, int* maxPrim) override;
    void Gfx_CloseBatch(int numPrim) override;
    void Gfx_SetClipRect(int x, int y, int w, int h) override;
    void Gfx_GetClipRect(int* x, int* y, int* w, int* h) override;
    void Gfx_SetViewTransform(float x, float y, float dx, float dy, float rot, float hscale, float vscale) override;

    // Textures and render targets
    gxTarget Target_New(int width, int height, bool zbuffer) override;
    void Target_Delete(gxTarget target) override;
    gxTexture Target_GetImage(gxTarget target) override;
    gxTexture Texture_New(int width, int height) override;
    gxTexture Texture_FromFile(const char* filename, uint32_t size, bool mipmap) override;
    void Texture_Delete(gxTexture tex) override;
    int Texture_Width(gxTexture tex, bool imageSize) override;
    int Texture_Height(gxTexture tex, bool imageSize) override;
    uint32_t* Texture_MapPixels(gxTexture tex, bool readOnly, int left, int top, int width, int height) override;
    void Texture_UnmapPixels(gxTexture tex) override;

    void System_SetCursor(void* cursor) override;
    bool Gfx_GetDeviceInfo(platform::DeviceInfo* info) override;

    // The one instance, or null.
    static GX_Impl* Instance();

    // ---- Internal operations used across the engine's source files ----
    void PostError(const char* text);

    // Tests: drive the engine with another platform (null: the SDL one).
    static void SetPlatform(platform::IPlatform* p);
    // The platform in use.
    platform::IPlatform& Plat();

    // Each area keeps its own state; its operations live in its source file.
    static constexpr int kPathMax = ResourceState::kPathMax;
    SystemState m_system;
    WindowState m_window;
    InputState m_input;
    FrameLoopState m_frame;
    ResourceState m_resources;
    SoundState m_sound;
    GraphicsState m_graphics;
    struct GfxState; // what lives only with the device: batch, transforms, texture and target tables (GfxState.h)
    GfxState* m_gfx = nullptr;

    // -- system and states (System.cpp) --
    void SetWindowed(bool windowed);
    void SetFrameRate(int rate);

    // -- frame loop, clock and random numbers (FrameLoop.cpp) --
    void Battery_Poll();
    void StartClock();

    // -- window and its events (Window.cpp) --
    bool Window_Create();
    void Window_Destroy();
    void Window_Place(); // applies the current mode's style and rectangle
    void Window_HandleEvent(const platform::Event& e);
    void Window_RequestClose();
    void Window_ApplyCursor();
    void Window_ApplyIcon();
    void FocusChange(bool active);
    bool ToggleWindowed();
    bool ResendWinTab();
    static bool IsVistaOrLater();
    void PaintBlack();
    // Window pixels -> back-buffer pixels (letterboxed in full screen).
    void Window_ToScreen(float wx, float wy, float* x, float* y);

    // -- input (Input.cpp) --
    // A keyboard key while the keyboard is taken.
    bool Input_Hidden(int key) const { return m_input.keysTaken && !gxIsMouseButton(key); }
    void Input_Setup();
    void Input_PollPointer();
    // Queues one record; with atPointer the record takes the stored mouse
    // position, else (x, y) in back-buffer pixels, clamped to the screen.
    void Input_QueueEvent(int type, int key, uint32_t chr, uint32_t flags, bool atPointer, float x, float y);
    void Input_FlushEvents();

    // -- files, packs, settings, log (Resource.cpp) --
    void Resource_CloseSearch();
    // A name that does not start at the application folder: '/', '\' or a drive colon.
    static bool Resource_IsAbsolute(const char* name);
    const char* Resource_Find(const char* wildcard, bool folders);

    // -- dormant sound layer (Sound.cpp) --
    bool Audio_Setup();
    void Audio_Teardown();

    // -- graphics device, textures and render targets (Graphics.cpp, Texture.cpp) --
    bool Gfx_Setup();
    void Gfx_Teardown();
    bool Gfx_ResetDevice();
    bool Gfx_CreateBuffers();
    void Gfx_FlushBatch(bool endScene);
    void Gfx_ApplyBlend(int blend);
    void Gfx_SetupProjection(int width, int height);
    void Gfx_FitWindowRect();
    void Gfx_ChangeSize(int width, int height);
    bool Gfx_SceneOpen() const;
    // Both windowed and full-screen formats were found at set-up, so the
    // window mode may be switched.
    bool Gfx_CanSwitchMode() const;
    // Seam for tests and tools: while set, Gfx_Setup takes its device from
    // this factory (given the platform window, possibly null; the engine owns
    // the result). Unset, Gfx_Setup makes OpenGL on the platform window, or
    // an in-memory device that draws nothing when the platform has no window.
    typedef platform::IGraphicsDevice* (*GfxDeviceFactory)(void* window);
    static void Gfx_SetDeviceFactory(GfxDeviceFactory factory);
    // The device in use (null without one).
    platform::IGraphicsDevice* Gfx_Device() const;

private:
    friend GX* CreateEngine(int version);
    GX_Impl();
    ~GX_Impl() override;
};
