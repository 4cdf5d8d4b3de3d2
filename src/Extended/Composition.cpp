/*
 * Implements composition elements and the sequences that hold them. An element keeps its picture,
 * its owned key-frame effector and a cached transform. It rebuilds that transform at most once per
 * render frame, first bringing its parent element up to date, and then draws one tinted quad. A
 * sequence is an element that owns an ordered list. Its Update handles the start delay, the
 * duration, cycling and the end action, then updates its children with a speed-scaled time step.
 * Its Render passes its opacity and blend colour down and draws the children in reverse order
 * inside its clipping.
 */
#include "src/Extended/Composition.h"

#include "framework/EntityManager.h"
#include "framework/RenderContext.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/Scripting/ScriptManager.h"

#include <algorithm>
#include <cmath>

using KelmFramework::CEntity;
using KelmFramework::CRenderContext;
using KelmFramework::EntityManager;
using KelmFramework::EntityRef;

namespace {

// Combined opacity under this counts as invisible, and nothing is drawn.
const float kMinAlpha = 0.01f;

// Sets the composition marker for the length of a scope and puts the previous
// value back.
class MarkerScope {
public:
    // Putting back the old value instead of false keeps an enclosing scope's marker set when
    // scopes nest.
    MarkerScope() : m_old(GetCompositionMarker()) { SetCompositionMarker(true); }
    ~MarkerScope() { SetCompositionMarker(m_old); }
    MarkerScope(const MarkerScope&) = delete;
    MarkerScope& operator=(const MarkerScope&) = delete;

private:
    bool m_old;
};

// Scales only the top (alpha) byte and clamps it to 0..255: 0x80FF0000 at 0.5 gives 128*0.5=64, so
// 0x40FF0000. A factor of 3 gives 384, which clamps to 255. A negative or NaN product fails both
// tests and gives 0.
uint32_t ScaleAlpha(uint32_t color, float alpha)
{
    float a = float(color >> 24) * alpha;
    uint32_t byte = a >= 255.0f ? 255u : a > 0.0f ? uint32_t(a) : 0u;
    return (color & 0x00FFFFFFu) | (byte << 24);
}

} // namespace

// ---- element ----

CCompositionElement::CCompositionElement(std::shared_ptr<CAnimation> picture) : m_picture(std::move(picture))
{
    // The sequence draws its elements.
    SetDrawnByOwner(true);
    // The element owns the effector, and the destructor deletes it.
    m_effector = new CAnimationEffectorEx();
    m_effector->AttachTo(this);
    if (m_picture) m_quad = m_picture->GetQuad();
}

CCompositionElement::~CCompositionElement()
{
    delete m_effector;
    m_effector = nullptr;
}

int CCompositionElement::CurrentFrame()
{
    CRenderContext* context = CRenderContext::GetDefault();
    // Without a context, every call to UpdateTransform recomputes, because the stamp cache is off.
    return context ? context->GetFrameStamp() : kUntracked;
}

void CCompositionElement::Update(float dt)
{
    // The picture runs only while the element is visible in its composition, but the effector
    // always advances.
    if (m_compVisible && m_picture) m_picture->Advance(dt);
    if (!m_effector) return;
    MarkerScope marker;
    m_effector->Update(dt);
}

bool CCompositionElement::SetParentElement(CCompositionElement* parent)
{
    if (parent == GetParentElement()) return true;
    // depth counts ancestors from the new parent upward. A chain of 64 is accepted; a 65th
    // ancestor is refused. A null parent skips the loop and clears the link.
    int depth = 1;
    for (CCompositionElement* p = parent; p; p = p->GetParentElement(), ++depth) {
        if (p == this) {
            ScriptLogWarning("Composition element \"" + GetName() + "\": a parent link would close a loop");
            return false;
        }
        if (depth > kMaxParentDepth) {
            ScriptLogWarning("Composition element \"" + GetName() + "\": chain of parent elements too deep");
            return false;
        }
    }
    m_parentElement = parent;
    return true;
}

void CCompositionElement::SetHotSpot(float x, float y)
{
    if (m_picture) m_picture->SetHotSpot(x, y);
    // The element's own copy feeds the first translation in UpdateTransform.
    m_hotX = x;
    m_hotY = y;
}

