/*
 * Adds a start delay and a visibility window in animation time to the framework's key-frame
 * effector, plus a variant that registers itself with the entity manager. Update counts the delay
 * down before it lets the base effector advance. Update, SetToStart and SetToFinish each finish in
 * ApplyLifeTime, which shows or hides the parent for the new time. A process-wide composition
 * marker hands that decision to the parent's own ILifeTimeTarget handler.
 */
#include "src/Extended/AnimationEffectorEx.h"

#include "framework/EntityManager.h"
#include "src/Extended/Scripting/ScriptLog.h"

using namespace KelmFramework;

static bool g_compositionMarker = false;

void SetCompositionMarker(bool set)
{
    g_compositionMarker = set;
}

bool GetCompositionMarker()
{
    return g_compositionMarker;
}

CAnimationEffectorEx::CAnimationEffectorEx() = default;
CAnimationEffectorEx::~CAnimationEffectorEx() = default;

void CAnimationEffectorEx::Update(float dt)
{
    // The base effector does not advance while the delay runs. For example, PlayAt(0.5) with 0.2 s
    // frames leaves 0.3, then 0.1, and then -0.1, so the third frame plays.
    if (m_flags & kDelayPending) {
        m_delay -= dt;
        if (m_delay > 0) return;
        // The frame that ends the delay plays its whole time step.
        m_flags &= ~kDelayPending;
    }
    CAnimationEffector::Update(dt);
    ApplyLifeTime();
}

void CAnimationEffectorEx::SetLifeTime(float from, float to)
{
    m_from = from;
    m_to = to;
    m_flags |= kLifeTimeSet;
    // The duration only grows; a window that ends before the current duration leaves it unchanged.
    if (to > m_duration) m_duration = to;
}

void CAnimationEffectorEx::PlayAt(float delay)
{
    m_delay = delay;
    m_flags |= kDelayPending;
    Play();
}

void CAnimationEffectorEx::SetToStart()
{
    CAnimationEffector::SetToStart();
    ApplyLifeTime();
}

void CAnimationEffectorEx::SetToFinish()
{
    CAnimationEffector::SetToFinish();
    ApplyLifeTime();
}

void CAnimationEffectorEx::ApplyLifeTime()
{
    // Until SetLifeTime has been called, visibility is never touched.
    if (!(m_flags & kLifeTimeSet)) return;
    CEntity* parent = GetParent();
    if (!parent) return;
    bool inside = m_from <= m_time && m_time <= m_to;
    // With the marker set, a parent that is not an ILifeTimeTarget gets no visibility change at
    // all.
    if (g_compositionMarker) {
        if (auto* target = dynamic_cast<ILifeTimeTarget*>(parent)) target->SetLifeTimeVisible(inside);
        return;
    }
    // Written only on a change, so a parent shown by someone else in the
    // window is left alone.
    if (inside) {
        if (!parent->IsVisible()) parent->SetVisible(true);
    } else if (parent->IsVisible()) {
        parent->SetVisible(false);
    }
}

CAutoRegisterAnimationEffector::CAutoRegisterAnimationEffector()
{
    // Without a manager the effector is not registered anywhere.
    if (EntityManager* manager = GetManager()) manager->AddEntity(this);
}

CAutoRegisterAnimationEffector::~CAutoRegisterAnimationEffector() = default;

void CAutoRegisterAnimationEffector::AttachTo(const std::string& fullName)
{
    EntityManager* manager = GetManager();
    CEntity* target = manager ? manager->FindEntity(fullName) : nullptr;
    // An unknown name and a missing manager both end here, and the effector stays attached where
    // it was.
    if (!target) {
        ScriptLogWarning("Attaching to a NULL object");
        return;
    }
    CAnimationEffectorEx::AttachTo(target);
}

void CAutoRegisterAnimationEffector::DestroyEffector()
{
    Destroy();
}

CAutoRegisterAnimationEffector* CreateAnimationEffector()
{
    return new CAutoRegisterAnimationEffector();
}
