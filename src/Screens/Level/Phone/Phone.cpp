/*
 * The phone screen of a level is assembled here: buttons come from an XML layout, and the body,
 * wallpaper and viewfinder sprites, the texts, a task list built from the level's tasks, and a
 * hint button that recharges through an animation are made here. It reaches the level and the play
 * field only through IPhoneLevel and IPhoneField, which may be null, so each use is checked.
 * Replaced buttons, sprites and lines are destroyed before their successors are made. Task lines
 * sit in two maps: m_taskLines, keyed by the task's singular key, and m_lineOrder, keyed by
 * localised text, which sets the layout order. Update runs each frame and moves the phone in photo
 * mode, recharges the hint and refreshes the gallery texts and the Take button.
 */
#include "src/Screens/Level/Phone/Phone.h"

#include "engine/gxAnimation.h"
#include "engine/gxFontEx.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "framework/SpriteEntity.h"
#include "framework/StringManager.h"
#include "src/Extended/AnimationEffectorEx.h"
#include "src/Extended/ButtonExEntity.h"
#include "src/Extended/FontRegistry.h"
#include "src/Extended/FontState.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/SpriteExEntity.h"
#include "src/Extended/TextEntity.h"
#include "src/Extended/XMLDocument.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/Task.h"

#include <algorithm>
#include <sstream>

using KelmFramework::CAnimationEffector;
using KelmFramework::CEntity;
using KelmFramework::CSpriteEntity;
using KelmFramework::EntityManager;
using KelmFramework::EntityRef;
using KelmFramework::StringManager;

