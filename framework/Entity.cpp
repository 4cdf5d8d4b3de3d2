/*
 * Implements the entity tree and its derived values. A process-wide registry maps each id to its
 * live entity, so stale ids resolve to null. AttachTo and Detach keep both sides of each parent
 * and child link. Absolute opacity, scale, angle, depth and screen position are not cached; each
 * call recomputes them by walking up the parent chain. Position and scale changes are passed down
 * the subtree through OnPositionChanged and OnScaleChanged, and visibility changes through
 * UpdateRenderMembership, which adds or removes each entity in the manager's render list.
 */
#include "framework/Entity.h"

#include "framework/EntityManager.h"
#include "framework/HtmlLog.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace KelmFramework {

int LiveObjectCount = 0;

namespace {

// Starts at 1 and goes up once per constructed entity, so 0 is never issued.
EntityId g_nextId = 1;

// Every existing entity by id, so a stale id resolves to null instead of a
// dangling pointer.
std::unordered_map<EntityId, CEntity*>& Registry()
{
    // Never deleted, so entities destroyed during static teardown still find the map.
    static auto* registry = new std::unordered_map<EntityId, CEntity*>();
    return *registry;
}

} // namespace

void CEntity::ForgetManager(EntityManager* manager)
{
    // Every registered entity that still points at the manager is cut loose, and its render-list
    // flag is cleared because that list is being emptied.
    for (auto& entry : Registry())
        if (entry.second->m_manager == manager) {
            entry.second->m_manager = nullptr;
            entry.second->m_inRenderList = false;
        }
}

// The manager is whichever one is current at construction, and may be null.
CEntity::CEntity() : m_manager(EntityManager::GetCurrent()), m_id(g_nextId++)
{
    Registry().emplace(m_id, this);
}

CEntity::~CEntity()
{
    // Unlinking from the parent first keeps this pointer out of the parent's child vector; the
    // children then become roots but are not deleted.
    Detach();
    for (CEntity* child : m_children) child->m_parent = nullptr;
    m_children.clear();
    // The manager drops its entries before deleting an entity it owns; this
    // covers entities deleted by someone else while listed or stacked.
    if (m_manager) m_manager->ForgetDeleted(this);
    Registry().erase(m_id);
}

CEntity* CEntity::FromId(EntityId id)
{
    // No entity ever gets id 0, so the lookup is skipped.
    if (id == 0) return nullptr;
    auto& registry = Registry();
    auto it = registry.find(id);
    return it == registry.end() ? nullptr : it->second;
}

void CEntity::Update(float) {}
void CEntity::Render() {}
bool CEntity::IsAlive() const
{
    return !m_destroyed;
}

void CEntity::Hide()
{
    m_hidden = true;
    UpdateRenderMembership();
}

void CEntity::Show()
{
    m_hidden = false;
    UpdateRenderMembership();
}

void CEntity::Stop()
{
    m_paused = true;
}
void CEntity::Resume()
{
    m_paused = false;
}
void CEntity::OnGainFocus() {}
void CEntity::OnLostFocus() {}
void CEntity::OnAdded() {}
void CEntity::OnAttached() {}

void CEntity::OnPositionChanged()
{
    // Index loop: a handler may attach new children to this entity.
    for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->OnPositionChanged();
}

void CEntity::OnScaleChanged()
{
    for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->OnScaleChanged();
}

void CEntity::SetX(float x)
{
    m_x = x;
    // The local value is stored before the subtree is notified, so handlers read the new position.
    OnPositionChanged();
}

void CEntity::SetY(float y)
{
    m_y = y;
    OnPositionChanged();
}

void CEntity::SetXY(float x, float y)
{
    m_x = x;
    m_y = y;
    OnPositionChanged();
}

void CEntity::SetZ(float z)
{
    m_z = z;
    // Depth feeds the render sort key. With no manager there is no list to reorder.
    if (m_manager) m_manager->MarkRenderOrderDirty();
}

void CEntity::SetLayer(float layer)
{
    m_layer = layer;
    if (m_manager) m_manager->MarkRenderOrderDirty();
}

void CEntity::SetOpacity(float opacity)
{
    if (std::isnan(opacity)) opacity = 0.0f;
    // A NaN would pass through the min and max unpredictably, so it is mapped to 0 first; for
    // example, 1.5 gives 1 and -0.2 gives 0.
    m_opacity = std::min(1.0f, std::max(0.0f, opacity));
}

