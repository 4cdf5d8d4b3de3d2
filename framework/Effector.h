// An effector changes another entity over time. It is attached as a child of
// the entity it drives, so pausing or destroying that entity pauses or
// destroys the effector with it. It is never drawn.
#pragma once

#include "framework/Entity.h"

namespace KelmFramework {

class CEffector : public CEntity {
public:
    CEffector();
    ~CEffector() override;
};

} // namespace KelmFramework
