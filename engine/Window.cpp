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
    int w = m_window.width + 2 * border;
    int h = m_window.height + 2 * border + caption;
    m_window.rect[0] = (deskW - w) / 2;
    m_window.rect[1] = (deskH - h) / 2;
    m_window.rect[2] = w;
    m_window.rect[3] = h;
    if (m_window.parentWindow) {
        // An embedded engine fills its parent's client area and is always windowed.
        m_window.rect[0] = m_window.rect[1] = 0;
        m_window.rect[2] = m_window.width;
        m_window.rect[3] = m_window.height;
        m_window.windowed = true;
    }

    platform::WindowDesc d;
    d.title = m_window.title;
    d.x = m_window.rect[0];
    d.y = m_window.rect[1];
    d.width = m_window.width;
    d.height = m_window.height;
    d.fullscreen = !m_window.windowed;
    if (!p.CreateWindow(d)) {
        PostError("Can't create window");
        return false;
    }
    m_window.hasWindow = true;
    m_window.focused = true;
    m_window.minimized = false;
    m_input.captured = false;
    m_window.winTabFlag = false;
    m_window.winTabDeadline = -1.0f;
    Window_ApplyIcon();
    return true;
}

void GX_Impl::Window_Destroy()
{
    if (!m_window.hasWindow) return;
    Plat().CaptureMouse(false);
    Plat().DestroyWindow();
    m_window.hasWindow = false;
    m_input.captured = false;
    m_window.active = false;
}

void GX_Impl::Window_Place()
{
    if (!m_window.hasWindow) return;
    platform::IPlatform& p = Plat();
    if (m_window.windowed) {
        p.SetFullscreen(false);
        p.SetWindowRect(m_window.rect[0], m_window.rect[1], m_window.rect[2], m_window.rect[3]);
    } else {
        p.SetFullscreen(true);
    }
}

void GX_Impl::Window_ApplyIcon()
{
    // Icons are image files here; a numeric icon identifier names a resource
    // of a Windows program and has nothing to load.
    if (!m_window.hasWindow || !m_window.icon || reinterpret_cast<uintptr_t>(m_window.icon) < 0x10000) return;
    std::string path;
    if (platform::ResolvePath(Resource_FullPath(m_window.icon), &path)) Plat().SetIconFromFile(path.c_str());
}

void GX_Impl::Window_ApplyCursor()
{
    if (!m_window.hasWindow) return;
    platform::IPlatform& p = Plat();
    bool hidden = (m_window.active && m_window.hideMouse) || !m_window.cursor;
    if (!hidden) p.SetCursor(m_window.cursor);
    p.ShowCursor(!hidden);
}

void GX_Impl::System_SetCursor(void* cursor)
{
    m_window.cursor = cursor;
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
    if (ww <= 0 || wh <= 0 || m_window.width <= 0 || m_window.height <= 0) {
        *x = wx;
        *y = wy;
        return;
    }
    platform::LetterboxRect r = platform::ComputeLetterbox(ww, wh, m_window.width, m_window.height);
    platform::WindowToBackBuffer(r, m_window.width, m_window.height, wx, wy, x, y);
}

void GX_Impl::FocusChange(bool active)
{
    m_window.active = active;
    Window_ApplyCursor();
    if (active) {
        if (m_system.onFocusIn) m_system.onFocusIn();
    } else {
        if (m_system.onFocusOut) m_system.onFocusOut();
    }
}

void GX_Impl::Window_RequestClose()
{
    if (m_system.onExit && !m_system.onExit()) return;
    m_window.active = false;
    // The window disappears at once; System_Close destroys it.
    Plat().HideWindow();
    m_frame.quit = true;
}

bool GX_Impl::ToggleWindowed()
{
    m_window.winTabDeadline = -1.0f;
    m_window.winTabFlag = false;
    if (m_system.onModeQuery && !m_system.onModeQuery()) return false;
    SetWindowed(!m_window.windowed);
    if (m_system.onModeChanged) m_system.onModeChanged();
    return true;
}

// The window switcher is never re-sent here: there is no Win+Tab to hand on.
bool GX_Impl::ResendWinTab()
{
    return false;
}

bool GX_Impl::IsVistaOrLater()
{
    return false;
}

void GX_Impl::Window_HandleEvent(const platform::Event& e)
{
    using platform::EventType;
    switch (e.type) {
    case EventType::Quit:
        m_frame.quit = true;
        break;
    case EventType::CloseRequest:
        Window_RequestClose();
        break;
    case EventType::FocusGained:
    case EventType::FocusLost:
    case EventType::Minimized:
    case EventType::Restored: {
        if (e.type == EventType::FocusGained) m_window.focused = true;
        if (e.type == EventType::FocusLost) m_window.focused = false;
        if (e.type == EventType::Minimized) m_window.minimized = true;
        if (e.type == EventType::Restored) m_window.minimized = false;
        bool active = m_window.focused && !m_window.minimized;
        if (m_graphics.deviceReady && active != m_window.active) FocusChange(active);
        // Return to full screen after a trip to the window switcher.
        if (!m_window.winTabFlag) m_window.winTabDeadline = -1.0f;
        else if (active && m_window.windowed) m_window.winTabDeadline = Clock_GetTime() + 1.0f;
        else if (!active && m_window.windowed && m_window.winTabDeadline > 0) {
            Plat().MinimizeWindow();
            m_window.winTabDeadline = -1.0f;
        } else m_window.winTabDeadline = -1.0f;
        break;
    }
    case EventType::Exposed:
        if (m_graphics.deviceReady) {
            // Windowed: redraw while the frame loop may be held up.
            if (m_system.onRender && m_window.windowed) m_system.onRender();
        } else {
            PaintBlack();
        }
        break;
    case EventType::Resized:
        if (m_graphics.deviceReady && m_window.parentWindow) Gfx_ChangeSize(e.width, e.height);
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
    case EventType::None:
        break;
    }
}
