// The engine window: creation, placement in windowed and full-screen mode,
// and the handling of its events (activation, repaint, close, keys, mouse).
//
// Full screen is a desktop-sized borderless window; the back buffer keeps the
// screen size and is letterboxed into it, so mouse positions are mapped back
// into back-buffer pixels here. The window switcher keys, the keyboard hook
// and the window class are Windows matters and do nothing on this platform.
#include "engine/GX_Impl.h"

#include "platform/Letterbox.h"
#include "platform/Path.h"
#include "platform/Platform.h"

#include <cstdint>

bool GX_Impl::Window_Create()
{
    platform::IPlatform& p = Plat();
    int deskW = 0, deskH = 0;
    platform::DisplayMode desk;
    if (p.GetDesktopMode(&desk)) {
        deskW = desk.width;
        deskH = desk.height;
    }
    int border = 0, caption = 0;
    p.GetFrameMetrics(&border, &caption);
    int w = m_width + 2 * border;
    int h = m_height + 2 * border + caption;
    m_winRect[0] = (deskW - w) / 2;
    m_winRect[1] = (deskH - h) / 2;
    m_winRect[2] = w;
    m_winRect[3] = h;
    if (m_parentWindow) {
        // An embedded engine fills its parent's client area and is always windowed.
        m_winRect[0] = m_winRect[1] = 0;
        m_winRect[2] = m_width;
        m_winRect[3] = m_height;
        m_windowed = true;
    }

    platform::WindowDesc d;
    d.title = m_title;
    d.x = m_winRect[0];
    d.y = m_winRect[1];
    d.width = m_width;
    d.height = m_height;
    d.fullscreen = !m_windowed;
    if (!p.CreateWindow(d)) {
        PostError("Can't create window");
        return false;
    }
    m_hasWindow = true;
    m_focused = true;
    m_minimized = false;
    m_captured = false;
    m_winTabFlag = false;
    m_winTabDeadline = -1.0f;
    Window_ApplyIcon();
    return true;
}

void GX_Impl::Window_Destroy()
{
    if (!m_hasWindow) return;
    Plat().CaptureMouse(false);
    Plat().DestroyWindow();
    m_hasWindow = false;
    m_captured = false;
    m_active = false;
}

void GX_Impl::Window_Place()
{
    if (!m_hasWindow) return;
    platform::IPlatform& p = Plat();
    if (m_windowed) {
        p.SetFullscreen(false);
        p.SetWindowRect(m_winRect[0], m_winRect[1], m_winRect[2], m_winRect[3]);
    } else {
        p.SetFullscreen(true);
    }
}

void GX_Impl::Window_ApplyIcon()
{
    // Icons are image files here; a numeric icon identifier names a resource
    // of a Windows program and has nothing to load.
    if (!m_hasWindow || !m_icon || reinterpret_cast<uintptr_t>(m_icon) < 0x10000) return;
    std::string path;
    if (platform::ResolvePath(Resource_FullPath(m_icon), &path)) Plat().SetIconFromFile(path.c_str());
}

void GX_Impl::Window_ApplyCursor()
{
    if (!m_hasWindow) return;
    platform::IPlatform& p = Plat();
    bool hidden = (m_active && m_hideMouse) || !m_cursor;
    if (!hidden) p.SetCursor(m_cursor);
    p.ShowCursor(!hidden);
}

void GX_Impl::System_SetCursor(void* cursor)
{
    m_cursor = cursor;
    Window_ApplyCursor();
}

void GX_Impl::PaintBlack()
{
    // Nothing to do: until the graphics device draws, the window shows black.
}

void GX_Impl::Window_ToScreen(float wx, float wy, float* x, float* y)
{
    int ww = 0, wh = 0;
    Plat().GetWindowSize(&ww, &wh);
    if (ww <= 0 || wh <= 0 || m_width <= 0 || m_height <= 0) {
        *x = wx;
        *y = wy;
        return;
    }
    platform::LetterboxRect r = platform::ComputeLetterbox(ww, wh, m_width, m_height);
    platform::WindowToBackBuffer(r, m_width, m_height, wx, wy, x, y);
}

