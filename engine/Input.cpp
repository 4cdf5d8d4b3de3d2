// Input: the per-frame key table and pointer state, and the queue of input
// records the frame's events produce. Both are cleared after every frame.
#include "engine/GX_Impl.h"

#include "platform/Letterbox.h"
#include "platform/Platform.h"

#include <cmath>

// One queued input record in a singly linked list: Input_QueueEvent appends at the tail,
// Input_NextEvent copies and frees the head, and Input_FlushEvents frees every node.
struct InputState::Queued {
    gxInputRecord rec{};
    Queued* next = nullptr;
};

namespace {

// Key codes index the 256-entry key table and label table, so anything outside 0..255 is refused
// before it can index either.
bool ValidKey(int key)
{
    return key >= 0 && key < 256;
}

// A NaN passes through unchanged because both comparisons fail, which is why callers replace NaN
// before clamping.
float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// clang-format off
const char* const kLabels[] = {
    // 0x00
    "?", "Left Mouse Button", "Right Mouse Button", "?", "Middle Mouse Button", "?", "?", "?",
    "Backspace", "Tab", "?", "?", "?", "Enter", "?", "?",
    // 0x10
    "Shift", "Ctrl", "Alt", "Pause", "Caps Lock", "?", "?", "?",
    "?", "?", "?", "Escape", "?", "?", "?", "?",
    // 0x20
    "Space", "Page Up", "Page Down", "End", "Home", "Left Arrow", "Up Arrow", "Right Arrow",
    "Down Arrow", "?", "?", "?", "?", "Insert", "Delete", "?",
    // 0x30
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "?", "?", "?", "?", "?", "?",
    // 0x40
    "?", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    // 0x50
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "Left Win", "Right Win", "Application", "?", "?",
    // 0x60
    "NumPad 0", "NumPad 1", "NumPad 2", "NumPad 3", "NumPad 4", "NumPad 5", "NumPad 6", "NumPad 7",
    "NumPad 8", "NumPad 9", "Multiply", "Add", "?", "Subtract", "Decimal", "Divide",
    // 0x70
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "?", "?", "?", "?",
    // 0x80
    "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?",
    // 0x90
    "Num Lock", "Scroll Lock", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?",
    // 0xA0
    "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?",
    // 0xB0
    "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "Semicolon", "Equals", "Comma", "Minus", "Period", "Slash",
    // 0xC0
    "Grave", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?",
    // 0xD0
    "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "Left bracket", "Backslash", "Right bracket",
    "Apostrophe", "?",
    // 0xE0
    "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?",
    // 0xF0
    "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?",
};
// clang-format on
static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == 256, "one label per virtual key");

} // namespace

// The pointer starts at the platform's position mapped from window to game coordinates, and every
// key's flags start cleared.
void GX_Impl::Input_Setup()
{
    float wx = 0, wy = 0;
    Plat().GetMousePosition(&wx, &wy);
    Window_ToScreen(wx, wy, &m_input.mouseX, &m_input.mouseY);
    for (uint8_t& k : m_input.keyTable) k = 0;
}

void GX_Impl::Input_PollPointer()
{
    // While the mouse is captured the pointer counts as inside the window even if it has left it.
    m_input.pointerInWindow = m_input.captured || Plat().MouseInWindow();
}

