/*
 * Runs the engine's frames through a run loop that the application is delegate of: OnUpdate calls
 * Frame and stops the loop on quit, and OnEvent routes each input event. While a mouse drag is
 * captured, every event goes to the drag callbacks. Otherwise mouse moves update the hovered
 * element by hit testing the tree, and button and wheel events walk the hovered element's
 * responder chain. Update and Render iterate counted snapshots of the root's children, so handlers
 * may change the tree mid-frame. The window-mode code keeps m_flags in step with the desktop size
 * and forces full screen when the window does not fit.
 */
#include "framework/Application.h"

#include "engine/GX.h"
#include "framework/RenderContext.h"
#include "framework/StringManager.h"
#include "platform/Platform.h"

#include <vector>

namespace KelmFramework {

namespace {

// The engine for one operation: the engine object's own reference once it
// has one, otherwise a reference taken for the call.
class EngineUse {
public:
    // A null reference from the owner makes this take one of its own, which lives as long as this
    // object; scoped blocks below keep that lifetime short.
    explicit EngineUse(const CEngine& owner) : m_gx(owner.GetGX())
    {
        if (!m_gx) {
            m_taken = gxEngineRef();
            m_gx = m_taken.get();
        }
    }
    GX* operator->() const { return m_gx; }
    GX* Get() const { return m_gx; }
    explicit operator bool() const { return m_gx != nullptr; }

private:
    GX* m_gx = nullptr;
    gxEngineRef m_taken{nullptr};
};

std::string Localised(const char* key)
{
    return StringManager::Instance()->GetString(key);
}

bool OnModeChangedCallback()
{
    // Returns false whether or not an application exists.
    if (CApplication* app = GetApplication()) app->OnWindowModeChanged();
    return false;
}

bool OnModeQueryCallback()
{
    CApplication* app = GetApplication();
    // Without an application the engine's toggle is never refused.
    return app ? app->CanLeaveFullScreen() : true;
}

// Counted copies of a root's children, so a handler may change the tree.
std::vector<CPointer<CElement>> Snapshot(const CTreeRoot<CElement>& root)
{
    return std::vector<CPointer<CElement>>(root.GetChildren().begin(), root.GetChildren().end());
}

CElement* FindIn(CTreeRoot<CElement>& root, float x, float y)
{
    // Sorting first makes the search order match the order Render draws in.
    root.SortChildrenIfNeeded();
    const auto children = Snapshot(root);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CElement* child = it->Get();
        if (!child) continue;
        // Descendants are searched before their parent is tested, so a child wins. A parent marked
        // FLAG_NO_HIT is skipped itself, but its children can still be hit.
        if (CElement* hit = FindIn(*child, x, y)) return hit;
        if ((child->GetFlags() & CElement::FLAG_NO_HIT) == 0 && child->HitTest(x, y)) return child;
    }
    return nullptr;
}

} // namespace

CApplication* GetApplication()
{
    // Null when EngineInstance is not a CApplication.
    return dynamic_cast<CApplication*>(EngineInstance);
}

void ShowWarningBox(const std::string& caption, const std::string& text)
{
    platform::MessageBoxOrLog(platform::MessageBoxKind::Warning, caption.c_str(), text.c_str());
}

CApplication::CApplication()
{
    SetSettingsFileName("app.ini");
    // The loop reports back to this object through OnUpdate and OnEvent.
    m_mainLoop = new CRunLoop(this);
}

CApplication::~CApplication()
{
    CRenderContext::DestroyDefault();
    m_dragEnd.Reset();
    m_dragMove.Reset();
    m_hover.Reset();
    m_cursor.Reset();
    // The delegate is detached before the reference is dropped, so a loop kept alive elsewhere
    // cannot call into a destroyed application.
    if (m_mainLoop) m_mainLoop->SetDelegate(nullptr);
    m_mainLoop.Reset();
}

bool CApplication::Init()
{
    gxEngineRef gx;
    // Fails before anything else when no engine reference can be taken.
    if (!gx) return false;
    // The desktop size is read before the engine starts so that CheckWindowFitsDesktop, after the
    // render context exists, has it.
    ReadDesktopSize();
    if (!CEngine::Init()) return false;
    if (!CRenderContext::GetDefault()) CRenderContext::CreateDefault();
    CheckWindowFitsDesktop();
    gx->System_SetNumberState(ES_FRAMERATE, 0);
    gx->System_SetCallbackState(ES_ONMODECHANGED, OnModeChangedCallback);
    gx->System_SetCallbackState(ES_ONMODEQUERY, OnModeQueryCallback);
    return true;
}

