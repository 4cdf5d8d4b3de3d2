// How entities reach Lua. The entity manager owns every entity and deletes a
// destroyed one on its next update, while a script may keep its reference for
// as long as it likes. So every entity that goes to Lua travels as a checked
// reference (the entity's id, never reused): each use resolves it, and using
// an entity that is gone raises the Lua error "attempt to use a destroyed
// entity" instead of touching freed memory, even when a new entity now lives
// at the same address. Lua never owns an entity: collecting the reference
// leaves the entity alone.
//
// Every unit that binds operations taking or giving entity pointers must see
// this header (ScriptManager.h includes it).
#pragma once

#include "framework/Entity.h"
#include "framework/EntityManager.h"
#include "framework/EntityRef.h"
#include "src/Extended/Scripting/LuaDestroyed.h"
#include "src/Extended/Scripting/LuaNumbers.h"

#include <luabind/wrapper_base.hpp>

#include <stdexcept>
#include <string>
#include <type_traits>

// A script class derived from a bound entity class ("class 'Door' (Sprite)")
// is one object with two halves: the entity and its Lua table of fields and
// methods. The classes scripts may extend are exactly those with a Lua-side
// constructor ("AnimEntity", "Sprite", "AnimationEffector",
// "AutoRegAnimationEffector"); Lua constructs them as LuaExtensible<T>, whose
// back reference lets the program hand the entity back to Lua as the
// script's object, and which keeps the Lua half alive as long as the entity
// lives (and lets it go when the entity is deleted).
void KeepLuaHalf(luabind::wrap_base& object);
void ReleaseLuaHalf(luabind::wrap_base& object);

template <class T>
class LuaExtensible : public T, public luabind::wrap_base {
public:
    LuaExtensible() = default;
    ~LuaExtensible() override { ReleaseLuaHalf(*this); }
};

// The holder of an entity in Lua.
template <class T>
class LuaEntityRef {
public:
    struct Existing {};

    LuaEntityRef() = default;
    // luabind's Lua-side constructors hand over a new entity here: the
    // program takes it (the entity manager owns it from now on; an entity
    // that added itself already is left as it is).
    explicit LuaEntityRef(T* fresh) : m_ref(fresh)
    {
        if (!fresh) return;
        KelmFramework::EntityManager* manager = fresh->GetManager();
        if (!manager) manager = KelmFramework::EntityManager::GetCurrent();
        if (manager) manager->AddEntity(fresh);
        if (auto* extensible = dynamic_cast<luabind::wrap_base*>(fresh)) KeepLuaHalf(*extensible);
    }
    // A reference to an entity the program already owns.
    LuaEntityRef(T* entity, Existing) : m_ref(entity) {}

    T* get() const
    {
        if (!m_ref.GetId()) return nullptr;
        T* entity = m_ref.Get();
        if (!entity)
            throw LuaDestroyedObject("attempt to use a destroyed entity", LuaDestroyedObject::kEntity, m_ref.GetId());
        return entity;
    }

private:
    KelmFramework::TEntityRef<T> m_ref;
};

template <class T>
T* get_pointer(const LuaEntityRef<T>& ref)
{
    return ref.get();
}

// "AttachTo" for scripts: a refusal for depth is a script error (the entity
// logs it too); null and cycles are ignored as in the program.
inline void LuaAttachTo(KelmFramework::CEntity& child, KelmFramework::CEntity* parent)
{
    if (parent && child.WouldBeTooDeepUnder(parent))
        throw std::runtime_error("AttachTo refused: the entity tree would be deeper than " +
                                 std::to_string(KelmFramework::CEntity::kMaxTreeDepth) + " levels");
    child.AttachTo(parent);
}

// Pushes an entity whose own class is not bound (a program-only subclass) as
// the nearest bound class: each registrar of an entity class adds its class
// here, and the newest one that fits wins (bases are registered first).
using LuaEntityPusher = bool (*)(lua_State*, KelmFramework::CEntity*);
void AddLuaEntityFallback(LuaEntityPusher pusher);
bool PushEntityByFallback(lua_State* L, KelmFramework::CEntity* entity);

template <class T>
bool PushEntityAs(lua_State* L, KelmFramework::CEntity* entity)
{
    T* typed = dynamic_cast<T*>(entity);
    if (!typed) return false;
    luabind::detail::make_instance(L, LuaEntityRef<T>(typed, typename LuaEntityRef<T>::Existing()));
    return true;
}
template <class T>
void AddLuaEntityFallbackFor()
{
    AddLuaEntityFallback(&PushEntityAs<T>);
}

namespace luabind {

// Entity pointers go to Lua as checked references.
template <class T>
struct default_converter<T*, typename std::enable_if<std::is_base_of<KelmFramework::CEntity, T>::value>::type>
    : detail::pointer_converter {
    using detail::pointer_converter::apply;
    void apply(lua_State* L, T* entity)
    {
        if (!entity) {
            lua_pushnil(L);
            return;
        }
        if (luabind::get_back_reference(L, entity)) return;
        try {
            detail::make_instance(L, LuaEntityRef<T>(entity, typename LuaEntityRef<T>::Existing()));
        } catch (const std::runtime_error&) {
            // Neither the entity's class nor T is bound: use a bound base.
            if (!PushEntityByFallback(L, entity)) throw;
        }
    }
};

} // namespace luabind