void CCompositionElement::SetTransformDirty(bool dirty)
{
    if (dirty) m_flags |= kDirty;
    else m_flags &= ~kDirty;
}

void CCompositionElement::SetVisible(bool visible)
{
    m_compVisible = visible;
}

void CCompositionElement::SetBlendColor(uint32_t color)
{
    m_blendColor = color;
    m_flags |= kBlendSet;
}

void CCompositionElement::Rewind(bool toEnd)
{
    if (!m_effector) return;
    MarkerScope marker;
    if (toEnd) m_effector->SetToFinish();
    else m_effector->SetToStart();
    // Applies the start or end state now rather than at the next update, then restarts the
    // effector.
    m_effector->ApplyLifeTime();
    m_effector->Resume();
}

void CCompositionElement::UpdateTransform()
{
    const int f = CurrentFrame();
    const bool tracked = f != kUntracked;
    // This element was already rebuilt in this frame.
    if (tracked && m_frameStamp == f) return;

    CCompositionElement* parent = GetParentElement();
    bool parentChanged = false;
    if (parent) {
        // The parent goes first so that its m_combined is current. A stamp equal to f means the
        // parent's matrix was rebuilt in this frame.
        parent->UpdateTransform();
        parentChanged = !tracked || parent->m_frameStamp == f;
    }

    const float x = GetAbsX(), y = GetAbsY();
    const float sx = GetScrScaleX(), sy = GetScrScaleY();
    const float angle = m_angle;
    if (!tracked || (m_flags & kDirty) || x != m_cacheX || y != m_cacheY || sx != m_cacheScaleX ||
        sy != m_cacheScaleY || angle != m_cacheAngle) {
        m_flags &= ~kDirty;
        m_cacheX = x;
        m_cacheY = y;
        m_cacheScaleX = sx;
        m_cacheScaleY = sy;
        m_cacheAngle = angle;
        // Hot spot to the origin, scale, turn, then place.
        m_local.Identity();
        m_local.Translate(-m_hotX, -m_hotY);
        if (sx != 1.0f || sy != 1.0f) m_local.Scale(sx, sy);
        if (angle != 0.0f) m_local.Turn(angle);
        m_local.Translate(x, y);
    } else {
        // Looked at in this frame and unchanged.
        m_frameStamp = f - 1;
        // The local matrix is reused, but a changed parent still requires recombining below.
        if (!parentChanged) return;
    }

    m_combined = m_local;
    if (parent) m_combined.Combine(parent->m_combined);
    m_frameStamp = f;

    // The quad's corners are reset to the picture's unplaced 0..w by 0..h rectangle before the
    // combined transform maps them. Texture coordinates come from GetQuad.
    if (m_picture) {
        m_quad = m_picture->GetQuad();
        const float w = m_picture->GetWidth(), h = m_picture->GetHeight();
        m_quad.v[0].x = 0;
        m_quad.v[0].y = 0;
        m_quad.v[1].x = w;
        m_quad.v[1].y = 0;
        m_quad.v[2].x = w;
        m_quad.v[2].y = h;
        m_quad.v[3].x = 0;
        m_quad.v[3].y = h;
        m_combined.ApplyToQuad(&m_quad);
    }
}

void CCompositionElement::Render()
{
    UpdateTransform();
    if (!m_picture) return;
    const float alpha = m_opacityFactor * m_opacity;
    // Written as a negated comparison so that a NaN alpha also skips drawing.
    if (!(alpha >= kMinAlpha)) return;
    const uint32_t color = ScaleAlpha(HasBlendColor() ? m_blendColor : m_picture->GetColor(0), alpha);
    // m_quad kept the texture coordinates from the last rebuild, so a playing picture's current
    // frame is copied in. The positions stay.
    if (m_picture->IsPlaying()) {
        const gxPrimQuad& frame = m_picture->GetQuad();
        for (int i = 0; i < 4; ++i) {
            m_quad.v[i].tx = frame.v[i].tx;
            m_quad.v[i].ty = frame.v[i].ty;
        }
    }
    for (gxPrimVertex& v : m_quad.v) v.col = color;
    gxEngineRef engine;
    if (engine) engine->Gfx_DrawQuad(&m_quad);
}

