// Drives a real program headless for whole-game tests: the window, graphics
// and everything else come from the platform underneath, but time runs on a
// fixed frame step and the input comes from the test. Test-only: the game
// itself never installs it.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <set>

namespace ktest {

class ReplayPlatform : public platform::IPlatform {
public:
    // `frameMs`: how far the clock moves for each frame the engine runs.
    explicit ReplayPlatform(platform::IPlatform& inner, uint32_t frameMs = 20);

    // Called once before each frame's events are delivered, with the number
    // of frames run so far: the place for a test to look at the game and
    // queue input.
    std::function<void(int frame)> onFrame;
    // Called before onFrame of every replay in this process: a switch of the
    // tests' own (read from the environment by a test program) reaches whole-
    // game replays without their tests knowing of it. Empty: nothing.
    static void SetEveryFrame(std::function<void(int frame)> f);

    // Input for the coming frame(s), delivered in order.
    void Queue(const platform::Event& e);
    void MoveTo(float x, float y);
    void Click(float x, float y, int button = 1); // pressed this frame, released the next
    void Key(int vk, uint32_t chr = 0);           // down this frame, up the next
    void Type(const char* text);

    // Ends the input of this frame: what is queued after it comes a frame later.
    void NextFrame();

    int Frames() const { return m_frames; }
    uint32_t Clock() const { return m_ticks; }

    // Window, graphics and system: the platform underneath.
    bool CreateWindow(const platform::WindowDesc& d) override { return m_inner.CreateWindow(d); }
    void DestroyWindow() override { m_inner.DestroyWindow(); }
    bool HasWindow() override { return m_inner.HasWindow(); }
    void* NativeWindow() override { return m_inner.NativeWindow(); }
    void SetTitle(const char* t) override { m_inner.SetTitle(t); }
    bool SetIconFromFile(const char* p) override { return m_inner.SetIconFromFile(p); }
    void ShowWindow() override { m_inner.ShowWindow(); }
    void HideWindow() override { m_inner.HideWindow(); }
    void MinimizeWindow() override { m_inner.MinimizeWindow(); }
    void SetFullscreen(bool f) override { m_inner.SetFullscreen(f); }
    bool IsFullscreen() override { return m_inner.IsFullscreen(); }
    void GetWindowRect(int* x, int* y, int* w, int* h) override { m_inner.GetWindowRect(x, y, w, h); }
    void SetWindowRect(int x, int y, int w, int h) override { m_inner.SetWindowRect(x, y, w, h); }
    void GetWindowSize(int* w, int* h) override { m_inner.GetWindowSize(w, h); }
    void GetDrawableSize(int* w, int* h) override { m_inner.GetDrawableSize(w, h); }
    void GetFrameMetrics(int* b, int* c) override { m_inner.GetFrameMetrics(b, c); }
    void ShowCursor(bool s) override { m_inner.ShowCursor(s); }
    void* StandardCursor() override { return m_inner.StandardCursor(); }
    void* CreateCursor(const uint32_t* argb, int w, int h, int hx, int hy) override
    {
        return m_inner.CreateCursor(argb, w, h, hx, hy);
    }
    void FreeCursor(void* c) override { m_inner.FreeCursor(c); }
    void SetCursor(void* c) override { m_inner.SetCursor(c); }
    bool GetDesktopMode(platform::DisplayMode* m) override { return m_inner.GetDesktopMode(m); }
    std::vector<platform::DisplayMode> GetDisplayModes() override { return m_inner.GetDisplayModes(); }
    bool ShowMessageBox(platform::MessageBoxKind k, const char* title, const char* text) override
    {
        return m_inner.ShowMessageBox(k, title, text);
    }
    bool GetClipboardText(std::string* t) override { return m_inner.GetClipboardText(t); }
    bool SetClipboardText(const char* t) override { return m_inner.SetClipboardText(t); }
    bool OpenUrl(const char*) override { return false; } // never leave the test
    platform::LocalTime Now() override { return m_inner.Now(); }
    platform::PowerInfo GetPowerInfo() override { return m_inner.GetPowerInfo(); }
    platform::SystemInfo GetSystemInfo() override { return m_inner.GetSystemInfo(); }

    // Input and time: the test's.
    bool PollEvent(platform::Event* e) override;
    // Only the real window's quit ends a replay (see PollEvent).
    bool QuitPending() override { return m_inner.QuitPending(); }
    bool IsKeyDown(int vk) override { return m_down.count(vk) != 0; }
    bool IsKeyToggled(int) override { return false; }
    void GetMousePosition(float* x, float* y) override;
    bool MouseInWindow() override { return true; }
    void WarpMouse(int x, int y) override { MoveTo(float(x), float(y)); }
    void CaptureMouse(bool) override {}
    uint32_t Ticks() override { return m_ticks; }
    void Sleep(uint32_t ms) override { m_ticks += ms; }

private:
    platform::IPlatform& m_inner;
    uint32_t m_frameMs;
    uint32_t m_ticks = 1000;
    int m_frames = 0;
    bool m_frameOpen = false; // this frame's events are being delivered
    std::deque<platform::Event> m_queue;
    std::set<int> m_down;
    float m_mouseX = 0, m_mouseY = 0;
};

} // namespace ktest
