// The real platform, on SDL2. The window is OpenGL-capable (3.3 core, double
// buffered); the graphics code creates its context on NativeWindow().
#include "platform/File.h"
#include "platform/Image.h"
#include "platform/KeyMap.h"
#include "platform/Platform.h"
#include "platform/QuitRequest.h"
#include "platform/SystemInfo.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/time.h>
#include <type_traits>

namespace platform {

namespace {

// Known SDL formats map directly. Any other format is judged by its bit depth: 24 bits or more
// reads as X8R8G8B8 and 16 bits as R5G6B5. The unknown format, and anything narrower such as an
// 8-bit indexed one, reads as Unknown.
PixelFormat FormatFromSdl(Uint32 f)
{
    // clang-format off
    switch (f) {
    case SDL_PIXELFORMAT_ARGB8888: return PixelFormat::A8R8G8B8;
    case SDL_PIXELFORMAT_RGB888:
    case SDL_PIXELFORMAT_BGR888:
    case SDL_PIXELFORMAT_RGBX8888:
    case SDL_PIXELFORMAT_BGRX8888:
    case SDL_PIXELFORMAT_RGB24:
    case SDL_PIXELFORMAT_BGR24: return PixelFormat::X8R8G8B8;
    case SDL_PIXELFORMAT_ABGR8888:
    case SDL_PIXELFORMAT_RGBA8888:
    case SDL_PIXELFORMAT_BGRA8888: return PixelFormat::A8R8G8B8;
    case SDL_PIXELFORMAT_ARGB1555: return PixelFormat::A1R5G5B5;
    case SDL_PIXELFORMAT_RGB555: return PixelFormat::X1R5G5B5;
    case SDL_PIXELFORMAT_RGB565:
    case SDL_PIXELFORMAT_BGR565: return PixelFormat::R5G6B5;
    default: break;
    }
    // clang-format on
    if (f == SDL_PIXELFORMAT_UNKNOWN) return PixelFormat::Unknown;
    int bpp = SDL_BITSPERPIXEL(f);
    if (bpp >= 24) return PixelFormat::X8R8G8B8;
    if (bpp == 16) return PixelFormat::R5G6B5;
    return PixelFormat::Unknown;
}

// Stands for the system's standard arrow before SDL's video is up.
char g_arrowToken;

// ---- the window's close and the display's loss, off the game's thread ----
//
// The game's thread sees the window's close when it pumps the events: each
// frame, and from the script hook. Inside one long call it pumps nothing, so
// the quit's backstop looks for the close itself once the game's thread has
// not pumped for a while: in SDL's queue (SDL_PeepEvents is safe from any
// thread) and, under X11, in the display connection's queue for the window
// manager's WM_DELETE_WINDOW message, which it peeks and puts back under the
// display's lock. SDL makes Xlib thread-safe (XInitThreads) before it opens
// the display, so that lock is there. The Xlib functions are taken from the
// library SDL loaded; nothing is linked for them.

struct XFunctions {
    // Resolved at run time by Load from the Xlib that SDL already has loaded; all are null until
    // then.
    void (*lockDisplay)(Display*) = nullptr;
    void (*unlockDisplay)(Display*) = nullptr;
    Bool (*checkIfEvent)(Display*, XEvent*, Bool (*)(Display*, XEvent*, XPointer), XPointer) = nullptr;
    int (*putBackEvent)(Display*, XEvent*) = nullptr;
    Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
    XIOErrorHandler (*setIOErrorHandler)(XIOErrorHandler) = nullptr;

