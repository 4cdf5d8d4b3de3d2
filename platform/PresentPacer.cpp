#include "PresentPacer.h"

namespace platform {

void PresentPacer::Configure(uint64_t periodUs, bool always)
{
    m_period = periodUs;
    m_always = always;
    m_engaged = false;
    m_fast = 0;
    m_last = 0;
    m_deadline = 0;
}

uint64_t PresentPacer::AfterPresent(uint64_t beganUs, uint64_t returnedUs)
{
    if (m_period == 0) return 0;
    if (!m_always) {
        if (returnedUs - beganUs >= m_period / 2) {
            // The display held this present back: it paces by itself.
            m_engaged = false;
            m_fast = 0;
        } else if (m_last != 0 && returnedUs - m_last < m_period * 3 / 4) {
            if (++m_fast >= kFastPresents) m_engaged = true;
        } else if (!m_engaged) {
            m_fast = 0;
        }
    }
    m_last = returnedUs;
    if (!Pacing()) {
        m_deadline = 0;
        return 0;
    }
    // The next frame may start a period after this one did. Deadlines keep
    // their phase, so an occasional late frame is made up by the next one;
    // the first frame, and one late by a whole period, start afresh.
    uint64_t next = m_deadline ? m_deadline + m_period : returnedUs;
    if (next + m_period <= returnedUs) next = returnedUs;
    m_deadline = next;
    return next > returnedUs ? next - returnedUs : 0;
}

} // namespace platform
