/*
 * Mirrors the pointer in an invisible entity. Update copies the engine's pointer into the entity's
 * position, and a position change from elsewhere moves the engine pointer and the manager's mouse
 * position.
 */
#include "src/Extended/MouseHolder.h"

#include "engine/GX.h"
#include "framework/EntityManager.h"
#include "framework/EntityRef.h"

using namespace KelmFramework;

CMouseHolder::CMouseHolder()
{
    m_visible = false;
    UpdateRenderMembership();
    m_flags |= kFollow;
}

CMouseHolder::~CMouseHolder() = default;

void CMouseHolder::Update(float)
{
    // Cleared so that storing the pointer's own position does not write it back to the engine or
    // the manager.
    m_flags &= ~kFollow;
    if (m_gx) {
        float x = 0, y = 0;
        m_gx->Input_GetPointer(&x, &y);
        m_x = x;
        m_y = y;
    }
    OnPositionChanged();
    m_flags |= kFollow;
}

void CMouseHolder::OnPositionChanged()
{
    // Children are not told: the holder only drives the pointer.
    if (!(m_flags & kFollow)) return;
    if (m_gx) m_gx->Input_SetPointer(m_x, m_y);
    // GUI entities see the new position in this same frame.
    if (EntityManager* manager = GetManager()) manager->SetMousePosition(m_x, m_y);
}

CMouseHolder* GetMouseHolder()
{
    static TEntityRef<CMouseHolder> holder;
    if (CMouseHolder* existing = holder.Get()) return existing;
    auto* made = new CMouseHolder();
    if (EntityManager* manager = made->GetManager()) manager->AddEntity(made);
    holder = TEntityRef<CMouseHolder>(made);
    return made;
}
