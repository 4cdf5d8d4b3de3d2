/*
 * Screen objects register with the screen tracker when constructed, which makes them current; when
 * there is an entity manager they also join it and go on top of its screen stack, and destruction
 * undoes both. Scene objects come from one process-wide factory. Each one made is attached to the
 * screen, held as an EntityRef in a list and indexed by name in a map of list iterators. Every
 * lookup by name first drops an entry whose object has died.
 */
#include "src/Extended/ScreenEx.h"

#include "framework/EntityManager.h"
#include "src/Extended/Animation.h"
#include "src/Extended/ScreenTracker.h"
#include "src/Extended/Scripting/ScriptManager.h"

using namespace KelmFramework;

static SceneObjectFactory& Factory()
{
    static SceneObjectFactory factory;
    return factory;
}

void SetSceneObjectFactory(SceneObjectFactory factory)
{
    Factory() = std::move(factory);
}

CScreenEx::CScreenEx(const std::string& name) : CScreenEntity(name)
{
    GetScreenTracker().AddScreen(this);
    if (EntityManager* manager = GetManager()) {
        manager->AddEntity(this);
        // Inside this constructor the focus reaches CScreenEntity's own
        // OnGainFocus, never a derived screen's override.
        manager->PushScreen(this);
    }
}

CScreenEx::~CScreenEx()
{
    if (EntityManager* manager = GetManager()) manager->RemoveScreen(this);
    GetScreenTracker().RemoveScreen(this);
}

void CScreenEx::Update(float dt)
{
    CScreenEntity::Update(dt);
    m_timer.Update(dt);
}

CEntity* CScreenEx::CreateObject(const std::string& name, gxAnimation* animation, float x, float y, float z,
                                 float angle, float scaleX, float scaleY)
{
    if (!Factory()) return nullptr;
    // Scripts pass degrees and the factory takes radians, so 90 becomes about 1.5708.
    float radians = angle * 3.1415927f / 180.0f;
    CEntity* object =
        Factory()(name, animation ? CopyForProgram(*animation) : nullptr, x, y, z, radians, scaleX, scaleY);
    if (!object) return nullptr;
    object->AttachTo(this);
    // Erasing one node of a std::list leaves the iterators held in m_names for the other nodes
    // valid.
    m_objects.push_back(EntityRef(object));
    // A repeated name finds the newest object; the older one stays listed.
    m_names[name] = std::prev(m_objects.end());
    return object;
}

std::map<std::string, CScreenEx::ObjectList::iterator>::iterator CScreenEx::Find(const std::string& name)
{
    auto it = m_names.find(name);
    if (it == m_names.end()) return it;
    // A dead object's list node and its name entry are both erased here, so a later lookup of that
    // name fails quickly.
    if (!it->second->GetAlive()) {
        m_objects.erase(it->second);
        m_names.erase(it);
        return m_names.end();
    }
    return it;
}

CEntity* CScreenEx::GetObject(const std::string& name)
{
    auto it = Find(name);
    return it == m_names.end() ? nullptr : it->second->GetAlive();
}

bool CScreenEx::HasObject(const std::string& name)
{
    return Find(name) != m_names.end();
}

void CScreenEx::RemoveObject(const std::string& name)
{
    auto it = Find(name);
    if (it == m_names.end()) return;
    if (CEntity* object = it->second->Get()) object->Detach();
    m_objects.erase(it->second);
    m_names.erase(it);
}

std::vector<CEntity*> CScreenEx::GetObjects() const
{
    std::vector<CEntity*> out;
    out.reserve(m_objects.size());
    for (const EntityRef& ref : m_objects)
        if (CEntity* object = ref.GetAlive()) out.push_back(object);
    return out;
}

void CScreenEx::DeleteObject(const std::string& name)
{
    // The pointer is taken before RemoveObject forgets the name, so Destroy runs only after the
    // object has left the registry and its parent.
    CEntity* object = GetObject(name);
    if (!object) return;
    RemoveObject(name);
    object->Destroy();
}
