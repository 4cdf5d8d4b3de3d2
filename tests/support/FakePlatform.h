// A platform without a display for engine tests: a hand-driven millisecond
// clock, a queue of synthetic events, a settable keyboard and mouse, and a
// record of what the engine asked of the window.
//
//   FakePlatform fake;              // installs itself for its lifetime
//   fake.now = 1000;                // the millisecond clock
//   fake.Push(FakePlatform::Key(GXK_A, true));
//   ... CreateEngine, System_Initiate, System_Start ...
//
// Clock: Ticks() returns `now`, then adds `tickStep` (default 0). Sleep(ms)
// adds ms and calls `onSleep`. A clock that is read 100000 times without
// moving advances by 1 ms on its own, so a test can never hang in the
// engine's wait for the next millisecond.
#pragma once

#include "engine/GX.h"
#include "platform/Platform.h"

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

class FakePlatform : public platform::IPlatform {
public:
    FakePlatform();
    ~FakePlatform() override;
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // ---- what tests set ----
    uint32_t now = 1000;
    uint32_t tickStep = 0;
    std::function<void()> onSleep;      // called after every Sleep
    std::function<void()> onPoll;       // called before every PollEvent
    std::deque<platform::Event> events; // delivered by PollEvent, oldest first
    std::set<int> keysDown;             // virtual keys (and buttons 1/2/4) held
    std::set<int> keysToggled;          // 0x14 Caps, 0x90 Num, 0x91 Scroll
    float mouseX = 0, mouseY = 0;       // window pixels
    bool mouseInWindow = true;
    bool failCreateWindow = false;
    int border = 0, caption = 0; // frame metrics
    platform::DisplayMode desktop{1920, 1080, 60, platform::PixelFormat::X8R8G8B8};
    std::vector<platform::DisplayMode> modes{{1024, 768, 60, platform::PixelFormat::X8R8G8B8},
                                             {1920, 1080, 60, platform::PixelFormat::X8R8G8B8}};
    platform::PowerInfo power; // Unknown by default
    platform::SystemInfo system;
    platform::LocalTime localTime{2024, 3, 5, 7, 8, 9, 0, 2};
    std::string clipboard;
    bool canShowMessageBox = false;

    // ---- what the engine did ----
    bool hasWindow = false;
    platform::WindowDesc created; // the last CreateWindow request
    int createCount = 0, destroyCount = 0;
    bool fullscreen = false;
    bool visible = false;
    bool minimized = false;
    int winX = 0, winY = 0, winW = 0, winH = 0; // outer rectangle
    std::string title;
    bool cursorShown = true;
    void* cursor = nullptr;
    bool captured = false;
    std::vector<std::pair<int, int>> warps;
    std::vector<std::string> openedUrls;
    std::vector<std::string> messageBoxes; // "title: text"
    std::vector<uint32_t> sleeps;
    int ticksCalls = 0;

    // ---- helpers ----
    void Push(const platform::Event& e) { events.push_back(e); }
    static platform::Event Make(platform::EventType type);
    static platform::Event Key(int vk, bool down, uint32_t chr = 0, bool alt = false, bool repeat = false);
    static platform::Event Mouse(platform::EventType type, float x, float y, int button = 0, bool dbl = false);
    static platform::Event Wheel(int notches, float x, float y);

    // ---- IPlatform ----
    bool CreateWindow(const platform::WindowDesc& desc) override;
    void DestroyWindow() override;
    bool HasWindow() override { return hasWindow; }
    void* NativeWindow() override { return nullptr; }
    void SetTitle(const char* t) override { title = t ? t : ""; }
    bool SetIconFromFile(const char*) override { return false; }
    void ShowWindow() override { visible = true; }
    void HideWindow() override { visible = false; }
    void MinimizeWindow() override { minimized = true; }
    void SetFullscreen(bool fs) override { fullscreen = fs; }
    bool IsFullscreen() override { return fullscreen; }
    void GetWindowRect(int* x, int* y, int* w, int* h) override;
    void SetWindowRect(int x, int y, int w, int h) override;
    void GetWindowSize(int* w, int* h) override;
    void GetDrawableSize(int* w, int* h) override { GetWindowSize(w, h); }
    void GetFrameMetrics(int* b, int* c) override
    {
        *b = border;
        *c = caption;
    }
    bool PollEvent(platform::Event* e) override;
    bool QuitPending() override;
    bool IsKeyDown(int vk) override { return keysDown.count(vk) != 0; }
    bool IsKeyToggled(int vk) override { return keysToggled.count(vk) != 0; }
    void GetMousePosition(float* x, float* y) override
    {
        *x = mouseX;
        *y = mouseY;
    }
    bool MouseInWindow() override { return mouseInWindow; }
    void WarpMouse(int x, int y) override { warps.emplace_back(x, y); }
    void CaptureMouse(bool c) override { captured = c; }
    void ShowCursor(bool show) override { cursorShown = show; }
    void* StandardCursor() override { return &m_arrow; }
    void* CreateCursor(const uint32_t*, int, int, int, int) override { return nullptr; }
    void FreeCursor(void*) override {}
    void SetCursor(void* c) override { cursor = c; }
    bool GetDesktopMode(platform::DisplayMode* m) override
    {
        *m = desktop;
        return true;
    }
    std::vector<platform::DisplayMode> GetDisplayModes() override { return modes; }
    bool ShowMessageBox(platform::MessageBoxKind, const char* t, const char* x) override;
    bool GetClipboardText(std::string* t) override
    {
        *t = clipboard;
        return !clipboard.empty();
    }
    bool SetClipboardText(const char* t) override
    {
        clipboard = t ? t : "";
        return true;
    }
    bool OpenUrl(const char* url) override;
    uint32_t Ticks() override;
    void Sleep(uint32_t ms) override;
    platform::LocalTime Now() override { return localTime; }
    platform::PowerInfo GetPowerInfo() override { return power; }
    platform::SystemInfo GetSystemInfo() override { return system; }

private:
    char m_arrow = 0;
    uint32_t m_lastRead = 0;
    int m_sameReads = 0;
};
