/*
 * On construction, attaches the entity to the screen the screen tracker reports as current and
 * keeps an entity reference to that screen for GetOwnerScreen. It then registers itself with the
 * entity manager when one exists; with no current screen it stays unattached.
 */
#include "src/Extended/AutoRegisterEntity.h"

#include "framework/EntityManager.h"
#include "src/Extended/ScreenEx.h"
#include "src/Extended/ScreenTracker.h"

using namespace KelmFramework;

CAutoRegisterEntity::CAutoRegisterEntity()
{
    CScreenEx* owner = GetScreenTracker().GetCurrentScreen();
    m_ownerScreen = EntityRef(owner);
    if (owner) AttachTo(owner);
    if (EntityManager* manager = GetManager()) manager->AddEntity(this);
}

CAutoRegisterEntity::~CAutoRegisterEntity() = default;

CScreenEx* CAutoRegisterEntity::GetOwnerScreen() const
{
    return static_cast<CScreenEx*>(m_ownerScreen.Get());
}

CAutoRegisterEntity* CreateAutoRegisterEntity()
{
    return new CAutoRegisterEntity();
}
