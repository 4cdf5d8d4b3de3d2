#include "framework/EntityManager.h"

#include "platform/Heap.h"

#include <algorithm>
#include <cmath>

namespace KelmFramework {

namespace {

EntityManager* g_current = nullptr;

// Entities that were ever pushed as screens and are not deleted yet: the pass
// that deletes one has freed a screen's pictures, sounds and entities, and
// gives the free heap back to the system.
std::vector<const CEntity*> g_everScreens;

bool ForgetScreen(const CEntity* entity)
{
    auto it = std::find(g_everScreens.begin(), g_everScreens.end(), entity);
    if (it == g_everScreens.end()) return false;
    g_everScreens.erase(it);
    return true;
}

inline float SortKey(float v)
{
    return std::isnan(v) ? 0.0f : v;
}

} // namespace

EntityManager::EntityManager()
{
    m_main.reserve(2048);
    m_render.reserve(2048);
    m_pending.reserve(2048);
    g_current = this;
}

EntityManager::~EntityManager()
{
    // Screens that leave the stack in their destructors must find it empty.
    m_screens.clear();
    for (CEntity* e : m_render) e->m_inRenderList = false;
    m_render.clear();
    for (size_t i = 0; i < m_main.size(); ++i) {
        CEntity* e = m_main[i];
        m_main[i] = nullptr;
        ForgetScreen(e);
        delete e;
    }
    m_main.clear();
    // Destructors may still have handed over new entities.
    while (!m_pending.empty()) {
        std::vector<CEntity*> batch;
        batch.swap(m_pending);
        for (CEntity* e : batch) {
            ForgetScreen(e);
            delete e;
        }
    }
    for (CEntity* e : m_render) e->m_inRenderList = false;
    m_render.clear();
    m_screens.clear();
    CEntity::ForgetManager(this);
    if (g_current == this) g_current = nullptr;
}

EntityManager* EntityManager::GetCurrent()
{
    return g_current;
}

void EntityManager::AddEntity(CEntity* entity)
{
    if (!entity || entity->m_managed) return;
    entity->m_managed = true;
    if (!entity->m_manager) entity->m_manager = this;
    m_pending.push_back(entity);
    entity->OnAdded();
}

void EntityManager::RemovePending(CEntity* entity)
{
    auto it = std::find(m_pending.begin(), m_pending.end(), entity);
    if (it == m_pending.end()) return;
    m_pending.erase(it);
    entity->m_managed = false;
}

void EntityManager::TakeBack(CEntity* entity)
{
    if (!entity || !entity->m_managed) return;
    auto it = std::find(m_pending.begin(), m_pending.end(), entity);
    if (it != m_pending.end()) {
        m_pending.erase(it);
    } else {
        it = std::find(m_main.begin(), m_main.end(), entity);
        if (it == m_main.end()) return;
        // During the update phase the slot is emptied instead of erased (the
        // walk goes by index); the next deletion pass closes the gap.
        if (m_updating) *it = nullptr;
        else m_main.erase(it);
    }
    entity->m_managed = false;
    RemoveFromRenderList(entity);
}

void EntityManager::Update(float dt)
{
    DeleteDestroyed();

    // The main list keeps its length in this phase: new entities wait in the
    // pending list, deletion happens only in the first phase, and an entity
    // taken back leaves an empty slot.
    const size_t n = m_main.size();
    m_updating = true;
    for (size_t i = 0; i < n; ++i) {
        CEntity* e = m_main[i];
        if (e && e->IsActive()) e->Update(dt);
    }
    m_updating = false;

    if (!m_pending.empty()) {
        std::vector<CEntity*> batch;
        batch.swap(m_pending);
        m_pending.reserve(batch.capacity());
        for (CEntity* e : batch) {
            m_main.push_back(e);
            e->UpdateRenderMembership();
        }
    }
}

void EntityManager::DeleteDestroyed()
{
    size_t kept = 0;
    bool removedScreen = false;
    bool screenGone = false;
    for (size_t r = 0; r < m_main.size(); ++r) {
        CEntity* e = m_main[r];
        if (!e) continue;
        if (e->IsAlive()) {
            if (kept != r) {
                m_main[kept] = e;
                m_main[r] = nullptr;
            }
            ++kept;
            continue;
        }
        m_main[r] = nullptr;
        if (!m_screens.empty() && m_screens.back() == e) removedScreen = true;
        if (ForgetScreen(e)) screenGone = true;
        ForgetDeleted(e);
        e->m_managed = false;
        delete e;
    }
    m_main.resize(kept);
    // A screen left: its pictures, sounds and entities are freed by now.
    if (screenGone) platform::ReturnFreedHeap();

    // Focus goes to the new top only once every deletion is done, so a screen
    // that is itself being deleted in this pass never receives it.
    if (removedScreen && !m_screens.empty()) {
        CEntity* top = m_screens.back();
        if (top->IsAlive() && top->GetId() != m_focusedId) {
            m_focusedId = top->GetId();
            top->OnGainFocus();
        }
    }
}

void EntityManager::ForgetDeleted(CEntity* entity)
{
    // Every occurrence: a screen pushed twice must not leave a dangling entry.
    m_screens.erase(std::remove(m_screens.begin(), m_screens.end(), entity), m_screens.end());
    if (entity->m_inRenderList) {
        auto it = std::find(m_render.begin(), m_render.end(), entity);
        if (it != m_render.end()) m_render.erase(it);
        entity->m_inRenderList = false;
    }
}

void EntityManager::Render()
{
    if (m_sortNeeded) SortRenderList();
    // Walk a copy: the list as it stood when drawing began.
    std::vector<CEntity*> walk;
    walk.swap(m_renderWalk);
    walk.assign(m_render.begin(), m_render.end());
    for (CEntity* e : walk)
        if (e->IsAlive()) e->Render();
    walk.swap(m_renderWalk);
}

void EntityManager::AddToRenderList(CEntity* entity)
{
    if (!entity || entity->m_inRenderList) return;
    m_render.push_back(entity);
    entity->m_inRenderList = true;
    m_sortNeeded = true;
}

void EntityManager::RemoveFromRenderList(CEntity* entity)
{
    if (!entity || !entity->m_inRenderList) return;
    entity->m_inRenderList = false;
    auto it = std::find(m_render.begin(), m_render.end(), entity);
    if (it != m_render.end()) m_render.erase(it);
}

void EntityManager::SortRenderList()
{
    // Keys are taken once per entry (each walks the parent chain). The old
    // position as the last key makes the sort stable without the temporary
    // buffer a stable sort allocates on every call.
    auto& items = m_sortItems;
    items.clear();
    items.reserve(m_render.size());
    for (size_t i = 0; i < m_render.size(); ++i)
        items.push_back({SortKey(m_render[i]->GetLayer()), SortKey(m_render[i]->GetScrPosZ()), i, m_render[i]});
    std::sort(items.begin(), items.end(), [](const SortItem& a, const SortItem& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        if (a.depth != b.depth) return a.depth < b.depth;
        return a.seq < b.seq;
    });
    for (size_t i = 0; i < items.size(); ++i) m_render[i] = items[i].entity;
    m_sortNeeded = false;
}

bool EntityManager::CompareRenderOrder(const CEntity* a, const CEntity* b)
{
    float la = SortKey(a->GetLayer()), lb = SortKey(b->GetLayer());
    if (la != lb) return la < lb;
    return SortKey(a->GetScrPosZ()) < SortKey(b->GetScrPosZ());
}

void EntityManager::PushScreen(CEntity* screen)
{
    if (!screen) return;
    if (std::find(g_everScreens.begin(), g_everScreens.end(), screen) == g_everScreens.end())
        g_everScreens.push_back(screen);
    if (!m_screens.empty()) {
        m_focusedId = 0;
        m_screens.back()->OnLostFocus();
    }
    m_screens.push_back(screen);
    if (screen->IsAlive()) {
        m_focusedId = screen->GetId();
        screen->OnGainFocus();
    }
}

void EntityManager::RemoveScreen(CEntity* screen)
{
    auto it = std::find(m_screens.begin(), m_screens.end(), screen);
    if (it == m_screens.end()) return;
    bool wasTop = m_screens.back() == screen;
    if (wasTop) m_focusedId = 0;
    screen->OnLostFocus();
    // The handler may have changed the stack; look the screen up again.
    if (!m_screens.empty() && m_screens.back() == screen) {
        m_screens.pop_back();
        if (!m_screens.empty()) {
            CEntity* top = m_screens.back();
            if (top->IsAlive()) {
                m_focusedId = top->GetId();
                top->OnGainFocus();
            }
        }
    } else {
        it = std::find(m_screens.begin(), m_screens.end(), screen);
        if (it != m_screens.end()) m_screens.erase(it);
    }
}

CEntity* EntityManager::FindEntity(const std::string& fullName) const
{
    if (fullName.empty()) return nullptr;
    for (CEntity* e : m_main)
        if (e && e->GetFullName() == fullName) return e;
    return nullptr;
}

void EntityManager::DestroyEntityByName(const std::string& fullName)
{
    if (CEntity* e = FindEntity(fullName)) e->Destroy();
}

void EntityManager::DestroyEntity(CEntity* entity)
{
    if (!entity) return;
    if (std::find(m_main.begin(), m_main.end(), entity) != m_main.end()) entity->Destroy();
}

CEntity* EntityManager::GetEntity(EntityId id) const
{
    return CEntity::FromId(id);
}

bool EntityManager::IsEntityAlive(EntityId id) const
{
    CEntity* e = CEntity::FromId(id);
    return e && e->IsAlive();
}

} // namespace KelmFramework
