// The level's phone: a screen at the left edge of the level that shows the
// task list, a gallery of the tools the player has collected, a hint button
// that recharges for 60 seconds after each use, and a photo mode in which the
// phone flies over an object, follows the mouse and photographs it.
//
// Its buttons come from "data/Screens/Phone.xml" (format in PhoneHost.h), its
// script "data/Lua/Screens/Phone.lua" runs when it is built ("PhoneOnSceneLoad"
// with the phone) and hears its button presses ("PhoneOnButtonPress").
// Everything it shows is its child and belongs to the entity manager; it keeps
// checkable references to them and to the scene objects of its gallery, so an
// object a script destroys is simply forgotten.
#pragma once

#include "engine/gxVector.h"
#include "framework/EntityRef.h"
#include "framework/SpriteEntity.h"
#include "src/Extended/ButtonExEntity.h"
#include "src/Extended/ScreenEx.h"
#include "src/Extended/SpriteExEntity.h"
#include "src/Extended/TextEntity.h"
#include "src/Extended/Timer/Timer.h"
#include "src/Screens/Level/LevelParts.h"
#include "src/Screens/Level/Phone/PhoneHost.h"
#include "src/Screens/Level/PlayField/GameObject.h"

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class Task;

class Phone : public CScreenEx, public ILevelPhone {
public:
    // Home position of the phone, compared exactly by IsInStartPos.
    static constexpr float kHomeX = -20.0f;
    static constexpr float kHomeY = 45.0f;
    // Seconds the hint button takes to recharge.
    static constexpr float kHintRecharge = 60.0f;

    // The level must outlive the phone (the phone is its child); a level that
    // is an entity is not called once it is destroyed.
    explicit Phone(IPhoneLevel* level);
    ~Phone() override;

    KelmFramework::CEntity* GetEntity() override { return this; }

    void Update(float dt) override;
    void Render() override {}
    void OnGainFocus() override {}
    void OnLostFocus() override {}
    void ButtonPress(const std::string& name) override;
    void ButtonRelease(const std::string& name) override;

    // ---- look ----
    void SetBackground(const std::string& picture);
    void SetWallpaper(const std::string& picture);
    // The body sprite's width (0 without one).
    float GetWidth() const;
    // The middle of the wallpaper on the screen.
    gxVector GetScreenCenter() const;
    bool IsInStartPos() const override;

    // ---- pages and buttons ----
    void SetTaskListVisible(bool show);
    void SetVisibleTaskList() override;
    bool IsTaskListVisible() const override { return m_taskListShown; }
    bool IsToolsVisible() const { return m_toolsShown; }
    void SetArrowButtonsVisible(bool visible);
    // Take (the screen button) is shown and active only while the gallery
    // holds a tool: a press would do nothing otherwise.
    void OfferTake();
    // The play field disables the page and hint buttons while a tool is held.
    void SetToolButtonsEnabled(bool enabled) override;

    // ---- task list ----
    void FillTaskList() override;
    void UpdateTaskList() override;
    // The line of that task key; every line for the empty key.
    void FillTaskCaptions(const std::string& key);
    void SetTaskText(const Task& task, CTextEntity& line);
    // A finished task's line is struck through, line by line of its
    // wrapped text; an unfinished one loses its strokes.
    void StrikeThrough(CTextEntity& line, bool finished);
    // Where a found object of that name flies: (170, 38) for "coin", its
    // task line, or (0, 0).
    gxVector GetTaskPosition(const std::string& objectName) override;
    // The screen position of that task's line, or (0, 0).
    gxVector GetTaskTextPos(const std::string& key);

    // ---- hint ----
    void RechargeHint() override;
    // The recharge animation's frame, clamped to its frames; 0 and nothing
    // without a hint timer.
    void SetHintDelayValue(unsigned frame);
    unsigned GetHintDelayValue() const;

    // ---- gallery ----
    void AddTool(CGameObject* tool, CGameObject* picture) override;
    void RemoveTool(CGameObject* tool);
    bool HasTool(CGameObject* tool);
    bool IsGalleryEmpty() override;
    void SetVisibleTool() override;
    std::string GetCurrentToolName();
    void UpdateToolCaption();