    bool Load()
    {
        // checkIfEvent is the last lookup in the && chain, so it is non-null only when every
        // lookup before it succeeded; later calls return at once.
        if (checkIfEvent) return true;
        // RTLD_NOLOAD returns a handle only if the library is already in the process, so this
        // never loads Xlib itself. Under another video driver, Load fails.
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!lib) return false;
        const auto find = [lib](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
            return f != nullptr;
        };
        const bool all = find(lockDisplay, "XLockDisplay") && find(unlockDisplay, "XUnlockDisplay") &&
                         find(putBackEvent, "XPutBackEvent") && find(internAtom, "XInternAtom") &&
                         find(setIOErrorHandler, "XSetIOErrorHandler") && find(checkIfEvent, "XCheckIfEvent");
        // Drops only the reference this dlopen added.
        dlclose(lib); // still loaded by SDL
        // A failed Load leaves checkIfEvent null, so the next call tries again; callers use none
        // of the pointers when Load returns false.
        if (!all) checkIfEvent = nullptr;
        return all;
    }
};

// Copied whole under g_watchMutex. display stays null when the window is not an X11 one, and then
// only SDL's queue is searched.
struct WatchedWindow {
    bool on = false;
    Uint32 id = 0;
    Display* display = nullptr;
    ::Window window = 0;
    Atom protocols = 0, deleteWindow = 0;
};

std::mutex g_watchMutex;
WatchedWindow g_watched;
XFunctions g_x;
// SDL_GetTicks milliseconds at the game's thread's last event pump. WindowCloseWaiting compares
// against it from another thread.
std::atomic<Uint32> g_lastPump{0};
std::atomic<void (*)()> g_displayLost{nullptr};

void NotePump()
{
    g_lastPump.store(SDL_GetTicks());
}

// The display is gone (the desktop session ended): Xlib ends the process
// when this returns, so it does not.
int OnDisplayLost(Display*)
{
    // The request is noted first, so a handler that ends the process still leaves the quit
    // recorded.
    NoteQuitRequest(QuitSource::Window);
    if (void (*lost)() = g_displayLost.load()) lost();
    // Uses raw write and _exit: _exit skips atexit handlers and static destructors, and the status
    // is 1.
    static const char kSaid[] = "The display went away; the game ends.\n";
    if (::write(2, kSaid, sizeof kSaid - 1) < 0) {
        // Nothing else to tell it with.
    }
    ::_exit(1);
}

void WatchWindow(SDL_Window* window)
{
    WatchedWindow w;
    w.on = true;
    // The window's SDL id and atoms are gathered before the lock, and interning the atoms here
    // spares the checking thread a round trip to the server.
    w.id = SDL_GetWindowID(window);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && g_x.Load()) {
        w.display = info.info.x11.display;
        w.window = info.info.x11.window;
        w.protocols = g_x.internAtom(w.display, "WM_PROTOCOLS", False);
        w.deleteWindow = g_x.internAtom(w.display, "WM_DELETE_WINDOW", False);
    }
    // A fresh window counts as just pumped, so it is not taken for busy before its first frame.
    NotePump();
    const std::lock_guard<std::mutex> lock(g_watchMutex);
    g_watched = w;
}

void UnwatchWindow()
{
    const std::lock_guard<std::mutex> lock(g_watchMutex);
    // With the default value on stays false, so WindowCloseWaiting answers false from here on.
    g_watched = WatchedWindow();
}

// Matches a WM_PROTOCOLS ClientMessage for our window whose first long is WM_DELETE_WINDOW. Xlib
// calls it while the display is locked.
Bool IsDeleteWindow(Display*, XEvent* event, XPointer watched)
{
    const auto* w = reinterpret_cast<const WatchedWindow*>(watched);
    return event->type == ClientMessage && event->xclient.window == w->window &&
           event->xclient.message_type == w->protocols && Atom(event->xclient.data.l[0]) == w->deleteWindow;
}

class SdlPlatform final : public IPlatform {
public:
    ~SdlPlatform() override
    {
        DestroyWindow();
        // Process exit: the video subsystem may still be up for display queries.
    }

