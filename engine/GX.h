// The engine interface: one process-wide object that owns the window, the
// frame loop, drawing, input, files and settings. Everything above the engine
// reaches it through GX, obtained with CreateEngine and given back with Release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace platform {
struct DeviceInfo;
}

#define GX_VERSION 0x180

// Texture and render-target handles are ids from a table, never addresses, so
// they fit in 32 bits on 64-bit systems. 0 means none (or the screen).
typedef uint32_t gxTexture;
typedef uint32_t gxTarget;
// Sound-layer handles (the layer is dormant; see Sound.cpp).
typedef uint32_t gxEffect;
typedef uint32_t gxMusic;
typedef uint32_t gxStream;
typedef uint32_t gxChannel;

typedef bool (*gxCallback)();
// Opaque window handle (the platform window; null when none).
typedef void* gxWindow;

enum gxFlagState {
    ES_WINDOWED = 1,
    ES_DEPTHBUFFER = 2,
    ES_SMOOTHTEXTURES = 3,
    ES_SOUNDON = 4,
    ES_KEEPRUNNING = 5,
    ES_NOMOUSE = 6,
    ES_CLAMPTEXTURES = 51,
    ES_FRAMESMOOTHING = 52,
};

enum gxCallbackState {
    ES_ONFRAME = 8,
    ES_ONRENDER = 9,
    ES_ONFOCUSOUT = 10,
    ES_ONFOCUSIN = 11,
    ES_ONDEVICERESET = 12,
    ES_ONEXIT = 13,
    ES_ONMODECHANGED = 14,
    ES_ONMODEQUERY = 53,
};

enum gxWindowState {
    ES_WINDOW = 15,
    ES_PARENTWINDOW = 16,
};

enum gxNumberState {
    ES_WIDTH = 17,
    ES_HEIGHT = 18,
    ES_COLORBITS = 19,
    ES_SAMPLERATE = 20,
    ES_EFFECTSLEVEL = 21,
    ES_MUSICLEVEL = 22,
    ES_STREAMLEVEL = 23,
    ES_FRAMERATE = 24,
    ES_BATTERYLEVEL = 25,
};

enum gxTextState {
    ES_ICON = 26,
    ES_CAPTION = 27,
    ES_SETTINGSFILE = 28,
    ES_LOGFILE = 29,
};

// Blend mode bits shared by sprites, fonts, particles, meshes and drawing calls.
enum gxBlend {
    BLEND_COLORADD = 1,
    BLEND_COLORMUL = 0,
    BLEND_ALPHABLEND = 2,
    BLEND_ALPHAADD = 0,
    BLEND_ZWRITE = 4,
    BLEND_NOZWRITE = 0,
    BLEND_EXPLICIT = 8,
    BLEND_DEFAULT = BLEND_COLORMUL | BLEND_ALPHABLEND | BLEND_NOZWRITE,
};

// Primitive kinds: the number is the vertex count of one primitive.
enum gxPrimKind {
    GXPRIM_LINES = 2,
    GXPRIM_TRIPLES = 3,
    GXPRIM_QUADS = 4,
};

// Input record types.
enum gxInputType {
    INPUT_KEYDOWN = 1,
    INPUT_KEYUP = 2,
    INPUT_MBUTTONDOWN = 3,
    INPUT_MBUTTONUP = 4,
    INPUT_MOUSEMOVE = 5,
    INPUT_MOUSEWHEEL = 6,
};

// Input record modifier flags.
enum gxInputFlag {
    INP_SHIFT = 1,
    INP_CTRL = 2,
    INP_ALT = 4,
    INP_CAPSLOCK = 8,
    INP_SCROLLLOCK = 16,
    INP_NUMLOCK = 32,
    INP_REPEAT = 64,
};

