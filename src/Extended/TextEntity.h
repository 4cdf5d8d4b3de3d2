// A GUI entity that shows one text with a registry font: one line, or
// word-wrapped in a box; coloured, scaled, turned and faded with its parent
// chain; optionally clipped. It tells its listener when the mouse enters or
// leaves it, by its name.
//
// Registry fonts are shared by many texts: drawing and measuring change the
// font's scale, turn, tint and spacing only for their own call.
#pragma once

#include "engine/gxRect.h"
#include "framework/GUIEntity.h"
#include "framework/RenderClipper.h"
#include "src/Extended/ButtonListener.h"
#include "src/Extended/FontRegistry.h"

#include <string>
#include <vector>

class CTextEntity : public KelmFramework::CGUIEntity {
public:
    CTextEntity(const std::string& name = std::string(), CButtonListener* listener = nullptr);
    ~CTextEntity() override;

    void Update(float dt) override;
    void Render() override;
    void OnMouseOver(bool over) override;

    // An unknown name leaves the text without a font: it draws nothing.
    void SetFont(const std::string& name);
    void SetFontObject(const FontPtr& font);
    const FontPtr& GetFont() const { return m_font; }

    void SetText(const std::string& text) { m_text = text; }
    const std::string& GetText() const { return m_text; }
    void SetTextAlignment(int alignment) { m_alignment = alignment; }
    int GetTextAlignment() const { return m_alignment; }
    // -1 for either means one unboxed line.
    void SetBorderSize(float width, float height);
    bool HasBox() const { return m_boxWidth != -1.0f && m_boxHeight != -1.0f; }
    void SetColor(uint32_t color) { m_color = color; }
    uint32_t GetColor() const { return m_color; }
    void SetTracking(float tracking);
    void SetSpacing(float spacing);
    void SetFontScale(float scale) { m_fontScale = scale; }
    void SetBlendMode(int blend) { m_blend = blend; }

    // Clip rectangle relative to the parent's screen position now (it does
    // not follow later movement).
    void EnableClipping(float x, float y, float width, float height);
    const KelmFramework::CRenderClipper& GetClipper() const { return m_clipper; }
    // Hit rectangle relative to the entity's screen position.
    void SetLocalRect(float x, float y, float width, float height);

    // Width of the first line of `text` as drawn at the entity's screen scale.
    float GetWidth(const std::string& text);
    // The box width when there is a box, else the width of the text.
    float GetWidth();

    // Words of the text in lines narrower than `width`, lines in pages whose
    // line steps reach `height`; always at least one page. A word wider than
    // the width gets a line of its own.
    std::vector<std::string> SplitIntoPages(const std::string& text, float width, float height);
    // Pages that keep sentences together where they fit; empty for a text
    // without words.
    std::vector<std::string> ExplodeText(const std::string& text, float width, float height);

private:
    FontPtr m_font;
    ButtonListenerRef m_listener;
    std::string m_text;
    int m_alignment = 2;
    float m_boxWidth = -1.0f;
    float m_boxHeight = -1.0f;
    uint32_t m_color = 0xFFFFFFFF;
    KelmFramework::CRenderClipper m_clipper;
    float m_tracking = 0;
    float m_spacing = 0;
    bool m_trackingSet = false;
    bool m_spacingSet = false;
    gxRect m_localRect;
    float m_fontScale = 1.0f;
    int m_blend = 2;
};

// Made with the font and text and added to the entity manager.
CTextEntity* CreateTextEntity(const std::string& fontName, const std::string& text);
