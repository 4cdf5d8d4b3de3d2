// What a level needs from its play field and its phone. Both are entities the
// level makes and keeps as children; the level reaches them through these
// views, which resolve their entity on every use, so a part that is gone
// turns each call into a no-op. A factory makes the parts: the game installs
// the real play field and phone, tests install stand-ins.
#pragma once

#include "engine/gxVector.h"

#include <functional>
#include <memory>
#include <string>

namespace KelmFramework {
class CEntity;
}
class CGameObject;
class gxAnimation;
class LevelScreen;

class ILevelPlayField {
public:
    virtual ~ILevelPlayField() = default;
    // The play field while it lives, else null.
    virtual KelmFramework::CEntity* GetEntity() const = 0;
    // Runs the level script (made before the play field joins the level).
    virtual void Load(const std::string& path) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual float GetMaxObjectsZ() const = 0;
    virtual CGameObject* GetTool() const = 0;
    virtual void SetTool(CGameObject* tool) = 0;
    // Angle in degrees. Null when the object cannot be made.
    virtual CGameObject* CreateObject(const std::string& name, gxAnimation* animation, float x, float y, float z,
                                      float angle, float scaleX, float scaleY) = 0;
};

class ILevelPhone {
public:
    virtual ~ILevelPhone() = default;
    // The phone while it lives, else null.
    virtual KelmFramework::CEntity* GetEntity() const = 0;
    virtual void FillTaskList() = 0;
    virtual void UpdateTaskList() = 0;
    // The screen point a found object of that name flies to.
    virtual gxVector GetTaskPosition(const std::string& objectName) = 0;
    virtual bool IsTaskListVisible() const = 0;
    virtual void SetVisibleTaskList() = 0;
    virtual void SetVisibleTool() = 0;
    virtual bool IsGalleryEmpty() const = 0;
};

struct LevelPartsFactory {
    // Each may be empty: the level then has no such part.
    std::function<std::unique_ptr<ILevelPhone>(LevelScreen&)> makePhone;
    std::function<std::unique_ptr<ILevelPlayField>(LevelScreen&)> makePlayField;
};

// Replaces the factory the levels made from now on use; an empty factory
// puts the game's own parts back.
void SetLevelPartsFactory(LevelPartsFactory factory);
const LevelPartsFactory& GetLevelPartsFactory();