void CEntity::SetScale(float scale)
{
    m_scaleX = scale;
    m_scaleY = scale;
    OnScaleChanged();
}

void CEntity::SetScaleX(float scale)
{
    m_scaleX = scale;
    OnScaleChanged();
}

void CEntity::SetScaleY(float scale)
{
    m_scaleY = scale;
    OnScaleChanged();
}

float CEntity::GetScale() const
{
    return m_scaleY > m_scaleX ? m_scaleY : m_scaleX;
}

std::string CEntity::GetFullName() const
{
    if (!m_parent) return m_name;
    return m_parent->GetFullName() + "." + m_name;
}

float CEntity::GetLayer() const
{
    const CEntity* e = this;
    while (e->m_layer == 0.0f && e->m_parent) e = e->m_parent;
    return e->m_layer;
}

float CEntity::GetScrOpacity() const
{
    float v = m_opacity;
    // For example, 0.5 under a parent at 0.5 under a root at 0.8 gives 0.2.
    for (const CEntity* p = m_parent; p; p = p->m_parent) v *= p->m_opacity;
    return v;
}

float CEntity::GetScrScaleX() const
{
    float v = m_scaleX;
    for (const CEntity* p = m_parent; p; p = p->m_parent) v *= p->m_scaleX;
    return v;
}

float CEntity::GetScrScaleY() const
{
    float v = m_scaleY;
    for (const CEntity* p = m_parent; p; p = p->m_parent) v *= p->m_scaleY;
    return v;
}

float CEntity::GetScrScale() const
{
    float sx = GetScrScaleX();
    float sy = GetScrScaleY();
    return sy > sx ? sy : sx;
}

float CEntity::GetScrAngle() const
{
    float v = m_angle;
    for (const CEntity* p = m_parent; p; p = p->m_parent) v += p->m_angle;
    return v;
}

float CEntity::GetScrPosZ() const
{
    float v = m_z;
    for (const CEntity* p = m_parent; p; p = p->m_parent) v += p->m_z;
    return v;
}

float CEntity::GetScrX() const
{
    if (!m_parent) return m_x;
    float sx = m_parent->GetScrScaleX();
    float sy = m_parent->GetScrScaleY();
    float a = m_parent->GetScrAngle();
    // The local offset is scaled by the parent's absolute scales, then rotated by its absolute
    // angle, in radians as std::cos takes them. For example, a parent at screen x 100 with scale
    // 2, angle 0 and m_x 5 gives 110. Each level recomputes its parent's chain, so cost grows
    // quadratically with depth.
    return m_parent->GetScrX() + m_x * sx * std::cos(a) - m_y * sy * std::sin(a);
}

float CEntity::GetScrY() const
{
    if (!m_parent) return m_y;
    float sx = m_parent->GetScrScaleX();
    float sy = m_parent->GetScrScaleY();
    float a = m_parent->GetScrAngle();
    return m_parent->GetScrY() + m_y * sy * std::cos(a) + m_x * sx * std::sin(a);
}

float CEntity::GetAbsX() const
{
    if (!m_parent) return m_x;
    // Same scaling as GetScrX, but without the rotation term.
    return m_parent->GetAbsX() + m_x * m_parent->GetScrScaleX();
}

float CEntity::GetAbsY() const
{
    if (!m_parent) return m_y;
    return m_parent->GetAbsY() + m_y * m_parent->GetScrScaleY();
}

// The divisor is the parent's own scale, not its absolute scale, and SetScrX
// and SetScrY ignore the parent's rotation: callers rely on these exact rules.
void CEntity::SetScrX(float sx)
{
    if (!m_parent) m_x = sx;
    else if (m_parent->m_scaleX != 0.0f) m_x = (sx - m_parent->GetScrX()) / m_parent->m_scaleX;
    OnPositionChanged();
}

void CEntity::SetScrY(float sy)
{
    if (!m_parent) m_y = sy;
    else if (m_parent->m_scaleY != 0.0f) m_y = (sy - m_parent->GetScrY()) / m_parent->m_scaleY;
    OnPositionChanged();
}