// Virtual key codes (the Windows numbering, which scripts and data use).
enum gxKey {
    GXK_LBUTTON = 0x01,
    GXK_RBUTTON = 0x02,
    GXK_MBUTTON = 0x04,
    GXK_BACKSPACE = 0x08,
    GXK_TAB = 0x09,
    GXK_ENTER = 0x0D,
    GXK_SHIFT = 0x10,
    GXK_CTRL = 0x11,
    GXK_ALT = 0x12,
    GXK_PAUSE = 0x13,
    GXK_CAPSLOCK = 0x14,
    GXK_ESCAPE = 0x1B,
    GXK_SPACE = 0x20,
    GXK_PGUP = 0x21,
    GXK_PGDN = 0x22,
    GXK_END = 0x23,
    GXK_HOME = 0x24,
    GXK_LEFT = 0x25,
    GXK_UP = 0x26,
    GXK_RIGHT = 0x27,
    GXK_DOWN = 0x28,
    GXK_INSERT = 0x2D,
    GXK_DELETE = 0x2E,
    GXK_0 = 0x30,
    GXK_9 = 0x39,
    GXK_A = 0x41,
    GXK_Z = 0x5A,
    GXK_LWIN = 0x5B,
    GXK_RWIN = 0x5C,
    GXK_APPS = 0x5D,
    GXK_NUMPAD0 = 0x60,
    GXK_NUMPAD9 = 0x69,
    GXK_MULTIPLY = 0x6A,
    GXK_ADD = 0x6B,
    GXK_SUBTRACT = 0x6D,
    GXK_DECIMAL = 0x6E,
    GXK_DIVIDE = 0x6F,
    GXK_F1 = 0x70,
    GXK_F12 = 0x7B,
    GXK_NUMLOCK = 0x90,
    GXK_SCROLLLOCK = 0x91,
    GXK_SEMICOLON = 0xBA,
    GXK_EQUALS = 0xBB,
    GXK_COMMA = 0xBC,
    GXK_MINUS = 0xBD,
    GXK_PERIOD = 0xBE,
    GXK_SLASH = 0xBF,
    GXK_GRAVE = 0xC0,
    GXK_LBRACKET = 0xDB,
    GXK_BACKSLASH = 0xDC,
    GXK_RBRACKET = 0xDD,
    GXK_APOSTROPHE = 0xDE,
};

// The mouse's buttons share the key table with the keyboard's keys.
inline bool gxIsMouseButton(int key)
{
    return key == GXK_LBUTTON || key == GXK_RBUTTON || key == GXK_MBUTTON;
}

// One drawing vertex, 32 bytes: position, ARGB colour, two texture coordinate pairs.
struct gxPrimVertex {
    float x, y;   // screen pixels, y grows downwards
    float z;      // 0 near .. 1 far; sprites use 0.5
    uint32_t col; // ARGB
    float tx, ty;
    float tx2, ty2;
};
static_assert(sizeof(gxPrimVertex) == 32, "the vertex layout is 32 bytes");

struct gxPrimTriangle {
    gxPrimVertex v[3];
    gxTexture tex;
    int32_t blend;
};

// The unit of sprite drawing. Corners: 0 top-left, 1 top-right, 2 bottom-right,
// 3 bottom-left of the unrotated picture.
struct gxPrimQuad {
    gxPrimVertex v[4];
    gxTexture tex;
    int32_t blend;
    gxTexture tex2;
    int32_t tex2Mode;
    float tex2OffsetU, tex2OffsetV;
    float tex2ScaleU, tex2ScaleV;

    // Zeroes vertices, textures and offsets, sets both scales to 1; the blend
    // mode and the second-texture mode are left to the owner.
    gxPrimQuad();
};

struct gxInputRecord {
    int32_t type; // gxInputType
    int32_t key;  // virtual key, or mouse button 1/2/4
    uint32_t flags;
    uint32_t chr;  // up to two 8-bit characters in the low 16 bits
    int32_t wheel; // notches, positive away from the user
    float x, y;    // window pixels
};

