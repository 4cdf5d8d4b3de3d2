/*
 * Builds the framework's input event from one engine record, copying position and wheel. TypeOf
 * maps the engine record kind to the event type, splitting mouse button records by key into left
 * or right, down or up.
 */
#include "framework/InputEvent.h"

namespace KelmFramework {

CInputEvent::CInputEvent(const gxInputRecord& record)
    : m_x(record.x), m_y(record.y), m_type(TypeOf(record)), m_wheel(record.wheel)
{
}

int CInputEvent::TypeOf(const gxInputRecord& record)
{
    switch (record.type) {
    case INPUT_KEYDOWN:
        return KEY_DOWN;
    case INPUT_KEYUP:
        return KEY_UP;
    case INPUT_MBUTTONDOWN:
        // Any button other than left or right yields OTHER.
        return record.key == GXK_LBUTTON ? LEFT_BUTTON_DOWN : record.key == GXK_RBUTTON ? RIGHT_BUTTON_DOWN : OTHER;
    case INPUT_MBUTTONUP:
        return record.key == GXK_LBUTTON ? LEFT_BUTTON_UP : record.key == GXK_RBUTTON ? RIGHT_BUTTON_UP : OTHER;
    case INPUT_MOUSEMOVE:
        return MOUSE_MOVE;
    case INPUT_MOUSEWHEEL:
        return MOUSE_WHEEL;
    default:
        return OTHER;
    }
}

} // namespace KelmFramework
