/*
 * Builds a push button entity from resource names, sprite copies or an XML element. Each
 * constructor runs Init first, which registers the button and an empty caption with the entity
 * manager. Update moves the hit rectangle to the screen position and polls the hot key. Render
 * picks the up, hover or pressed sprite and remembers it in m_current, which HitTest uses for the
 * per-pixel test when the local rectangle has zero width. Every input handler goes through Gate,
 * so a paused or disabled button, or one whose listener refuses input, changes no state and
 * reports nothing.
 */
#include "src/Extended/ButtonExEntity.h"

#include "engine/GX.h"
#include "engine/TextureAlpha.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "engine/gxVector.h"
#include "framework/EntityManager.h"
#include "framework/SpriteEntity.h"
#include "framework/StringManager.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/StringConvert.h"
#include "src/Extended/TextEntity.h"

#include <algorithm>

using namespace KelmFramework;

ButtonExEntity::ButtonExEntity(const std::string& up, const std::string& over, const std::string& down,
                               const std::string& name, CButtonListener* listener)
{
    // Init runs first so the name is already set when FindSprite logs a warning for a missing
    // sprite.
    Init(name, listener);
    SetSpriteUp(up);
    SetSpriteOver(over);
    SetSpriteDown(down);
}

ButtonExEntity::ButtonExEntity(gxSprite* up, gxSprite* over, gxSprite* down, const std::string& name,
                               CButtonListener* listener)
{
    Init(name, listener);
    // A null sprite stays null, and the button then draws nothing, because Render needs all three
    // sprites.
    auto copy = [](const gxSprite* sprite) { return sprite ? std::make_unique<gxSprite>(*sprite) : nullptr; };
    m_ownUp = copy(up);
    m_ownOver = copy(over);
    m_ownDown = copy(down);
    m_up = m_ownUp.get();
    m_over = m_ownOver.get();
    m_down = m_ownDown.get();
}

ButtonExEntity::ButtonExEntity(const XMLDocument::XMLElement& element, CButtonListener* listener)
{
    Init(std::string(), listener);
    ReadAttributes(element);
    // Children other than "rect" and "caption" are ignored, and each one found is applied in
    // document order.
    for (const XMLDocument::ElementRef& child : element.ChildElements()) {
        if (child->GetName() == "rect") ReadRect(*child);
        if (child->GetName() == "caption") ReadCaption(*child);
    }
}

ButtonExEntity::~ButtonExEntity() = default;

void ButtonExEntity::Init(const std::string& name, CButtonListener* listener)
{
    // The listener is held by reference, so a destroyed listener reads back as null.
    m_listener = ButtonListenerRef(listener);
    m_localRect.Set(0, 0, 0, 0);
    SetName(name);
    SetXY(0, 0);
    SetZ(1.0f);
    if (EntityManager* manager = GetManager()) manager->AddEntity(this);
    // Every button starts with an empty caption, so ReadCaption and GetCaption find one from the
    // start.
    MakeCaption(std::string(), std::string());
}

void ButtonExEntity::MakeCaption(const std::string& name, const std::string& text)
{
    auto* caption = new CTextEntity();
    caption->SetName(name);
    caption->SetText(text);
    caption->AttachTo(this);
    caption->SetXY(0, 0);
    caption->SetZ(1.0f);
    if (EntityManager* manager = GetManager()) manager->AddEntity(caption);
    m_caption = caption;
}

CTextEntity* ButtonExEntity::GetCaption() const
{
    return m_caption.Get();
}

void ButtonExEntity::SetCaption(const std::string& key)
{
    // The old caption is destroyed, not reused, and the new one takes the translated text as both
    // its name and its text.
    if (CTextEntity* old = m_caption.Get()) old->Destroy();
    std::string text = StringManager::Instance()->GetString(key);
    MakeCaption(text, text);
}

void ButtonExEntity::SetOnMouseDown(const std::string& functionName)
{
    m_onMouseDown = BindScriptFunctionCall(functionName);
}

gxSprite* ButtonExEntity::FindSprite(const std::string& name)
{
    if (name.empty()) return nullptr;
    // With no manager or no library, the lookup fails and a warning is logged, just as for an
    // unknown name.
    gxResourceLibrary* library = GetManager() ? GetManager()->GetResourceLibrary() : nullptr;
    gxSprite* sprite = library ? library->FindSprite(name.c_str()) : nullptr;
    if (!sprite) ScriptLogWarning("Button \"" + GetName() + "\": no sprite named \"" + name + "\"");
    return sprite;
}