// Key table bits: 1 means pressed this frame and 2 means released this frame, so a quick tap sets
// both. Modifier flags are read from the platform at queue time.
void GX_Impl::Input_QueueEvent(int type, int key, uint32_t chr, uint32_t flags, bool atPointer, float x, float y)
{
    platform::IPlatform& p = Plat();
    InputState::Queued* q = new InputState::Queued();
    gxInputRecord& r = q->rec;
    r.type = type;
    r.chr = 0;
    r.key = key;
    r.wheel = 0;
    switch (type) {
    case INPUT_KEYDOWN:
        // An auto-repeat is no new press.
        if (!(flags & INP_REPEAT) && ValidKey(key)) m_input.keyTable[key] |= 1;
        r.chr = chr;
        break;
    case INPUT_KEYUP:
        if (ValidKey(key)) m_input.keyTable[key] |= 2;
        r.chr = chr;
        break;
    case INPUT_MOUSEWHEEL:
        r.key = 0;
        r.wheel = key;
        break;
    case INPUT_MBUTTONDOWN:
        if (ValidKey(key)) m_input.keyTable[key] |= 1;
        // Keep receiving the mouse while the button is held outside the window.
        p.CaptureMouse(true);
        m_input.captured = true;
        break;
    case INPUT_MBUTTONUP:
        if (ValidKey(key)) m_input.keyTable[key] |= 2;
        p.CaptureMouse(false);
        // The pointer returns to where the game last saw it inside the window.
        Input_SetPointer(m_input.mouseX, m_input.mouseY);
        // The record uses the last position the game saw, truncated to whole pixels, not the
        // coordinates passed with the event.
        atPointer = false;
        x = std::trunc(m_input.mouseX);
        y = std::trunc(m_input.mouseY);
        m_input.captured = false;
        break;
    default:
        break;
    }

    // Modifier and lock bits are added to the caller's flags; bits the caller already set stay.
    if (p.IsKeyDown(GXK_SHIFT)) flags |= INP_SHIFT;
    if (p.IsKeyDown(GXK_CTRL)) flags |= INP_CTRL;
    if (p.IsKeyDown(GXK_ALT)) flags |= INP_ALT;
    if (p.IsKeyToggled(GXK_CAPSLOCK)) flags |= INP_CAPSLOCK;
    if (p.IsKeyToggled(GXK_SCROLLLOCK)) flags |= INP_SCROLLLOCK;
    if (p.IsKeyToggled(GXK_NUMLOCK)) flags |= INP_NUMLOCK;
    r.flags = flags;

    if (atPointer) {
        r.x = m_input.mouseX;
        r.y = m_input.mouseY;
    } else {
        // With a width of 1024, x = 1500 becomes 1023, x = -3 becomes 0 and NaN becomes 0; a width
        // of 0 pins x to 0.
        r.x = Clamp(std::isnan(x) ? 0.0f : x, 0.0f, float(m_window.width > 0 ? m_window.width - 1 : 0));
        r.y = Clamp(std::isnan(y) ? 0.0f : y, 0.0f, float(m_window.height > 0 ? m_window.height - 1 : 0));
    }

    // Walking to the tail keeps events in arrival order, at the cost of one pass over the queue
    // per event.
    InputState::Queued** tail = &m_input.queue;
    while (*tail) tail = &(*tail)->next;
    *tail = q;

    // Press points are stored for buttons 0 to 4, the size of pressX; Input_GetPressPoint reads
    // only 1 to 4.
    if (type == INPUT_MBUTTONDOWN && key >= 0 && key < 5) {
        m_input.pressX[key] = r.x;
        m_input.pressY[key] = r.y;
    }
    if (type == INPUT_KEYDOWN || type == INPUT_MBUTTONDOWN) {
        m_input.lastKey = r.key;
        m_input.lastChar = int(r.chr);
        // Characters beyond kCharsPerFrame are dropped from the buffer, but lastChar still takes
        // each one.
        if (type == INPUT_KEYDOWN && r.chr && m_input.charCount < kCharsPerFrame)
            m_input.chars[m_input.charCount++] = int(r.chr);
    } else if (type == INPUT_MOUSEMOVE) {
        m_input.mouseX = r.x;
        m_input.mouseY = r.y;
    } else if (type == INPUT_MOUSEWHEEL) {
        // Wheel steps add up over the frame until Input_FlushEvents clears them.
        m_input.wheel += r.wheel;
    }
}

