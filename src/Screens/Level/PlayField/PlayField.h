// The scene of a level: holds the level's scene objects, finds the object
// under the mouse with a pixel-exact test, reports hover, clicks and moves to
// the level script ("play_field" in Lua), counts quick misses and punishes a
// series of them, carries the held tool and the hint.
//
// Every scene object it keeps (list, name map, hover, tool, tool fade) is an
// entity reference: an object a script destroys leaves the field at once, and
// nothing here touches a deleted entity.
#pragma once

#include "framework/EntityRef.h"
#include "framework/GUIEntity.h"
#include "src/Extended/Timer/Timer.h"
#include "src/Screens/Level/LevelParts.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class CGameObject;
class CAutoRegisterAnimationEffector;
class Hint;
class gxAnimation;

// One point of the punishment path: an offset from the mouse and its time.
struct PunishPoint {
    float x;
    float y;
    float t;
};

class PlayField : public KelmFramework::CGUIEntity, public ILevelPlayField {
public:
    // Clicks left of this x belong to the phone: no hover, no miss.
    static constexpr float kPhoneStripWidth = 200.0f;
    // A miss counts towards punishment only this soon after the press before.
    static constexpr float kQuickMissTime = 1.2f;
    static constexpr int kMissesToPunish = 5;
    static constexpr float kPunishTime = 2.3f;
    static constexpr float kToolFadeTime = 0.3f;
    // A found tool is this many pixels across on its larger side.
    static constexpr float kToolSize = 80.0f;

    // The level entity implements IPlayFieldLevel (without, the play field
    // works alone: no phone, no panel, no finds reported). The play field
    // adds itself to the entity manager and becomes the Lua global
    // "play_field".
    explicit PlayField(KelmFramework::CEntity* levelScreen);
    ~PlayField() override;

    KelmFramework::CEntity* GetEntity() override { return this; }
    // Runs the level script and its "OnScenePreLoad", then saves the players.
    void Load(const std::string& path) override;
    // False when Load's script did not run to its end: the field then stays
    // off and calls no script.
    bool ScriptLoaded() const override { return !m_scriptFailed; }

    void Update(float dt) override;
    void Render() override;
    // Runs the level script again (it redefines its functions).
    void OnGainFocus() override;
    void OnLostFocus() override;
    // The hit rectangle stays on the whole screen wherever the level moves.
    void OnPositionChanged() override;
    void OnMouseOver(bool over) override;
    void OnMouseLeftButton(bool down) override;
    void OnMouseRightButton(bool down) override;

    // ---- objects ----
    // Angle in degrees. The object draws its own copy of the animation; a
    // null animation is refused (logged) and gives null. A name in use is
    // mapped to the new object; the older one stays in the list.
    CGameObject* CreateObject(const std::string& name, const gxAnimation* animation, float x, float y, float z,
                              float angleDegrees, float scaleX, float scaleY) override;
    bool HasObject(const std::string& name) const override;
    // Null, with an Error row, for a name that is not mapped.
    CGameObject* GetObject(const std::string& name) const;
    // Takes the named object out of the field (not destroyed).
    void RemoveObject(const std::string& name);
    // Takes this very object out of the field; false when it was not in it.
    bool RemoveObject(CGameObject* object);
    void DeleteObject(const std::string& name);
    // The live objects in creation order.
    std::vector<CGameObject*> GetObjects() const;
    // The greatest own Z of the objects (at least 0), plus 0.01.
    float GetMaxObjectsZ() const override;
    // A find reported by the level script.
    void OnObjectFound(CGameObject* object);
    // The object under a screen point: the hit with the greatest own Z.
    CGameObject* FindObjectByPos(float x, float y) const;
    CGameObject* GetHoveredObject() const;

    void IgnoreOnTestPoint(const std::string& name);
    // False (and the set unchanged) when the name is not in the set.
    bool DoNotIgnoreOnTestPoint(const std::string& name);
    bool IsIgnoredOnTestPoint(const CGameObject* object) const;

    // The script's switch; input works only while it is on and no punishment
    // runs (GetEnabled tells both).
    void SetEnabled(bool enabled) override;
    bool GetEnabled() const;
    Timer* GetTimer() { return &m_timer; }
    // Null when the level is gone.
    KelmFramework::CEntity* GetLevelScreen() const;
    IPlayFieldLevel* GetLevel() const;
    IPlayFieldPhone* GetPhone() const;
    IPlayFieldPanel* GetPanel() const;
    int GetMissCount() const { return m_missCount; }
    bool IsHighlightOn() const { return m_highlight; }

    // ---- tools and punishment ----
    // Takes a tool into the hand, or drops the held one with null.
    void SetTool(CGameObject* tool) override;
    CGameObject* GetTool() const override;
    // The running fade of the last tool change, null when none.
    CAutoRegisterAnimationEffector* GetToolFade() const;
    // A tool was found in the scene: it shrinks and goes to the phone with
    // the object it is for; neither is hit any more.
    void OnToolFound(CGameObject* tool, CGameObject* target);
    // Takes the mouse from the player for a while and drags the cursor.
    void Punish();
    bool IsPunishing() const { return m_punishing; }
    // The fixed path, turned by the angle (radians).
    static std::vector<PunishPoint> BuildPunishPath(float angle);

    // ---- hint ----
    ::Hint* GetHint() const;
    void HintAt(float x, float y, float z);
    // Points the hint at a random findable object; false (or what the script
    // says) when none can be shown.
    bool Hint() override;
    void HideHint();
    // The objects the script names as findable, in its order (repeats kept).
    std::vector<CGameObject*> CollectFindableObjects();

private:
    // Drops the entries of objects that are destroyed or gone.
    void Prune();
    CGameObject* Mapped(const std::string& name) const;
    void UpdateHover(float mouseX, float mouseY);
    void DebugKeys();
    void ToggleHighlight();
    void ShowHintOnRandom(const std::vector<CGameObject*>& candidates);
    void EndPunishment();
    void MousePosition(float* x, float* y) const;
    // Where this frame's left press happened (the pointer when there was none).
    void PressPosition(float* x, float* y) const;

    std::vector<KelmFramework::TEntityRef<CGameObject>> m_objects;
    std::map<std::string, KelmFramework::TEntityRef<CGameObject>> m_names;
    KelmFramework::EntityRef m_levelScreen;
    PartRef<IPlayFieldLevel> m_level;
    KelmFramework::TEntityRef<CGameObject> m_hovered;
    float m_lastMouseX = 0;
    float m_lastMouseY = 0;
    KelmFramework::TEntityRef<CGameObject> m_tool;
    KelmFramework::TEntityRef<::Hint> m_hint;
    std::set<std::string> m_ignored;
    Timer m_timer;
    bool m_highlight = false;
    float m_missTimer = 0;
    int m_missCount = 0;
    bool m_enabled = false;
    bool m_punishing = false;
    bool m_loaded = false;
    bool m_scriptFailed = false; // Load's script did not run to its end
    KelmFramework::TEntityRef<CAutoRegisterAnimationEffector> m_toolFade;
    KelmFramework::TEntityRef<CAutoRegisterAnimationEffector> m_punishMove;
};
