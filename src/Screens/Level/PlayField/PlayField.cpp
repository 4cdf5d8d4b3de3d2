#include "src/Screens/Level/PlayField/PlayField.h"

#include "engine/GX.h"
#include "engine/gxAnimation.h"
#include "engine/gxVector.h"
#include "framework/EntityManager.h"
#include "framework/HtmlLog.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/AnimationEffectorEx.h"
#include "src/Extended/Console.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/PlayField/Hint.h"
#include "src/Screens/Level/PlayField/PlayFieldHost.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace KelmFramework;

namespace {

constexpr float kPi = 3.1415927f;
// Ten screens wide, so every point of the screen is inside.
constexpr float kRectWidth = 10240.0f;
constexpr float kRectHeight = 768.0f;

// Debug highlight of task objects.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kHighlightColor = 0xFF888800u;
constexpr int kBlendAddAlpha = 3;
constexpr int kBlendAlpha = 2;

} // namespace

PlayField::PlayField(CEntity* levelScreen)
    : m_levelScreen(levelScreen), m_level(dynamic_cast<IPlayFieldLevel*>(levelScreen))
{
    SetName("PlayField");
    EntityManager* manager = GetManager() ? GetManager() : EntityManager::GetCurrent();
    if (manager) manager->AddEntity(this);
    SetRect(0, 0, kRectWidth, kRectHeight);
    GetScriptManager().SetGlobal("play_field", this);
    auto* hint = new ::Hint();
    hint->AttachTo(this);
    hint->Hide();
    m_hint = TEntityRef<::Hint>(hint);
}

PlayField::~PlayField()
{
    if (ScriptLoaded()) GetScriptManager().CallFunction("OnSceneFree");
    if (GameManager::Exists()) GameManager::Instance()->SavePlayers();
    // A punishment cut short must not keep dragging the cursor.
    if (CAutoRegisterAnimationEffector* move = m_punishMove.GetAlive()) move->Destroy();
}

void PlayField::Load(const std::string& path)
{
    HtmlLog::Instance().Info("Play field loading - " + path);
    SetName(path);
    m_loaded = true;
    // A script that does not run (its error row names the file and line) is
    // the one problem reported: none of its callbacks is called after it,
    // since the global names would still be another screen's.
    CScriptManager& sm = GetScriptManager();
    CScriptManager::StartupScope startup(sm);
    const unsigned errorsBefore = sm.ErrorCount();
    sm.DoFile(path);
    m_scriptFailed = sm.ErrorCount() != errorsBefore;
    if (m_scriptFailed || !sm.GetLuaState()) return;
    // A load callback that stops half-way, the level's own or the standard
    // one, leaves a scene its other callbacks do not expect: the level counts
    // as not loaded, like one whose script does not run, and the game's
    // script sees so through "IsLoaded". Only the callback's own failure
    // counts, not a report from something it set off.
    CScriptManager::StackKeeper keep(sm.GetLuaState());
    m_scriptFailed = !sm.Invoke("OnScenePreLoad", 0, [this](lua_State* L) {
        luabind::detail::convert_to_lua(L, this);
        return 1;
    });
    if (GameManager::Exists()) GameManager::Instance()->SavePlayers();
}

void PlayField::Render() {}

void PlayField::OnGainFocus()
{
    CGUIEntity::OnGainFocus();
    if (m_loaded && !m_scriptFailed) GetScriptManager().DoFile(GetName());
}

void PlayField::OnLostFocus() {}

void PlayField::OnPositionChanged()
{
    // Past the GUI entity on purpose: the field keeps its own full-screen
    // rect instead of one centred on its position.
    CEntity::OnPositionChanged(); // NOLINT(bugprone-parent-virtual-call)
    SetRect(0, 0, kRectWidth, kRectHeight);
}

void PlayField::OnMouseRightButton(bool) {}

// ---- the level ----

CEntity* PlayField::GetLevelScreen() const
{
    return m_levelScreen.GetAlive();
}

IPlayFieldLevel* PlayField::GetLevel() const
{
    return m_level.Get();
}