void GX_Impl::Input_FlushEvents()
{
    // Pointer position, capture, press points and keysTaken are not cleared here and carry into
    // the next frame.
    for (uint8_t& k : m_input.keyTable) k = 0;
    while (m_input.queue) {
        InputState::Queued* next = m_input.queue->next;
        delete m_input.queue;
        m_input.queue = next;
    }
    m_input.lastKey = 0;
    m_input.lastChar = 0;
    m_input.charCount = m_input.charRead = 0;
    m_input.wheel = 0;
}

void GX_Impl::Input_GetPointer(float* x, float* y)
{
    if (x) *x = m_input.mouseX;
    if (y) *y = m_input.mouseY;
}

void GX_Impl::Input_SetPointer(float x, float y)
{
    // Nothing moves without a window. Coordinates are truncated to whole back-buffer pixels and
    // mapped through the letterbox only when both the window size and the game size are positive;
    // otherwise they are used as window pixels unchanged.
    if (!m_window.hasWindow) return;
    platform::IPlatform& p = Plat();
    float bx = std::trunc(x), by = std::trunc(y);
    float wx = bx, wy = by;
    int ww = 0, wh = 0;
    p.GetWindowSize(&ww, &wh);
    if (ww > 0 && wh > 0 && m_window.width > 0 && m_window.height > 0) {
        platform::LetterboxRect r = platform::ComputeLetterbox(ww, wh, m_window.width, m_window.height);
        platform::BackBufferToWindow(r, m_window.width, m_window.height, bx, by, &wx, &wy);
    }
    // Out-of-range floats have no int conversion.
    if (!(wx > -1e6f && wx < 1e6f) || !(wy > -1e6f && wy < 1e6f)) return;
    p.WarpMouse(int(wx), int(wy));
}

bool GX_Impl::Input_GetPressPoint(int key, float* x, float* y)
{
    // True only in the frame the button went down, since the press bit is cleared every frame.
    if (key < 1 || key > 4 || !(m_input.keyTable[key] & 1)) return false;
    if (x) *x = m_input.pressX[key];
    if (y) *y = m_input.pressY[key];
    return true;
}

int GX_Impl::Input_GetWheel()
{
    return m_input.wheel;
}
bool GX_Impl::Input_PointerInWindow()
{
    return m_input.pointerInWindow;
}

// Scripts pass key codes: anything outside the table is simply not pressed.
bool GX_Impl::Input_WasPressed(int key)
{
    return ValidKey(key) && (m_input.keyTable[key] & 1) && !Input_Hidden(key);
}
bool GX_Impl::Input_WasReleased(int key)
{
    return ValidKey(key) && (m_input.keyTable[key] & 2) && !Input_Hidden(key);
}
bool GX_Impl::Input_IsHeld(int key)
{
    // Reads the live platform key state, not the frame table, so it stays true for as long as the
    // key is down.
    return ValidKey(key) && !Input_Hidden(key) && Plat().IsKeyDown(key);
}

const char* GX_Impl::Input_KeyLabel(int key)
{
    return ValidKey(key) ? kLabels[key] : "?";
}

int GX_Impl::Input_LastKey()
{
    // A hidden key reads as no key.
    return Input_Hidden(m_input.lastKey) ? 0 : m_input.lastKey;
}
int GX_Impl::Input_LastChar()
{
    return m_input.keysTaken ? 0 : m_input.lastChar;
}

int GX_Impl::Input_NextChar()
{
    // Characters come out in the order they were typed this frame; 0 means none left or keys
    // taken.
    if (m_input.keysTaken || m_input.charRead >= m_input.charCount) return 0;
    return m_input.chars[m_input.charRead++];
}

void GX_Impl::Input_TakeKeys(bool taken)
{
    // The flag is not cleared by Input_FlushEvents, so it lasts until changed.
    m_input.keysTaken = taken;
}

bool GX_Impl::Input_NextEvent(gxInputRecord* event)
{
    // An empty queue or a null destination returns false and leaves the queue unchanged.
    if (!m_input.queue || !event) return false;
    InputState::Queued* q = m_input.queue;
    *event = q->rec;
    m_input.queue = q->next;
    delete q;
    return true;
}