    // ---- photo mode ----
    void MakePhoto(CGameObject* object);
    void TogglePhotoMode();
    void DoMakePhoto();
    CGameObject* GetPhotoObject() const;
    void ClearPhotoObject() { m_photoObject.Reset(); }
    bool IsInPhotoMode() const { return m_photoMode; }

    // ---- parts (for the level and tests; null when missing) ----
    CGameObject* GetCurrentTool() const;
    ButtonExEntity* GetButton(const std::string& element) const;
    AnimExEntity* GetHintTimer() const { return m_hintTimer.Get(); }
    KelmFramework::CSpriteEntity* GetHintOffPicture() const { return m_hintOff.Get(); }
    KelmFramework::CSpriteEntity* GetWallpaper() const { return m_wallpaper.Get(); }
    KelmFramework::CSpriteEntity* GetHoldPicture() const { return m_hold.Get(); }
    CTextEntity* GetNoImagesText() const { return m_noImages.Get(); }
    CTextEntity* GetToolIndexText() const { return m_toolIndex.Get(); }
    CTextEntity* GetToolTitleText() const { return m_toolTitle.Get(); }
    // The line of a task key, or null.
    CTextEntity* GetTaskLine(const std::string& key) const;
    // The lines in layout order.
    std::vector<CTextEntity*> GetTaskLines() const;
    Timer& GetPhoneTimer() { return m_phoneTimer; }

private:
    using TextRef = KelmFramework::TEntityRef<CTextEntity>;
    using SpriteRef = KelmFramework::TEntityRef<KelmFramework::CSpriteEntity>;
    using ButtonRef = KelmFramework::TEntityRef<ButtonExEntity>;
    using ObjectRef = KelmFramework::TEntityRef<CGameObject>;
    // Ordered by the tool's identity (its entity id: the order the tools
    // were made in), whatever order they were added in.
    using Gallery = std::map<KelmFramework::EntityRef, ObjectRef>;

    struct Key {
        int channel;
        float time, value;
    };
    // A played effector on the target with the keys.
    static KelmFramework::CEntity* Animate(KelmFramework::CEntity* target, std::initializer_list<Key> keys);

    IPhoneLevel* Level() const;
    IPhoneField* Field() const;
    void LoadButtons();
    void MakeHintTimer(ButtonExEntity& hint);
    CTextEntity* MakeText(float x, float y);
    void OpenGalleryPage();
    void CloseGalleryPage();
    void LayOutLine(CTextEntity& line, float& y);
    void StepGallery(bool forward);
    // Drops gallery entries whose tool is gone; forgets a current tool that is gone.
    void PruneGallery();
    CGameObject* PictureOf(const KelmFramework::EntityRef& tool) const;
    void SetObjectShown(CGameObject* object, float opacity, bool shown);
    void FinishPhoto();

    PartRef<IPhoneLevel> m_level;

    SpriteRef m_body, m_wallpaper, m_hold;
    TextRef m_noImages, m_toolTitle, m_toolIndex;
    ButtonRef m_screen, m_left, m_right, m_hint, m_inventory, m_itemList;
    KelmFramework::TEntityRef<AnimExEntity> m_hintTimer;
    SpriteRef m_hintOff;

    bool m_photoMode = false;
    // From MakePhoto until the phone is home with its Z, layer and page back.
    bool m_photoRunning = false;
    float m_savedZ = 0;
    gxVector m_photoTarget;
    // The custom-cursor flag before the photo, put back after it.
    bool m_savedCursor = true;

    std::map<std::string, TextRef> m_taskLines;      // by task key
    std::multimap<std::string, TextRef> m_lineOrder; // by localised text, equal texts in task order
    bool m_taskListShown = true;

    Gallery m_gallery;
    bool m_toolsShown = false;
    KelmFramework::EntityRef m_currentTool;
    KelmFramework::EntityRef m_galleryFade;

    Timer m_phoneTimer;
    ObjectRef m_photoObject;
};
