// The settings of a shared font that a drawing or measuring step changes,
// put back when the step ends, so every later user of the font draws with
// what it was given, not with the previous user's leftovers.
#pragma once

#include "engine/gxFontEx.h"

#include <cstdint>

class FontStateSaver {
public:
    explicit FontStateSaver(gxFontBase& font)
        : font_(font),
          scale_(font.GetScale()),
          rotation_(font.GetRotation()),
          tint_(font.GetTint()),
          blend_(font.GetBlendMode()),
          tracking_(font.GetTracking()),
          spacing_(font.GetSpacing())
    {
    }
    ~FontStateSaver()
    {
        font_.SetScale(scale_);
        font_.SetRotation(rotation_);
        font_.SetTint(tint_);
        font_.SetBlendMode(blend_);
        font_.SetTracking(tracking_);
        font_.SetSpacing(spacing_);
    }
    FontStateSaver(const FontStateSaver&) = delete;
    FontStateSaver& operator=(const FontStateSaver&) = delete;

private:
    gxFontBase& font_;
    float scale_, rotation_;
    uint32_t tint_;
    int blend_;
    float tracking_, spacing_;
};
