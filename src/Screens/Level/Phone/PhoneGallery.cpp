// The phone's tool gallery and its photo mode.
#include "src/Screens/Level/Phone/Phone.h"

#include "engine/gxSprite.h"
#include "framework/Engine.h"
#include "framework/SpriteEntity.h"
#include "framework/StringManager.h"
#include "src/Extended/AnimationEffectorEx.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/TextEntity.h"
#include "src/Screens/Level/PlayField/GameObject.h"

#include <iterator>

using KelmFramework::CAnimationEffector;
using KelmFramework::CEntity;
using KelmFramework::CSpriteEntity;
using KelmFramework::EntityRef;

namespace {

// Seconds the phone takes to fly over the object; DoMakePhoto is timed with the same value, so the
// photo is taken as the flight ends. The phone draws on layer 17 during a photo and goes back to
// layer 15 afterwards.
const float kPhotoFlight = 0.5f;
const float kPhoneLayer = 15.0f;
const float kPhotoLayer = 17.0f;

} // namespace

// Does nothing for a null object. Gallery tools are always kept at opacity 0 and hidden; only
// their pictures are shown, at opacity 1.
void Phone::SetObjectShown(CGameObject* object, float opacity, bool shown)
{
    if (!object) return;
    object->SetObjectOpacity(opacity);
    if (shown) object->Show();
    else object->Hide();
}

// erase returns the next entry, so the loop can drop entries while it walks the map. Only the tool
// keys are checked, so an entry whose picture is gone stays.
void Phone::PruneGallery()
{
    for (auto it = m_gallery.begin(); it != m_gallery.end();) {
        if (it->first.GetAlive()) ++it;
        else it = m_gallery.erase(it);
    }
    if (!m_currentTool.GetAlive()) m_currentTool.Reset();
}

// Null when the tool has no entry, was added without a picture, or its picture has been destroyed.
CGameObject* Phone::PictureOf(const EntityRef& tool) const
{
    auto it = m_gallery.find(tool);
    return it == m_gallery.end() ? nullptr : it->second.GetAlive();
}

// The cast holds because m_currentTool is only ever set to a tool passed to AddTool or to a
// gallery key, and both are CGameObjects.
CGameObject* Phone::GetCurrentTool() const
{
    return static_cast<CGameObject*>(m_currentTool.GetAlive());
}

// Every earlier tool and picture is hidden, so that only the new picture shows. Both the new tool
// and its picture are attached to the phone at the screen centre. Adding a tool that is already
// listed replaces its picture entry; the old picture stays attached but hidden.
void Phone::AddTool(CGameObject* tool, CGameObject* picture)
{
    if (!tool || !tool->IsAlive()) {
        ScriptLogError("Phone: AddTool without a tool");
        return;
    }
    if (picture && !picture->IsAlive()) picture = nullptr;
    // Without a picture the tool is listed but nothing shows it.
    if (!picture) ScriptLogWarning("Phone: the tool \"" + tool->GetName() + "\" comes without a gallery picture");
    PruneGallery();
    for (auto& entry : m_gallery) {
        SetObjectShown(static_cast<CGameObject*>(entry.first.Get()), 0, false);
        SetObjectShown(entry.second.Get(), 0, false);
    }
    const gxVector centre = GetScreenCenter();
    tool->AttachTo(this);
    SetObjectShown(tool, 0, false);
    // Child coordinates are relative to the phone: with the centre at (120, 200) and the phone at
    // (-20, 45), the tool sits at (140, 155).
    tool->SetXY(centre.x - GetX(), centre.y - GetY());
    if (picture) {
        picture->AttachTo(this);
        SetObjectShown(picture, 1, true);
        picture->SetXY(centre.x - GetX(), centre.y - GetY());
        // Puts the picture just in front of the wallpaper, so the wallpaper does not cover it.
        if (CSpriteEntity* wallpaper = m_wallpaper.Get()) picture->SetZ(wallpaper->GetZ() + 0.01f);
    }
    m_currentTool = EntityRef(tool);
    m_gallery[EntityRef(tool)] = ObjectRef(picture);
    m_toolsShown = true;
    SetTaskListVisible(false);
    // The page opens with the new tool: its name and place show with it.
    if (CTextEntity* t = m_toolIndex.Get()) t->Show();
    if (CTextEntity* t = m_toolTitle.Get()) t->Show();
    UpdateToolCaption();
}

// The object is hidden even when it is not listed. When the last tool goes, the phone returns to
// the task list. Otherwise the first tool in id order becomes current, not the removed tool's
// neighbour.
void Phone::RemoveTool(CGameObject* tool)
{
    if (!tool) return;
    tool->Hide();
    auto it = m_gallery.find(EntityRef(tool));
    // An object that is not in the gallery is only hidden.
    if (it == m_gallery.end()) return;
    if (CGameObject* picture = it->second.Get()) picture->Hide();
    m_gallery.erase(it);
    PruneGallery();
    if (m_gallery.empty()) {
        m_currentTool.Reset();
        m_toolsShown = false;
        SetTaskListVisible(true);
        return;
    }
    // Hides every picture first, so that only the new current tool's picture is shown.
    for (auto& entry : m_gallery) SetObjectShown(entry.second.Get(), 0, false);
    m_currentTool = m_gallery.begin()->first;
    SetTaskListVisible(false);
    SetObjectShown(PictureOf(m_currentTool), 1, true);
    if (CTextEntity* t = m_toolIndex.Get()) t->Show();
    if (CTextEntity* t = m_toolTitle.Get()) t->Show();
    UpdateToolCaption();
}