class GX {
public:
    // 0..7
    virtual void Release() = 0;
    virtual bool System_Initiate() = 0;
    virtual void System_Close() = 0;
    virtual bool System_Start() = 0;
    virtual const char* System_LastErrorText() = 0;
    // The format is ours; data text must go in as an argument ("%s").
    virtual void System_WriteLog(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        = 0;
    virtual bool System_OpenUrl(const char* url) = 0;
    virtual void System_SaveScreenshot(const char* filename) = 0;

    // 8..17
    virtual void System_SetFlagState(int state, bool value) = 0;
    virtual void System_SetCallbackState(int state, gxCallback value) = 0;
    virtual void System_SetWindowState(int state, gxWindow value) = 0;
    virtual void System_SetNumberState(int state, int value) = 0;
    virtual void System_SetTextState(int state, const char* value) = 0;
    virtual bool System_GetFlagState(int state) = 0;
    virtual gxCallback System_GetCallbackState(int state) = 0;
    virtual gxWindow System_GetWindowState(int state) = 0;
    virtual int System_GetNumberState(int state) = 0;
    virtual const char* System_GetTextState(int state) = 0;

    // 18..31
    virtual void* Resource_ReadFile(const char* filename, uint32_t* size = nullptr) = 0;
    virtual void Resource_ReleaseFile(void* block) = 0;
    virtual bool Resource_AddArchive(const char* filename, const char* password = nullptr) = 0;
    virtual void Resource_RemoveArchive(const char* filename) = 0;
    virtual void Resource_RemoveAllArchives() = 0;
    virtual const char* Resource_FullPath(const char* filename) = 0;
    virtual const char* Resource_FindFiles(const char* wildcard = nullptr) = 0;
    virtual const char* Resource_FindFolders(const char* wildcard = nullptr) = 0;
    virtual void Settings_WriteInt(const char* section, const char* name, int value) = 0;
    virtual int Settings_ReadInt(const char* section, const char* name, int defValue) = 0;
    virtual void Settings_WriteFloat(const char* section, const char* name, float value) = 0;
    virtual float Settings_ReadFloat(const char* section, const char* name, float defValue) = 0;
    virtual void Settings_WriteText(const char* section, const char* name, const char* value) = 0;
    virtual const char* Settings_ReadText(const char* section, const char* name, const char* defValue) = 0;

    // 32..37
    virtual void Random_SetSeed(int seed) = 0;
    virtual int Random_Integer(int min, int max) = 0;
    virtual float Random_Real(float min, float max) = 0;
    virtual float Clock_GetTime() = 0;
    virtual float Clock_GetFrameTime() = 0;
    virtual int Clock_GetFrameRate() = 0;

    // 38..71: the dormant sound layer
    virtual gxEffect Sample_Open(const char* filename, uint32_t size = 0) = 0;
    virtual void Sample_Close(gxEffect eff) = 0;
    virtual gxChannel Sample_Start(gxEffect eff) = 0;
    virtual gxChannel Sample_StartWith(gxEffect eff, int volume, int pan = 0, float pitch = 1.0f,
                                       bool loop = false) = 0;
    virtual gxMusic Tracker_Open(const char* filename, uint32_t size = 0) = 0;
    virtual void Tracker_Close(gxMusic mus) = 0;
    virtual gxChannel Tracker_Start(gxMusic mus, bool loop = false, int volume = 100, int order = -1, int row = -1) = 0;
    virtual void Tracker_SetGain(gxMusic mus, int gain) = 0;
    virtual int Tracker_GetGain(gxMusic mus) = 0;
    virtual int Tracker_GetLength(gxMusic mus) = 0;
    virtual void Tracker_Seek(gxMusic mus, int order, int row) = 0;
    virtual bool Tracker_GetPosition(gxMusic mus, int* order, int* row) = 0;
    virtual void Tracker_SetInstrumentLevel(gxMusic mus, int instr, int volume) = 0;
    virtual int Tracker_GetInstrumentLevel(gxMusic mus, int instr) = 0;
    virtual void Tracker_SetTrackLevel(gxMusic mus, int channel, int volume) = 0;
    virtual int Tracker_GetTrackLevel(gxMusic mus, int channel) = 0;
    virtual gxStream Stream_Open(const char* filename, uint32_t size = 0) = 0;
    virtual void Stream_Close(gxStream stream) = 0;
    virtual gxChannel Stream_Start(gxStream stream, int volume = 100, bool loop = false) = 0;
    virtual void Voice_SetPan(gxChannel chn, int pan) = 0;
    virtual void Voice_SetLevel(gxChannel chn, int volume) = 0;
    virtual void Voice_SetRate(gxChannel chn, float pitch) = 0;
    virtual void Voice_Pause(gxChannel chn) = 0;
    virtual void Voice_Continue(gxChannel chn) = 0;
    virtual void Voice_Halt(gxChannel chn) = 0;
    virtual void Voice_PauseAll() = 0;
    virtual void Voice_ContinueAll() = 0;
    virtual void Voice_HaltAll() = 0;
    virtual bool Voice_IsActive(gxChannel chn) = 0;
    virtual float Voice_GetLength(gxChannel chn) = 0;
    virtual float Voice_GetPosition(gxChannel chn) = 0;
    virtual void Voice_Seek(gxChannel chn, float seconds) = 0;
    virtual void Voice_Glide(gxChannel chn, int volume, int pan, float pitch, float seconds) = 0;
    virtual bool Voice_IsGliding(gxChannel chn) = 0;

    // 72..82
    virtual void Input_GetPointer(float* x, float* y) = 0;
    virtual void Input_SetPointer(float x, float y) = 0;
    virtual int Input_GetWheel() = 0;
    virtual bool Input_PointerInWindow() = 0;
    virtual bool Input_WasPressed(int key) = 0;
    virtual bool Input_WasReleased(int key) = 0;
    virtual bool Input_IsHeld(int key) = 0;
    virtual const char* Input_KeyLabel(int key) = 0;
    virtual int Input_LastKey() = 0;
    virtual int Input_LastChar() = 0;
    virtual bool Input_NextEvent(gxInputRecord* event) = 0;

    // 83..92
    virtual bool Gfx_BeginScene(gxTarget target = 0) = 0;
    virtual void Gfx_PresentScene() = 0;
    virtual void Gfx_ClearScreen(uint32_t color) = 0;
    virtual void Gfx_DrawLine(float x1, float y1, float x2, float y2, uint32_t color = 0xFFFFFFFF, float z = 0.5f) = 0;
    virtual void Gfx_DrawTriangle(const gxPrimTriangle* triple) = 0;
    virtual void Gfx_DrawQuad(const gxPrimQuad* quad) = 0;
    virtual gxPrimVertex* Gfx_OpenBatch(int primKind, gxTexture tex, gxTexture tex2, int blend, int* maxPrim) = 0;
    virtual void Gfx_CloseBatch(int numPrim) = 0;
    virtual void Gfx_SetClipRect(int x = 0, int y = 0, int w = 0, int h = 0) = 0;
    virtual void Gfx_SetViewTransform(float x = 0, float y = 0, float dx = 0, float dy = 0, float rot = 0,
                                      float hscale = 0, float vscale = 0) = 0;

    // 93..102
    virtual gxTarget Target_New(int width, int height, bool zbuffer) = 0;
    virtual void Target_Delete(gxTarget target) = 0;
    virtual gxTexture Target_GetImage(gxTarget target) = 0;
    virtual gxTexture Texture_New(int width, int height) = 0;
    virtual gxTexture Texture_FromFile(const char* filename, uint32_t size = 0, bool mipmap = false) = 0;
    virtual void Texture_Delete(gxTexture tex) = 0;
    virtual int Texture_Width(gxTexture tex, bool imageSize = false) = 0;
    virtual int Texture_Height(gxTexture tex, bool imageSize = false) = 0;
    // Rows of the mapped pixels step by the surface width; the pixels are the
    // full ARGB values (a picture from a file is read back from the device,
    // a block-compressed one cannot be mapped). Hit tests read one texel's
    // alpha without the device through Texture_AlphaAt (engine/TextureAlpha.h).
    virtual uint32_t* Texture_MapPixels(gxTexture tex, bool readOnly = true, int left = 0, int top = 0, int width = 0,
                                        int height = 0) = 0;
    virtual void Texture_UnmapPixels(gxTexture tex) = 0;

    // 103: the cursor the window shows, a handle the platform made (null:
    // none). Engines without a window ignore it.
    virtual void System_SetCursor(void* /*cursor*/) {}
    // 104: the graphics device's own description; false while no device is up.
    virtual bool Gfx_GetDeviceInfo(platform::DeviceInfo* /*info*/)
    {
        return false;
    }
    // The clipping rectangle in force (the whole target after a scene
    // starts), so that a nested clip can put back the one it replaced.
    virtual void Gfx_GetClipRect(int* x, int* y, int* w, int* h) = 0;
    // The characters typed in this frame, one a call, oldest first (0 when
    // none is left); a frame keeps the first kCharsPerFrame of them.
    static constexpr int kCharsPerFrame = 64;
    virtual int Input_NextChar() = 0;
    // While taken (an open developer console types with them), the keyboard
    // is not the game's: the key table, the last key and character and the
    // typed characters show no key of it. Mouse buttons and the queue of
    // input records stay as they are.
    virtual void Input_TakeKeys(bool taken) = 0;
    virtual bool Input_KeysTaken() = 0;
    // Where a mouse button (1, 2 or 4) last went down in this frame, in the
    // same pixels as Input_GetPointer; false when it did not go down. The
    // pointer may have moved on in the same frame's events, and a click acts
    // on what was under it where it happened.
    virtual bool Input_GetPressPoint(int /*key*/, float* /*x*/, float* /*y*/)
    {
        return false;
    }

protected:
    virtual ~GX() = default;
};

// Returns the engine singleton with one more reference; null for a version
// other than GX_VERSION.
GX* CreateEngine(int version);

// Tests only: while set, CreateEngine hands out this engine instead of the
// real one (no reference counting). Null restores the real engine.
void GX_SetTestEngine(GX* engine);

// One counted reference to the engine, for whoever keeps it: a member or a
// scope. Made, it takes a reference (null when there is no engine for this
// version); a copy takes its own; a move passes it on; destruction or reset()
// gives it back. Classes holding one need no copy operations of their own.
class gxEngineRef {
public:
    gxEngineRef() : gx_(CreateEngine(GX_VERSION)) {}
    // Holds nothing until assigned.
    explicit gxEngineRef(std::nullptr_t) {}
    gxEngineRef(const gxEngineRef& o) : gx_(o.gx_ ? CreateEngine(GX_VERSION) : nullptr) {}
    gxEngineRef(gxEngineRef&& o) noexcept : gx_(o.gx_) { o.gx_ = nullptr; }
    gxEngineRef& operator=(const gxEngineRef& o)
    {
        // There is one engine: holding it already is holding the same one.
        if (gx_ != o.gx_) {
            gxEngineRef copy(o);
            std::swap(gx_, copy.gx_);
        }
        return *this;
    }
    gxEngineRef& operator=(gxEngineRef&& o) noexcept
    {
        if (this != &o) {
            reset();
            gx_ = o.gx_;
            o.gx_ = nullptr;
        }
        return *this;
    }
    ~gxEngineRef() { reset(); }

    void reset()
    {
        if (gx_) gx_->Release();
        gx_ = nullptr;
    }
    GX* get() const { return gx_; }
    GX* operator->() const { return gx_; }
    explicit operator bool() const { return gx_ != nullptr; }

private:
    GX* gx_ = nullptr;
};

// Colour helpers (ARGB).
inline uint32_t GXARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
inline uint32_t GXGetA(uint32_t c)
{
    return c >> 24;
}
inline uint32_t GXGetR(uint32_t c)
{
    return (c >> 16) & 0xFF;
}
inline uint32_t GXGetG(uint32_t c)
{
    return (c >> 8) & 0xFF;
}
inline uint32_t GXGetB(uint32_t c)
{
    return c & 0xFF;
}
inline uint32_t GXSetA(uint32_t c, uint32_t a)
{
    return (c & 0x00FFFFFF) | ((a & 0xFF) << 24);
}
