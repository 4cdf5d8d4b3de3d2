// The entity: the base of everything the frame loop updates or draws.
//
// Entities form a tree (one parent, ordered children, neither owned); opacity
// and scales multiply down the chain, angle and depth add up, and the screen
// position is the local position rotated and scaled by the parent's absolute
// values. Every entity is owned by the EntityManager once added there; Destroy
// only marks it (and its subtree) and the manager deletes it on its next
// update. Anyone else who keeps an entity past that point holds an EntityRef
// (EntityRef.h), never a bare pointer.
#pragma once

#include "engine/gxVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KelmFramework {

class EntityManager;

// Number of entities alive in the process; logged at shut-down, where 0 means
// nothing leaked.
extern int LiveObjectCount;

class CCountBase {
public:
    CCountBase() { ++LiveObjectCount; }
    CCountBase(const CCountBase&) { ++LiveObjectCount; }
    CCountBase& operator=(const CCountBase&) = default;
    virtual ~CCountBase() { --LiveObjectCount; }
};

// Identifies one entity for the whole run: ids count up from 1 and are never
// reused, so an id outlives its entity safely. 0 means "no entity".
typedef uint64_t EntityId;

class CEntity : public CCountBase {
public:
    CEntity();
    ~CEntity() override;
    CEntity(const CEntity&) = delete;
    CEntity& operator=(const CEntity&) = delete;

    virtual void Update(float dt);
    virtual void Render();
    // True while not marked destroyed.
    virtual bool IsAlive() const;
    virtual void Hide();
    virtual void Show();
    virtual void Stop();
    virtual void Resume();
    virtual void OnGainFocus();
    virtual void OnLostFocus();
    virtual void OnAdded();
    virtual void OnAttached();
    // Base: passes the notification to every child in order.
    virtual void OnPositionChanged();
    virtual void OnScaleChanged();

    EntityId GetId() const { return m_id; }
    // The entity with this id while it exists (not yet deleted), else null.
    static CEntity* FromId(EntityId id);

    // Local fields.
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetZ() const { return m_z; }
    float GetAngle() const { return m_angle; }
    float GetOpacity() const { return m_opacity; }
    float GetScaleX() const { return m_scaleX; }
    float GetScaleY() const { return m_scaleY; }
    void SetX(float x);
    void SetY(float y);
    void SetXY(float x, float y);
    void SetZ(float z);
    void SetLayer(float layer);
    void SetAngle(float angle) { m_angle = angle; }
    void SetOpacity(float opacity);
    void SetScale(float scale);
    void SetScaleX(float scale);
    void SetScaleY(float scale);
    // The larger of the two local scales.
    float GetScale() const;
    gxVector GetPosition() const { return gxVector(m_x, m_y); }
    gxVector GetPos() const { return GetPosition(); }
    std::string GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    // Names of the chain from the root down, joined with ".".
    std::string GetFullName() const;
    // The own layer, or the nearest non-zero layer of an ancestor.
    float GetLayer() const;
    // The raw local layer (0 = inherit).
    float GetOwnLayer() const { return m_layer; }

    // Absolute values through the whole parent chain.
    float GetScrOpacity() const;
    float GetScrScaleX() const;
    float GetScrScaleY() const;
    float GetScrScale() const;
    float GetScrAngle() const;
    float GetScrPosZ() const;
    float GetScrX() const;
    float GetScrY() const;
    // Screen position without the parents' rotation.
    float GetAbsX() const;
    float GetAbsY() const;
    // Local values from screen values. Under a parent whose own scale is 0 on
    // an axis, that coordinate is left unchanged (no position solves it).
    void SetScrX(float sx);
    void SetScrY(float sy);
    void SetScrXY(float sx, float sy);
    void SetScrZ(float sz);

    bool IsHidden() const;
    bool IsPaused() const;
    bool IsVisible() const;
    bool IsActive() const;
    bool IsDestroyed() const { return m_destroyed; }
    bool GetVisibleFlag() const { return m_visible; }
    bool GetActiveFlag() const { return m_active; }
    void SetVisible(bool visible);
    void SetActive(bool active) { m_active = active; }
    bool IsInRenderList() const { return m_inRenderList; }
    // An entity drawn by its owner (an element of a composition) stays out of
    // the manager's render list, so it is drawn once.
    void SetDrawnByOwner(bool drawnByOwner);
    bool IsDrawnByOwner() const { return m_drawnByOwner; }

    // Brings the render-list entry of this entity and its subtree in line
    // with the drawing rule: visible, not destroyed, nothing in the chain hidden.
    void UpdateRenderMembership();

    // The most levels an entity tree may have below its root. Walks along the
    // tree are per level (some recursive), so a deeper tree would cost
    // quadratic time and could exhaust the stack.
    static constexpr int kMaxTreeDepth = 256;
    // Attaching to null, to itself or to one of its own descendants is
    // ignored; an attachment that would make the tree deeper than
    // kMaxTreeDepth is refused and logged. Returns whether the entity is now
    // the parent's child.
    bool AttachTo(CEntity* parent);
    // Whether attaching this entity to that parent would be refused for depth.
    bool WouldBeTooDeepUnder(const CEntity* parent) const;
    void Detach();
    // Marks this entity and its whole subtree; the manager deletes them later.
    void Destroy();

    CEntity* GetParent() const { return m_parent; }
    const std::vector<CEntity*>& GetChildren() const { return m_children; }
    // The manager that was current when the entity was made (null without one).
    EntityManager* GetManager() const { return m_manager; }

protected:
    float m_x = 0;
    float m_y = 0;
    float m_z = 0;
    float m_layer = 0;
    float m_angle = 0;
    std::string m_name;
    float m_opacity = 1.0f;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    bool m_destroyed = false;
    bool m_hidden = false;
    bool m_paused = false;
    bool m_visible = true;
    bool m_active = true;

private:
    friend class EntityManager;
    // Called by a manager that goes away while entities it never owned still
    // point at it.
    static void ForgetManager(EntityManager* manager);

    bool m_inRenderList = false;
    bool m_drawnByOwner = false;
    bool m_managed = false; // handed to a manager with AddEntity
    EntityManager* m_manager = nullptr;
    std::vector<CEntity*> m_children;
    CEntity* m_parent = nullptr;
    EntityId m_id = 0;
};

} // namespace KelmFramework