// Prunes first, so a tool a script has destroyed no longer counts.
bool Phone::HasTool(CGameObject* tool)
{
    PruneGallery();
    return tool && m_gallery.count(EntityRef(tool)) != 0;
}

bool Phone::IsGalleryEmpty()
{
    PruneGallery();
    return m_gallery.empty();
}

// Switches to the gallery page even when it is empty; in that case no picture, caption or arrows
// appear. A current tool that is still alive is kept; otherwise the first tool becomes current.
void Phone::SetVisibleTool()
{
    m_toolsShown = true;
    SetTaskListVisible(false);
    if (IsGalleryEmpty()) return;
    if (!GetCurrentTool()) m_currentTool = m_gallery.begin()->first;
    SetObjectShown(PictureOf(m_currentTool), 1, true);
    if (CTextEntity* t = m_toolIndex.Get()) t->Show();
    if (CTextEntity* t = m_toolTitle.Get()) t->Show();
    SetArrowButtonsVisible(true);
    UpdateToolCaption();
}

std::string Phone::GetCurrentToolName()
{
    CGameObject* tool = GetCurrentTool();
    return tool ? tool->GetName() : std::string();
}

// The index is 1-based: the second of three tools reads "2/3". A current tool that is not listed
// gets count + 1, so an empty gallery reads "1/0". The title comes from the script's "GetTextTool"
// key, which is looked up in the string table; with no current tool the key is empty.
void Phone::UpdateToolCaption()
{
    PruneGallery();
    const size_t count = m_gallery.size();
    auto it = m_gallery.find(m_currentTool);
    const size_t index = it == m_gallery.end() ? count + 1 : size_t(std::distance(m_gallery.begin(), it)) + 1;
    if (CTextEntity* text = m_toolIndex.Get()) text->SetText(std::to_string(index) + "/" + std::to_string(count));
    std::string key;
    if (CGameObject* tool = GetCurrentTool())
        key = GetScriptManager().CallStringFunctionWithObject("GetTextTool", tool);
    if (CTextEntity* text = m_toolTitle.Get()) text->SetText(KelmFramework::StringManager::Instance()->GetString(key));
}

// Wraps at both ends. Going back from the first entry goes to end() and then steps back to the
// last entry. It does nothing when the current tool is not listed, and nothing with a single tool
// (the check at 363).
void Phone::StepGallery(bool forward)
{
    PruneGallery();
    auto it = m_gallery.find(m_currentTool);
    if (it == m_gallery.end()) return;
    if (forward) {
        ++it;
        if (it == m_gallery.end()) it = m_gallery.begin();
    } else {
        if (it == m_gallery.begin()) it = m_gallery.end();
        --it;
    }
    if (it->first == m_currentTool) return;
    SetObjectShown(GetCurrentTool(), 0, false);
    SetObjectShown(PictureOf(m_currentTool), 0, false);
    m_currentTool = it->first;
    UpdateToolCaption();
    // The new tool itself stays hidden as well; only its picture shows.
    SetObjectShown(GetCurrentTool(), 0, false);
    SetObjectShown(PictureOf(m_currentTool), 1, true);
}

// ---- photo mode ----

CGameObject* Phone::GetPhotoObject() const
{
    return m_photoObject.GetAlive();
}

// m_photoRunning blocks a second photo until DoMakePhoto's last timer clears it, once the phone is
// back home. The sequence is: TogglePhotoMode, fly over the object, raise the layer, and call
// DoMakePhoto after kPhotoFlight.
void Phone::MakePhoto(CGameObject* object)
{
    if (m_photoRunning) {
        ScriptLogWarning("Phone: MakePhoto while a photo is being taken is ignored");
        return;
    }
    if (!object || !object->IsAlive()) {
        ScriptLogError("Phone: MakePhoto needs an object");
        return;
    }
    m_photoRunning = true;
    TogglePhotoMode();
    // The phone flies to where its screen's middle is over the object.
    const gxVector centre = GetScreenCenter();
    // The target is the phone position at which the screen centre lands on the object. If the
    // phone is on screen at x 100 and the centre at 236, the offset is 136; an object at 500 gives
    // a target x of 364.
    m_photoTarget = gxVector(object->GetX() - (centre.x - GetScrX()), object->GetY() - (centre.y - GetScrY()));
    Animate(this, {{CAnimationEffector::CHANNEL_X, 0.0f, GetX()},
                   {CAnimationEffector::CHANNEL_X, kPhotoFlight, m_photoTarget.x},
                   {CAnimationEffector::CHANNEL_Y, 0.0f, GetY()},
                   {CAnimationEffector::CHANNEL_Y, kPhotoFlight, m_photoTarget.y}});
    SetLayer(kPhotoLayer);
    m_phoneTimer.Add([this]() { DoMakePhoto(); }, kPhotoFlight, "Phone::DoMakePhoto");
    m_photoObject = ObjectRef(object);
}