    // ---- video subsystem ----
    // SDL counts initialisations: every user takes it up and gives it back,
    // so a query before the window, the window itself and cursors can each
    // hold it without pulling it from under the others.
    static bool VideoAcquire()
    {
        // With "0", closing the last window does not add SDL_QUIT, so the close reaches the game
        // only as a window close event. The second hint leaves the screensaver allowed.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        // From the first use of the display on (a message box before the
        // window included), its loss ends the game the game's way.
        const char* driver = SDL_GetCurrentVideoDriver();
        // Installed on each acquire, only for the x11 driver and only when the Xlib symbols were
        // found.
        if (driver && std::strcmp(driver, "x11") == 0 && g_x.Load()) g_x.setIOErrorHandler(&OnDisplayLost);
        return true;
    }
    static void VideoRelease() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    bool CreateWindow(const WindowDesc& desc) override
    {
        // Only one window exists; a second call succeeds without changing anything.
        if (m_window) return true;
        if (!VideoAcquire()) return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // Created hidden, so ShowWindow reveals it. High DPI lets the drawable size differ from
        // the window size, which is why GetDrawableSize is separate.
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
        if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        int border = 0, caption = 0;
        GetFrameMetrics(&border, &caption);
        // The frame metrics are always 0, so the position passes through unchanged, and a width or
        // height of 0 or less becomes 1.
        m_window = SDL_CreateWindow(desc.title.c_str(), desc.x + border, desc.y + border + caption,
                                    desc.width > 0 ? desc.width : 1, desc.height > 0 ? desc.height : 1, flags);
        if (!m_window) {
            // Gives back the reference VideoAcquire just took, keeping SDL's count balanced.
            VideoRelease();
            return false;
        }
        m_fullscreen = desc.fullscreen;
        // The requested size is kept so that leaving fullscreen can restore it.
        m_windowedW = desc.width;
        m_windowedH = desc.height;
        for (bool& k : m_keys) k = false;
        SDL_StartTextInput();
        // Done last, once the window exists, so the backstop's check can find its close.
        WatchWindow(m_window);
        return true;
    }

    void DestroyWindow() override
    {
        if (!m_window) return;
        // Unwatched before the window is destroyed, so the checking thread never peeks for a
        // window that is gone.
        UnwatchWindow();
        SDL_StopTextInput();
        if (m_captured) SDL_CaptureMouse(SDL_FALSE);
        m_captured = false;
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
        // Matches the acquire in CreateWindow.
        VideoRelease();
    }

    bool HasWindow() override { return m_window != nullptr; }
    void* NativeWindow() override { return m_window; }

    void SetTitle(const char* title) override
    {
        if (m_window) SDL_SetWindowTitle(m_window, title ? title : "");
    }

    static constexpr int kMaxIconSide = 512;

    bool SetIconFromFile(const char* path) override
    {
        if (!m_window || !path) return false;
        SDL_Surface* s = SDL_LoadBMP(path);
        if (!s) {
            // Any other picture the platform reads (PNG, JPEG, ...); an icon is small.
            std::string bytes;
            Image image;
            std::string why;
            // A BMP loads directly; anything else goes through DecodeImage, which is given 512 as
            // its largest side. A read or decode failure returns false.
            if (!ReadWholeFile(path, &bytes) || !DecodeImage(bytes.data(), bytes.size(), &image, &why, kMaxIconSide))
                return false;
            // The surface points at image.pixels without a copy, so it is freed before image
            // leaves scope.
            s = SDL_CreateRGBSurfaceWithFormatFrom(image.pixels.data(), image.width, image.height, 32, image.width * 4,
                                                   SDL_PIXELFORMAT_ARGB8888);
            if (!s) return false;
            SDL_SetWindowIcon(m_window, s);
            SDL_FreeSurface(s);
            return true;
        }
        SDL_SetWindowIcon(m_window, s);
        SDL_FreeSurface(s);
        return true;
    }

    void ShowWindow() override
    {
        if (m_window) SDL_ShowWindow(m_window);
    }
    void HideWindow() override
    {
        if (m_window) SDL_HideWindow(m_window);
    }
    void MinimizeWindow() override
    {
        if (m_window) SDL_MinimizeWindow(m_window);
    }

