// An invisible entity that stands for the mouse pointer: every frame it
// copies the pointer position into its own, so scripts and effectors read the
// pointer like any entity; whenever anybody else moves it, it moves the
// pointer there.
#pragma once

#include "engine/GX.h"
#include "framework/Entity.h"

class CMouseHolder : public KelmFramework::CEntity {
public:
    CMouseHolder();
    ~CMouseHolder() override;

    void Update(float dt) override;
    // Moves the pointer, unless the holder's own update is storing it.
    void OnPositionChanged() override;

private:
    enum { kFollow = 1 };
    unsigned m_flags = 0;
    gxEngineRef m_gx;
};

// The one mouse holder; the first call makes it and hands it to the entity
// manager, which owns it.
CMouseHolder* GetMouseHolder();