// Fades the wallpaper out over 0.2 s, leaves the task list hidden and makes the gallery pictures
// transparent. It also saves the phone's Z and lifts the phone one unit above the field's highest
// object, or one above its own Z when there is no field.
void Phone::TogglePhotoMode()
{
    if (CSpriteEntity* wallpaper = m_wallpaper.Get())
        Animate(wallpaper, {{CAnimationEffector::CHANNEL_OPACITY, 0.0f, GetOpacity()},
                            {CAnimationEffector::CHANNEL_OPACITY, 0.2f, 0.0f}});
    SetTaskListVisible(true);
    SetTaskListVisible(false);
    PruneGallery();
    for (auto& entry : m_gallery)
        if (CGameObject* picture = entry.second.Get()) picture->SetObjectOpacity(0);
    m_savedZ = GetZ();
    IPhoneField* field = Field();
    SetZ((field ? field->GetMaxObjectsZ() : GetZ()) + 1.0f);
    // Entering photo mode saves the cursor setting; leaving it restores that setting.
    m_photoMode = !m_photoMode;
    // The drawn cursor would show beside the hand holding the phone; it is
    // switched off while the phone follows the mouse and comes back after.
    if (KelmFramework::CEngine* engine = KelmFramework::GetEngine()) {
        if (m_photoMode) {
            m_savedCursor = engine->IsCustomCursorEnabled();
            engine->SetCustomCursorEnabled(false);
        } else {
            engine->SetCustomCursorEnabled(m_savedCursor);
        }
    }
    if (CSpriteEntity* hold = m_hold.Get()) hold->Show();
    SetArrowButtonsVisible(false);
}

// The photo is taken by the script "OnPhotographing" at the screen centre. Comparing the gallery
// size before and after the call shows whether the script added a tool.
void Phone::DoMakePhoto()
{
    // The flight's effector is updated after the phone: in the frame the
    // timer fires it has not placed the phone on its last key yet.
    if (m_photoMode) SetXY(m_photoTarget.x, m_photoTarget.y);
    PruneGallery();
    const size_t before = m_gallery.size();
    GetScriptManager().CallFunctionForPhoto("OnPhotographing", GetScreenCenter());
    PruneGallery();
    float t1 = 0.3f, t2 = 0.3f;
    // A new picture stays in view longer.
    if (m_gallery.size() > before) {
        // With a new picture the phone holds still until 0.8 s and is home by 1.3 s; the wallpaper
        // is back at 1.5 s. Without one, both times are 0.3 s.
        t1 = 0.8f;
        t2 = 1.3f;
    }
    Animate(this, {{CAnimationEffector::CHANNEL_X, 0.0f, GetX()},
                   {CAnimationEffector::CHANNEL_X, t1, GetX()},
                   {CAnimationEffector::CHANNEL_X, t2, kHomeX},
                   {CAnimationEffector::CHANNEL_Y, 0.0f, GetY()},
                   {CAnimationEffector::CHANNEL_Y, t1, GetY()},
                   {CAnimationEffector::CHANNEL_Y, t2, kHomeY}});
    // The Z is copied now and restored at t2, together with the layer, when the phone arrives
    // home.
    const float savedZ = m_savedZ;
    m_phoneTimer.Add([this, savedZ]() { SetZ(savedZ); }, t2, "Phone::SetZ");
    m_phoneTimer.Add([this]() { SetLayer(kPhoneLayer); }, t2, "Phone::SetLayer");
    if (CSpriteEntity* wallpaper = m_wallpaper.Get())
        Animate(wallpaper, {{CAnimationEffector::CHANNEL_OPACITY, t2, wallpaper->GetOpacity()},
                            {CAnimationEffector::CHANNEL_OPACITY, t2 + 0.2f, 1.0f}});
    if (CSpriteEntity* hold = m_hold.Get()) hold->Hide();
    // Photo mode ends here, not through TogglePhotoMode, and the cursor setting saved on entry is
    // put back.
    if (m_photoMode) {
        m_photoMode = false;
        if (KelmFramework::CEngine* engine = KelmFramework::GetEngine()) engine->SetCustomCursorEnabled(m_savedCursor);
    }
    // Passes the script a "Screen" press, as if the player had pressed the screen button.
    GetScriptManager().CallFunctionWithString("OnButtonPress", "Screen");
    IPhoneLevel* level = Level();
    // Which page to open is decided now, but the page opens only when the phone is home, at t2,
    // and only then can a new photo start.
    const bool photoTasksOnly = level && level->PhoneHasPhotoTasksOnly();
    m_phoneTimer.Add(
        [this, photoTasksOnly]() {
            if (photoTasksOnly) SetVisibleTool();
            else SetTaskListVisible(true);
            m_photoRunning = false;
        },
        t2, "Phone::ShowPageAfterPhoto");
}