    void SetFullscreen(bool fullscreen) override
    {
        if (!m_window || fullscreen == m_fullscreen) return;
        // m_fullscreen changes only when SDL accepted the switch.
        if (SDL_SetWindowFullscreen(m_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
            m_fullscreen = fullscreen;
        // Leaving fullscreen puts back the size last set for windowed mode.
        if (!fullscreen) SDL_SetWindowSize(m_window, m_windowedW, m_windowedH);
    }
    bool IsFullscreen() override { return m_fullscreen; }

    void GetWindowRect(int* x, int* y, int* w, int* h) override
    {
        // Without a window the client rect reads as zeros. Adding the frame metrics, both 0 here,
        // gives the outer rect: a window at 100,50 sized 640x480 reports exactly that.
        int px = 0, py = 0, pw = 0, ph = 0;
        if (m_window) {
            SDL_GetWindowPosition(m_window, &px, &py);
            SDL_GetWindowSize(m_window, &pw, &ph);
        }
        int border = 0, caption = 0;
        GetFrameMetrics(&border, &caption);
        *x = px - border;
        *y = py - border - caption;
        *w = pw + 2 * border;
        *h = ph + 2 * border + caption;
    }

    void SetWindowRect(int x, int y, int w, int h) override
    {
        if (!m_window || m_fullscreen) return;
        int border = 0, caption = 0;
        GetFrameMetrics(&border, &caption);
        // The outer size minus the frame becomes the windowed size that a later fullscreen exit
        // restores.
        m_windowedW = w - 2 * border;
        m_windowedH = h - 2 * border - caption;
        SDL_SetWindowSize(m_window, m_windowedW, m_windowedH);
        SDL_SetWindowPosition(m_window, x + border, y + border + caption);
    }

    void GetWindowSize(int* w, int* h) override
    {
        *w = *h = 0;
        if (m_window) SDL_GetWindowSize(m_window, w, h);
    }

    void GetDrawableSize(int* w, int* h) override
    {
        *w = *h = 0;
        if (m_window) SDL_GL_GetDrawableSize(m_window, w, h);
    }

    void GetFrameMetrics(int* border, int* caption) override
    {
        // SDL places the frame around the client area itself.
        *border = 0;
        *caption = 0;
    }

    // ---- events ----
    bool PollEvent(Event* out) override
    {
        // Without the video subsystem there are no events to read.
        if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
        // Each poll counts as a pump for WindowCloseWaiting.
        NotePump();
        SDL_Event e;
        // Events that Translate rejects are consumed and skipped, so each call returns the first
        // event that maps to one of the game's.
        while (SDL_PollEvent(&e)) {
            if (Translate(e, out)) return true;
        }
        return false;
    }

    bool QuitPending() override
    {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
        NotePump();
        // Brings new events from the system into SDL's queue; the peeks below leave them there for
        // PollEvent.
        SDL_PumpEvents();
        SDL_Event e;
        if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) == 1) return true;
        // Window events stay where they are; only a close of our window counts.
        SDL_Event pending[64];
        // Only the first 64 queued window events are looked at.
        const int n = SDL_PeepEvents(pending, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
        for (int i = 0; i < n; ++i)
            if (pending[i].window.event == SDL_WINDOWEVENT_CLOSE && m_window &&
                pending[i].window.windowID == SDL_GetWindowID(m_window))
                return true;
        return false;
    }

    bool Translate(const SDL_Event& e, Event* out)
    {
        *out = Event();
        switch (e.type) {
        case SDL_QUIT:
            out->type = EventType::Quit;
            return true;
        case SDL_WINDOWEVENT:
            // Window events for any other window are dropped.
            if (!m_window || e.window.windowID != SDL_GetWindowID(m_window)) return false;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                out->type = EventType::CloseRequest;
                return true;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                out->type = EventType::FocusGained;
                return true;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                // Keys released while we are away never reach us.
                for (bool& k : m_keys) k = false;
                out->type = EventType::FocusLost;
                return true;
            case SDL_WINDOWEVENT_MINIMIZED:
                out->type = EventType::Minimized;
                return true;
            case SDL_WINDOWEVENT_RESTORED:
                out->type = EventType::Restored;
                return true;
            case SDL_WINDOWEVENT_EXPOSED:
                out->type = EventType::Exposed;
                return true;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                out->type = EventType::Resized;
                out->width = e.window.data1;
                out->height = e.window.data2;
                return true;
            default:
                return false;
            }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool numLock = (SDL_GetModState() & KMOD_NUM) != 0;
            int vk = VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode, numLock);
            // Keys mapping outside 1..255 are dropped, which keeps the index inside m_keys and
            // m_lastChr.
            if (vk <= 0 || vk > 255) return false;
            bool down = e.type == SDL_KEYDOWN;
            UpdateModifierKeys(e.key.keysym.scancode, down);
            m_keys[vk] = down;
            // For these three codes the state is the OR of both sides. For example, after pressing
            // both shifts and releasing the right one, ModifierHeld(0x10) is still true through
            // m_lshift.
            if (vk == 0x10 || vk == 0x11 || vk == 0x12) m_keys[vk] = ModifierHeld(vk);
            out->type = down ? EventType::KeyDown : EventType::KeyUp;
            out->key = vk;
            out->repeat = down && e.key.repeat != 0;
            out->alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            if (down) {
                // The character comes from the text event queued behind the key; without one,
                // ControlCharForKey gives one from the key and the Ctrl state.
                out->chr = TakeText();
                if (!out->chr) out->chr = ControlCharForKey(vk, (e.key.keysym.mod & KMOD_CTRL) != 0);
                m_lastChr[vk] = out->chr;
            } else {
                // A key-up carries the character its key-down had.
                out->chr = m_lastChr[vk];
            }
            return true;
        }
        case SDL_MOUSEMOTION:
            // Motion that SDL synthesises from touch is ignored.
            if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
            out->type = EventType::MouseMove;
            out->x = float(e.motion.x);
            out->y = float(e.motion.y);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int b = VirtualButtonFromSdl(e.button.button);
            if (!b) return false;
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            m_keys[b] = down;
            out->type = down ? EventType::MouseDown : EventType::MouseUp;
            out->key = b;
            // Every second click of a series is a double click.
            out->repeat = down && e.button.clicks >= 2 && e.button.clicks % 2 == 0;
            out->x = float(e.button.x);
            out->y = float(e.button.y);
            return true;
        }
        case SDL_MOUSEWHEEL: {
            int y = e.wheel.y;
            // A flipped wheel is turned back, so positive always means the same direction.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
            if (y == 0) return false;
            out->type = EventType::MouseWheel;
            out->wheel = y;
            int mx = 0, my = 0;
            // The wheel event is given the pointer's current position.
            SDL_GetMouseState(&mx, &my);
            out->x = float(mx);
            out->y = float(my);
            return true;
        }
        default:
            return false;
        }
    }

    // The text the key just typed arrives as the next event; take it along
    // with the key so the key-down carries its character.
    uint32_t TakeText()
    {
        SDL_Event next;
        // Peeks at the head of the queue. If the queue is empty, it pumps once and peeks again,
        // and it removes nothing unless the head is text input.
        if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) {
            SDL_PumpEvents();
            if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return 0;
        }
        if (next.type != SDL_TEXTINPUT) return 0;
        // The head was just seen to be text input, so the first text input event taken here is
        // that one.
        SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
        return Latin1FromUtf8(next.text.text);
    }

    void UpdateModifierKeys(int scancode, bool down)
    {
        switch (scancode) {
        case SDL_SCANCODE_LSHIFT:
            m_lshift = down;
            break;
        case SDL_SCANCODE_RSHIFT:
            m_rshift = down;
            break;
        case SDL_SCANCODE_LCTRL:
            m_lctrl = down;
            break;
        case SDL_SCANCODE_RCTRL:
            m_rctrl = down;
            break;
        case SDL_SCANCODE_LALT:
            m_lalt = down;
            break;
        case SDL_SCANCODE_RALT:
            m_ralt = down;
            break;
        default:
            break;
        }
    }
    bool ModifierHeld(int vk) const
    {
        if (vk == 0x10) return m_lshift || m_rshift;
        if (vk == 0x11) return m_lctrl || m_rctrl;
        // Any other code, 0x12 in practice, asks after the two Alt keys.
        return m_lalt || m_ralt;
    }

    // ---- keyboard and mouse state ----
    bool IsKeyDown(int vk) override
    {
        if (vk <= 0 || vk > 255) return false;
        // Codes 1, 2 and 4 are read live from SDL's mouse state, not from m_keys.
        if (vk == 1 || vk == 2 || vk == 4) {
            if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
            Uint32 b = SDL_GetMouseState(nullptr, nullptr);
            if (vk == 1) return (b & SDL_BUTTON_LMASK) != 0;
            if (vk == 2) return (b & SDL_BUTTON_RMASK) != 0;
            return (b & SDL_BUTTON_MMASK) != 0;
        }
        return m_keys[vk];
    }

    bool IsKeyToggled(int vk) override
    {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
        SDL_Keymod m = SDL_GetModState();
        // Only these three lock keys have a toggle; every other code answers false.
        if (vk == 0x14) return (m & KMOD_CAPS) != 0;
        if (vk == 0x90) return (m & KMOD_NUM) != 0;
        if (vk == 0x91) return (m & KMOD_SCROLL) != 0;
        return false;
    }

    void GetMousePosition(float* x, float* y) override
    {
        *x = *y = 0;
        if (!m_window) return;
        int gx = 0, gy = 0, wx = 0, wy = 0;
        // Global position minus the window's position, so the result is window-relative and goes
        // negative when the pointer is left of or above the window.
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(m_window, &wx, &wy);
        *x = float(gx - wx);
        *y = float(gy - wy);
    }

    bool MouseInWindow() override { return m_window && SDL_GetMouseFocus() == m_window; }

    void WarpMouse(int x, int y) override
    {
        if (m_window) SDL_WarpMouseInWindow(m_window, x, y);
    }

    void CaptureMouse(bool capture) override
    {
        // SDL is called only when the capture state changes.
        if (!m_window || capture == m_captured) return;
        SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
        m_captured = capture;
    }

    // ---- cursor ----
    void ShowCursor(bool show) override
    {
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    }
    // The token's address stands for the arrow: SetCursor maps it to SDL's default cursor, and
    // FreeCursor ignores it. It needs no video subsystem.
    void* StandardCursor() override { return &g_arrowToken; }
    void* CreateCursor(const uint32_t* argb, int w, int h, int hotX, int hotY) override
    {
        // Each cursor takes its own video reference, given back by FreeCursor, or at once if
        // creation fails.
        if (!argb || w <= 0 || h <= 0 || !VideoAcquire()) return nullptr;
        // The surface wraps the caller's pixels without a copy and is freed as soon as the cursor
        // is made.
        SDL_Surface* s =
            SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
        SDL_Cursor* c = s ? SDL_CreateColorCursor(s, hotX, hotY) : nullptr;
        if (s) SDL_FreeSurface(s);
        if (!c) VideoRelease(); // a cursor keeps the video subsystem until it is freed
        return c;
    }
    void FreeCursor(void* cursor) override
    {
        if (!cursor || cursor == &g_arrowToken) return;
        // When the cursor being freed is the current one, SDL is moved to the default cursor
        // before it goes.
        if (m_cursor == cursor) {
            SDL_SetCursor(SDL_GetDefaultCursor());
            m_cursor = nullptr;
        }
        SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
        VideoRelease();
    }
    void SetCursor(void* cursor) override
    {
        if (!cursor || !SDL_WasInit(SDL_INIT_VIDEO)) return;
        // m_cursor is null while the standard arrow is shown.
        m_cursor = cursor == &g_arrowToken ? nullptr : cursor;
        SDL_SetCursor(m_cursor ? static_cast<SDL_Cursor*>(m_cursor) : SDL_GetDefaultCursor());
    }

    // ---- displays ----
    bool GetDesktopMode(DisplayMode* mode) override
    {
        // Acquired around the query so it works before any window exists; only display 0 is asked.
        if (!VideoAcquire()) return false;
        SDL_DisplayMode m;
        bool ok = SDL_GetDesktopDisplayMode(0, &m) == 0;
        if (ok) *mode = {m.w, m.h, m.refresh_rate, FormatFromSdl(m.format)};
        VideoRelease();
        return ok;
    }

    std::vector<DisplayMode> GetDisplayModes() override
    {
        std::vector<DisplayMode> modes;
        if (!VideoAcquire()) return modes;
        // A negative count from an error runs no iterations and gives an empty list.
        int n = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) == 0) modes.push_back({m.w, m.h, m.refresh_rate, FormatFromSdl(m.format)});
        }
        VideoRelease();
        return modes;
    }

    // ---- desktop services ----
    static bool Headless()
    {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        // Once video is up, the driver actually in use decides instead of SDL_VIDEODRIVER.
        if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetCurrentVideoDriver()) driver = SDL_GetCurrentVideoDriver();
        if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
        const char* x = std::getenv("DISPLAY");
        const char* w = std::getenv("WAYLAND_DISPLAY");
        // With neither DISPLAY nor WAYLAND_DISPLAY non-empty, the session counts as headless; for
        // example, DISPLAY set to "" with no Wayland is headless.
        return !(x && *x) && !(w && *w);
    }

    bool ShowMessageBox(MessageBoxKind kind, const char* title, const char* text) override
    {
        // False when headless, so MessageBoxOrLog writes the text to the log instead.
        if (Headless()) return false;
        Uint32 flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                       : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                         : SDL_MESSAGEBOX_INFORMATION;
        return SDL_ShowSimpleMessageBox(flags, title ? title : "", text ? text : "", m_window) == 0;
    }

    bool GetClipboardText(std::string* text) override
    {
        if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return false;
        char* t = SDL_GetClipboardText();
        if (!t) return false;
        // An empty clipboard is still copied out as "" but reports false.
        bool any = *t != 0;
        *text = t;
        SDL_free(t);
        return any;
    }

    bool SetClipboardText(const char* text) override
    {
        return SDL_WasInit(SDL_INIT_VIDEO) && SDL_SetClipboardText(text ? text : "") == 0;
    }

    bool OpenUrl(const char* url) override
    {
        // Only URLs that IsOpenableUrl accepts reach SDL.
        if (!IsOpenableUrl(url)) return false;
        return SDL_OpenURL(url) == 0;
    }

    // ---- time ----
    uint32_t Ticks() override { return SDL_GetTicks(); }
    void Sleep(uint32_t ms) override { SDL_Delay(ms); }
    LocalTime Now() override
    {
        struct timeval tv;
        ::gettimeofday(&tv, nullptr);
        time_t t = tv.tv_sec;
        struct tm tmv;
        ::localtime_r(&t, &tmv);
        LocalTime lt;
        lt.year = tmv.tm_year + 1900;
        lt.month = tmv.tm_mon + 1;
        lt.day = tmv.tm_mday;
        lt.hour = tmv.tm_hour;
        lt.minute = tmv.tm_min;
        lt.second = tmv.tm_sec;
        lt.millisecond = int(tv.tv_usec / 1000);
        lt.weekday = tmv.tm_wday;
        return lt;
    }

    // ---- machine ----
    PowerInfo GetPowerInfo() override
    {
        PowerInfo p;
        // Stays -1 when SDL cannot tell the charge.
        int pct = -1;
        switch (SDL_GetPowerInfo(nullptr, &pct)) {
        case SDL_POWERSTATE_ON_BATTERY:
            p.state = PowerInfo::OnBattery;
            break;
        case SDL_POWERSTATE_NO_BATTERY:
            p.state = PowerInfo::NoBattery;
            break;
        case SDL_POWERSTATE_CHARGING:
            p.state = PowerInfo::Charging;
            break;
        case SDL_POWERSTATE_CHARGED:
            p.state = PowerInfo::Charged;
            break;
        default:
            p.state = PowerInfo::Unknown;
            break;
        }
        p.percent = pct;
        return p;
    }

    SystemInfo GetSystemInfo() override { return ReadSystemInfo(); }

