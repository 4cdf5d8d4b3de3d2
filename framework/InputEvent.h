// The framework's input event, made from one engine input record: where it
// happened, what it was, and the wheel notches. Key codes and characters are
// not kept (nothing on this path reads them).
#pragma once

#include "engine/GX.h"
#include "framework/RefCounter.h"

namespace KelmFramework {

class CInputEvent : public CRefCounter {
public:
    enum Type {
        OTHER = 0,
        LEFT_BUTTON_DOWN = 1,
        LEFT_BUTTON_UP = 2,
        RIGHT_BUTTON_DOWN = 3,
        RIGHT_BUTTON_UP = 4,
        MOUSE_MOVE = 5,
        MOUSE_WHEEL = 6,
        KEY_DOWN = 7,
        KEY_UP = 8,
    };

    CInputEvent() = default;
    explicit CInputEvent(const gxInputRecord& record);

    // The event type of an engine record (middle buttons and unknown records
    // are OTHER).
    static int TypeOf(const gxInputRecord& record);

    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    int GetType() const { return m_type; }
    int GetWheel() const { return m_wheel; }

private:
    float m_x = 0, m_y = 0;
    int m_type = OTHER;
    int m_wheel = 0;
};

} // namespace KelmFramework
