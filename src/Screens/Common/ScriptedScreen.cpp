#include "src/Screens/Common/ScriptedScreen.h"

#include "engine/GX.h"
#include "engine/gxVector.h"
#include "src/Extended/AnimationEffectorEx.h"
#include "src/Extended/Console.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/Timer/EntityCall.h"
#include "src/Screens/Level/PlayField/GameObject.h"

#include <stdexcept>

using namespace KelmFramework;

// Screens whose set-up script runs now.
static int g_screensInSetUp = 0;

CScriptedScreen::CScriptedScreen(const std::string& path) : CScreenEx(path)
{
    struct SetUp {
        SetUp() { ++g_screensInSetUp; }
        ~SetUp() { --g_screensInSetUp; }
    } setUp;
    CScriptManager& sm = GetScriptManager();
    CScriptManager::StartupScope startup(sm);
    sm.DoFile(path);
    sm.CallFunctionWithScreen("OnSceneLoad", this);
    // Active only once the fade-in ends.
    SetAllowInput(false);
}

CScriptedScreen::~CScriptedScreen()
{
    m_ownTimer.Clear();
}

void CScriptedScreen::OnScreenShown()
{
    if (!IsFocused()) return;
    SetAllowInput(true);
    GetScriptManager().CallFunction("OnScreenShown");
}

void CScriptedScreen::OnScreenHide()
{
    SetAllowInput(false);
}

void CScriptedScreen::OnGainFocus()
{
    m_focused = true;
    // The script's global functions are those of the screen on top.
    GetScriptManager().DoFile(GetName());
    if (GetScrOpacity() != 0.0f) SetAllowInput(true);
    GetScriptManager().CallFunction("OnGainFocus");
}

void CScriptedScreen::OnLostFocus()
{
    m_focused = false;
    SetAllowInput(false);
    GetScriptManager().CallFunction("OnLostFocus");
}

void CScriptedScreen::OnButtonPress(const std::string& name)
{
    GetScriptManager().CallFunctionWithString("OnButtonPress", name);
}

void CScriptedScreen::ButtonMouseEnter(const std::string& name)
{
    GetScriptManager().CallFunctionWithString("OnButtonMouseEnter", name);
}

void CScriptedScreen::ButtonMouseLeave(const std::string& name)
{
    GetScriptManager().CallFunctionWithString("OnButtonMouseLeave", name);
}

void CScriptedScreen::Update(float dt)
{
    CScreenEx::Update(dt);
    CScriptManager& sm = GetScriptManager();
    gxEngineRef engine;
    float x = 0, y = 0;
    if (engine) engine->Input_GetPointer(&x, &y);

    if (CGameObject* tool = m_tool.GetAlive()) tool->SetScrXY(x, y);

    if (x != m_lastX || y != m_lastY) {
        sm.CallFunctionWithTwoVectors("OnMouseMove", gxVector(m_lastX, m_lastY), gxVector(x, y));
        // Scripts may destroy objects in any call: each use resolves the
        // reference again, and a destroyed object counts as none.
        const TEntityRef<CGameObject> old = m_hovered;
        m_hovered = FindObjectByPos(x, y);
        CGameObject* oldObject = old.GetAlive();
        if (oldObject && old != m_hovered) {
            sm.CallFunctionWithObject("OnObjectMouseLeave", oldObject);
            if (CGameObject* hovered = m_hovered.GetAlive()) sm.CallFunctionWithObject("OnObjectMouseEnter", hovered);
        } else if (!oldObject && x != 0.0f) {
            if (CGameObject* hovered = m_hovered.GetAlive()) sm.CallFunctionWithObject("OnObjectMouseEnter", hovered);
        }
        m_lastX = x;
        m_lastY = y;
    }
    if (CGameObject* hovered = m_hovered.GetAlive()) sm.CallFunctionWithObject("DefaultOnObjectMouseEnter", hovered);
    if (IsInputAllowed()) sm.CallFunctionWithFloat("OnUpdate", dt);

    if (engine) {
        if (engine->Input_WasPressed(GXK_LBUTTON)) OnMouseLeftButton(true);
        if (engine->Input_WasReleased(GXK_LBUTTON)) OnMouseLeftButton(false);
        if (engine->Input_WasPressed(GXK_RBUTTON)) OnMouseRightButton(true);
        if (engine->Input_WasReleased(GXK_RBUTTON)) OnMouseRightButton(false);
        if (engine->Input_WasPressed('S') && IsDevConsoleSwitchedOn() && sm.CallBoolFunction("IsExistMiniGame"))
            sm.CallFunction("SkipMinigameEnable");
    }
    m_ownTimer.Update(dt);
}

