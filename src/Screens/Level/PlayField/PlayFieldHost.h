// What the play field needs of the level around it: the level screen, its
// phone and its panel. The level makes the play field and the play field
// reports back to the level, so the play field sees them only through these
// narrow interfaces (and its tests through fakes).
//
// The play field keeps the level as a PartRef (LevelParts.h), checked at
// every use, so a level that is gone is never called. The level hands out its
// phone and panel the same way: null when it has none (yet) or they are gone.
// The play field offers the level ILevelPlayField (LevelParts.h).
#pragma once

class CGameObject;

// The bottom panel's side.
class IPlayFieldPanel {
public:
    virtual ~IPlayFieldPanel() = default;
    // Whether the panel's buttons take input (off while a tool is held).
    virtual void AllowInput(bool allow) = 0;
};

// The phone's side.
class IPlayFieldPhone {
public:
    virtual ~IPlayFieldPhone() = default;
    // The phone is in its start position (not moved away for the gallery or
    // a photo). Clicks on the scene count as misses while it is away.
    virtual bool IsInStartPos() const = 0;
    // Makes the hint button usable again at once (a debug key).
    virtual void RechargeHint() = 0;
    // The tool buttons work only while no tool is held.
    virtual void SetToolButtonsEnabled(bool enabled) = 0;
    // A found tool goes into the gallery with the object it is used on
    // (that object may be null).
    virtual void AddTool(CGameObject* tool, CGameObject* target) = 0;
};

// The level screen's side. The level entity given to the PlayField
// constructor implements it.
class IPlayFieldLevel {
public:
    virtual ~IPlayFieldLevel() = default;
    // A find, reported while the object is still in the play field (its
    // child, in its list); the play field removes it right after. The level
    // counts coins, does the task bookkeeping and starts the flight.
    virtual void OnObjectFound(CGameObject* object) = 0;
    // The object's name is listed by a task (the debug highlight).
    virtual bool IsTaskObject(CGameObject* object) = 0;
    // Null when the level has none or it is gone.
    virtual IPlayFieldPhone* GetFieldPhone() = 0;
    virtual IPlayFieldPanel* GetFieldPanel() = 0;
};
