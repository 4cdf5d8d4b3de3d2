// The extended screen that script-driven and level screens derive from: it
// becomes the current screen and the top of the screen stack when made,
// advances its own Timer with itself, keeps a registry of the named scene
// objects it makes, and hears its buttons as their CButtonListener.
#pragma once

#include "framework/EntityRef.h"
#include "src/Extended/ButtonListener.h"
#include "src/Extended/ScreenEntity.h"
#include "src/Extended/Timer/Timer.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class gxAnimation;

// Makes one scene object (name, animation, x, y, z, angle in radians, scale
// x, scale y). Scene objects add themselves to the entity manager and attach
// to the current screen; the level code installs the factory. The animation
// is the program's own copy of the script's (Lua may collect the script's at
// any time): the object keeps it, or it is freed.
using SceneObjectFactory = std::function<KelmFramework::CEntity*(const std::string&, std::unique_ptr<gxAnimation>,
                                                                 float, float, float, float, float, float)>;
void SetSceneObjectFactory(SceneObjectFactory factory);

class CScreenEx : public CScreenEntity, public KelmFramework::CButtonListener {
public:
    explicit CScreenEx(const std::string& name);
    ~CScreenEx() override;

    void Update(float dt) override;
    virtual void OnButtonPress(const std::string& name) {}

    Timer& GetTimer() { return m_timer; }
    Timer* GetTimerPointer() { return &m_timer; }

    // Angle in degrees. Null when no scene-object factory is installed.
    KelmFramework::CEntity* CreateObject(const std::string& name, gxAnimation* animation, float x, float y, float z,
                                         float angle, float scaleX, float scaleY);
    // Null for a name that is not registered (or whose object is destroyed).
    KelmFramework::CEntity* GetObject(const std::string& name);
    bool HasObject(const std::string& name);
    // The object leaves the registry and its parent and stays alive.
    void RemoveObject(const std::string& name);
    // The object leaves the registry and is destroyed.
    void DeleteObject(const std::string& name);
    // Every live object made by CreateObject (not removed), oldest first.
    std::vector<KelmFramework::CEntity*> GetObjects() const;

private:
    using ObjectList = std::list<KelmFramework::EntityRef>;
    // The entry of a live object of that name; end() otherwise (and a dead
    // object's name is forgotten on the way).
    std::map<std::string, ObjectList::iterator>::iterator Find(const std::string& name);

    ObjectList m_objects;
    std::map<std::string, ObjectList::iterator> m_names;
    Timer m_timer;
};
