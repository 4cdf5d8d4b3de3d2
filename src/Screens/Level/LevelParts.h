// How the level's parts meet. The level makes its play field, phone and panel
// as its children. Each part sees the level through one narrow interface of
// its own (IPlayFieldLevel, IPhoneLevel, IPanelLevel), which the level
// implements, so no part knows the level's class or another part's class. The
// level sees the play field and the phone through the interfaces they
// implement (ILevelPlayField, ILevelPhone), so tests can stand in for them;
// the panel it uses as it is. Whoever keeps another part keeps it as a
// PartRef, which checks the part's entity at every use: a part that is gone
// answers null and is never called.
//
// A factory makes the play field and the phone: the game installs its own,
// tests install stand-ins.
#pragma once

#include "engine/gxVector.h"
#include "framework/EntityRef.h"
#include "src/Screens/Level/Phone/PhoneHost.h"
#include "src/Screens/Level/PlayField/PlayFieldHost.h"

#include <functional>
#include <string>

class CGameObject;
class gxAnimation;
class LevelScreen;

// The play field as the level (and its panel) sees it. The tool and hint
// side, which the phone uses too, comes from IPhoneField.
class ILevelPlayField : public IPhoneField {
public:
    ~ILevelPlayField() override = default;
    // The part's own entity (the level attaches it).
    virtual KelmFramework::CEntity* GetEntity() = 0;
    // Runs the level script (made before the play field joins the level).
    virtual void Load(const std::string& path) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // Angle in degrees. Null when the object cannot be made.
    virtual CGameObject* CreateObject(const std::string& name, const gxAnimation* animation, float x, float y, float z,
                                      float angleDegrees, float scaleX, float scaleY) = 0;
    // Whether the level script ran to its end at Load; without it the level
    // makes no script calls.
    virtual bool ScriptLoaded() const { return true; }
    // Whether the scene holds an object of that name.
    virtual bool HasObject(const std::string&) const { return true; }
};

// The phone as the level sees it; what the play field asks of the phone comes
// from IPlayFieldPhone.
class ILevelPhone : public IPlayFieldPhone {
public:
    ~ILevelPhone() override = default;
    // The part's own entity (the level attaches it).
    virtual KelmFramework::CEntity* GetEntity() = 0;
    virtual void FillTaskList() = 0;
    virtual void UpdateTaskList() = 0;
    // The screen point a found object of that name flies to.
    virtual gxVector GetTaskPosition(const std::string& objectName) = 0;
    virtual bool IsTaskListVisible() const = 0;
    virtual void SetVisibleTaskList() = 0;
    virtual void SetVisibleTool() = 0;
    virtual bool IsGalleryEmpty() = 0;
};

// Another part of the level (or the level) seen through one of its
// interfaces. When the part is an entity it is checked at every use, so one
// that is destroyed answers null; one that is no entity (a test's stand-in)
// is taken to live as long as whoever keeps it.
template <class View>
class PartRef {
public:
    PartRef() = default;
    explicit PartRef(View* view) : m_view(view)
    {
        if (auto* entity = dynamic_cast<KelmFramework::CEntity*>(view)) {
            m_entity = entity;
            m_isEntity = true;
        }
    }
    // The part while it lives, else null.
    View* Get() const
    {
        if (!m_view || (m_isEntity && !m_entity.GetAlive())) return nullptr;
        return m_view;
    }
    // The part's entity while it lives, else null.
    KelmFramework::CEntity* GetEntity() const { return m_entity.GetAlive(); }
    View* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }

private:
    View* m_view = nullptr;
    KelmFramework::EntityRef m_entity;
    bool m_isEntity = false;
};

struct LevelPartsFactory {
    // Each maker returns a part that belongs to the entity manager, or null
    // for a level without that part; an empty maker makes the game's own.
    std::function<ILevelPhone*(LevelScreen&)> makePhone;
    std::function<ILevelPlayField*(LevelScreen&)> makePlayField;
};

// Replaces the factory the levels made from now on use; an empty factory
// puts the game's own parts back.
void SetLevelPartsFactory(LevelPartsFactory factory);
const LevelPartsFactory& GetLevelPartsFactory();