void CApplication::Run()
{
    {
        EngineUse gx(*this);
        // Seed 0 gives the same random sequence on every run. The enclosing block releases any
        // reference taken for the call before the loop starts.
        if (gx) gx->Random_SetSeed(0);
    }
    // The local counted copy keeps the loop alive even if m_mainLoop is reset while it runs.
    CPointer<CRunLoop> loop = m_mainLoop;
    if (loop) loop->Run();
}

void CApplication::OnUpdate(CRunLoop*, float)
{
    Frame();
    if (IsQuit() && m_mainLoop) m_mainLoop->Stop();
}

void CApplication::OnEvent(CRunLoop*, CInputEvent* event)
{
    if (!event) return;
    // A captured drag takes every event; none reaches the responders.
    if (m_flags & FLAG_DRAG_CAPTURED) {
        HandleDragEvent(event);
        return;
    }
    switch (event->GetType()) {
    case CInputEvent::LEFT_BUTTON_DOWN:
        DispatchToResponders(&CResponder::OnLeftButtonDown, event);
        break;
    case CInputEvent::LEFT_BUTTON_UP:
        DispatchToResponders(&CResponder::OnLeftButtonUp, event);
        break;
    case CInputEvent::RIGHT_BUTTON_DOWN:
        DispatchToResponders(&CResponder::OnRightButtonDown, event);
        break;
    case CInputEvent::RIGHT_BUTTON_UP:
        DispatchToResponders(&CResponder::OnRightButtonUp, event);
        break;
    case CInputEvent::MOUSE_WHEEL:
        DispatchToResponders(&CResponder::OnMouseWheel, event);
        break;
    case CInputEvent::MOUSE_MOVE:
        TrackHover(event);
        break;
    default: // other events and keys take another path
        break;
    }
}

void CApplication::TrackHover(CInputEvent* event)
{
    // Hit testing uses the engine's current pointer position, not coordinates from the event.
    const Point p = PointerPosition();
    CElement* hit = FindElementAt(nullptr, p.x, p.y);
    // No change in the hovered element means no exit or enter calls; a null hit simply clears the
    // hover after an exit.
    if (hit == m_hover.Get()) return;
    // Exit is sent before enter. Both targets are held by counted copies, so a handler that
    // changes the hover or the tree cannot destroy them mid-call.
    CPointer<CElement> old = m_hover;
    if (old) old->OnMouseExit(event);
    m_hover = hit;
    CPointer<CElement> now = m_hover;
    if (now) now->OnMouseEnter(event);
}

void CApplication::DispatchToResponders(Handler handler, CInputEvent* event)
{
    if (!handler) return;
    CPointer<CElement> hover = m_hover; // kept alive while its chain runs
    // With nothing hovered, the chain starts at the application itself.
    CResponder* responder = hover ? static_cast<CResponder*>(hover.Get()) : static_cast<CResponder*>(this);
    while (responder) {
        // The first handler that returns true ends the walk.
        if ((responder->*handler)(event)) return;
        responder = responder->GetNextResponder();
    }
}

CElement* CApplication::FindElementAt(CElement* start, float x, float y)
{
    if (start) return FindIn(*start, x, y);
    return FindIn(*this, x, y);
}

Point CApplication::PointerPosition() const
{
    Point p;
    EngineUse gx(*this);
    // Without an engine the point is returned as Point constructs it.
    if (gx) gx->Input_GetPointer(&p.x, &p.y);
    return p;
}

void CApplication::BeginMouseDrag(const CPointer<CInvocationArg<Point>>& move,
                                  const CPointer<CInvocationArg<Point>>& end)
{
    // A second drag is refused, and its callbacks are not stored.
    if (m_flags & FLAG_DRAG_CAPTURED) return;
    m_flags |= FLAG_DRAG_CAPTURED;
    m_dragMove = move;
    m_dragEnd = end;
    CPointer<CInvocationArg<Point>> hold = m_dragMove;
    // The move callback is invoked at once with the current position.
    if (hold) hold->Invoke(PointerPosition());
}

