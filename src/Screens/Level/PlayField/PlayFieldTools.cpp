// The play field's tools (taking, dropping, finding them) and the punishment
// of random clicking.
#include "src/Screens/Level/PlayField/PlayField.h"

#include "engine/gxAnimation.h"
#include "engine/gxVector.h"
#include "framework/AudioManager.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/AnimationEffectorEx.h"
#include "src/Extended/MouseHolder.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/SoundEntity.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/PlayField/PlayFieldHost.h"

#include <algorithm>
#include <cmath>

using namespace KelmFramework;

namespace {

constexpr float kPi = 3.1415927f;
// The middle of the scene right of the phone strip: punishment drags the
// cursor towards it.
constexpr float kSceneMiddleX = 612.0f;
constexpr float kSceneMiddleY = 384.0f;
constexpr float kPathStep = 0.04f;

// The punishment path's shape, unturned: it starts at the mouse, makes a
// loop and ends about 290 pixels along +x. One entry per kPathStep seconds.
constexpr float kPath[][2] = {
    {2.7984f, 11.9440f},     {-14.7265f, -18.1293f},  {-11.0928f, -54.3323f},  {2.9795f, -87.9722f},
    {25.6334f, -116.5121f},  {56.3045f, -136.0361f},  {92.0806f, -142.3462f},  {127.8816f, -135.6604f},
    {151.3648f, -125.8609f}, {173.1215f, -112.6835f}, {192.0695f, -95.7372f},  {206.7581f, -75.0136f},
    {215.5852f, -51.2215f},  {217.1862f, -25.9035f},  {210.6175f, -1.4321f},   {195.4449f, 18.7873f},
    {172.9195f, 30.1116f},   {147.6676f, 29.7874f},   {127.3250f, 22.2537f},   {110.5381f, 8.6032f},
    {100.1084f, -10.3460f},  {96.8823f, -31.7751f},   {99.8979f, -53.2659f},   {108.1563f, -73.3436f},
    {121.1978f, -90.6987f},  {138.7664f, -103.3632f}, {159.7262f, -108.5820f}, {178.3462f, -107.0996f},
    {196.4159f, -102.2918f}, {213.6453f, -95.0433f},  {229.9045f, -85.7982f},  {244.9882f, -74.7410f},
    {258.5330f, -61.8375f},  {269.7284f, -46.8713f},  {276.6376f, -29.5672f},  {275.1104f, -11.1795f},
    {263.5624f, 3.2778f},    {247.1800f, 12.2218f},   {231.6869f, 15.7390f},   {216.1044f, 13.0299f},
    {203.4537f, 3.5387f},    {195.7346f, -10.3190f},  {193.2955f, -26.0103f},  {196.4957f, -41.5452f},
    {205.7489f, -54.3744f},  {219.7193f, -61.8244f},  {235.4996f, -63.7327f},  {251.3055f, -61.7386f},
    {266.6006f, -57.2380f},  {281.3040f, -51.0747f},  {295.4817f, -43.7323f},  {305.8241f, -36.5387f},
    {314.1382f, -27.1057f},  {318.8823f, -15.4989f},  {318.2559f, -3.0199f},   {311.8860f, 7.7250f},
    {301.5551f, 14.8273f},   {289.4250f, 18.1378f},
};

CAutoRegisterAnimationEffector* StartFade(CEntity* target, float from, float to)
{
    auto* fade = new CAutoRegisterAnimationEffector();
    fade->AttachTo(target);
    fade->SetKey(CAnimationEffector::CHANNEL_OPACITY, 0.0f, from);
    fade->SetKey(CAnimationEffector::CHANNEL_OPACITY, PlayField::kToolFadeTime, to);
    fade->Play();
    return fade;
}

AudioManager* Audio()
{
    if (GameManager::Exists()) return GameManager::Instance()->GetAudioManager();
    return GetEngineAudioManager();
}

} // namespace

CGameObject* PlayField::GetTool() const
{
    return m_tool.GetAlive();
}

CAutoRegisterAnimationEffector* PlayField::GetToolFade() const
{
    return m_toolFade.GetAlive();
}

