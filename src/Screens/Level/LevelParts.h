// What a level needs from its play field and its phone. Both are entities the
// level makes and keeps as children; the level reaches them through these
// views, which resolve their entity on every use, so a part that is gone
// turns each call into a no-op. A factory makes the parts: the game installs
// the real play field and phone, tests install stand-ins.
#pragma once

#include "engine/gxVector.h"
#include "src/Screens/Level/Phone/PhoneHost.h"
#include "src/Screens/Level/PlayField/PlayFieldHost.h"

#include <functional>
#include <memory>
#include <string>

namespace KelmFramework {
class CEntity;
}
class CGameObject;
class gxAnimation;
class LevelScreen;

// The play field's tool and hint side, which the phone uses too, comes from
// IPhoneField.
class ILevelPlayField : public IPhoneField {
public:
    virtual ~ILevelPlayField() = default;
    // The play field while it lives, else null.
    virtual KelmFramework::CEntity* GetEntity() const = 0;
    // Runs the level script (made before the play field joins the level).
    virtual void Load(const std::string& path) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // Angle in degrees. Null when the object cannot be made.
    virtual CGameObject* CreateObject(const std::string& name, gxAnimation* animation, float x, float y, float z,
                                      float angle, float scaleX, float scaleY) = 0;
    // Whether the level script ran to its end at Load; without it the level
    // makes no script calls.
    virtual bool ScriptLoaded() const { return true; }
    // Whether the scene holds an object of that name.
    virtual bool HasObject(const std::string&) const { return true; }
};

// What the play field asks of the phone comes from IPlayFieldPhone.
class ILevelPhone : public IPlayFieldPhone {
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
