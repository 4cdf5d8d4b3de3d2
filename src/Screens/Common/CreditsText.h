// The game's credits on a script's credits screen: two small logos, the role
// headings (localised) and the names under them, scrolling upwards for ever.
// Made by scripts with "CreateCreditsText"; it joins the current screen.
#pragma once

#include "framework/RenderClipper.h"
#include "src/Extended/AutoRegisterEntity.h"

#include <string>
#include <vector>

class CCreditsText : public CAutoRegisterEntity, public KelmFramework::CRenderClipper {
public:
    CCreditsText();
    ~CCreditsText() override;

    void Update(float dt) override;
    void Render() override;

    // Offsets from the entity's screen position: x of the centre line, y of
    // the top. The scroll starts at y and comes back to it.
    void SetTextPosXY(float x, float y);
    float GetTextX() const { return m_textX; }
    float GetCurrentY() const { return m_currentY; }
    float GetStartY() const { return m_startY; }

    // One line as drawn: its text, the centre line's x, the middle of its
    // first line's y and its colour before the opacity is applied.
    struct Line {
        std::string text;
        float x, y;
        uint32_t color;
    };
    // The text lines of the current frame, in drawing order (headings come
    // from the global localisation table).
    std::vector<Line> Layout() const;

    static constexpr float kScrollSpeed = 30.0f; // pixels per second, upwards
    static constexpr float kWrapBelow = -2800.0f;
    static constexpr float kTracking = -7.0f;
    static constexpr uint32_t kHeadingColor = 0xFFFF9B;
    static constexpr uint32_t kNameColor = 0xB9FDEE;

private:
    // Defined positions until a script sets its own.
    float m_textX = 0.0f;
    float m_currentY = 0.0f;
    float m_startY = 0.0f;
};

CCreditsText* CreateCreditsText();