private:
    SDL_Window* m_window = nullptr;
    bool m_fullscreen = false;
    int m_windowedW = 0, m_windowedH = 0;
    bool m_captured = false;
    void* m_cursor = nullptr;
    bool m_keys[256] = {};
    uint32_t m_lastChr[256] = {};
    bool m_lshift = false, m_rshift = false, m_lctrl = false, m_rctrl = false, m_lalt = false, m_ralt = false;
};

IPlatform* g_current = nullptr;
LogSink g_sink = nullptr;
void* g_sinkContext = nullptr;

} // namespace

IPlatform& Current()
{
    // An IPlatform set through SetCurrent takes precedence over the SDL one.
    if (g_current) return *g_current;
    // Lives until the process ends; never destroyed during static teardown,
    // when SDL may already be gone.
    static SdlPlatform* sdl = new SdlPlatform();
    return *sdl;
}

void SetCurrent(IPlatform* p)
{
    g_current = p;
}

void SetLogSink(LogSink sink, void* context)
{
    g_sink = sink;
    g_sinkContext = context;
}

void WriteToLogSink(const char* line)
{
    // Without a sink, lines go to stderr; a null line is written as empty.
    if (g_sink) g_sink(g_sinkContext, line ? line : "");
    else std::fprintf(stderr, "%s\n", line ? line : "");
}