void ButtonExEntity::SetSpriteUp(const std::string& name)
{
    m_up = FindSprite(name);
}
void ButtonExEntity::SetSpriteOver(const std::string& name)
{
    m_over = FindSprite(name);
}
void ButtonExEntity::SetSpriteDown(const std::string& name)
{
    m_down = FindSprite(name);
}

void ButtonExEntity::SetRect(float x, float y, float width, float height)
{
    // Width and height are stored as corners; SetRect(10, 5, 40, 20) gives (10, 5) to (50, 25).
    m_localRect.Set(x, y, x + width, y + height);
}

bool ButtonExEntity::Gate() const
{
    if (IsPaused() || !m_enabled) return false;
    // Without a (living) listener the button still tracks its looks.
    CButtonListener* listener = m_listener.Get();
    return !listener || listener->IsInputAllowed();
}

void ButtonExEntity::OnMouseOver(bool over)
{
    if (!Gate()) return;
    m_hover = over;
    if (CButtonListener* listener = m_listener.Get()) {
        if (over) listener->ButtonMouseEnter(GetName());
        else listener->ButtonMouseLeave(GetName());
    }
}

void ButtonExEntity::OnMouseLeftButton(bool down)
{
    if (!Gate()) return;
    m_pressed = down;
    m_pressedByKey = false;
    // The listener may destroy this button; the name is taken first.
    const std::string name = GetName();
    const std::function<void()> onMouseDown = m_onMouseDown;
    if (CButtonListener* listener = m_listener.Get()) {
        if (down) listener->ButtonPress(name);
        else listener->ButtonRelease(name);
    }
    // The script call runs after the listener and only on a press, from the copy taken above.
    if (down && onMouseDown) onMouseDown();
}

void ButtonExEntity::Update(float dt)
{
    // A hot-key press shows the pressed look for one frame only.
    if (m_pressedByKey && !IsLeftDown()) m_pressed = false;
    // Cleared on every frame; it is set again below only when the hot key pressed the button.
    m_pressedByKey = false;

    // The hit rectangle is rebuilt from the screen position on every frame, so it follows moves of
    // the button or its parents.
    CGUIEntity::SetRect(GetScrX() + m_localRect.x1, GetScrY() + m_localRect.y1, m_localRect.Width(),
                        m_localRect.Height());
    CGUIEntity::Update(dt);
    // A button destroyed during the base update takes no hot-key press.
    if (!m_hotKey || IsDestroyed()) return;
    gxEngineRef engine;
    if (engine && engine->Input_WasPressed(m_hotKey)) {
        OnMouseLeftButton(true);
        // If Gate refused the press, m_pressed stays as it was and no key flag is set.
        if (m_pressed) m_pressedByKey = true;
    }
}

void ButtonExEntity::Render()
{
    // With any sprite missing, m_current keeps the choice of the last draw.
    if (!m_up || !m_over || !m_down) return;
    // Pressed takes precedence over hover, and hover over up.
    m_current = m_pressed ? m_down : m_hover ? m_over : m_up;
    // The sprite is tinted white, faded by the button's screen opacity.
    m_current->SetTint(FadeColor(0xFFFFFFFF, GetScrOpacity()), -1);
    m_current->DrawTransformed(GetScrX(), GetScrY(), GetScrAngle(), GetScrScaleX(), GetScrScaleY());
}

void ButtonExEntity::Stop()
{
    // Hover is cleared and the leave is reported before the base Stop runs.
    OnMouseOver(false);
    CGUIEntity::Stop();
}

void ButtonExEntity::Resume()
{
    CGUIEntity::Resume();
    gxVector mouse;
    // The manager's mouse position is preferred; the engine's position is used only without a
    // manager.
    if (EntityManager* manager = GetManager()) mouse = gxVector(manager->GetMouseX(), manager->GetMouseY());
    else mouse = GetMousePosition();
    // A button resumed under the pointer reports a mouse enter again.
    if (HitTest(mouse.x, mouse.y)) OnMouseOver(true);
    m_pressed = false;
    m_pressedByKey = false;
}

bool ButtonExEntity::HitTest(float x, float y)
{
    // The pixel test applies only with a zero-width rectangle, after at least one draw, and while
    // the button is not paused.
    if (IsPaused() || !m_current || m_localRect.Width() != 0) return CGUIEntity::HitTest(x, y);
    return PixelHit(*m_current, x, y);
}

