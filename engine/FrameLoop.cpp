// The frame loop, the clock, the power status and the random generator.
#include "engine/GX_Impl.h"

#include "platform/Platform.h"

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
    if (!m_hasWindow) {
        PostError("System_Start: System_Initiate wasn't called");
        return false;
    }
    if (!m_onFrame) {
        PostError("System_Start: No frame function defined");
        return false;
    }
    platform::IPlatform& p = Plat();
    ++m_nesting;
    m_active = true;
    Window_ApplyCursor();

    // A quit is sticky: it ends this loop and every loop this one runs inside.
    while (!m_quit) {
        platform::Event e;
        // Every pending event is handled before a frame is considered.
        if (p.PollEvent(&e)) {
            Window_HandleEvent(e);
            continue;
        }
        Input_PollPointer();
        if (!m_active && !m_keepRunning) {
            p.Sleep(1);
            continue;
        }
        // A frame starts only once the millisecond clock has moved on; the
        // wait sleeps instead of reading the clock in a loop, so an idle game
        // whose presents are not held back by the display does not spin a core.
        uint32_t now = p.Ticks();
        if (now == m_frameStart) {
            p.Sleep(1);
            continue;
        }
        m_elapsed = now - m_frameStart;

        if (m_elapsed >= m_fixedFrameMs + uint32_t(m_extraDelay)) {
            m_frameTime = float(m_elapsed / 1000.0);
            // A long stall (breakpoint, window drag, slow load) counts as one
            // ordinary frame, so animations do not jump.
            if (m_frameTime > 0.2f) m_frameTime = m_fixedFrameMs ? float(m_fixedFrameMs / 1000.0) : 0.01f;
            m_time += m_frameTime;

            m_frameStart = p.Ticks();
            if (m_frameStart - m_fpsWindowStart > 1000) {
                m_fps = m_frameCount;
                m_frameCount = 0;
                m_fpsWindowStart = m_frameStart;
                Battery_Poll();
            } else {
                ++m_frameCount;
            }

            if (m_onFrame && m_onFrame()) break;
            if (m_onRender) m_onRender();

            if (m_frameSmoothing) {
                if (!m_smoother) m_smoother = new FrameDelaySmoother();
                m_extraDelay = m_smoother->ComputeDelay(float(p.Ticks() - m_frameStart), m_fixedFrameMs);
            }
            if (m_parentWindow) break; // an embedded engine runs one frame per call
            Input_FlushEvents();
        } else {
            // Sleep the rest of the frame time away; events wait at most that long.
            p.Sleep(m_fixedFrameMs + uint32_t(m_extraDelay) - m_elapsed);
        }

        if (m_winTabDeadline > 0 && Clock_GetTime() >= m_winTabDeadline) {
            ToggleWindowed();
            m_winTabDeadline = -1.0f;
        }
    }

    Input_FlushEvents();
    if (m_nesting > 0 && --m_nesting == 0) {
        m_active = false;
        Window_ApplyCursor();
    }
    return true;
}

void GX_Impl::StartClock()
{
    m_time = 0;
    m_frameTime = 0;
    m_frameStart = m_fpsWindowStart = Plat().Ticks();
    m_frameCount = 0;
    m_elapsed = 0;
    m_fps = 0;
}

float GX_Impl::Clock_GetTime() { return m_time; }
float GX_Impl::Clock_GetFrameTime() { return m_frameTime; }
int GX_Impl::Clock_GetFrameRate() { return m_fps; }

void GX_Impl::Battery_Poll()
{
    platform::PowerInfo pi = Plat().GetPowerInfo();
    switch (pi.state) {
    case platform::PowerInfo::Charging:
    case platform::PowerInfo::Charged:
    case platform::PowerInfo::NoBattery: // a machine without a battery runs on mains
        m_powerStatus = -1;
        break;
    case platform::PowerInfo::OnBattery:
        m_powerStatus = (pi.percent >= 0 && pi.percent <= 100) ? pi.percent : 255;
        break;
    default:
        m_powerStatus = -2;
        break;
    }
}

int GX_Impl::FrameDelaySmoother::ComputeDelay(float t, uint32_t f)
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

void GX_Impl::Random_SetSeed(int seed) { g_seed = seed ? uint32_t(seed) : Plat().Ticks(); }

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