IPlayFieldPhone* PlayField::GetPhone() const
{
    IPlayFieldLevel* level = GetLevel();
    return level ? level->GetFieldPhone() : nullptr;
}

IPlayFieldPanel* PlayField::GetPanel() const
{
    IPlayFieldLevel* level = GetLevel();
    return level ? level->GetFieldPanel() : nullptr;
}

void PlayField::SetEnabled(bool enabled)
{
    m_enabled = enabled && !m_scriptFailed;
}

bool PlayField::GetEnabled() const
{
    return m_enabled && !m_punishing;
}

void PlayField::MousePosition(float* x, float* y) const
{
    // The same position the GUI update saw this frame.
    if (EntityManager* m = GetManager()) {
        *x = m->GetMouseX();
        *y = m->GetMouseY();
        return;
    }
    *x = *y = 0;
    gxEngineRef gx;
    if (gx) gx->Input_GetPointer(x, y);
}

void PlayField::PressPosition(float* x, float* y) const
{
    MousePosition(x, y);
    gxEngineRef gx;
    if (gx) gx->Input_GetPressPoint(GXK_LBUTTON, x, y);
}

// ---- objects ----

void PlayField::Prune()
{
    m_objects.erase(std::remove_if(m_objects.begin(), m_objects.end(),
                                   [](const TEntityRef<CGameObject>& r) { return !r.GetAlive(); }),
                    m_objects.end());
    for (auto it = m_names.begin(); it != m_names.end();) {
        if (it->second.GetAlive()) ++it;
        else it = m_names.erase(it);
    }
}

CGameObject* PlayField::CreateObject(const std::string& name, const gxAnimation* animation, float x, float y, float z,
                                     float angleDegrees, float scaleX, float scaleY)
{
    if (!animation) {
        ScriptLogError("CreateObject \"" + name + "\": no animation");
        return nullptr;
    }
    auto* object = new CGameObject(name, animation, x, y, z, angleDegrees * kPi / 180.0f, scaleX, scaleY);
    object->AttachTo(this);
    Prune();
    m_objects.emplace_back(object);
    m_names[name] = TEntityRef<CGameObject>(object);
    return object;
}

CGameObject* PlayField::Mapped(const std::string& name) const
{
    auto it = m_names.find(name);
    return it == m_names.end() ? nullptr : it->second.GetAlive();
}

bool PlayField::HasObject(const std::string& name) const
{
    return Mapped(name) != nullptr;
}

CGameObject* PlayField::GetObject(const std::string& name) const
{
    CGameObject* object = Mapped(name);
    if (!object) ScriptLogError("Play field: no object named \"" + name + "\"");
    return object;
}

std::vector<CGameObject*> PlayField::GetObjects() const
{
    std::vector<CGameObject*> out;
    out.reserve(m_objects.size());
    for (const auto& ref : m_objects)
        if (CGameObject* o = ref.GetAlive()) out.push_back(o);
    return out;
}

CGameObject* PlayField::GetHoveredObject() const
{
    return m_hovered.GetAlive();
}

bool PlayField::RemoveObject(CGameObject* object)
{
    if (!object) return false;
    const TEntityRef<CGameObject> ref(object);
    auto it = std::find(m_objects.begin(), m_objects.end(), ref);
    if (it == m_objects.end()) return false;
    if (m_hovered == ref) {
        m_hovered.Reset();
        GetScriptManager().CallFunctionWithObject("OnObjectMouseLeave", object);
        // The script may have taken it out meanwhile.
        it = std::find(m_objects.begin(), m_objects.end(), ref);
        if (it == m_objects.end()) return true;
    }
    m_objects.erase(it);
    // Only this object's own entry: a newer object of the same name keeps its.
    auto named = m_names.find(object->GetName());
    if (named != m_names.end() && named->second == ref) m_names.erase(named);
    if (object->GetParent() == this) object->Detach();
    return true;
}

void PlayField::RemoveObject(const std::string& name)
{
    if (CGameObject* object = GetObject(name)) RemoveObject(object);
}

