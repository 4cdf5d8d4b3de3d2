// The input-handler interface of the element tree and the application. A
// handler returns true when it consumed the event; an unconsumed event goes
// on to the next responder.
#pragma once

namespace KelmFramework {

class CInputEvent;

class CResponder {
public:
    virtual ~CResponder() = default;

    virtual bool OnOtherEvent(CInputEvent*) { return false; }
    virtual bool OnLeftButtonDown(CInputEvent*) { return false; }
    virtual bool OnLeftButtonUp(CInputEvent*) { return false; }
    virtual bool OnRightButtonDown(CInputEvent*) { return false; }
    virtual bool OnRightButtonUp(CInputEvent*) { return false; }
    virtual bool OnMouseMove(CInputEvent*) { return false; }
    virtual bool OnMouseEnter(CInputEvent*) { return false; }
    virtual bool OnMouseExit(CInputEvent*) { return false; }
    virtual bool OnMouseWheel(CInputEvent*) { return false; }
    virtual bool OnKeyDown(CInputEvent*) { return false; }
    virtual bool OnKeyUp(CInputEvent*) { return false; }
    // Whether the responder may take or give up the input focus. Nothing asks
    // yet; kept so derived handlers can answer once focus handling exists.
    virtual bool CanBecomeFocused() { return true; }
    virtual bool CanResignFocus() { return true; }

    CResponder* GetNextResponder() const { return m_next; }
    void SetNextResponder(CResponder* next) { m_next = next; }

private:
    CResponder* m_next = nullptr;
};

} // namespace KelmFramework