namespace {

// Loaded once in the constructor; PhoneOnSceneLoad is called from it there, and PhoneOnButtonPress
// on some presses.
const char* const kScript = "data/Lua/Screens/Phone.lua";
// Read by LoadButtons; root children named as in its slot table become the six buttons.
const char* const kLayout = "data/Screens/Phone.xml";
// Font shared by every task line; the constructor only warns if it is not registered.
const char* const kLineFont = "Arial18";
// The longest text a task line shows.
const size_t kMaxLineText = 259;
// Top of the first task line in the phone's coordinates; each next line starts 3 pixels below the
// previous line's height.
const float kLineTop = 40.0f;
// Width task lines wrap at; strokes are also capped to it.
const float kLineBox = 160.0f;
// Scale set on each line and on the shared font while measuring wraps, so the measurement matches
// what is drawn.
const float kLineFontScale = 0.9f;
// Wrapped task lines stand this far apart (13 pixels of letters, 5 between).
const float kWrappedLineStep = 18.0f;
// Marks stroke sprites so StrikeThrough can find and remove them among a line's children; the
// marker sprite has no such name and survives.
const char* const kStrikeName = "strike";
// Pale as the letters, so the stroke reads on the dark screen.
const uint32_t kStrikeColor = 0xFFE8EEF4;

// The owner's manager is preferred, then the current one; with neither, the entity is made but not
// registered anywhere.
void AddToManager(CEntity* owner, CEntity* entity)
{
    EntityManager* manager = owner->GetManager();
    if (!manager) manager = EntityManager::GetCurrent();
    if (manager) manager->AddEntity(entity);
}

// Cuts a text to `limit` bytes without splitting a UTF-8 sequence.
std::string Limit(std::string text, size_t limit)
{
    if (text.size() <= limit) return text;
    // end is the first byte dropped; while it is a continuation byte (10xxxxxx) the cut moves
    // left, so a character across the limit is dropped whole. E.g. limit 259 with a two-byte 'é'
    // at bytes 258 and 259: text[259] is a continuation byte, end becomes 258, and 258 bytes
    // remain.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::string Localised(const std::string& key)
{
    return StringManager::Instance()->GetString(key);
}

} // namespace

// The effector is returned so a caller can keep a reference and destroy it early, as
// SetTaskListVisible does with m_galleryFade.
CEntity* Phone::Animate(CEntity* target, std::initializer_list<Key> keys)
{
    auto* effector = new CAutoRegisterAnimationEffector;
    effector->AttachTo(target);
    for (const Key& k : keys) effector->SetKey(k.channel, k.time, k.value);
    effector->Play();
    return effector;
}

Phone::Phone(IPhoneLevel* level) : CScreenEx(std::string()), m_level(level)
{
    CScriptManager& scripts = GetScriptManager();
    // The script and its PhoneOnSceneLoad run inside the startup scope, before any button, sprite
    // or text exists.
    CScriptManager::StartupScope startup(scripts);
    scripts.DoFile(kScript);
    scripts.CallFunctionWithPhone("PhoneOnSceneLoad", this);
    // IsInStartPos compares against these exact values, and several buttons in ButtonPress act
    // only there.
    SetXY(kHomeX, kHomeY);
    LoadButtons();
    SetArrowButtonsVisible(false);
    // Must precede SetBackground: the viewfinder is placed at GetScreenCenter, which falls back to
    // the phone's own position when there is no wallpaper.
    SetWallpaper("PhoneWallBig01");
    SetBackground("PhoneBigBlack");

    // Update shows this only while the gallery page is open and empty.
    CTextEntity* noImages = MakeText(130, 160);
    noImages->SetFont("Default");
    noImages->SetFontScale(0.7f);
    noImages->SetTextAlignment(2);
    noImages->SetBlendMode(3);
    noImages->SetColor(0xFF888888);
    noImages->SetText(Localised("NO_IMAGES"));
    m_noImages = noImages;

    CTextEntity* index = MakeText(110, 302);
    index->SetFont("Default14");
    index->SetTextAlignment(0);
    index->SetTracking(-8);
    m_toolIndex = index;

    CTextEntity* title = MakeText(40, 40);
    title->SetFont("Main");
    title->SetTextAlignment(2);
    title->SetBorderSize(170, 100);
    title->SetTracking(-8);
    title->SetSpacing(0.5f);
    title->SetFontScale(1.0f);
    m_toolTitle = title;

    // A missing font only logs a warning; construction goes on.
    for (const char* font : {"Default", "Default14", "Main", kLineFont})
        if (!FindFont(font)) ScriptLogWarning(std::string("Phone: font \"") + font + "\" is not registered");

    // The phone starts on the task list, which presses the item-list tab and hides the arrows;
    // OfferTake then sets the Take button by the gallery.
    SetTaskListVisible(true);
    OfferTake();
}

Phone::~Phone()
{
    // A phone that goes while it follows the mouse gives the cursor back.
    if (m_photoMode)
        if (KelmFramework::CEngine* engine = KelmFramework::GetEngine()) engine->SetCustomCursorEnabled(m_savedCursor);
}

IPhoneLevel* Phone::Level() const
{
    // May be null; every caller in this file checks it.
    return m_level.Get();
}

IPhoneField* Phone::Field() const
{
    IPhoneLevel* level = Level();
    return level ? level->GetPhoneField() : nullptr;
}

// Texts are the phone's children at z 10, registered and hidden; their page shows them.
CTextEntity* Phone::MakeText(float x, float y)
{
    auto* text = new CTextEntity();
    text->SetXY(x, y);
    text->SetZ(10);
    text->AttachTo(this);
    AddToManager(this, text);
    text->Hide();
    return text;
}

void Phone::LoadButtons()
{
    XMLDocument document("Phone");
    // A layout that fails to load leaves all six buttons null, and each use of them below checks
    // for that.
    if (!document.Load(kLayout)) {
        ScriptLogWarning(std::string("Phone: no buttons, \"") + kLayout + "\" cannot be used");
        return;
    }
    struct Slot {
        const char* element;
        ButtonRef* field;
    };
    const Slot slots[] = {
        {"button_screen", &m_screen}, {"button_left", &m_left},           {"button_right", &m_right},
        {"button_hint", &m_hint},     {"button_inventory", &m_inventory}, {"button_item_list", &m_itemList},
    };
    for (const XMLDocument::ElementRef& element : document.GetRoot()->ChildElements()) {
        const Slot* slot = nullptr;
        // Slot names are distinct, so at most one matches.
        for (const Slot& s : slots)
            if (element->GetName() == s.element) slot = &s;
        if (!slot) continue;
        // A repeated element replaces the earlier button.
        if (ButtonExEntity* old = slot->field->Get()) old->Destroy();
        auto* button = new ButtonExEntity(*element, this);
        button->AttachTo(this);
        *slot->field = button;
        // A repeated button_hint rebuilds the timer as well, since MakeHintTimer destroys the old
        // timer and off sprite first.
        if (slot->field == &m_hint) MakeHintTimer(*button);
        if (slot->field == &m_inventory || slot->field == &m_itemList) button->SetZ(100);
    }
    for (const Slot& s : slots)
        if (!s.field->Get()) ScriptLogWarning(std::string("Phone: \"") + kLayout + "\" has no " + s.element);
}

void Phone::MakeHintTimer(ButtonExEntity& hint)
{
    if (AnimExEntity* old = m_hintTimer.Get()) old->Destroy();
    if (CSpriteEntity* old = m_hintOff.Get()) old->Destroy();
    // The references are cleared before the source check, so without a usable "hint_timer" the
    // phone has no timer, and an SOS press then leaves the hint active.
    m_hintTimer.Reset();
    m_hintOff.Reset();
    auto* source = dynamic_cast<CGameObject*>(GetObject("hint_timer"));
    if (!source || !source->GetAnimationPtr()) return;

    auto* timer = new AnimExEntity;
    timer->AttachTo(&hint);
    // The timer copies the source's animation and plays it forward once.
    timer->SetAnimationCopy(*source->GetAnimationPtr());
    gxAnimation* animation = timer->GetAnimation();
    animation->SetMode(gxAnimation::ANIM_FWD | gxAnimation::ANIM_NOLOOP);
    timer->SetZ(hint.GetZ() + 2);
    timer->SetScrXY(104, 473);
    // The whole animation lasts the recharge time.
    animation->SetSpeed(float(std::max(1, animation->GetFrames())) / kHintRecharge);
    // A new timer starts playing and the button goes inactive, so a fresh hint begins recharging;
    // Update reactivates it at the last frame.
    timer->Play();
    AddToManager(this, timer);
    m_hintTimer = timer;
    hint.SetActive(false);

    // The off sprite covers the button at z+1, under the timer at z+2, until RechargeHint hides
    // it.
    auto* off = new CSpriteEntity;
    off->AttachTo(&hint);
    off->SetZ(hint.GetZ() + 1);
    // Without a manager, library or sprite, the off sprite stays empty and a warning is logged.
    gxResourceLibrary* library = GetManager() ? GetManager()->GetResourceLibrary() : nullptr;
    gxSprite* sprite = library ? library->FindSprite("PhoneBttnHintOff") : nullptr;
    if (sprite) off->SetSpriteCopy(*sprite);
    else ScriptLogWarning("Phone: sprite \"PhoneBttnHintOff\" is missing");
    AddToManager(this, off);
    m_hintOff = off;
}

// ---- look ----

void Phone::SetBackground(const std::string& picture)
{
    // Both old sprites go, so repeated calls do not stack bodies or viewfinders.
    if (CSpriteEntity* old = m_body.Get()) old->Destroy();
    if (CSpriteEntity* old = m_hold.Get()) old->Destroy();
    auto* body = new CSpriteEntity;
    body->SetName(picture);
    body->SetSprite(picture);
    // Hot spot at the top-left, so the body starts at the phone's origin; GetWidth reads this
    // sprite.
    body->GetSprite()->SetHotSpot(0, 0);
    body->SetZ(-1);
    body->AttachTo(this);
    AddToManager(this, body);
    m_body = body;

    // The viewfinder sits in the middle of the phone's screen; it is the
    // phone's child, so it is placed in the phone's own coordinates.
    const gxVector centre = GetScreenCenter();
    auto* hold = new CSpriteEntity;
    hold->SetName("Hold");
    // E.g. screen centre (300, 400) with the phone at (100, 200) puts the viewfinder at (200, 200)
    // inside the phone.
    hold->SetXY(centre.x - GetScrX(), centre.y - GetScrY());
    hold->SetZ(999);
    hold->SetSprite("PhoneHold");
    hold->AttachTo(this);
    hold->Hide();
    AddToManager(this, hold);
    m_hold = hold;
}

void Phone::SetWallpaper(const std::string& picture)
{
    if (CSpriteEntity* old = m_wallpaper.Get()) old->Destroy();
    auto* wallpaper = new CSpriteEntity;
    wallpaper->SetName(picture);
    // The wallpaper sits at (36, 27) inside the phone, behind the body (z -2 against -1).
    wallpaper->SetXY(36, 27);
    wallpaper->SetZ(-2);
    wallpaper->SetSprite(picture);
    wallpaper->GetSprite()->SetHotSpot(0, 0);
    wallpaper->AttachTo(this);
    AddToManager(this, wallpaper);
    m_wallpaper = wallpaper;
}

float Phone::GetWidth() const
{
    CSpriteEntity* body = m_body.Get();
    // 0 without a body or sprite; photo mode then puts the phone's left edge at the mouse.
    return body && body->GetSprite() ? body->GetSprite()->GetWidth() : 0.0f;
}

gxVector Phone::GetScreenCenter() const
{
    CSpriteEntity* wallpaper = m_wallpaper.Get();
    // Without a wallpaper, the phone's own screen position stands in for the centre.
    if (!wallpaper || !wallpaper->GetSprite()) return gxVector(GetScrX(), GetScrY());
    const gxSprite& sprite = *wallpaper->GetSprite();
    // One pixel left of the exact middle: e.g. a wallpaper at (136, 227), 200 by 300, gives (235,
    // 377).
    return gxVector(wallpaper->GetScrX() + sprite.GetWidth() * 0.5f - 1.0f,
                    wallpaper->GetScrY() + sprite.GetHeight() * 0.5f);
}

bool Phone::IsInStartPos() const
{
    // Exact float comparison; true only while the phone stays where SetXY(kHomeX, kHomeY) put it,
    // and photo mode moves it away.
    return GetX() == kHomeX && GetY() == kHomeY;
}

// ---- pages and buttons ----

ButtonExEntity* Phone::GetButton(const std::string& element) const
{
    // Null for any other name or for a button the layout did not provide.
    if (element == "button_screen") return m_screen.Get();
    if (element == "button_left") return m_left.Get();
    if (element == "button_right") return m_right.Get();
    if (element == "button_hint") return m_hint.Get();
    if (element == "button_inventory") return m_inventory.Get();
    if (element == "button_item_list") return m_itemList.Get();
    return nullptr;
}

void Phone::SetTaskListVisible(bool show)
{
    // Stored first; FillTaskList and UpdateTaskList read it to show or hide their lines.
    m_taskListShown = show;
    ButtonExEntity* inventory = m_inventory.Get();
    ButtonExEntity* itemList = m_itemList.Get();
    if (show) {
        if (CTextEntity* t = m_toolIndex.Get()) t->Hide();
        if (CTextEntity* t = m_toolTitle.Get()) t->Hide();
    }
    // The two tabs show opposite states: item list pressed on the task list, inventory pressed on
    // the gallery.
    if (itemList) itemList->SetPressed(show);
    if (inventory) inventory->SetPressed(!show);
    for (auto& entry : m_lineOrder) {
        if (CTextEntity* line = entry.second.Get()) {
            if (show) line->Show();
            else line->Hide();
        }
    }
    // The gallery is pruned before the current tool is read below.
    PruneGallery();
    // A running fade is destroyed, so two fades never act on one picture.
    CEntity* fade = m_galleryFade.Get();
    if (fade) fade->Destroy();
    m_galleryFade.Reset();
    CGameObject* tool = GetCurrentTool();
    CGameObject* picture = tool ? PictureOf(EntityRef(tool)) : nullptr;
    // Going to the task list hides the tool and fades its picture from opacity 1 to 0 over 0.3;
    // going to the gallery sets the picture back to 1, undoing a finished fade.
    if (show) {
        m_toolsShown = false;
        if (tool) {
            tool->Hide();
            if (picture)
                m_galleryFade = EntityRef(Animate(picture, {{CAnimationEffector::CHANNEL_OPACITY, 0, 1},
                                                            {CAnimationEffector::CHANNEL_OPACITY, 0.3f, 0}}));
        }
    } else if (picture) {
        picture->SetObjectOpacity(1);
    }
    // Arrows show only on the gallery.
    SetArrowButtonsVisible(!show);
}

void Phone::SetVisibleTaskList()
{
    m_toolsShown = false;
    SetTaskListVisible(true);
    if (CTextEntity* t = m_toolIndex.Get()) t->Hide();
    if (CTextEntity* t = m_toolTitle.Get()) t->Hide();
}

void Phone::SetArrowButtonsVisible(bool visible)
{
    // Each arrow is made inactive as well as hidden, so a hidden arrow cannot be pressed.
    for (ButtonExEntity* button : {m_left.Get(), m_right.Get()}) {
        if (!button) continue;
        button->SetActive(visible);
        button->SetVisible(visible);
    }
}

void Phone::OfferTake()
{
    ButtonExEntity* take = m_screen.Get();
    if (!take) return;
    // Take is offered only while the gallery has something to take.
    const bool offered = !IsGalleryEmpty();
    // The caption joins the entity manager after the button is made, so it
    // is hidden by its own flag as well.
    CTextEntity* caption = take->GetCaption();
    // Nothing is changed when all flags already match, so Update's per-frame call does not keep
    // resetting them.
    if (take->GetVisibleFlag() == offered && take->GetActiveFlag() == offered &&
        (!caption || caption->GetVisibleFlag() == offered))
        return;
    take->SetActive(offered);
    take->SetVisible(offered);
    if (caption) caption->SetVisible(offered);
}

void Phone::SetToolButtonsEnabled(bool enabled)
{
    for (ButtonExEntity* button : {m_inventory.Get(), m_itemList.Get(), m_hint.Get()})
        if (button) button->SetEnabled(enabled);
}

void Phone::ButtonPress(const std::string& name)
{
    // Any press first empties the play field's hand; the Screen branch may then put the current
    // gallery tool back in it.
    if (IPhoneField* field = Field())
        if (field->GetTool()) field->SetTool(nullptr);
    // Photo mode is read before and after the branches: the script hears a press only if photo
    // mode was off both times and the phone is at home.
    const bool wasPhotographing = m_photoMode;
    const bool home = IsInStartPos();

    ButtonExEntity* inventory = m_inventory.Get();
    ButtonExEntity* itemList = m_itemList.Get();
    // The inventory tab always opens the gallery; the item-list tab acts only when the task list
    // is not already shown.
    if (inventory && name == inventory->GetName()) {
        SetVisibleTool();
    } else if (itemList && name == itemList->GetName()) {
        if (!m_taskListShown) SetVisibleTaskList();
    } else if (name == "Camera" && home) {
        if (!m_toolsShown) SetVisibleTool();
        else SetVisibleTaskList();
    } else if (name == "Screen" && home && !IsGalleryEmpty()) {
        // Take on the task list opens the gallery as well, so the player
        // sees what goes into the hand.
        if (!m_toolsShown) SetVisibleTool();
        // With no current tool or no field, the hand stays empty after the drop above.
        CGameObject* tool = GetCurrentTool();
        IPhoneField* field = Field();
        if (tool && field) field->SetTool(tool);
    }

    // The arrows step only on an open, non-empty gallery at home; Right passes true.
    if (home && m_toolsShown && !IsGalleryEmpty() && (name == "Right" || name == "Left")) StepGallery(name == "Right");
    if (!wasPhotographing && !m_photoMode && home)
        GetScriptManager().CallFunctionWithString("PhoneOnButtonPress", name);
    // Pause reaches the level whatever the phone's position or mode.
    if (name == "Pause") {
        if (IPhoneLevel* level = Level()) level->PhoneLevelButtonPress(name);
    }
    // field->Hint() is called whenever a field exists; only when it returns true and a timer
    // exists does the button go inactive, the off sprite show and the timer play again until
    // Update recharges it.
    if (name == "SOS") {
        IPhoneField* field = Field();
        // Without a recharge animation nothing would ever make the button
        // usable again, so it stays usable.
        if (field && field->Hint() && m_hintTimer.Get()) {
            if (ButtonExEntity* hint = m_hint.Get()) hint->SetActive(false);
            if (CSpriteEntity* off = m_hintOff.Get()) off->Show();
            m_hintTimer.Get()->Play();
        }
    }
}

void Phone::ButtonRelease(const std::string& name)
{
    ButtonExEntity* inventory = m_inventory.Get();
    ButtonExEntity* itemList = m_itemList.Get();
    // Needs both tabs; the released one ends pressed and the other unpressed.
    if (!inventory || !itemList) return;
    if (name == inventory->GetName()) {
        inventory->SetPressed(true);
        itemList->SetPressed(false);
    } else if (name == itemList->GetName()) {
        inventory->SetPressed(false);
        itemList->SetPressed(true);
    }
}

// ---- task list ----

void Phone::FillTaskList()
{
    // Old lines are destroyed and both maps cleared, so a refill starts from nothing.
    for (auto& entry : m_lineOrder)
        if (CTextEntity* line = entry.second.Get()) line->Destroy();
    for (auto& entry : m_taskLines)
        if (CTextEntity* line = entry.second.Get()) line->Destroy();
    m_taskLines.clear();
    m_lineOrder.clear();

    IPhoneLevel* level = Level();
    // Without a level the list stays empty.
    if (!level) return;
    const FontPtr font = FindFont(kLineFont);
    for (const Task* task : level->GetPhoneTasks()) {
        if (!task) continue;
        const std::string& key = task->GetTextSingular();
        // Only the first task with a given key gets a line, as lines are found by that key.
        if (m_taskLines.count(key)) {
            ScriptLogWarning("Phone: a second task with the key \"" + key + "\" gets no line");
            continue;
        }
        // Its shown text is set later, once all lines exist, by FillTaskCaptions.
        auto* line = new CTextEntity(key, this);
        if (m_taskListShown) line->Show();
        else line->Hide();
        line->SetZ(102);
        line->SetFontObject(font);
        line->SetBlendMode(3);
        line->SetColor(0xFF0000FF);
        line->SetBorderSize(kLineBox, 0);
        line->SetTextAlignment(0);
        line->SetFontScale(kLineFontScale);
        line->AttachTo(this);
        AddToManager(this, line);
        m_taskLines.emplace(key, TextRef(line));
        // Equal texts keep their task order.
        m_lineOrder.emplace(Localised(key), TextRef(line));

        // Each line gets a marker as its child, 6 pixels to its left.
        auto* marker = new CSpriteEntity;
        marker->SetSprite("Marker");
        marker->AttachTo(line);
        marker->SetZ(1);
        marker->SetXY(-6, 0);
        AddToManager(this, marker);
    }
    // An empty key fills every line.
    FillTaskCaptions(std::string());
    // Lines are stacked from kLineTop in m_lineOrder's order.
    float y = kLineTop;
    for (auto& entry : m_lineOrder)
        if (CTextEntity* line = entry.second.Get()) LayOutLine(*line, y);
}

void Phone::UpdateTaskList()
{
    // Refreshes text, visibility and layout without rebuilding; a task added since FillTaskList
    // gets no line.
    FillTaskCaptions(std::string());
    float y = kLineTop;
    for (auto& entry : m_lineOrder) {
        CTextEntity* line = entry.second.Get();
        if (!line) continue;
        if (m_taskListShown) line->Show();
        else line->Hide();
        LayOutLine(*line, y);
    }
}

void Phone::LayOutLine(CTextEntity& line, float& y)
{
    int lines = 1;
    // Without a font the line counts as one line.
    if (const FontPtr& font = line.GetFont()) {
        // The font is shared by all task lines, so its scale is changed only within this saver's
        // scope.
        FontStateSaver keep(*font);
        font->SetScale(kLineFontScale);
        const float scale = std::max(line.GetScaleX(), line.GetScaleY());
        // Wrap width is kLineBox times the larger of the line's scales; at least one line is
        // counted.
        lines = std::max(1, font->GetWrappedLineCount(line.GetText().c_str(), scale * kLineBox));
    }
    // 13 pixels per line and 5 between lines.
    const float height = float(lines - 1) * 15.0f / 3.0f + float(lines) * 13.0f;
    line.SetLocalRect(-15, -4, kLineBox, height);
    line.SetXY(50, y);
    y += height + 3.0f;
}

void Phone::FillTaskCaptions(const std::string& key)
{
    IPhoneLevel* level = Level();
    if (!level) return;
    for (const Task* task : level->GetPhoneTasks()) {
        if (!task) continue;
        // With a key, only the first matching task is filled, then the loop returns.
        if (!key.empty() && task->GetTextSingular() != key) continue;
        auto it = m_taskLines.find(task->GetTextSingular());
        if (it == m_taskLines.end()) continue;
        if (CTextEntity* line = it->second.Get()) SetTaskText(*task, *line);
        if (!key.empty()) return;
    }
}

void Phone::SetTaskText(const Task& task, CTextEntity& line)
{
    // Count 1 and 0 show the singular text; more show the number and the plural, e.g. 3 gives "3 "
    // plus the localised plural, cut to 259 bytes.
    const unsigned count = task.GetNumberOfObjects() + task.GetNumberOfPendingObjects();
    if (count == 1) {
        line.SetText(Localised(task.GetTextSingular()));
    } else if (count == 0) {
        line.SetText(Localised(task.GetTextSingular()));
        // A finished task stays listed, dimmed.
        line.SetOpacity(0.4f);
    } else {
        line.SetText(Limit(std::to_string(count) + " " + Localised(task.GetTextPlural()), kMaxLineText));
    }
    // Use tasks get blend mode 2 and white; others keep the blend and colour set in FillTaskList.
    if (task.IsUse()) {
        line.SetBlendMode(2);
        line.SetColor(0xFFFFFFFF);
    }
    // Old strokes are removed on every call; only a finished task gets new ones.
    StrikeThrough(line, count == 0);
    if (line.GetText().empty()) ScriptLogWarning("Task text is empty for " + task.GetTextSingular());
}

void Phone::StrikeThrough(CTextEntity& line, bool finished)
{
    // The children are copied first because destroying one may change the list being walked.
    const std::vector<CEntity*> children(line.GetChildren().begin(), line.GetChildren().end());
    for (CEntity* child : children)
        if (child->GetName() == kStrikeName) child->Destroy();
    const FontPtr& font = line.GetFont();
    if (!finished || !font) return;
    // The words wrapped as the line's box wraps them; each wrapped line
    // gets a stroke as long as its letters, through their middle.
    std::vector<float> widths;
    {
        FontStateSaver keep(*font);
        font->SetScale(kLineFontScale);
        const float limit = std::max(line.GetScaleX(), line.GetScaleY()) * kLineBox;
        std::istringstream words(line.GetText());
        std::string shown, word;
        // Greedy wrap: a word joins the current line unless that makes it wider than the limit; a
        // line's first word always joins. E.g. limit 160, "Find the red" 150 wide and "Find the
        // red key" 180: widths get 150, then the width of "key".
        while (words >> word) {
            const std::string longer = shown.empty() ? word : shown + " " + word;
            if (!shown.empty() && font->GetTextWidth(longer.c_str()) > limit) {
                widths.push_back(font->GetTextWidth(shown.c_str()));
                shown = word;
            } else {
                shown = longer;
            }
        }
        if (!shown.empty()) widths.push_back(font->GetTextWidth(shown.c_str()));
    }
    for (size_t i = 0; i < widths.size(); ++i) {
        auto* stroke = new CSpriteEntity;
        stroke->SetName(kStrikeName);
        stroke->SetSprite(std::string());
        stroke->SetColor(kStrikeColor);
        // E.g. a text width of 150 gives 152, and 200 is capped to 162.
        stroke->SetScaleX(std::min(widths[i], kLineBox) + 2.0f);
        stroke->SetScaleY(2.0f);
        // A line's position is its first line's baseline region; the
        // letters' middle stands 4 pixels higher.
        stroke->SetXY(-1.0f, float(i) * kWrappedLineStep - 4.0f);
        stroke->SetZ(2);
        stroke->AttachTo(&line);
        AddToManager(this, stroke);
    }
}

gxVector Phone::GetTaskPosition(const std::string& objectName)
{
    // "coin" always answers the point where the panel's coin counter stands, whatever the tasks.
    if (objectName == "coin") return gxVector(170, 38);
    IPhoneLevel* level = Level();
    const Task* task = level ? level->GetPhoneTaskOfObject(objectName) : nullptr;
    // (0, 0) when there is no level, no task for the object, or the task does not hold it.
    if (!task || !task->HasObject(objectName)) return gxVector(0, 0);
    return GetTaskTextPos(task->GetTextSingular());
}

gxVector Phone::GetTaskTextPos(const std::string& key)
{
    CTextEntity* line = GetTaskLine(key);
    // (0, 0) when the key has no line or its line is gone.
    return line ? gxVector(line->GetScrX(), line->GetScrY()) : gxVector(0, 0);
}

CTextEntity* Phone::GetTaskLine(const std::string& key) const
{
    auto it = m_taskLines.find(key);
    return it == m_taskLines.end() ? nullptr : it->second.Get();
}

std::vector<CTextEntity*> Phone::GetTaskLines() const
{
    std::vector<CTextEntity*> lines;
    // In layout order; gone lines are skipped.
    for (const auto& entry : m_lineOrder)
        if (CTextEntity* line = entry.second.Get()) lines.push_back(line);
    return lines;
}

// ---- hint ----

void Phone::RechargeHint()
{
    ButtonExEntity* hint = m_hint.Get();
    // Returns at once while the hint is active, so Update's repeated calls after a recharge do
    // nothing more.
    if (hint && hint->IsActive()) return;
    if (AnimExEntity* timer = m_hintTimer.Get())
        if (gxAnimation* animation = timer->GetAnimation()) animation->SetFrame(animation->GetFrames() - 1);
    if (hint) hint->SetActive(true);
    if (CSpriteEntity* off = m_hintOff.Get()) off->Hide();
}

void Phone::SetHintDelayValue(unsigned frame)
{
    AnimExEntity* timer = m_hintTimer.Get();
    gxAnimation* animation = timer ? timer->GetAnimation() : nullptr;
    if (!animation) return;
    const unsigned last = unsigned(std::max(1, animation->GetFrames()) - 1);
    // E.g. 30 frames and frame 40 give frame 29; a zero-frame animation gives frame 0.
    animation->SetFrame(int(std::min(frame, last)));
}

unsigned Phone::GetHintDelayValue() const
{
    AnimExEntity* timer = m_hintTimer.Get();
    gxAnimation* animation = timer ? timer->GetAnimation() : nullptr;
    // A negative frame reads as 0, as does a missing timer.
    return animation ? unsigned(std::max(0, animation->GetFrame())) : 0u;
}

// ---- frame ----

void Phone::Update(float dt)
{
    m_phoneTimer.Update(dt);
    // The screen's own timer runs too (scripts may queue on it); the
    // screen's fades do not.
    GetTimer().Update(dt);
    // E.g. width 260 and the mouse at (500, 400) place the phone at (370, 215): centred on the
    // mouse, 185 above it.
    if (m_photoMode) {
        if (EntityManager* manager = GetManager())
            SetXY(manager->GetMouseX() - GetWidth() * 0.5f, manager->GetMouseY() - 185.0f);
    }
    if (AnimExEntity* timer = m_hintTimer.Get()) {
        gxAnimation* animation = timer->GetAnimation();
        // A stopped animation, or one on its last frame, recharges the hint.
        if (animation && (!animation->IsPlaying() || animation->GetFrame() + 1 == animation->GetFrames()))
            RechargeHint();
    }
    if (CTextEntity* noImages = m_noImages.Get()) {
        // Shown only on an open, empty gallery.
        if (m_toolsShown && IsGalleryEmpty()) noImages->Show();
        else noImages->Hide();
    }
    // Rechecked each frame, so the Take button follows the gallery's contents.
    OfferTake();
}
