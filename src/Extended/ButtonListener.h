// The interface through which buttons and texts report to their screen, by
// the button's name. Buttons report only while the listener allows input.
#pragma once

#include "framework/EntityRef.h"

#include <memory>
#include <string>

namespace KelmFramework {

class CButtonListener {
public:
    CButtonListener() = default;
    // A copy is another listener with its own life.
    CButtonListener(const CButtonListener& other) : m_inputAllowed(other.m_inputAllowed) {}
    // Copies the flag only; assigning a listener to itself changes nothing.
    CButtonListener& operator=(const CButtonListener& other) // NOLINT(bugprone-unhandled-self-assignment)
    {
        m_inputAllowed = other.m_inputAllowed;
        return *this;
    }
    virtual ~CButtonListener() = default;
    virtual void ButtonPress(const std::string& name) {}
    virtual void ButtonRelease(const std::string& name) {}
    virtual void ButtonMouseEnter(const std::string& name) {}
    virtual void ButtonMouseLeave(const std::string& name) {}

    void SetAllowInput(bool allow) { m_inputAllowed = allow; }
    bool IsInputAllowed() const { return m_inputAllowed; }

    // Expires when the listener is deleted.
    std::weak_ptr<void> GetLifeToken() const { return m_life; }

private:
    bool m_inputAllowed = true;
    std::shared_ptr<char> m_life = std::make_shared<char>('\0');
};

// What a button, text or asking screen keeps of its listener (any class with
// GetLifeToken): the listener while it lives, and, for a listener that is an
// entity (a screen), only until it is destroyed, so no report reaches a
// screen that is going away.
template <class Listener>
class ListenerRef {
public:
    ListenerRef() = default;
    explicit ListenerRef(Listener* listener)
        : m_listener(listener), m_life(listener ? listener->GetLifeToken() : std::weak_ptr<void>()),
          m_entity(dynamic_cast<CEntity*>(listener))
    {
        m_isEntity = m_entity.GetId() != 0;
    }

    Listener* Get() const
    {
        if (!m_listener || m_life.expired()) return nullptr;
        if (m_isEntity) {
            CEntity* entity = m_entity.Get();
            if (!entity || entity->IsDestroyed()) return nullptr;
        }
        return m_listener;
    }

private:
    Listener* m_listener = nullptr;
    std::weak_ptr<void> m_life;
    EntityRef m_entity;
    bool m_isEntity = false;
};

using ButtonListenerRef = ListenerRef<CButtonListener>;

} // namespace KelmFramework

using KelmFramework::ButtonListenerRef;
using KelmFramework::CButtonListener;
