// The owner of every entity: deletes the destroyed ones, updates the live
// ones and admits the new ones once per frame, draws the render list in layer
// and depth order, and keeps the screen stack that decides the focus.
//
// One manager exists per engine. The manager made most recently (and not yet
// deleted) is the current one; entities made while it is current belong to it.
//
// Frame order of Update(dt):
//   1. deletion of entities marked destroyed (they leave the screen stack and
//      the render list first); afterwards a new, live top screen gets
//      OnGainFocus;
//   2. Update on every admitted entity that IsActive, in order of admission;
//      entities added now wait in the pending list;
//   3. admission of the pending entities.
// So an entity added during frame N's update is first updated in frame N+1.
#pragma once

#include "framework/Entity.h"

#include <string>
#include <vector>

class gxResourceLibrary;

namespace KelmFramework {

class EntityManager {
public:
    EntityManager();
    // Empties the screen stack (no focus calls), then deletes every entity.
    ~EntityManager();
    EntityManager(const EntityManager&) = delete;
    EntityManager& operator=(const EntityManager&) = delete;

    static EntityManager* GetCurrent();

    // Takes ownership; the entity joins the update pass at the end of the
    // next pass. Null and entities already handed over are ignored.
    void AddEntity(CEntity* entity);
    // Takes an entity back out of the pending list (its new owner then
    // deletes it); an entity already admitted stays.
    void RemovePending(CEntity* entity);
    // Hands an entity back to the caller, who owns it from now on: it leaves
    // the pending or the main list and the render list. Its OnAdded is not
    // undone. Nothing for an entity the manager does not hold.
    void TakeBack(CEntity* entity);
    bool Holds(const CEntity* entity) const { return entity && entity->m_managed && entity->m_manager == this; }
    void Update(float dt);
    void Render();

    void AddToRenderList(CEntity* entity);
    void RemoveFromRenderList(CEntity* entity);
    void MarkRenderOrderDirty() { m_sortNeeded = true; }
    bool IsSortNeeded() const { return m_sortNeeded; }
    // Stable: entries with equal layer and depth keep their order.
    void SortRenderList();
    // True when a is drawn before b: lower effective layer first, then lower
    // absolute depth. NaN counts as 0.
    static bool CompareRenderOrder(const CEntity* a, const CEntity* b);

    void PushScreen(CEntity* screen);
    // A screen that is not on the stack is left alone (no calls).
    void RemoveScreen(CEntity* screen);
    CEntity* GetTopScreen() const { return m_screens.empty() ? nullptr : m_screens.back(); }
    const std::vector<CEntity*>& GetScreenStack() const { return m_screens; }

    // First admitted entity with this full name; null for an empty name.
    CEntity* FindEntity(const std::string& fullName) const;
    void DestroyEntityByName(const std::string& fullName);
    void DestroyEntity(CEntity* entity);

    // Checkable references: the entity with this id while it exists (it may
    // already be marked destroyed), and whether it exists and is not marked.
    CEntity* GetEntity(EntityId id) const;
    bool IsEntityAlive(EntityId id) const;

    // The pointer position for this frame, stored by the engine object before
    // each Update; GUI entities read it.
    void SetMousePosition(float x, float y)
    {
        m_mouseX = x;
        m_mouseY = y;
    }
    float GetMouseX() const { return m_mouseX; }
    float GetMouseY() const { return m_mouseY; }

    // The engine's resource library, where sprite and animation entities
    // find their textures by name (null: no library, names give no texture).
    // Not owned; the engine object sets it after creating the manager.
    void SetResourceLibrary(gxResourceLibrary* library) { m_library = library; }
    gxResourceLibrary* GetResourceLibrary() const { return m_library; }

    const std::vector<CEntity*>& GetEntities() const { return m_main; }
    const std::vector<CEntity*>& GetPending() const { return m_pending; }
    const std::vector<CEntity*>& GetRenderList() const { return m_render; }

private:
    friend class CEntity;
    void DeleteDestroyed();
    // Drops every screen-stack and render-list entry of an entity about to go.
    void ForgetDeleted(CEntity* entity);

    std::vector<CEntity*> m_main;
    std::vector<CEntity*> m_render;
    std::vector<CEntity*> m_pending;
    std::vector<CEntity*> m_screens;
    std::vector<CEntity*> m_renderWalk; // scratch copy for Render
    struct SortItem {
        float layer;
        float depth;
        size_t seq; // position before the sort: equal keys keep their order
        CEntity* entity;
    };
    std::vector<SortItem> m_sortItems; // kept between sorts
    bool m_sortNeeded = false;
    bool m_updating = false;  // the update phase walks m_main by index
    EntityId m_focusedId = 0; // the screen that last got OnGainFocus and kept it
    float m_mouseX = 0, m_mouseY = 0;
    gxResourceLibrary* m_library = nullptr;
};

} // namespace KelmFramework