void GX_Impl::FocusChange(bool active)
{
    m_active = active;
    Window_ApplyCursor();
    if (active) {
        if (m_onFocusIn) m_onFocusIn();
    } else {
        if (m_onFocusOut) m_onFocusOut();
    }
}

void GX_Impl::Window_RequestClose()
{
    if (m_onExit && !m_onExit()) return;
    m_active = false;
    // The window disappears at once; System_Close destroys it.
    Plat().HideWindow();
    m_quit = true;
}

bool GX_Impl::ToggleWindowed()
{
    m_winTabDeadline = -1.0f;
    m_winTabFlag = false;
    if (m_onModeQuery && !m_onModeQuery()) return false;
    SetWindowed(!m_windowed);
    if (m_onModeChanged) m_onModeChanged();
    return true;
}

// The window switcher is never re-sent here: there is no Win+Tab to hand on.
bool GX_Impl::ResendWinTab() { return false; }

bool GX_Impl::IsVistaOrLater() { return false; }

void GX_Impl::Window_HandleEvent(const platform::Event& e)
{
    using platform::EventType;
    switch (e.type) {
    case EventType::Quit: m_quit = true; break;
    case EventType::CloseRequest: Window_RequestClose(); break;
    case EventType::FocusGained:
    case EventType::FocusLost:
    case EventType::Minimized:
    case EventType::Restored: {
        if (e.type == EventType::FocusGained) m_focused = true;
        if (e.type == EventType::FocusLost) m_focused = false;
        if (e.type == EventType::Minimized) m_minimized = true;
        if (e.type == EventType::Restored) m_minimized = false;
        bool active = m_focused && !m_minimized;
        if (m_deviceReady && active != m_active) FocusChange(active);
        // Return to full screen after a trip to the window switcher.
        if (!m_winTabFlag) m_winTabDeadline = -1.0f;
        else if (active && m_windowed) m_winTabDeadline = Clock_GetTime() + 1.0f;
        else if (!active && m_windowed && m_winTabDeadline > 0) {
            Plat().MinimizeWindow();
            m_winTabDeadline = -1.0f;
        } else m_winTabDeadline = -1.0f;
        break;
    }
    case EventType::Exposed:
        if (m_deviceReady) {
            // Windowed: redraw while the frame loop may be held up.
            if (m_onRender && m_windowed) m_onRender();
        } else {
            PaintBlack();
        }
        break;
    case EventType::Resized:
        if (m_deviceReady && m_parentWindow) Gfx_ChangeSize(e.width, e.height);
        break;
    case EventType::KeyDown:
        if (e.key == GXK_LWIN || e.key == GXK_RWIN) break; // never reach the game
        if (e.alt && e.key == GXK_F1 + 3) {                // Alt+F4
            Window_RequestClose();
            break;
        }
        if (e.alt && e.key == GXK_ENTER) {
            if (!e.repeat) ToggleWindowed();
            break;
        }
        Input_QueueEvent(INPUT_KEYDOWN, e.key, e.chr, e.repeat ? INP_REPEAT : 0, true, 0, 0);
        break;
    case EventType::KeyUp:
        if (e.key == GXK_LWIN || e.key == GXK_RWIN) break;
        Input_QueueEvent(INPUT_KEYUP, e.key, e.chr, 0, true, 0, 0);
        break;
    case EventType::MouseMove:
    case EventType::MouseDown:
    case EventType::MouseUp:
    case EventType::MouseWheel: {
        float x = 0, y = 0;
        Window_ToScreen(e.x, e.y, &x, &y);
        if (e.type == EventType::MouseMove) Input_QueueEvent(INPUT_MOUSEMOVE, 0, 0, 0, false, x, y);
        else if (e.type == EventType::MouseDown)
            Input_QueueEvent(INPUT_MBUTTONDOWN, e.key, 0, e.repeat ? INP_REPEAT : 0, false, x, y);
        else if (e.type == EventType::MouseUp) Input_QueueEvent(INPUT_MBUTTONUP, e.key, 0, 0, false, x, y);
        else Input_QueueEvent(INPUT_MOUSEWHEEL, e.wheel, 0, 0, false, x, y);
        break;
    }
    case EventType::None: break;
    }
}
