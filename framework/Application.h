// The framework's application object: the engine object plus the root of the
// element tree, the delegate of the main run loop and the last responder of
// the input chain. It runs the frames through its run loop, hands the
// engine's input events to the element under the pointer, draws the element
// layer and the cursor, picks the cursor mode, and keeps the window mode
// consistent with the desktop size.
#pragma once

#include "framework/Cursor.h"
#include "framework/Element.h"
#include "framework/Engine.h"
#include "framework/InputEvent.h"
#include "framework/InvocationArg.h"
#include "framework/Responder.h"
#include "framework/RunLoop.h"
#include "framework/Tree.h"

#include <string>

namespace KelmFramework {

class CApplication : public CEngine, public CTreeRoot<CElement>, public CRunLoopDelegate, public CResponder {
public:
    enum Flags : unsigned {
        FLAG_WINDOW_TOO_LARGE = 1,   // the window does not fit the desktop in windowed mode
        FLAG_FORCING_FULLSCREEN = 2, // the forced switch is under way
        FLAG_CURSOR_DRAWN = 4,
        FLAG_DRAG_CAPTURED = 8,
        FLAG_WARNING_HELD = 16,    // the forced switch's warning waits for SettleFullScreenWarning
        FLAG_WARNING_PENDING = 32, // a forced switch happened while its warning was held
    };
    enum CursorMode {
        CURSOR_NONE = 0,   // no cursor at all
        CURSOR_DRAWN = 1,  // the cursor animation, system cursor hidden
        CURSOR_ARROW = 2,  // the system's arrow
        CURSOR_HANDLE = 3, // the cursor's own system cursor
        CURSOR_SMALL = 4,  // the arrow, plus a small drawing when the cursor asks
    };
    // A handler of the responder interface, for DispatchToResponders.
    using Handler = bool (CResponder::*)(CInputEvent*);

    CApplication();
    ~CApplication() override;

    bool Update(float dt) override;
    bool Render() override;
    bool OnFocusLost() override;
    bool OnFocusGain() override;
    // Starts the engine object and the render context, checks the window
    // against the desktop and lifts the frame limit. False when the engine
    // object cannot start.
    virtual bool Init();
    // Room for idle work of derived applications; nothing calls it yet.
    virtual void OnIdle() {}
    // A warning for the user; the base shows a message box.
    virtual void DisplayMessage(const std::string& caption, const std::string& text);
    // Called after the engine switched the window mode by itself (Alt+Enter).
    virtual void OnWindowModeChanged() {}

    // Runs the main loop until the quit flag stops it.
    void Run();
    CRunLoop* GetMainRunLoop() const { return m_mainLoop.Get(); }

    // Run-loop delegate: one engine frame, then the frame's input events.
    void OnUpdate(CRunLoop* loop, float dt) override;
    void OnEvent(CRunLoop* loop, CInputEvent* event) override;

    // ---- window mode ----
    bool IsFullScreen() const;
    bool IsWindowTooLarge() const { return (m_flags & FLAG_WINDOW_TOO_LARGE) != 0; }
    // Going windowed is refused (with a message) while the window is too large.
    void SwitchFullScreen(bool full);
    // Forces full screen (with a warning box) when the window does not fit.
    void CheckWindowFitsDesktop();
    // The warning of a forced switch waits (the switch itself does not) until
    // SettleFullScreenWarning: a game that starts full screen anyway, as on
    // a first start, has nothing to tell the player.
    void HoldFullScreenWarning() { m_flags |= FLAG_WARNING_HELD; }
    // Shows the warning that waited when `stillMeant` (the player asked for a
    // window); from then on forced switches warn at once again.
    void SettleFullScreenWarning(bool stillMeant);
    // Asked by the engine before its own toggle; false keeps full screen.
    bool CanLeaveFullScreen();
    int GetDesktopWidth() const { return m_desktopW; }
    int GetDesktopHeight() const { return m_desktopH; }
    void MinimizeWindow();

    // ---- cursor ----
    void SetCursor(CCursor* cursor);
    CCursor* GetCursor() const { return m_cursor.Get(); }
    // Modes outside 0..4 are stored without further effect.
    void SetCursorMode(int mode);
    int GetCursorMode() const { return m_cursorMode; }
    void SetCursorVisible(bool visible);
    bool IsCursorVisible() const { return (m_flags & FLAG_CURSOR_DRAWN) != 0; }

    // ---- element layer input ----
    // The topmost element under (x, y) below start (null: the whole tree);
    // children win over their parents, later siblings over earlier ones.
    CElement* FindElementAt(CElement* start, float x, float y);
    CElement* GetHoverElement() const { return m_hover.Get(); }
    // Offers the event to the hovered element's responder chain (or the
    // application's own) until a handler consumes it.
    void DispatchToResponders(Handler handler, CInputEvent* event);
    // Counted: callbacks handed over while a drag is already captured are
    // released again.
    void BeginMouseDrag(const CPointer<CInvocationArg<Point>>& move, const CPointer<CInvocationArg<Point>>& end);
    void HandleDragEvent(CInputEvent* event);
    void EndMouseDrag();

    unsigned GetFlags() const { return m_flags; }

private:
    // The pointer position as the engine has it now.
    Point PointerPosition() const;
    // Reads the pointer and sets it back so the system shows a new cursor at once.
    void RefreshPointer();
    void SetWindowCursor(void* handle);
    void ReadDesktopSize();
    void TrackHover(CInputEvent* event);

    unsigned m_flags = FLAG_CURSOR_DRAWN;
    int m_desktopW = 0, m_desktopH = 0;
    CPointer<CRunLoop> m_mainLoop;
    CPointer<CCursor> m_cursor;
    int m_cursorMode = CURSOR_ARROW;
    CPointer<CElement> m_hover;
    CPointer<CInvocationArg<Point>> m_dragMove, m_dragEnd;
};

// The engine object as an application, or null when it is none.
CApplication* GetApplication();

// A warning message box over the engine window; without a display the text
// goes to the engine log and nothing waits.
void ShowWarningBox(const std::string& caption, const std::string& text);

} // namespace KelmFramework
