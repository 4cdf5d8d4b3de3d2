// A checkable reference to an entity.
//
// The entity manager owns every entity and deletes a destroyed one on its
// next update, so a bare CEntity* kept by anyone else may dangle. Keep an
// EntityRef instead: it holds the entity's id (unique for the whole run,
// never reused) and resolves it on every use.
//
//     EntityRef ref(entity);
//     ...                                   // frames later
//     if (CEntity* e = ref.Get()) e->SetX(10);   // null once deleted
//     if (CEntity* e = ref.GetAlive()) ...        // null once marked destroyed
//
// TEntityRef<T> does the same for a known class (the pointer it was made
// from was a T, so the resolved entity still is one).
//
// Resolving is a hash lookup; a reference costs 8 bytes and may be copied,
// stored in containers and compared freely.
#pragma once

#include "framework/Entity.h"

namespace KelmFramework {

class EntityRef {
public:
    EntityRef() = default;
    EntityRef(const CEntity* entity) : m_id(entity ? entity->GetId() : 0) {}
    static EntityRef FromId(EntityId id)
    {
        EntityRef r;
        r.m_id = id;
        return r;
    }

    EntityId GetId() const { return m_id; }
    // The entity while it exists (not yet deleted by its manager), else null.
    CEntity* Get() const { return CEntity::FromId(m_id); }
    // The entity while it exists and is not marked destroyed, else null.
    CEntity* GetAlive() const
    {
        CEntity* e = Get();
        return e && e->IsAlive() ? e : nullptr;
    }
    bool IsValid() const { return Get() != nullptr; }
    explicit operator bool() const { return IsValid(); }
    void Reset() { m_id = 0; }

    bool operator==(const EntityRef& o) const { return m_id == o.m_id; }
    bool operator!=(const EntityRef& o) const { return m_id != o.m_id; }
    bool operator<(const EntityRef& o) const { return m_id < o.m_id; }

private:
    EntityId m_id = 0;
};

template <class T>
class TEntityRef {
public:
    TEntityRef() = default;
    TEntityRef(T* entity) : m_ref(entity) {}

    EntityId GetId() const { return m_ref.GetId(); }
    T* Get() const { return static_cast<T*>(m_ref.Get()); }
    T* GetAlive() const { return static_cast<T*>(m_ref.GetAlive()); }
    bool IsValid() const { return m_ref.IsValid(); }
    explicit operator bool() const { return IsValid(); }
    void Reset() { m_ref.Reset(); }
    const EntityRef& Untyped() const { return m_ref; }

    bool operator==(const TEntityRef& o) const { return m_ref == o.m_ref; }
    bool operator!=(const TEntityRef& o) const { return m_ref != o.m_ref; }

private:
    EntityRef m_ref;
};

} // namespace KelmFramework
