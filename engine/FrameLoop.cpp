// The frame loop, the clock, the power status and the random generator.
#include "engine/GX_Impl.h"

#include "platform/Platform.h"
#include "platform/QuitRequest.h"

#include <cstdint>

namespace {

// Process-wide, shared by Random_Integer and Random_Real.
uint32_t g_seed = 0;

uint32_t NextSeed()
{
    g_seed = g_seed * 214013u + 2531011u;
    return g_seed;
}

} // namespace

bool GX_Impl::System_Start()
{
    if (!m_window.hasWindow) {
        PostError("System_Start: System_Initiate wasn't called");
        return false;
    }
    if (!m_system.onFrame) {
        PostError("System_Start: No frame function defined");
        return false;
    }
    platform::IPlatform& p = Plat();
    ++m_frame.nesting;
    m_window.active = true;
    Window_ApplyCursor();

    // A quit is sticky: it ends this loop and every loop this one runs inside.
    while (!m_frame.quit) {
        platform::Event e;
        // Every pending event is handled before a frame is considered.
        if (p.PollEvent(&e)) {
            Window_HandleEvent(e);
            continue;
        }
        Input_PollPointer();
        // A quit asked for from outside (a signal) is acted on in a frame:
        // frames run while one is pending, so a minimised game, or one whose
        // window manager is gone, still ends the normal way.
        if (!m_window.active && !m_frame.keepRunning && !platform::QuitRequestNoted()) {
            p.Sleep(1);
            continue;
        }
        // A frame starts only once the millisecond clock has moved on; the
        // wait sleeps instead of reading the clock in a loop, so an idle game
        // whose presents are not held back by the display does not spin a core.
        uint32_t now = p.Ticks();
        if (now == m_frame.start) {
            p.Sleep(1);
            continue;
        }
        m_frame.elapsed = now - m_frame.start;

        if (m_frame.elapsed >= m_frame.fixedMs + uint32_t(m_frame.extraDelay)) {
            m_frame.frameTime = float(m_frame.elapsed / 1000.0);
            // A long stall (breakpoint, window drag, slow load) counts as one
            // ordinary frame, so animations do not jump.
            if (m_frame.frameTime > 0.2f) m_frame.frameTime = m_frame.fixedMs ? float(m_frame.fixedMs / 1000.0) : 0.01f;
            m_frame.time += m_frame.frameTime;

            m_frame.start = p.Ticks();
            if (m_frame.start - m_frame.fpsWindowStart > 1000) {
                m_frame.fps = m_frame.count;
                m_frame.count = 0;
                m_frame.fpsWindowStart = m_frame.start;
                Battery_Poll();
            } else {
                ++m_frame.count;
            }

            if (m_system.onFrame && m_system.onFrame()) break;
            if (m_system.onRender) m_system.onRender();

            if (m_frame.smoothing) {
                if (!m_frame.smoother) m_frame.smoother = new FrameLoopState::DelaySmoother();
                m_frame.extraDelay = m_frame.smoother->ComputeDelay(float(p.Ticks() - m_frame.start), m_frame.fixedMs);
            }
            if (m_window.parentWindow) break; // an embedded engine runs one frame per call
            Input_FlushEvents();
        } else {
            // Sleep the rest of the frame time away; events wait at most that long.
            p.Sleep(m_frame.fixedMs + uint32_t(m_frame.extraDelay) - m_frame.elapsed);
        }

        if (m_window.winTabDeadline > 0 && Clock_GetTime() >= m_window.winTabDeadline) {
            ToggleWindowed();
            m_window.winTabDeadline = -1.0f;
        }
    }

    Input_FlushEvents();
    if (m_frame.nesting > 0 && --m_frame.nesting == 0) {
        m_window.active = false;
        Window_ApplyCursor();
    }
    return true;
}

void GX_Impl::StartClock()
{
    m_frame.time = 0;
    m_frame.frameTime = 0;
    m_frame.start = m_frame.fpsWindowStart = Plat().Ticks();
    m_frame.count = 0;
    m_frame.elapsed = 0;
    m_frame.fps = 0;
}

float GX_Impl::Clock_GetTime()
{
    return m_frame.time;
}
float GX_Impl::Clock_GetFrameTime()
{
    return m_frame.frameTime;
}
int GX_Impl::Clock_GetFrameRate()
{
    return m_frame.fps;
}

void GX_Impl::Battery_Poll()
{
    platform::PowerInfo pi = Plat().GetPowerInfo();
    switch (pi.state) {
    case platform::PowerInfo::Charging:
    case platform::PowerInfo::Charged:
    case platform::PowerInfo::NoBattery: // a machine without a battery runs on mains
        m_frame.powerStatus = -1;
        break;
    case platform::PowerInfo::OnBattery:
        m_frame.powerStatus = (pi.percent >= 0 && pi.percent <= 100) ? pi.percent : 255;
        break;
    default:
        m_frame.powerStatus = -2;
        break;
    }
}

int FrameLoopState::DelaySmoother::ComputeDelay(float t, uint32_t f)
{
    float w = 0.05f;
    if (average * 1.1 < t && average > 15) w = 0.4f;
    else if (average > t && average * 0.75 < t) w = 0.001f;
    average = float(average + w * (t - average));
    int g = int(average);
    if (g > 0) {
        // Stretch the delay so it divides a second evenly; beyond a second
        // there is nothing to divide.
        if (g > 1000) g = 0;
        else g = int(g / (1.0 - (1000 % g) / 1000.0));
    }
    return g > int(f) ? g - int(f) : 0;
}

void GX_Impl::Random_SetSeed(int seed)
{
    g_seed = seed ? uint32_t(seed) : Plat().Ticks();
}

int GX_Impl::Random_Integer(int min, int max)
{
    uint32_t s = NextSeed();
    uint32_t r = s ^ (s >> 15);
    // max = min - 1 is an empty range and gives min.
    if (int64_t(max) == int64_t(min) - 1) return min;
    // Reversed bounds are taken as the same range the other way round, so the
    // result always lies between them.
    int64_t lo = min < max ? min : max;
    int64_t hi = min < max ? max : min;
    uint64_t span = uint64_t(hi - lo) + 1; // 1 .. 2^32
    return int(lo + int64_t(r % span));
}

float GX_Impl::Random_Real(float min, float max)
{
    uint32_t s = NextSeed();
    uint32_t r = s >> 16;
    float v = min + (max - min) * float(r) * (1.0f / 65535.0f);
    // Rounding must not carry the top end past max.
    float lo = min < max ? min : max;
    float hi = min < max ? max : min;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}
