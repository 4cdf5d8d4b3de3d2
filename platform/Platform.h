// Everything the engine needs from the operating system, behind one interface:
// the window and its events, cursor and mouse, display modes, clock, message
// boxes, clipboard, URLs, power status and a description of the machine.
//
// The real implementation is on SDL2 (SdlPlatform.cpp). Tests install a fake
// (tests/support/FakePlatform.h) with platform::SetCurrent so the engine can
// be driven with synthetic events and a hand-set clock, without a display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Pixel formats of display modes, numbered by rank: a higher number is a
// better full-screen format.
enum class PixelFormat {
    Unknown = 0,
    R5G6B5 = 1,
    X1R5G5B5 = 2,
    A1R5G5B5 = 3,
    X8R8G8B8 = 4,
    A8R8G8B8 = 5,
};

struct DisplayMode {
    int width = 0;
    int height = 0;
    int refresh = 0; // Hz, 0 when unknown
    PixelFormat format = PixelFormat::Unknown;
};

struct WindowDesc {
    std::string title;
    int x = 0, y = 0;          // outer top-left corner in desktop pixels (windowed)
    int width = 0, height = 0; // client size in pixels (windowed)
    bool fullscreen = false;   // a desktop-sized borderless window
};

// What the event pump delivers, already shaped the way the engine's window
// procedure consumes it.
enum class EventType {
    None,
    Quit,         // the process was asked to end (signal, session end)
    CloseRequest, // the close button or Alt+F4 of the window manager
    FocusGained,
    FocusLost,
    Minimized,
    Restored,
    Exposed,    // the window needs repainting
    Resized,    // width, height: new client size
    KeyDown,    // key, repeat, chr, alt
    KeyUp,      // key, chr, alt
    MouseMove,  // x, y
    MouseDown,  // key = 1 left, 2 right, 4 middle; repeat = double click
    MouseUp,    // key
    MouseWheel, // wheel notches (positive away from the user), x, y
};

struct Event {
    EventType type = EventType::None;
    int key = 0; // virtual key code (keys) or button 1/2/4
    bool repeat = false;
    bool alt = false; // Alt was held (a "system" key)
    uint32_t chr = 0; // Latin-1 character the layout gives, 0 when none
    int wheel = 0;
    float x = 0, y = 0; // window pixels
    int width = 0, height = 0;
};

struct PowerInfo {
    enum State { Unknown, OnBattery, NoBattery, Charging, Charged };
    State state = Unknown;
    int percent = -1; // battery charge, -1 when not known
};

struct LocalTime {
    int year = 0, month = 0, day = 0; // month 1..12
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int weekday = 0; // 0 = Sunday
};

struct SystemInfo {
    std::string osName;       // e.g. "Debian GNU/Linux 12 (bookworm)"; the uname system name without os-release
    std::string distribution; // the os-release name alone, "" without one
    std::string sysname;      // uname system name, e.g. "Linux"
    std::string kernel;       // uname release, e.g. "6.1.0-18-amd64"
    std::string machine;      // uname machine, e.g. "x86_64"
    int osMajor = 0, osMinor = 0, osBuild = 0; // leading numbers of the kernel release
    std::string computerName;
    std::string userName;
    uint64_t memoryTotal = 0;    // bytes
    uint64_t memoryFree = 0;     // bytes available
    uint64_t swapTotal = 0;      // bytes
    uint64_t swapFree = 0;       // bytes
    std::string processor;       // model name
    std::string processorVendor; // e.g. "GenuineIntel", "" when not told
    double processorMhz = 0;     // clock of the first processor, 0 when not told
    int processorCount = 0;
    std::string locale; // e.g. "en_US.UTF-8"
};

enum class MessageBoxKind { Info, Warning, Error };

// Per-user and shared folders for saved data (each with a trailing '/').
class IPlatform {
public:
    virtual ~IPlatform() = default;