void CApplication::HandleDragEvent(CInputEvent* event)
{
    bool held = false;
    {
        EngineUse gx(*this);
        // Reading the button state first means a release the event stream missed still ends the
        // drag.
        held = gx && gx->Input_IsHeld(GXK_LBUTTON);
    }
    if (!held) {
        EndMouseDrag();
        return;
    }
    if (!event) return;
    // Events other than a left release or a mouse move are swallowed while the drag lasts.
    if (event->GetType() == CInputEvent::LEFT_BUTTON_UP) {
        EndMouseDrag();
    } else if (event->GetType() == CInputEvent::MOUSE_MOVE) {
        CPointer<CInvocationArg<Point>> hold = m_dragMove;
        if (hold) hold->Invoke(PointerPosition());
    }
}

void CApplication::EndMouseDrag()
{
    CPointer<CInvocationArg<Point>> end = m_dragEnd;
    // The end callback runs while the flag is still set, so a BeginMouseDrag called from inside it
    // is refused.
    if (end) end->Invoke(PointerPosition());
    m_flags &= ~unsigned(FLAG_DRAG_CAPTURED);
    m_dragEnd.Reset();
    m_dragMove.Reset();
}

bool CApplication::Update(float dt)
{
    for (const auto& element : Snapshot(*this))
        if (element && !element->IsPaused()) element->Update(dt);
    if (m_cursor) m_cursor->AdvanceAnimation(dt);
    return false;
}

bool CApplication::Render()
{
    int frame = 0;
    if (CRenderContext* context = CRenderContext::GetDefault()) {
        context->NextFrame();
        // Without a render context every element gets frame stamp 0.
        frame = context->GetFrameStamp();
    }
    SortChildrenIfNeeded();
    for (const auto& element : Snapshot(*this))
        if (element && element->IsVisible()) element->Render(frame);
    // The cursor is drawn after all elements, so it is on top, and only while FLAG_CURSOR_DRAWN is
    // set.
    if (m_cursor && (m_flags & FLAG_CURSOR_DRAWN))
        DrawCursorAnimation(m_cursorMode, m_cursor.Get(), GetMouseX(), GetMouseY());
    return false;
}

bool CApplication::OnFocusLost()
{
    // Losing focus hides the drawn cursor; gaining it draws it again and rechecks the window
    // against a possibly changed desktop.
    m_flags &= ~unsigned(FLAG_CURSOR_DRAWN);
    return false;
}

bool CApplication::OnFocusGain()
{
    m_flags |= FLAG_CURSOR_DRAWN;
    ReadDesktopSize();
    CheckWindowFitsDesktop();
    return false;
}

void CApplication::DisplayMessage(const std::string& caption, const std::string& text)
{
    ShowWarningBox(caption, text);
}

void CApplication::ReadDesktopSize()
{
    platform::DisplayMode mode;
    // On failure the last known size stays, which is 0 by 0 until a read succeeds.
    if (platform::Current().GetDesktopMode(&mode)) {
        m_desktopW = mode.width;
        m_desktopH = mode.height;
    }
}

bool CApplication::IsFullScreen() const
{
    EngineUse gx(*this);
    // Without an engine the window counts as full screen.
    return gx ? !gx->System_GetFlagState(ES_WINDOWED) : true;
}

void CApplication::CheckWindowFitsDesktop()
{
    // A check reached again while the forced switch is under way does nothing.
    if (m_flags & FLAG_FORCING_FULLSCREEN) return;
    // An unknown desktop size says nothing about the fit.
    const bool known = m_desktopW > 0 && m_desktopH > 0;
    // Reaching the desktop size counts as too large. On a 1920 by 1080 desktop, a window of 1920
    // by 1000 is too large.
    const bool tooLarge = known && (GetWidth() >= float(m_desktopW) || GetHeight() >= float(m_desktopH));
    if (tooLarge) m_flags |= FLAG_WINDOW_TOO_LARGE;
    else m_flags &= ~unsigned(FLAG_WINDOW_TOO_LARGE);
    if (tooLarge && !IsFullScreen()) {
        m_flags |= FLAG_FORCING_FULLSCREEN;
        // While the warning is held, only a pending mark is left for SettleFullScreenWarning.
        if (m_flags & FLAG_WARNING_HELD) m_flags |= FLAG_WARNING_PENDING;
        else ShowWarningBox(Localised("WARNING"), Localised("FORCING_FULLSCREEN"));
        // Going full screen is never refused by the too-large check.
        SwitchFullScreen(true);
        m_flags &= ~unsigned(FLAG_FORCING_FULLSCREEN);
    }
}