void CCompositionElement::HandToManager()
{
    EntityManager* manager = GetManager();
    // An element not yet known to any manager goes to the current one.
    if (!manager) manager = EntityManager::GetCurrent();
    if (manager) manager->AddEntity(this);
    const bool runs = RunsOnItsOwn();
    // A plain element never runs on its own, so it stays idle: inactive, and not drawn by the
    // manager.
    SetActive(runs);
    SetDrawnByOwner(!runs);
}

// ---- end action ----

void CScriptInvocationArg::Invoke(CCompositionSequence* sequence)
{
    GetScriptManager().CallFunctionWithSequence(m_function, sequence);
}

// ---- sequence ----

CCompositionSequence::CCompositionSequence()
{
    // A new sequence starts paused; Play resumes it.
    m_paused = true;
}

CCompositionSequence::~CCompositionSequence()
{
    // The list is moved out first, and each element's owner is cleared before its deletion, so no
    // deleted element still points at this sequence.
    std::vector<CCompositionElement*> elements;
    elements.swap(m_elements);
    for (CCompositionElement* e : elements) {
        e->m_owner = nullptr;
        delete e;
    }
    m_endAction.Reset();
}

void CCompositionSequence::OnAttached()
{
    if (WasAttached()) return;
    m_seqFlags |= kAttached;
    if (m_owner) return; // its sequence runs it
    // Only an attached sequence with no owner runs on its own, and only the first attach hands it
    // over.
    HandToManager();
}

void CCompositionSequence::SetTransformDirty(bool dirty)
{
    CCompositionElement::SetTransformDirty(dirty);
    if (!dirty) return;
    // Only setting dirty spreads to the children; clearing affects this sequence alone.
    for (size_t i = m_elements.size(); i-- > 0;) m_elements[i]->SetTransformDirty(true);
}

void CCompositionSequence::SetVisible(bool visible)
{
    // A top-level sequence uses the entity's visible flag. A nested one uses its composition flag,
    // which its owner's Render reads.
    if (!GetParentElement()) {
        CEntity::SetVisible(visible);
        return;
    }
    if (m_compVisible != visible) m_compVisible = visible;
}

void CCompositionSequence::Rewind(bool toEnd)
{
    CCompositionElement::Rewind(toEnd);
    RewindChildren(toEnd);
    m_time = toEnd ? m_duration : 0.0f;
}

void CCompositionSequence::RewindChildren(bool toEnd)
{
    // The bound is checked again at each step, in case the list shrank while a child rewound.
    for (size_t i = m_elements.size(); i-- > 0;)
        if (i < m_elements.size()) m_elements[i]->Rewind(toEnd);
}

void CCompositionSequence::StretchChildEffectors()
{
    // Only a set duration stretches anything. Effector times are only raised: a 0.5 s effector in
    // a 2 s sequence becomes 2 s, and a 3 s one stays 3 s.
    if (!(m_seqFlags & kDurationSet)) return;
    for (CCompositionElement* e : m_elements) {
        CAnimationEffectorEx* effector = e->GetEffector();
        if (effector) effector->SetAnimationTime(std::max(effector->GetAnimationTime(), m_duration));
    }
}

void CCompositionSequence::ResolveParentInfo()
{
    if (m_parentInfo.empty()) return;
    std::map<std::string, std::string> queue;
    // The map is emptied even for names not yet in the list, so those links are dropped, not
    // retried. SetParentElement may still refuse a loop.
    queue.swap(m_parentInfo);
    for (const auto& link : queue) {
        CCompositionElement* child = GetElementByName(link.first);
        CCompositionElement* parent = GetElementByName(link.second);
        if (child && parent && child->GetParentElement() != parent) child->SetParentElement(parent);
    }
}

void CCompositionSequence::Play()
{
    ResolveParentInfo();
    StretchChildEffectors();
    // The links and the stretched times must be in place before the rewind, so that the start
    // state uses them.
    Rewind(false);
    CEntity::Resume();
}

void CCompositionSequence::PlayAt(float delay)
{
    m_delay = delay;
    m_seqFlags |= kDelayPending;
    Play();
}