    // ---- window ----
    // Creates the one window (OpenGL-capable). False when it cannot.
    virtual bool CreateWindow(const WindowDesc& desc) = 0;
    virtual void DestroyWindow() = 0;
    virtual bool HasWindow() = 0;
    // The SDL_Window* of the window (null without one, and in fakes).
    virtual void* NativeWindow() = 0;
    virtual void SetTitle(const char* title) = 0;
    // Sets the window icon from an image file (BMP); false when it cannot.
    virtual bool SetIconFromFile(const char* path) = 0;
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
    virtual void MinimizeWindow() = 0;
    // true: desktop-sized borderless window; false: back to the windowed rectangle.
    virtual void SetFullscreen(bool fullscreen) = 0;
    virtual bool IsFullscreen() = 0;
    // Outer rectangle of the window in desktop pixels (windowed placement).
    virtual void GetWindowRect(int* x, int* y, int* w, int* h) = 0;
    virtual void SetWindowRect(int x, int y, int w, int h) = 0;
    // Client size in window (logical) pixels: the space of mouse coordinates.
    virtual void GetWindowSize(int* w, int* h) = 0;
    // Client size in drawable pixels (differs from the window size on high-DPI screens).
    virtual void GetDrawableSize(int* w, int* h) = 0;
    // Width of the fixed window frame and height of the caption bar, for the
    // windowed rectangle (0 when the window system places the frame itself).
    virtual void GetFrameMetrics(int* border, int* caption) = 0;

    // ---- events ----
    // Takes the next pending event without waiting; false when none.
    virtual bool PollEvent(Event* e) = 0;
    // Whether a Quit or CloseRequest waits among the pending events. Reads
    // the system's new events first but takes none: a caller that cannot
    // return to the event loop (a long script) asks this now and then.
    virtual bool QuitPending() = 0;

    // ---- keyboard and mouse state ----
    // Whether a key (virtual key code, or mouse button 1/2/4) is down now.
    virtual bool IsKeyDown(int vk) = 0;
    // Whether Caps Lock (0x14), Num Lock (0x90) or Scroll Lock (0x91) is on.
    virtual bool IsKeyToggled(int vk) = 0;
    // Pointer position in window pixels (may lie outside the window).
    virtual void GetMousePosition(float* x, float* y) = 0;
    // The pointer is over the window's client area.
    virtual bool MouseInWindow() = 0;
    virtual void WarpMouse(int x, int y) = 0;
    virtual void CaptureMouse(bool capture) = 0;

    // ---- cursor ----
    virtual void ShowCursor(bool show) = 0;
    // The system's standard arrow.
    virtual void* StandardCursor() = 0;
    // A cursor from 32-bit ARGB pixels; FreeCursor releases it.
    virtual void* CreateCursor(const uint32_t* argb, int w, int h, int hotX, int hotY) = 0;
    virtual void FreeCursor(void* cursor) = 0;
    // The cursor shown over the window (null leaves the current one).
    virtual void SetCursor(void* cursor) = 0;

    // ---- displays ----
    virtual bool GetDesktopMode(DisplayMode* mode) = 0;
    virtual std::vector<DisplayMode> GetDisplayModes() = 0;

    // ---- desktop services ----
    // Shows a modal box and returns true; when no display is there to show it
    // (headless, offscreen) it returns false at once and the caller logs it.
    virtual bool ShowMessageBox(MessageBoxKind kind, const char* title, const char* text) = 0;
    virtual bool GetClipboardText(std::string* text) = 0;
    virtual bool SetClipboardText(const char* text) = 0;
    // Hands an address to the desktop's opener (never a shell).
    virtual bool OpenUrl(const char* url) = 0;

    // ---- time ----
    // Milliseconds since an arbitrary start; wraps at 2^32.
    virtual uint32_t Ticks() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    virtual LocalTime Now() = 0;

    // ---- machine ----
    virtual PowerInfo GetPowerInfo() = 0;
    virtual SystemInfo GetSystemInfo() = 0;
};

// The platform in use: the SDL one, created on first need, unless a test
// installed another with SetCurrent.
IPlatform& Current();
// Installs a platform for tests (not owned); null returns to the SDL one.
void SetCurrent(IPlatform* p);

// Where message boxes that could not be shown are written (the engine's log).
// The function is called with the context and one line of text.
using LogSink = void (*)(void* context, const char* line);
void SetLogSink(LogSink sink, void* context);
void WriteToLogSink(const char* line);

// Shows a message box on the current platform, or, when none can be shown
// (no display), writes "<title>: <text>" to the log sink and returns at once.
void MessageBoxOrLog(MessageBoxKind kind, const char* title, const char* text);

// Puts a quit request into the SDL platform's event queue, as the desktop
// does when the session ends or the last window is closed (for tests).
void PostQuitEvent();

} // namespace platform