void PlayField::SetTool(CGameObject* tool)
{
    if (tool && !tool->IsAlive()) {
        ScriptLogError("Play field: SetTool with the destroyed object \"" + tool->GetName() + "\"");
        return;
    }
    if (CAutoRegisterAnimationEffector* fade = m_toolFade.GetAlive()) {
        if (!fade->IsPaused()) {
            // A new tool waits for the running change; a drop must not be
            // lost, so it finishes the fade at once.
            if (tool) return;
            fade->SetToFinish();
        }
        fade->Destroy();
    }
    m_toolFade.Reset();

    if (CGameObject* old = m_tool.GetAlive()) {
        if (old->GetOpacity() != 0.0f)
            m_toolFade = TEntityRef<CAutoRegisterAnimationEffector>(StartFade(old, 1.0f, 0.0f));
    }
    m_tool = TEntityRef<CGameObject>(tool);
    if (tool) {
        tool->SetZ(GetMaxObjectsZ() + 10.1f);
        // The gallery keeps its tools hidden: taken into the hand, the tool
        // must be drawn again.
        tool->SetVisible(true);
        tool->Show();
        if (tool->GetOpacity() != 1.0f)
            m_toolFade = TEntityRef<CAutoRegisterAnimationEffector>(StartFade(tool, 0.0f, 1.0f));
        GetScriptManager().CallFunctionWithObject("OnSetTool", tool);
    }
    const bool free = !m_tool.GetAlive();
    if (IPlayFieldPanel* panel = GetPanel()) panel->AllowInput(free);
    if (IPlayFieldPhone* phone = GetPhone()) phone->SetToolButtonsEnabled(free);
}

void PlayField::OnToolFound(CGameObject* tool, CGameObject* target)
{
    if (!tool) {
        ScriptLogError("Play field: OnToolFound without a tool");
        return;
    }
    const gxAnimation* a = tool->GetAnimationPtr();
    const float larger = a ? std::max(a->GetWidth(), a->GetHeight()) : 0.0f;
    // Whole pixels; under one pixel the scale would be infinite.
    const float m = larger >= 1.0f && larger < 1e9f ? std::floor(larger) : 0.0f;
    if (m >= 1.0f) {
        tool->SetScaleX(kToolSize / m);
        tool->SetScaleY(kToolSize / m);
    } else {
        ScriptLogWarning("Tool \"" + tool->GetName() + "\": its picture is under one pixel; the scale stays");
    }
    const TEntityRef<CGameObject> toolRef(tool), targetRef(target);
    if (IPlayFieldPhone* phone = GetPhone()) phone->AddTool(tool, target);
    if (CGameObject* t = toolRef.Get()) IgnoreOnTestPoint(t->GetName());
    if (CGameObject* t = targetRef.Get()) IgnoreOnTestPoint(t->GetName());
    if (CGameObject* t = toolRef.GetAlive()) GetScriptManager().CallFunctionWithObject("OnToolFound", t);
}

std::vector<PunishPoint> PlayField::BuildPunishPath(float angle)
{
    std::vector<PunishPoint> path;
    path.reserve(sizeof kPath / sizeof kPath[0]);
    int k = 0;
    for (const auto& p : kPath) {
        gxVector v(p[0], p[1]);
        v.Turn(angle);
        path.push_back(PunishPoint{v.x, v.y, float(k) * kPathStep});
        ++k;
    }
    return path;
}

void PlayField::Punish()
{
    // Its own lock: the end of a punishment gives back only what it took.
    m_punishing = true;
    float mx = 0, my = 0;
    MousePosition(&mx, &my);
    const float a = gxVector(mx - kSceneMiddleX, my - kSceneMiddleY).Heading() + kPi;

    if (CAutoRegisterAnimationEffector* old = m_punishMove.GetAlive()) old->Destroy();
    auto* move = CreateAnimationEffector();
    move->AttachTo(GetMouseHolder());
    for (const PunishPoint& p : BuildPunishPath(a)) {
        move->SetKey(CAnimationEffector::CHANNEL_X, p.t, mx + p.x);
        move->SetKey(CAnimationEffector::CHANNEL_Y, p.t, my + p.y);
    }
    move->Play();
    m_punishMove = TEntityRef<CAutoRegisterAnimationEffector>(move);

    if (AudioManager* audio = Audio()) audio->PlaySound("mouse_punish", false);
    // Runs once; the timer belongs to the play field, so does the callback.
    m_timer.Add([this] { EndPunishment(); }, kPunishTime, "PlayField::EndPunishment");
}

void PlayField::EndPunishment()
{
    m_punishing = false;
    if (CAutoRegisterAnimationEffector* move = m_punishMove.GetAlive()) move->Destroy();
    m_punishMove.Reset();
}