void CEntity::SetScrXY(float sx, float sy)
{
    if (!m_parent) {
        m_x = sx;
        m_y = sy;
    } else {
        float dx = sx - m_parent->GetScrX();
        float dy = sy - m_parent->GetScrY();
        // Undoes the parent's absolute rotation, so rx and ry are the offset in the parent's
        // unrotated frame before the scale is divided out.
        float a = -m_parent->GetScrAngle();
        float c = std::cos(a), s = std::sin(a);
        float rx = dx * c - dy * s;
        float ry = dy * c + dx * s;
        if (m_parent->m_scaleX != 0.0f) m_x = rx / m_parent->m_scaleX;
        if (m_parent->m_scaleY != 0.0f) m_y = ry / m_parent->m_scaleY;
    }
    OnPositionChanged();
}

void CEntity::SetScrZ(float sz)
{
    // SetZ already marks the render order dirty; children are then told the position moved.
    SetZ(m_parent ? sz - m_parent->GetScrPosZ() : sz);
    OnPositionChanged();
}

bool CEntity::IsHidden() const
{
    // A hidden flag on any ancestor hides the whole subtree below it.
    for (const CEntity* e = this; e; e = e->m_parent)
        if (e->m_hidden) return true;
    return false;
}

bool CEntity::IsPaused() const
{
    for (const CEntity* e = this; e; e = e->m_parent)
        if (e->m_paused) return true;
    return false;
}

bool CEntity::IsVisible() const
{
    return m_visible && !m_destroyed && !IsHidden();
}
bool CEntity::IsActive() const
{
    return m_active && !m_destroyed && !IsPaused();
}

void CEntity::SetVisible(bool visible)
{
    m_visible = visible;
    UpdateRenderMembership();
}

void CEntity::SetDrawnByOwner(bool drawnByOwner)
{
    m_drawnByOwner = drawnByOwner;
    UpdateRenderMembership();
}

void CEntity::UpdateRenderMembership()
{
    if (m_manager) {
        // Only an entity with a manager joins a list, but the children are still walked because
        // their visibility depends on this entity's flags.
        bool belongs = IsVisible() && !m_drawnByOwner;
        if (belongs && !m_inRenderList) m_manager->AddToRenderList(this);
        else if (!belongs && m_inRenderList) m_manager->RemoveFromRenderList(this);
    }
    for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->UpdateRenderMembership();
}

namespace {

// Levels below the entity, counting no further than `limit`.
int HeightBelow(const CEntity* e, int limit)
{
    int height = 0;
    if (limit <= 0) return 0;
    // The limit caps the recursion, so the result never exceeds limit, however deep the subtree
    // is.
    for (const CEntity* child : e->GetChildren()) height = std::max(height, 1 + HeightBelow(child, limit - 1));
    return height;
}

} // namespace

bool CEntity::WouldBeTooDeepUnder(const CEntity* parent) const
{
    int depth = 0; // the level this entity would have: its ancestors then
    // Counts this entity's future ancestors, stopping once the count passes kMaxTreeDepth.
    for (const CEntity* p = parent; p && depth <= kMaxTreeDepth; p = p->m_parent) ++depth;
    if (depth > kMaxTreeDepth) return true;
    // Under a root parent the depth is 1, so a subtree height of up to 255 passes. The limit of
    // 256 lets HeightBelow see exactly one level past the allowed height.
    return depth + HeightBelow(this, kMaxTreeDepth - depth + 1) > kMaxTreeDepth;
}

bool CEntity::AttachTo(CEntity* parent)
{
    if (!parent) return false;
    // A cycle would make every chain walk endless.
    for (const CEntity* p = parent; p; p = p->m_parent)
        if (p == this) return false;
    if (WouldBeTooDeepUnder(parent)) {
        HtmlLog::Instance().Error("AttachTo refused: \"" + GetName() + "\" under \"" + parent->GetName() +
                                  "\" would make the entity tree deeper than " + std::to_string(kMaxTreeDepth) +
                                  " levels");
        return false;
    }
    // Leaving the old parent first means the entity sits in exactly one child list.
    Detach();
    m_parent = parent;
    parent->m_children.push_back(this);
    // The new ancestors may be hidden, so the subtree's render entries are recomputed after
    // linking.
    UpdateRenderMembership();
    OnAttached();
    return true;
}

void CEntity::Detach()
{
    if (!m_parent) return;
    auto& siblings = m_parent->m_children;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    // A missing entry is tolerated; the parent link is cleared either way.
    if (it != siblings.end()) siblings.erase(it);
    m_parent = nullptr;
}

void CEntity::Destroy()
{
    // Only marks the subtree; the manager deletes it on its next update.
    m_destroyed = true;
    for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->Destroy();
}

} // namespace KelmFramework