void CScriptedScreen::OnMouseLeftButton(bool down)
{
    if (!IsInputAllowed()) return;
    gxEngineRef engine;
    float x = 0, y = 0;
    if (engine) engine->Input_GetPointer(&x, &y);
    // A press acts where it happened, also when the pointer moved on in the
    // same frame.
    if (engine && down) engine->Input_GetPressPoint(GXK_LBUTTON, &x, &y);
    m_hovered = FindObjectByPos(x, y);
    CGameObject* hovered = m_hovered.GetAlive();
    if (!hovered) return;
    CScriptManager& sm = GetScriptManager();
    if (!down) {
        sm.CallFunctionWithObject("OnObjectMouseUp", hovered);
        return;
    }
    if (CGameObject* tool = m_tool.GetAlive()) {
        // Dropping runs no script, so both objects still live for the call.
        SetTool(nullptr);
        sm.CallFunctionWithTwoObjects("OnToolApply", tool, hovered);
    } else {
        sm.CallFunctionWithObject("OnObjectMouseDown", hovered);
    }
}

void CScriptedScreen::OnMouseRightButton(bool down)
{
    if (!IsInputAllowed()) return;
    gxEngineRef engine;
    float x = 0, y = 0;
    if (engine) engine->Input_GetPointer(&x, &y);
    if (engine && down) engine->Input_GetPressPoint(GXK_RBUTTON, &x, &y);
    m_hovered = FindObjectByPos(x, y);
    if (CGameObject* hovered = m_hovered.GetAlive())
        GetScriptManager().CallFunctionWithObject(down ? "OnObjectRightMouseDown" : "OnObjectRightMouseUp", hovered);
}

bool CScriptedScreen::IsIgnoredOnTestPoint(const CGameObject* object) const
{
    return object && m_ignored.count(object->GetName()) != 0;
}

CGameObject* CScriptedScreen::FindObjectByPos(float x, float y) const
{
    // A linear scan in creation order: a later object of equal depth
    // replaces the earlier one, so the tie rule holds for any number of hits.
    CGameObject* best = nullptr;
    float bestZ = 0;
    for (CEntity* entity : GetObjects()) {
        auto* object = dynamic_cast<CGameObject*>(entity);
        if (!object || !(object->GetOpacity() > 0.0f) || IsIgnoredOnTestPoint(object)) continue;
        if (!object->HitTest(x, y)) continue;
        const float z = object->GetScrPosZ();
        if (!best || z >= bestZ) {
            best = object;
            bestZ = z;
        }
    }
    return best;
}

void CScriptedScreen::FadeTool(CGameObject* tool, float from, float to)
{
    CAutoRegisterAnimationEffector* fade = CreateAnimationEffector();
    fade->AttachTo(tool);
    fade->SetKey(CAnimationEffector::CHANNEL_OPACITY, 0.0f, from);
    fade->SetKey(CAnimationEffector::CHANNEL_OPACITY, kToolFade, to);
    fade->Play();
}

void CScriptedScreen::SetTool(CGameObject* object)
{
    if (object && object->IsDestroyed()) object = nullptr;
    CGameObject* held = m_tool.GetAlive();
    if (held && held->GetOpacity() != 0.0f) FadeTool(held, 1.0f, 0.0f);
    if (held && held != object) {
        // Every tool let go (dropped or replaced) goes back where it was
        // taken once it has faded out, so none is left invisible.
        const float hx = m_homeX, hy = m_homeY, hz = m_homeZ;
        m_ownTimer.Add(BindEntityCall(held,
                                      [hx, hy, hz](CGameObject* t) {
                                          t->SetXY(hx, hy);
                                          t->SetZ(hz);
                                      }),
                       kToolFade, "ToolHome", false, 0.0f, -1.0f);
    }
    if (object && object != held) {
        m_homeX = object->GetX();
        m_homeY = object->GetY();
        m_homeZ = object->GetZ();
    }
    m_tool = object;
    if (!object) return;
    object->SetZ(kToolDepth);
    object->SetVisible(true);
    object->UpdateRenderMembership();
    if (object->GetOpacity() != 1.0f) FadeTool(object, 0.0f, 1.0f);
    GetScriptManager().CallFunctionWithObject("OnSetTool", object);
}

CScriptedScreen* LoadScreen(const std::string& path)
{
    // A screen's set-up that loads a screen would (as the same file runs
    // again) stack screens until Lua's C stack runs out.
    if (g_screensInSetUp > 0)
        throw std::runtime_error("load_screen(\"" + path +
                                 "\") refused: a screen is still being set up (in its OnSceneLoad)");
    auto* screen = new CScriptedScreen(path);
    // Fades in from a faint start; active once fully shown.
    screen->SetOpacity(0.2f);
    screen->ScreenShow();
    return screen;
}
