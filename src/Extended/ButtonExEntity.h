// The push button: drawn with an up, hover or pressed sprite, carrying a
// caption text, optionally answering a hot key, and reporting hover, press
// and release by its name to its listener (a screen) while the listener
// allows input. Without a hit rectangle it reacts only where its current
// sprite is not fully transparent.
//
// Made from Lua, from game code or from an element of an XML screen
// description; every constructor adds the button and its caption to the
// entity manager, which owns them.
#pragma once

#include "engine/gxRect.h"
#include "framework/GUIEntity.h"
#include "src/Extended/ButtonListener.h"
#include "src/Extended/XMLDocument.h"

#include <functional>
#include <memory>
#include <string>

class gxSprite;
class CTextEntity;

class ButtonExEntity : public KelmFramework::CGUIEntity {
public:
    // Sprites by resource name (empty: none).
    ButtonExEntity(const std::string& up, const std::string& over, const std::string& down, const std::string& name,
                   CButtonListener* listener);
    // The button draws its own copies of the given sprites: a script's
    // picture may be collected while the button lives.
    ButtonExEntity(gxSprite* up, gxSprite* over, gxSprite* down, const std::string& name, CButtonListener* listener);
    // From an XML description (attributes, "rect" and "caption" children).
    ButtonExEntity(const XMLDocument::XMLElement& element, CButtonListener* listener);
    ~ButtonExEntity() override;

    void Update(float dt) override;
    void Render() override;
    void Stop() override;
    void Resume() override;
    void OnMouseOver(bool over) override;
    void OnMouseLeftButton(bool down) override;
    bool HitTest(float x, float y) override;

    // Local hit rectangle; a width of 0 selects the pixel test.
    void SetRect(float x, float y, float width, float height);
    void SetPressed(bool pressed) { m_pressed = pressed; }
    bool IsPressed() const { return m_pressed; }
    CTextEntity* GetCaption() const;
    // A new caption showing the string-table text of the key.
    void SetCaption(const std::string& key);
    // The global Lua function called (without arguments) after each press.
    void SetOnMouseDown(const std::string& functionName);
    void SetHotKey(int key) { m_hotKey = key; }
    bool IsMouseOver() const { return m_hover; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

    // An unknown name leaves the sprite empty (and is logged).
    void SetSpriteUp(const std::string& name);
    void SetSpriteOver(const std::string& name);
    void SetSpriteDown(const std::string& name);
    // The sprite the last draw chose.
    gxSprite* GetCurrentSprite() const { return m_current; }

private:
    void Init(const std::string& name, CButtonListener* listener);
    void MakeCaption(const std::string& name, const std::string& text);
    gxSprite* FindSprite(const std::string& name);
    bool Gate() const;
    bool PixelHit(const gxSprite& sprite, float x, float y) const;
    void ReadAttributes(const XMLDocument::XMLElement& element);
    void ReadRect(const XMLDocument::XMLElement& element);
    void ReadCaption(const XMLDocument::XMLElement& element);

    std::function<void()> m_onMouseDown;
    ButtonListenerRef m_listener;
    KelmFramework::TEntityRef<CTextEntity> m_caption;
    // The copies made of sprites given by pointer; m_up, m_over and m_down
    // point at these or at the resource library's sprites.
    std::unique_ptr<gxSprite> m_ownUp, m_ownOver, m_ownDown;
    gxSprite* m_up = nullptr;
    gxSprite* m_over = nullptr;
    gxSprite* m_down = nullptr;
    gxSprite* m_current = nullptr;
    bool m_hover = false;
    bool m_pressed = false;
    // The pressed look came from the hot key: it goes on the next frame.
    bool m_pressedByKey = false;
    bool m_enabled = true;
    int m_hotKey = 0;
    gxRect m_localRect;
};

ButtonExEntity* CreateButton(gxSprite* up, gxSprite* over, gxSprite* down, const std::string& name,
                             CButtonListener* listener);