void PlayField::DeleteObject(const std::string& name)
{
    CGameObject* object = GetObject(name);
    if (!object) return;
    const TEntityRef<CGameObject> ref(object);
    RemoveObject(object);
    if (CGameObject* still = ref.GetAlive()) still->Destroy();
}

float PlayField::GetMaxObjectsZ() const
{
    float z = 0.0f;
    for (const auto& ref : m_objects)
        if (CGameObject* o = ref.GetAlive()) z = std::max(z, o->GetZ());
    return z + 0.01f;
}

void PlayField::OnObjectFound(CGameObject* object)
{
    const TEntityRef<CGameObject> ref(object);
    if (!object || std::find(m_objects.begin(), m_objects.end(), ref) == m_objects.end() || !object->IsAlive()) {
        ScriptLogError("Play field: OnObjectFound with " +
                       (object ? "\"" + object->GetName() + "\", which is not in the field" : std::string("nil")));
        return;
    }
    CScriptManager& sm = GetScriptManager();
    sm.CallFunctionWithObject("OnObjectMouseLeave", object);
    if (!ref.GetAlive()) return;
    sm.CallFunctionWithObject("OnObjectFound", object);
    if (!ref.GetAlive()) return;
    object->SetZ(GetMaxObjectsZ() + 10.0f);
    if (IPlayFieldLevel* level = GetLevel()) level->OnObjectFound(object);
    if (CGameObject* still = ref.Get()) RemoveObject(still);
}

void PlayField::IgnoreOnTestPoint(const std::string& name)
{
    m_ignored.insert(name);
}

bool PlayField::DoNotIgnoreOnTestPoint(const std::string& name)
{
    return m_ignored.erase(name) != 0;
}

bool PlayField::IsIgnoredOnTestPoint(const CGameObject* object) const
{
    return object && m_ignored.count(object->GetName()) != 0;
}

CGameObject* PlayField::FindObjectByPos(float x, float y) const
{
    // First the cheap circle around each frame; then the pixel test, from the
    // greatest Z down, stops at the first hit (equal Z: the later object).
    struct Candidate {
        float z;
        size_t index;
        CGameObject* object;
    };
    std::vector<Candidate> candidates;
    // The objects are the field's children: its own screen transform is
    // worked out once instead of once per object.
    const float fieldX = GetScrX(), fieldY = GetScrY();
    const float fieldScaleX = GetScrScaleX(), fieldScaleY = GetScrScaleY();
    const float fieldAngle = GetScrAngle();
    const float cosA = std::cos(fieldAngle), sinA = std::sin(fieldAngle);
    const bool fieldHidden = IsHidden();
    for (size_t i = 0; i < m_objects.size(); ++i) {
        CGameObject* o = m_objects[i].GetAlive();
        if (!o || o->GetOpacity() == 0.0f) continue;
        const gxAnimation* a = o->GetAnimationPtr();
        if (!a) continue;
        float ox, oy, scale;
        if (o->GetParent() == this) {
            ox = fieldX + o->GetX() * fieldScaleX * cosA - o->GetY() * fieldScaleY * sinA;
            oy = fieldY + o->GetY() * fieldScaleY * cosA + o->GetX() * fieldScaleX * sinA;
            scale = std::max(o->GetScaleX() * fieldScaleX, o->GetScaleY() * fieldScaleY);
            if (fieldHidden || !o->GetVisibleFlag() || o->IsDestroyed() || o->IsHidden()) continue;
        } else {
            ox = o->GetScrX();
            oy = o->GetScrY();
            scale = o->GetScrScale();
            if (!o->IsVisible()) continue;
        }
        const float w = a->GetWidth(), h = a->GetHeight();
        const float reach = scale * std::sqrt(w * w + h * h);
        const float dx = x - ox, dy = y - oy;
        if (!(dx * dx + dy * dy < reach * reach)) continue;
        if (!m_ignored.empty() && m_ignored.count(o->GetName())) continue;
        // NaN depths sort as the lowest, keeping the order strict.
        const float z = o->GetZ();
        candidates.push_back(Candidate{z == z ? z : -std::numeric_limits<float>::infinity(), i, o});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& l, const Candidate& r) { return l.z != r.z ? l.z > r.z : l.index > r.index; });
    for (const Candidate& c : candidates)
        if (c.object->HitTest(x, y)) return c.object;
    return nullptr;
}

