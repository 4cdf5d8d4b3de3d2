/*
 * Replays the test's input one frame at a time. Events wait in one queue, and an event of type
 * None marks the end of a frame. PollEvent drains the real platform's events first. It then hands
 * out queued events until it meets a barrier or an empty queue; there it returns false, which ends
 * the engine's frame, and moves the frame count and the clock on by frameMs. Held keys and buttons
 * and the mouse position follow the events as they are delivered.
 */
#include "support/ReplayPlatform.h"

#include <utility>

namespace ktest {

using platform::Event;
using platform::EventType;

namespace {

std::function<void(int)>& EveryFrame()
{
    // A function-local static, shared by every ReplayPlatform in the process.
    static std::function<void(int)> f;
    return f;
}

} // namespace

void ReplayPlatform::SetEveryFrame(std::function<void(int frame)> f)
{
    EveryFrame() = std::move(f);
}

ReplayPlatform::ReplayPlatform(platform::IPlatform& inner, uint32_t frameMs) : m_inner(inner), m_frameMs(frameMs) {}

void ReplayPlatform::Queue(const Event& e)
{
    m_queue.push_back(e);
}

void ReplayPlatform::NextFrame()
{
    Event barrier;
    barrier.type = EventType::None;
    m_queue.push_back(barrier);
}

void ReplayPlatform::MoveTo(float x, float y)
{
    Event e;
    e.type = EventType::MouseMove;
    e.x = x;
    e.y = y;
    Queue(e);
}

void ReplayPlatform::Click(float x, float y, int button)
{
    MoveTo(x, y);
    Event e;
    e.type = EventType::MouseDown;
    e.key = button;
    e.x = x;
    e.y = y;
    Queue(e);
    // The barrier makes the press last one frame: Click(10,20) queues a move and a down, a
    // barrier, then an up for the next frame.
    NextFrame();
    e.type = EventType::MouseUp;
    Queue(e);
}

void ReplayPlatform::Key(int vk, uint32_t chr)
{
    Event e;
    e.type = EventType::KeyDown;
    e.key = vk;
    e.chr = chr;
    Queue(e);
    NextFrame();
    e.type = EventType::KeyUp;
    Queue(e);
}

void ReplayPlatform::Type(const char* text)
{
    // Each character becomes a Key press, which is down on one frame and up on the next, followed
    // by another barrier so that presses never overlap; 'a' is sent as vk 'A' with chr 'a', and
    // '.' as vk 0 with chr '.'.
    for (const char* c = text; *c; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        // Letters, digits, the blank and the dash have their own key codes;
        // the rest goes as text.
        int vk = 0;
        if (ch >= 'a' && ch <= 'z') vk = ch - 'a' + 'A';
        else if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ') vk = ch;
        else if (ch == '-') vk = 0xBD;
        Key(vk, ch);
        NextFrame();
    }
}

void ReplayPlatform::GetMousePosition(float* x, float* y)
{
    if (x) *x = m_mouseX;
    if (y) *y = m_mouseY;
}

bool ReplayPlatform::PollEvent(Event* out)
{
    // The window's own events keep it alive; its input is not the test's.
    Event real;
    bool quit = false;
    while (m_inner.PollEvent(&real)) quit = quit || real.type == EventType::Quit;
    if (quit) {
        out->type = EventType::Quit;
        return true;
    }
    // The hooks run once per frame, at its first poll, so input they queue is delivered in that
    // same frame.
    if (!m_frameOpen) {
        m_frameOpen = true;
        if (EveryFrame()) EveryFrame()(m_frames);
        if (onFrame) onFrame(m_frames);
    }
    if (!m_queue.empty() && m_queue.front().type != EventType::None) {
        *out = m_queue.front();
        m_queue.pop_front();
        switch (out->type) {
        case EventType::KeyDown:
        case EventType::MouseDown:
            // Keys and mouse buttons share m_down, so IsKeyDown(1) holds while button 1 is down.
            m_down.insert(out->key);
            break;
        case EventType::KeyUp:
        case EventType::MouseUp:
            m_down.erase(out->key);
            break;
        default:
            break;
        }
        if (out->type == EventType::MouseMove || out->type == EventType::MouseDown || out->type == EventType::MouseUp) {
            m_mouseX = out->x;
            m_mouseY = out->y;
        }
        return true;
    }
    // A frame also ends when the queue is empty, so idle frames still move the clock: with frameMs
    // 20, Clock() reads 1060 after three frames.
    if (!m_queue.empty()) m_queue.pop_front(); // the frame barrier
    m_frameOpen = false;
    ++m_frames;
    m_ticks += m_frameMs;
    return false;
}

} // namespace ktest