void MessageBoxOrLog(MessageBoxKind kind, const char* title, const char* text)
{
    if (Current().ShowMessageBox(kind, title, text)) return;
    std::string line = std::string("Message box: ") + (title ? title : "") + ": " + (text ? text : "");
    WriteToLogSink(line.c_str());
}

bool WindowCloseWaiting(double busySeconds)
{
    // The lock is held throughout, so UnwatchWindow waits for a check under way to finish.
    const std::lock_guard<std::mutex> lock(g_watchMutex);
    if (!g_watched.on) return false;
    // The game's thread pumps the events: it sees the close itself.
    if (SDL_GetTicks() - g_lastPump.load() < Uint32(busySeconds * 1000)) return false;
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) == 1) return true;
    SDL_Event pending[64];
    const int n = SDL_PeepEvents(pending, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i)
        if (pending[i].window.event == SDL_WINDOWEVENT_CLOSE && pending[i].window.windowID == g_watched.id) return true;
    // Without an X11 display only SDL's queue can be searched.
    if (!g_watched.display) return false;
    // The display lock keeps other Xlib calls from coming between taking the event out and putting
    // it back at the head of the queue.
    g_x.lockDisplay(g_watched.display);
    XEvent event;
    const bool closing =
        g_x.checkIfEvent(g_watched.display, &event, &IsDeleteWindow, reinterpret_cast<XPointer>(&g_watched)) == True;
    // SDL still gets it, once the game's thread pumps again.
    if (closing) g_x.putBackEvent(g_watched.display, &event);
    g_x.unlockDisplay(g_watched.display);
    return closing;
}

void SetDisplayLostHandler(void (*lost)())
{
    // Stored atomically, because OnDisplayLost reads it on whichever thread met the loss.
    g_displayLost.store(lost);
}

void PostQuitEvent()
{
    // Without the events subsystem there is no queue to push into.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

} // namespace platform