// ---- frame ----

void PlayField::UpdateHover(float mx, float my)
{
    CScriptManager& sm = GetScriptManager();
    CGameObject* now = mx < kPhoneStripWidth ? nullptr : FindObjectByPos(mx, my);
    const TEntityRef<CGameObject> nowRef(now);
    if (nowRef == m_hovered) return;
    // An object a script destroyed while hovered just drops out.
    CGameObject* old = m_hovered.GetAlive();
    m_hovered = nowRef;
    if (old) sm.CallFunctionWithObject("OnObjectMouseLeave", old);
    if (CGameObject* entered = nowRef.GetAlive()) sm.CallFunctionWithObject("OnObjectMouseEnter", entered);
}

void PlayField::Update(float dt)
{
    CGUIEntity::Update(dt);
    m_timer.Update(dt);
    m_missTimer += dt;
    Prune();
    if (!GetEnabled()) return;

    float mx = 0, my = 0;
    MousePosition(&mx, &my);
    if (CGameObject* tool = m_tool.GetAlive()) tool->SetScrXY(mx, my);

    CScriptManager& sm = GetScriptManager();
    sm.CallFunctionWithTwoVectors("OnMouseMove", gxVector(m_lastMouseX, m_lastMouseY), gxVector(mx, my));
    UpdateHover(mx, my);
    m_lastMouseX = mx;
    m_lastMouseY = my;

    if (CGameObject* hovered = m_hovered.GetAlive()) {
        IPlayFieldPhone* phone = GetPhone();
        if (!phone || phone->IsInStartPos()) sm.CallFunctionWithObject("DefaultOnObjectMouseEnter", hovered);
    }
    sm.CallFunctionWithFloat("OnUpdate", dt);

    if (GetLevel()) DebugKeys();
}

void PlayField::OnMouseOver(bool over)
{
    // Leaving the field (or being covered) breaks a series of misses.
    if (!over && GetEnabled()) m_missCount = 0;
}

void PlayField::OnMouseLeftButton(bool down)
{
    if (!GetEnabled()) return;
    CScriptManager& sm = GetScriptManager();
    if (!down) {
        if (CGameObject* object = m_hovered.GetAlive()) sm.CallFunctionWithObject("OnObjectMouseUp", object);
        return;
    }

    // The press acts on what is under it where it happened, not on what the
    // last frame's hover saw: the pointer may have arrived with the click.
    float mx = 0, my = 0;
    PressPosition(&mx, &my);
    UpdateHover(mx, my);
    if (!GetEnabled()) return;
    CGameObject* object = m_hovered.GetAlive();
    bool miss = true;
    if (object) {
        if (CGameObject* tool = m_tool.GetAlive()) {
            sm.CallFunctionWithTwoObjects("OnToolApply", tool, object);
            miss = false;
        } else {
            IPlayFieldPhone* phone = GetPhone();
            if (!phone || phone->IsInStartPos()) miss = sm.CallBoolFunctionWithObject("OnObjectMouseDown", object);
        }
    } else if (CGameObject* tool = m_tool.GetAlive()) {
        // A tool used on the bare scene: the level may tell the player why
        // nothing happened. A level without the callback stays as quiet as
        // before.
        if (mx >= kPhoneStripWidth && sm.HasFunction("OnToolMiss")) sm.CallFunctionWithObject("OnToolMiss", tool);
    }

    if (mx >= kPhoneStripWidth && miss && m_missTimer < kQuickMissTime) {
        if (++m_missCount >= kMissesToPunish) {
            m_missCount = 0;
            Punish();
        }
    } else {
        m_missCount = 0;
    }
    m_missTimer = 0;
}

// ---- debug keys ----

