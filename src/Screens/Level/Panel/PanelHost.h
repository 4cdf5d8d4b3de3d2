// What the bottom panel needs of the level around it, and nothing more: the
// level implements IPanelLevel, and the panel reaches the play field and the
// phone only through it. The panel offers the play field IPlayFieldPanel
// (PlayFieldHost.h).
#pragma once

#include "src/Screens/Level/LevelParts.h"

namespace KelmFramework {
class CEntity;
}

// The level as the panel sees it.
class IPanelLevel {
public:
    virtual ~IPanelLevel() = default;
    // The play field (it holds the tool the player carries and the coins a
    // script spends), or null while there is none or it is gone.
    virtual ILevelPlayField* GetPanelField() = 0;
    // The phone's entity, or null: spent coins fly above it.
    virtual KelmFramework::CEntity* GetPanelPhone() = 0;
};
