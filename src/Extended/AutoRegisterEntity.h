// An entity that, when made, attaches itself to the current extended screen
// (if there is one) and hands itself to the entity manager, so a script makes
// scene entities of the screen it runs on without naming that screen.
#pragma once

#include "framework/Entity.h"
#include "framework/EntityRef.h"

class CScreenEx;

class CAutoRegisterEntity : public KelmFramework::CEntity {
public:
    CAutoRegisterEntity();
    ~CAutoRegisterEntity() override;

    // The screen that was current at construction; null when there was none
    // or it is gone.
    CScreenEx* GetOwnerScreen() const;

private:
    KelmFramework::EntityRef m_ownerScreen;
};

CAutoRegisterEntity* CreateAutoRegisterEntity();