void PlayField::ToggleHighlight()
{
    m_highlight = !m_highlight;
    IPlayFieldLevel* level = GetLevel();
    if (!level) return;
    for (CGameObject* o : GetObjects()) {
        gxAnimation* a = o->GetAnimationPtr();
        if (!a || !level->IsTaskObject(o)) continue;
        if (m_highlight) {
            a->SetBlendMode(kBlendAddAlpha);
            if (a->GetColor() == kWhite) a->SetTint(kHighlightColor);
        } else {
            a->SetBlendMode(kBlendAlpha);
            if (a->GetColor() == kHighlightColor) a->SetTint(kWhite);
        }
    }
}

void PlayField::DebugKeys()
{
    gxEngineRef gx;
    if (!gx) return;
    const bool tab = gx->Input_WasPressed(GXK_TAB);
    const bool space = gx->Input_WasPressed(GXK_SPACE);
    int level = 0;
    if (gx->Input_IsHeld(GXK_SHIFT) && gx->Input_IsHeld(GXK_CTRL)) {
        for (int k = 0; k < 26 && !level; ++k)
            if (gx->Input_WasPressed(GXK_A + k)) level = 1 + k;
        // Digits fire once per press, like the letters.
        for (int k = 0; k < 9 && !level; ++k)
            if (gx->Input_WasPressed(GXK_0 + 1 + k)) level = 27 + k;
        if (!level && gx->Input_WasPressed(GXK_0)) level = 36;
    }
    const bool recharge = gx->Input_WasPressed(GXK_A + ('H' - 'A'));
    gx.reset();
    // The switch is read from the settings file: only when a key asks.
    if (!(tab || space || level || recharge) || !IsDevConsoleSwitchedOn()) return;

    if (tab) ToggleHighlight();
    if (space) {
        for (CGameObject* o : CollectFindableObjects()) {
            if (!o->IsAlive() || GetScriptManager().CallBoolFunctionWithObject("IsPhotoObjects", o)) continue;
            if (o->IsAlive()) OnObjectFound(o);
            break;
        }
    }
    if (level) {
        GetScriptManager().CallFunctionWithArgument("StartLevelById", level);
        return;
    }
    if (recharge) {
        if (IPlayFieldPhone* phone = GetPhone()) phone->RechargeHint();
    }
}

// ---- hint ----

::Hint* PlayField::GetHint() const
{
    return m_hint.GetAlive();
}

void PlayField::HintAt(float x, float y, float z)
{
    if (::Hint* hint = m_hint.GetAlive()) hint->Show(x, y, z);
}

void PlayField::HideHint()
{
    if (::Hint* hint = m_hint.GetAlive()) hint->HideHint();
}

std::vector<CGameObject*> PlayField::CollectFindableObjects()
{
    std::vector<std::string> all;
    for (CGameObject* o : GetObjects()) all.push_back(o->GetName());
    std::vector<std::string> names;
    GetScriptManager().CallFunctionWithArgument("GetFindableObjects", all, names);
    std::vector<CGameObject*> out;
    for (const std::string& name : names)
        if (CGameObject* o = GetObject(name)) out.push_back(o);
    return out;
}

void PlayField::ShowHintOnRandom(const std::vector<CGameObject*>& candidates)
{
    int i = 0;
    gxEngineRef gx;
    if (gx) i = gx->Random_Integer(0, int(candidates.size()) - 1);
    gx.reset();
    if (i < 0 || size_t(i) >= candidates.size()) i = 0;
    if (::Hint* hint = m_hint.GetAlive()) hint->ShowOnObject(candidates[size_t(i)]);
}

bool PlayField::Hint()
{
    if (m_scriptFailed) return false;
    std::vector<CGameObject*> candidates = CollectFindableObjects();
    if (candidates.empty()) {
        std::vector<std::string> names;
        GetScriptManager().CallFunctionWithArgument("GetAdditionalHintObjects", names);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        for (const std::string& name : names)
            if (CGameObject* o = GetObject(name)) candidates.push_back(o);
    }
    // The script calls above may have destroyed some.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [](CGameObject* o) { return !o->IsAlive(); }),
                     candidates.end());
    if (candidates.empty()) return GetScriptManager().CallBoolFunction("HintCloseButton");
    ShowHintOnRandom(candidates);
    return true;
}
