// Input: the per-frame key table and pointer state, and the queue of input
// records the frame's events produce. Both are cleared after every frame.
#include "engine/GX_Impl.h"

#include "platform/Letterbox.h"
#include "platform/Platform.h"

#include <cmath>

struct GX_Impl::QueuedInput {
    gxInputRecord rec{};
    QueuedInput* next = nullptr;
};

namespace {

bool ValidKey(int key) { return key >= 0 && key < 256; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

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
static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == 256, "one label per virtual key");

} // namespace

void GX_Impl::Input_Setup()
{
    float wx = 0, wy = 0;
    Plat().GetMousePosition(&wx, &wy);
    Window_ToScreen(wx, wy, &m_mouseX, &m_mouseY);
    for (uint8_t& k : m_keyTable) k = 0;
}

void GX_Impl::Input_PollPointer() { m_pointerInWindow = m_captured || Plat().MouseInWindow(); }

void GX_Impl::Input_QueueEvent(int type, int key, uint32_t chr, uint32_t flags, bool atPointer, float x, float y)
{
    platform::IPlatform& p = Plat();
    QueuedInput* q = new QueuedInput();
    gxInputRecord& r = q->rec;
    r.type = type;
    r.chr = 0;
    r.key = key;
    r.wheel = 0;
    switch (type) {
    case INPUT_KEYDOWN:
        // An auto-repeat is no new press.
        if (!(flags & INP_REPEAT) && ValidKey(key)) m_keyTable[key] |= 1;
        r.chr = chr;
        break;
    case INPUT_KEYUP:
        if (ValidKey(key)) m_keyTable[key] |= 2;
        r.chr = chr;
        break;
    case INPUT_MOUSEWHEEL:
        r.key = 0;
        r.wheel = key;
        break;
    case INPUT_MBUTTONDOWN:
        if (ValidKey(key)) m_keyTable[key] |= 1;
        // Keep receiving the mouse while the button is held outside the window.
        p.CaptureMouse(true);
        m_captured = true;
        break;
    case INPUT_MBUTTONUP:
        if (ValidKey(key)) m_keyTable[key] |= 2;
        p.CaptureMouse(false);
        // The pointer returns to where the game last saw it inside the window.
        Input_SetPointer(m_mouseX, m_mouseY);
        atPointer = false;
        x = std::trunc(m_mouseX);
        y = std::trunc(m_mouseY);
        m_captured = false;
        break;
    default: break;
    }

    if (p.IsKeyDown(GXK_SHIFT)) flags |= INP_SHIFT;
    if (p.IsKeyDown(GXK_CTRL)) flags |= INP_CTRL;
    if (p.IsKeyDown(GXK_ALT)) flags |= INP_ALT;
    if (p.IsKeyToggled(GXK_CAPSLOCK)) flags |= INP_CAPSLOCK;
    if (p.IsKeyToggled(GXK_SCROLLLOCK)) flags |= INP_SCROLLLOCK;
    if (p.IsKeyToggled(GXK_NUMLOCK)) flags |= INP_NUMLOCK;
    r.flags = flags;

    if (atPointer) {
        r.x = m_mouseX;
        r.y = m_mouseY;
    } else {
        r.x = Clamp(std::isnan(x) ? 0.0f : x, 0.0f, float(m_width > 0 ? m_width - 1 : 0));
        r.y = Clamp(std::isnan(y) ? 0.0f : y, 0.0f, float(m_height > 0 ? m_height - 1 : 0));
    }

    QueuedInput** tail = &m_queue;
    while (*tail) tail = &(*tail)->next;
    *tail = q;

    if (type == INPUT_KEYDOWN || type == INPUT_MBUTTONDOWN) {
        m_lastKey = r.key;
        m_lastChar = int(r.chr);
        if (type == INPUT_KEYDOWN && r.chr && m_charCount < kCharsPerFrame) m_chars[m_charCount++] = int(r.chr);
    } else if (type == INPUT_MOUSEMOVE) {
        m_mouseX = r.x;
        m_mouseY = r.y;
    } else if (type == INPUT_MOUSEWHEEL) {
        m_wheel += r.wheel;
    }
}

void GX_Impl::Input_FlushEvents()
{
    for (uint8_t& k : m_keyTable) k = 0;
    while (m_queue) {
        QueuedInput* next = m_queue->next;
        delete m_queue;
        m_queue = next;
    }
    m_lastKey = 0;
    m_lastChar = 0;
    m_charCount = m_charRead = 0;
    m_wheel = 0;
}

void GX_Impl::Input_GetPointer(float* x, float* y)
{
    if (x) *x = m_mouseX;
    if (y) *y = m_mouseY;
}

void GX_Impl::Input_SetPointer(float x, float y)
{
    if (!m_hasWindow) return;
    platform::IPlatform& p = Plat();
    float bx = std::trunc(x), by = std::trunc(y);
    float wx = bx, wy = by;
    int ww = 0, wh = 0;
    p.GetWindowSize(&ww, &wh);
    if (ww > 0 && wh > 0 && m_width > 0 && m_height > 0) {
        platform::LetterboxRect r = platform::ComputeLetterbox(ww, wh, m_width, m_height);
        platform::BackBufferToWindow(r, m_width, m_height, bx, by, &wx, &wy);
    }
    // Out-of-range floats have no int conversion.
    if (!(wx > -1e6f && wx < 1e6f) || !(wy > -1e6f && wy < 1e6f)) return;
    p.WarpMouse(int(wx), int(wy));
}

int GX_Impl::Input_GetWheel() { return m_wheel; }
bool GX_Impl::Input_PointerInWindow() { return m_pointerInWindow; }

// Scripts pass key codes: anything outside the table is simply not pressed.
bool GX_Impl::Input_WasPressed(int key) { return ValidKey(key) && (m_keyTable[key] & 1) && !Input_Hidden(key); }
bool GX_Impl::Input_WasReleased(int key) { return ValidKey(key) && (m_keyTable[key] & 2) && !Input_Hidden(key); }
bool GX_Impl::Input_IsHeld(int key) { return ValidKey(key) && !Input_Hidden(key) && Plat().IsKeyDown(key); }

const char* GX_Impl::Input_KeyLabel(int key) { return ValidKey(key) ? kLabels[key] : "?"; }

int GX_Impl::Input_LastKey() { return Input_Hidden(m_lastKey) ? 0 : m_lastKey; }
int GX_Impl::Input_LastChar() { return m_keysTaken ? 0 : m_lastChar; }

int GX_Impl::Input_NextChar()
{
    if (m_keysTaken || m_charRead >= m_charCount) return 0;
    return m_chars[m_charRead++];
}

void GX_Impl::Input_TakeKeys(bool taken) { m_keysTaken = taken; }

bool GX_Impl::Input_NextEvent(gxInputRecord* event)
{
    if (!m_queue || !event) return false;
    QueuedInput* q = m_queue;
    *event = q->rec;
    m_queue = q->next;
    delete q;
    return true;
}