void CCompositionSequence::ResumeSequence()
{
    // A sequence stopped by PauseSequence continues from where it was; any other sequence restarts
    // from the beginning.
    if (m_seqFlags & kPausedByPause) {
        m_seqFlags &= ~kPausedByPause;
        return;
    }
    Play();
}

void CCompositionSequence::SetDuration(float seconds)
{
    m_duration = seconds;
    m_seqFlags |= kDurationSet;
}

void CCompositionSequence::SetSpeed(float factor)
{
    // Once set, the flag stays set. Going back to 1 then multiplies by 1.
    if (factor != m_speed) m_seqFlags |= kSpeedSet;
    m_speed = factor;
}

void CCompositionSequence::SetEndAction(const std::string& function)
{
    if (function.empty()) m_endAction.Reset();
    else m_endAction = new CScriptInvocationArg(function);
}

CCompositionElement* CCompositionSequence::GetElementByName(const std::string& name) const
{
    // Searched from the end, so among duplicate names the latest added element wins. Destroyed
    // elements are skipped.
    for (size_t i = m_elements.size(); i-- > 0;)
        if (!m_elements[i]->IsDestroyed() && m_elements[i]->GetName() == name) return m_elements[i];
    return nullptr;
}

bool CCompositionSequence::Contains(const CCompositionElement* element) const
{
    return std::find(m_elements.begin(), m_elements.end(), element) != m_elements.end();
}

void CCompositionSequence::RegisterParentInfo(const std::string& child, const std::string& parent)
{
    if (child.empty() || parent.empty() || child == parent) return;
    // Keyed by child, so a later registration for the same child replaces its parent.
    m_parentInfo[child] = parent;
}

void CCompositionSequence::AddElement(CCompositionElement* element)
{
    if (!element || element->IsDestroyed()) {
        ScriptLogWarning("CompositionSequence.AddElement: no element");
        return;
    }
    // A sequence inside one of its own elements would update and draw itself
    // without end.
    for (const CCompositionElement* s = this; s; s = s->m_owner)
        if (s == element) {
            ScriptLogWarning("CompositionSequence.AddElement: \"" + element->GetName() + "\" contains this sequence");
            return;
        }
    // Adding an element twice changes nothing, and its place in the list stays.
    if (element->m_owner == this) return;
    if (element->m_owner) element->m_owner->Unlist(element);
    if (EntityManager* manager = element->GetManager()) manager->TakeBack(element);
    element->m_owner = this;
    // The element is updated by the manager's rules no more; the sequence updates and draws it.
    element->SetActive(true);
    element->SetDrawnByOwner(true);
    m_elements.push_back(element);
}

bool CCompositionSequence::Unlist(CCompositionElement* element)
{
    auto it = std::find(m_elements.begin(), m_elements.end(), element);
    // false tells RemoveElement that the element was not here, so it is handed nowhere.
    if (it == m_elements.end()) return false;
    m_elements.erase(it);
    element->m_owner = nullptr;
    // Links into the element and out of it end with its membership, and the
    // elements that lose one are placed anew.
    element->m_parentElement.Reset();
    element->SetTransformDirty(true);
    for (CCompositionElement* e : m_elements)
        if (e->GetParentElement() == element) {
            e->m_parentElement.Reset();
            e->SetTransformDirty(true);
        }
    return true;
}

void CCompositionSequence::RemoveElement(CCompositionElement* element)
{
    if (!element || !Unlist(element)) return;
    // A removed sequence that was attached now has no owner, so the manager runs it; anything else
    // stays idle.
    element->HandToManager();
}

void CCompositionSequence::DeleteDestroyedElements()
{
    for (size_t i = 0; i < m_elements.size();) {
        CCompositionElement* e = m_elements[i];
        if (!e->IsDestroyed()) {
            // The index advances only over kept elements, because Unlist erases at i.
            ++i;
            continue;
        }
        Unlist(e);
        delete e;
    }
}

void CCompositionSequence::InvokeEndAction()
{
    // The action may replace itself while it runs.
    KelmFramework::CPointer<CScriptInvocationArg> action = m_endAction;
    // The local copy keeps the action alive even if it calls SetEndAction.
    if (action.Get()) action.Get()->Invoke(this);
}