// Reads the one texel under the point, inside both the sprite's part of the
// texture and the picture itself; a texel that cannot be read is no hit.
bool ButtonExEntity::PixelHit(const gxSprite& sprite, float x, float y) const
{
    const gxTexture texture = sprite.GetTexture();
    const float sx = GetScrScaleX(), sy = GetScrScaleY();
    // A zero scale cannot be inverted, so it counts as no hit.
    if (!texture || sx == 0.0f || sy == 0.0f) return false;
    gxEngineRef engine;
    if (!engine) return false;

    gxVector p(x - GetScrX(), y - GetScrY());
    p.Turn(-GetScrAngle());
    float hx = 0, hy = 0;
    sprite.GetHotSpot(&hx, &hy);
    // The point is taken into the sprite's own pixels: subtract the screen position, undo the turn
    // and the scale, then add the hot spot. With scale 2, hot spot (16, 16) and a point 10 px
    // right, lx = 10 / 2 + 16 = 21.
    const float lx = p.x / sx + hx, ly = p.y / sy + hy;

    float rx = 0, ry = 0, rw = 0, rh = 0;
    sprite.GetTextureRect(&rx, &ry, &rw, &rh);
    int pictureW = engine->Texture_Width(texture, true), pictureH = engine->Texture_Height(texture, true);
    const int surfaceW = engine->Texture_Width(texture), surfaceH = engine->Texture_Height(texture);
    // A reported picture size of zero or larger than the surface falls back to the surface size.
    if (pictureW <= 0 || pictureW > surfaceW) pictureW = surfaceW;
    if (pictureH <= 0 || pictureH > surfaceH) pictureH = surfaceH;
    // The sprite's rectangle must start on the picture; every bound is
    // checked in floats before any conversion.
    if (!(rx >= 0 && ry >= 0 && rx < float(pictureW) && ry < float(pictureH))) return false;
    const int left = int(rx), top = int(ry);
    // The limit is the smallest of sprite width, rectangle width and what remains of the picture;
    // a rectangle at x 100 on a 128-wide picture allows at most 28.
    const float limitX = std::min({sprite.GetWidth(), rw, float(pictureW - left)});
    const float limitY = std::min({sprite.GetHeight(), rh, float(pictureH - top)});
    if (!(lx >= 0 && ly >= 0 && lx < limitX && ly < limitY)) return false;
    const int tx = left + int(lx), ty = top + int(ly);
    // A guard against rounding in the float to int conversion.
    if (tx >= pictureW || ty >= pictureH) return false;

    // Any alpha above zero counts as a hit.
    return Texture_AlphaAt(engine.get(), texture, tx, ty) > 0;
}

void ButtonExEntity::ReadAttributes(const XMLDocument::XMLElement& element)
{
    // The position is reset before the attributes are read. Unknown attributes are ignored, and a
    // repeated attribute takes its last value.
    SetXY(0, 0);
    SetZ(1.0f);
    for (const XMLDocument::AttributeRef& a : element.Attributes()) {
        const std::string& name = a->GetName();
        const std::string& value = a->GetValue();
        if (name == "sprite_up") SetSpriteUp(value);
        else if (name == "sprite_over") SetSpriteOver(value);
        else if (name == "sprite_down") SetSpriteDown(value);
        else if (name == "message") SetName(value);
        else if (name == "x") SetX(StringToFloat(value));
        else if (name == "y") SetY(StringToFloat(value));
        else if (name == "z") SetZ(StringToFloat(value));
    }
}

void ButtonExEntity::ReadRect(const XMLDocument::XMLElement& element)
{
    // A missing attribute reads as "0".
    auto number = [&](const char* name) { return StringToFloat(element.GetAttribute(name, "0")); };
    SetRect(number("x"), number("y"), number("w"), number("h"));
}

void ButtonExEntity::ReadCaption(const XMLDocument::XMLElement& element)
{
    CTextEntity* caption = m_caption.Get();
    if (!caption) return;
    for (const XMLDocument::AttributeRef& a : element.Attributes()) {
        const std::string& name = a->GetName();
        const std::string& value = a->GetValue();
        if (name == "text_alias") {
            // An empty alias keeps the caption's current text.
            if (!value.empty()) caption->SetText(StringManager::Instance()->GetString(value));
        } else if (name == "font") {
            caption->SetFont(value);
        } else if (name == "x") {
            caption->SetX(StringToFloat(value));
        } else if (name == "y") {
            caption->SetY(StringToFloat(value));
        } else if (name == "z") {
            caption->SetZ(StringToFloat(value));
        }
    }
}

ButtonExEntity* CreateButton(gxSprite* up, gxSprite* over, gxSprite* down, const std::string& name,
                             CButtonListener* listener)
{
    // The given sprites are copied by this constructor, so the caller keeps its own.
    return new ButtonExEntity(up, over, down, name, listener);
}