void CApplication::SettleFullScreenWarning(bool stillMeant)
{
    const bool pending = (m_flags & FLAG_WARNING_PENDING) != 0;
    // Both warning bits clear even when nothing was pending.
    m_flags &= ~unsigned(FLAG_WARNING_HELD | FLAG_WARNING_PENDING);
    if (pending && stillMeant) ShowWarningBox(Localised("WARNING"), Localised("FORCING_FULLSCREEN"));
}

void CApplication::SwitchFullScreen(bool full)
{
    // Nothing happens when the window is already in the requested mode.
    if (full == IsFullScreen()) return;
    if (!full && IsWindowTooLarge()) {
        DisplayMessage(Localised("WARNING"), Localised("CANNOT_SWITCH_WINDOWED"));
        return;
    }
    EngineUse gx(*this);
    if (gx) gx->System_SetFlagState(ES_WINDOWED, !full);
}

bool CApplication::CanLeaveFullScreen()
{
    // Refuses only while full screen, since leaving full screen is the one switch the engine asks
    // about.
    if (IsFullScreen() && IsWindowTooLarge()) {
        DisplayMessage(Localised("WARNING"), Localised("CANNOT_SWITCH_WINDOWED"));
        return false;
    }
    return true;
}

void CApplication::MinimizeWindow()
{
    platform::Current().MinimizeWindow();
}

void CApplication::SetWindowCursor(void* handle)
{
    EngineUse gx(*this);
    if (gx) gx->System_SetCursor(handle);
}

void CApplication::RefreshPointer()
{
    EngineUse gx(*this);
    if (!gx) return;
    float x = 0, y = 0;
    gx->Input_GetPointer(&x, &y);
    gx->Input_SetPointer(x, y);
}

void CApplication::SetCursorMode(int mode)
{
    // Setting the current mode again does nothing, not even refreshing the window cursor.
    if (mode == m_cursorMode) return;
    m_cursorMode = mode;
    // The standard cursor is fetched before the switch; CURSOR_ARROW and CURSOR_SMALL both use it
    // here.
    void* arrow = platform::Current().StandardCursor();
    {
        EngineUse gx(*this);
        switch (mode) {
        case CURSOR_NONE:
            if (gx) gx->System_SetFlagState(ES_NOMOUSE, true);
            SetWindowCursor(nullptr);
            break;
        // The drawn mode hides the engine mouse but leaves the window cursor as it was; Render
        // draws the animation instead.
        case CURSOR_DRAWN:
            if (gx) gx->System_SetFlagState(ES_NOMOUSE, true);
            break;
        case CURSOR_ARROW:
        case CURSOR_SMALL:
            if (gx) gx->System_SetFlagState(ES_NOMOUSE, false);
            SetWindowCursor(arrow);
            break;
        case CURSOR_HANDLE:
            if (gx) gx->System_SetFlagState(ES_NOMOUSE, false);
            // Falls back to the arrow when there is no cursor or it has no handle of its own.
            SetWindowCursor(m_cursor && m_cursor->GetHandle() ? m_cursor->GetHandle() : arrow);
            break;
        default:
            break;
        }
    }
    // Runs after the block, once any reference taken for the switch is released; RefreshPointer
    // takes its own.
    RefreshPointer();
}

void CApplication::SetCursor(CCursor* cursor)
{
    if (cursor == m_cursor.Get()) return;
    m_cursor = cursor;
    void* handle = m_cursor ? m_cursor->GetHandle() : nullptr;
    // The cursor's own handle reaches the window only in CURSOR_HANDLE mode; every other mode gets
    // the standard cursor.
    SetWindowCursor(m_cursorMode == CURSOR_HANDLE && handle ? handle : platform::Current().StandardCursor());
    RefreshPointer();
}

void CApplication::SetCursorVisible(bool visible)
{
    // Only the flag changes; Render reads it on the next frame.
    if (visible) m_flags |= FLAG_CURSOR_DRAWN;
    else m_flags &= ~unsigned(FLAG_CURSOR_DRAWN);
}

} // namespace KelmFramework
