// The settings of a shared font that a drawing or measuring step changes,
// put back when the step ends, so every later user of the font draws with
// what it was given, not with the previous user's leftovers.
#pragma once

#include "engine/gxFontEx.h"

#include <cstdint>

class FontStateSaver {
public:
    explicit FontStateSaver(gxFontBase& font)
        : m_font(font), m_scale(font.GetScale()), m_rotation(font.GetRotation()), m_tint(font.GetTint()),
          m_blend(font.GetBlendMode()), m_tracking(font.GetTracking()), m_spacing(font.GetSpacing())
    {
    }
    ~FontStateSaver()
    {
        m_font.SetScale(m_scale);
        m_font.SetRotation(m_rotation);
        m_font.SetTint(m_tint);
        m_font.SetBlendMode(m_blend);
        m_font.SetTracking(m_tracking);
        m_font.SetSpacing(m_spacing);
    }
    FontStateSaver(const FontStateSaver&) = delete;
    FontStateSaver& operator=(const FontStateSaver&) = delete;

private:
    gxFontBase& m_font;
    float m_scale, m_rotation;
    uint32_t m_tint;
    int m_blend;
    float m_tracking, m_spacing;
};