void CCompositionSequence::Update(float dt)
{
    DeleteDestroyedElements();
    if (m_seqFlags & kDelayPending) {
        m_delay -= dt;
        // With a delay of 0.3 and steps of 0.2, the first frame leaves 0.1 and returns. The second
        // frame goes to -0.1 and plays.
        if (m_delay > 0) return;
        // The frame that ends the delay plays its whole time step.
        m_seqFlags &= ~kDelayPending;
    }
    // A paused sequence advances nothing: not its own effector, its time or its children.
    if (m_seqFlags & kPausedByPause) return;
    // The sequence's own effector gets the unscaled step; only the time and the children use the
    // speed.
    CCompositionElement::Update(dt);
    if (m_seqFlags & kSpeedSet) dt *= m_speed;
    // While the sequence is hidden, its time and its children stand still.
    if (!m_compVisible) return;
    if (m_seqFlags & kDurationSet) {
        m_time += dt;
        // Ends only when the duration is passed, not met: 0.9 plus 0.2 gives 1.1, which ends a 1 s
        // sequence. A cycle resets the time to 0, which drops the 0.1 of overshoot, and no child
        // updates in that frame.
        if (m_time > m_duration) {
            if (m_seqFlags & kCyclic) {
                RewindChildren(false);
                m_time = 0.0f;
                CEntity::Resume();
            } else if (m_seqFlags & kDestroyOnEnd) {
                // The action sees the sequence alive; it goes afterwards.
                InvokeEndAction();
                Destroy();
            } else {
                CEntity::Stop();
                InvokeEndAction();
            }
            return;
        }
    }
    ResolveParentInfo();
    // By id: an element's update may run scripts that change the list.
    std::vector<EntityRef> walk(m_elements.begin(), m_elements.end());
    for (const EntityRef& ref : walk) {
        auto* e = static_cast<CCompositionElement*>(ref.Get());
        // Skips elements deleted, removed or moved to another sequence by an earlier child's
        // scripts.
        if (e && e->m_owner == this && !e->IsDestroyed() && !e->IsPaused()) e->Update(dt);
    }
}

void CCompositionSequence::Render()
{
    ResolveParentInfo();
    UpdateTransform();
    const int f = CurrentFrame();
    // When this sequence was rebuilt in this frame, or frames are untracked, every child is forced
    // to rebuild as well.
    if (f == kUntracked || m_frameStamp == f)
        for (size_t i = m_elements.size(); i-- > 0;) m_elements[i]->SetTransformDirty(true);

    const float factor = m_opacityFactor;
    if (!(factor >= kMinAlpha)) return;
    // With a factor of 0.5 and a screen opacity of 0.4, d is 0.2. A child whose opacity is 0.5
    // then draws at 0.1; a d under 0.01 draws nothing.
    const float d = factor * GetScrOpacity();
    const bool consider = (m_seqFlags & kConsiderParentOpacity) != 0;
    if (consider && !(d >= kMinAlpha)) return;

    const SavedClip saved = ApplyNestedClipping();
    // The first added is drawn last, on top.
    for (size_t i = m_elements.size(); i-- > 0;) {
        CCompositionElement* e = m_elements[i];
        if (e->IsDestroyed() || !e->m_compVisible) continue;
        if (consider) e->m_opacityFactor = d;
        // The sequence's blend colour replaces each child's and stays set on the child afterwards.
        if (HasBlendColor()) e->SetBlendColor(m_blendColor);
        e->Render();
    }
    RestoreNestedClipping(saved);
}

// ---- factories ----

CCompositionElement* CreateCompositionElement(const std::string& textureName)
{
    // The picture becomes shared, so script handles can hold it alongside the element.
    std::shared_ptr<CAnimation> picture(CreateAnimationByTextureName(textureName).release());
    auto* element = new CCompositionElement(std::move(picture));
    element->HandToManager();
    return element;
}

CCompositionSequence* CreateCompositionSequence()
{
    auto* sequence = new CCompositionSequence();
    // Idle until it is attached to a parent entity or added to a sequence.
    sequence->HandToManager();
    return sequence;
}
