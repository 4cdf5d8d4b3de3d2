// A screen whose behaviour lives in a Lua script: the menus and every other
// screen between levels. The script runs when the screen is made and again
// each time the screen comes back on top, so its global functions are the
// screen's own; the screen reports loading, showing, focus, frames, mouse
// moves and clicks over its scene objects, buttons and applied tools to them.
// It keeps a held tool (a scene object that follows the mouse) and a set of
// object names the hit test skips. Scripts reach it as "ScriptedScreen".
#pragma once

#include "framework/EntityRef.h"
#include "src/Extended/ScreenEx.h"
#include "src/Extended/Timer/Timer.h"
#include "src/Screens/Level/PlayField/GameObject.h"

#include <set>
#include <string>

class CScriptedScreen : public CScreenEx {
public:
    // Seconds a tool takes to fade out, fade in, and to go home once dropped.
    static constexpr float kToolFade = 0.3f;
    // The depth of a held tool, above every scene object.
    static constexpr float kToolDepth = 300.0f;

    // Runs the script at path (also the screen's name), then "OnSceneLoad".
    explicit CScriptedScreen(const std::string& path);
    ~CScriptedScreen() override;

    void Update(float dt) override;
    void OnGainFocus() override;
    void OnLostFocus() override;
    void OnScreenShown() override;
    void OnScreenHide() override;
    void OnButtonPress(const std::string& name) override;
    void ButtonPress(const std::string& name) override { OnButtonPress(name); }
    void ButtonMouseEnter(const std::string& name) override;
    void ButtonMouseLeave(const std::string& name) override;

    // Takes the object as the held tool (null drops the held one, which
    // goes back home after the fade). A tool held before goes home too.
    void SetTool(CGameObject* object);
    CGameObject* GetTool() const { return m_tool.GetAlive(); }
    CGameObject* GetHovered() const { return m_hovered.GetAlive(); }

    // The topmost scene object whose own pixel under (x, y) is not fully
    // transparent: the greatest absolute depth, and at equal depth the one
    // made last. Objects with opacity 0, ignored names or marked destroyed
    // never hit.
    CGameObject* FindObjectByPos(float x, float y) const;
    void IgnoreOnTestPoint(const std::string& name) { m_ignored.insert(name); }
    void DoNotIgnoreOnTestPoint(const std::string& name) { m_ignored.erase(name); }
    bool IsIgnoredOnTestPoint(const CGameObject* object) const;

    Timer& GetOwnTimer() { return m_ownTimer; }

private:
    void OnMouseLeftButton(bool down);
    void OnMouseRightButton(bool down);
    void FadeTool(CGameObject* tool, float from, float to);

    KelmFramework::TEntityRef<CGameObject> m_hovered;
    std::set<std::string> m_ignored;
    float m_lastX = 0, m_lastY = 0;
    KelmFramework::TEntityRef<CGameObject> m_tool;
    float m_homeX = 0, m_homeY = 0, m_homeZ = 0;
    Timer m_ownTimer;
};

// "load_screen": a scripted screen on the script path, on top of the screen
// stack, fading in from opacity 0.2.
CScriptedScreen* LoadScreen(const std::string& path);
