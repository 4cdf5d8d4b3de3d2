#include "src/Extended/Scripting/LuaGuards.h"

#include "src/Extended/Scripting/Limits/ScriptLimits.h"
#include "src/Extended/Scripting/LuaEntity.h"
#include "src/Extended/Timer/LuaTimer.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <luabind/detail/class_registry.hpp>
#include <luabind/detail/class_rep.hpp>
#include <luabind/detail/object_rep.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>

using luabind::detail::class_rep;
using luabind::detail::object_rep;

namespace {

// A guarded function is a C closure with the original's upvalues followed by
// one more: the original's C function. Calling the original directly from
// the guard keeps its upvalues where it expects them.
lua_CFunction OriginalOf(lua_State* L, int* extra)
{
    int n = 1;
    while (lua_type(L, lua_upvalueindex(n + 1)) != LUA_TNONE) ++n;
    *extra = n;
    return reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(n)));
}

// Calls the original; a C++ exception becomes a Lua error here. The message
// is copied out of the exception before Lua may jump out of this frame.
int CallOriginal(lua_State* L)
{
    int extra = 0;
    lua_CFunction original = OriginalOf(L, &extra);
    char message[512];
    try {
        return original(L);
    } catch (const std::exception& e) {
        std::snprintf(message, sizeof message, "%s", e.what());
    } catch (...) {
        std::snprintf(message, sizeof message, "unknown C++ exception");
    }
    return luaL_error(L, "%s", message);
}

// Which object a reference names: the kind and id of a checked reference,
// live or gone. False for objects that are not held by checked references.
struct Identity {
    int kind = 0;
    uint64_t id = 0;
    bool destroyed = false;
};

bool IdentityOf(lua_State* L, int index, Identity* out)
{
    object_rep* rep = luabind::detail::get_instance(L, index);
    if (!rep || !rep->crep()) return false;
    try {
        std::pair<void*, int> e = rep->get_instance(luabind::detail::registered_class<KelmFramework::CEntity>::id);
        if (e.first) {
            out->kind = LuaDestroyedObject::kEntity;
            out->id = static_cast<KelmFramework::CEntity*>(e.first)->GetId();
            return true;
        }
        std::pair<void*, int> t = rep->get_instance(luabind::detail::registered_class<Timer>::id);
        if (t.first) {
            out->kind = LuaDestroyedObject::kTimer;
            out->id = static_cast<Timer*>(t.first)->GetSerial();
            return true;
        }
    } catch (const LuaDestroyedObject& gone) {
        out->kind = gone.GetKind();
        out->id = gone.GetId();
        out->destroyed = true;
        return true;
    } catch (...) {
    }
    return false;
}

// An operator of the instances: the binding layer's dispatcher raises its
// "not defined" error from a C++ string that the error then leaks, so the
// same check is made here first.
int GuardedOperator(lua_State* L)
{
    for (int i = 1; i <= 2; ++i) {
        if (!luabind::detail::get_instance(L, i)) continue;
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_gettable(L, i);
        bool defined = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (defined) return CallOriginal(L);
    }
    object_rep* rep = luabind::detail::get_instance(L, 1);
    if (!rep) rep = luabind::detail::get_instance(L, 2);
    if (!rep || !rep->crep()) return CallOriginal(L);
    return luaL_error(L, "class %s: no %s operator defined.", rep->crep()->name(),
                      lua_tostring(L, lua_upvalueindex(1)));
}

int GuardedToString(lua_State* L)
{
    Identity id;
    if (IdentityOf(L, 1, &id) && id.destroyed) {
        object_rep* rep = luabind::detail::get_instance(L, 1);
        lua_pushfstring(L, "%s object (destroyed)", rep->crep()->name());
        return 1;
    }
    return CallOriginal(L);
}

int GuardedEquals(lua_State* L)
{
    Identity a, b;
    bool hasA = IdentityOf(L, 1, &a);
    bool hasB = IdentityOf(L, 2, &b);
    if (hasA || hasB) {
        lua_pushboolean(L, hasA && hasB && a.kind == b.kind && a.id == b.id);
        return 1;
    }
    return CallOriginal(L); // the binding layer compares other objects itself
}

// Replaces every C function of the table at the top with its guard.
void GuardTable(lua_State* L)
{
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // Only named entries: the binding layer tags its instance metatables
        // with a C function under the key 1 and compares it by address.
        lua_CFunction f = lua_iscfunction(L, -1) ? lua_tocfunction(L, -1) : nullptr;
        if (!f || lua_type(L, -2) != LUA_TSTRING || f == &CallOriginal || f == &GuardedOperator ||
            f == &GuardedToString || f == &GuardedEquals || f == &CollectBoundObject) {
            lua_pop(L, 1);
            continue;
        }
        int n = 0;
        while (lua_getupvalue(L, -1 - n, n + 1)) ++n; // pushes each upvalue
        lua_pushlightuserdata(L, reinterpret_cast<void*>(f));
        lua_CFunction guard = &CallOriginal;
        const char* key = lua_tostring(L, -3 - n);
        // The dispatcher of an operator carries the operator's name first.
        if (n >= 1 && lua_type(L, -1 - n) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1 - n), key) == 0)
            guard = &GuardedOperator;
        if (std::strcmp(key, "__tostring") == 0) guard = &GuardedToString;
        if (std::strcmp(key, "__eq") == 0) guard = &GuardedEquals;
        lua_pushcclosure(L, guard, n + 1);
        lua_remove(L, -2); // the original
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
    }
}

// Whether the object holds its C++ half already. A script class is asked as
// its nearest bound base (its own type is not a C++ one). A held entity that
// is gone still counts.
bool IsMade(object_rep* rep)
{
    class_rep* c = rep->crep();
    while (c && c->get_class_type() == class_rep::lua_class && !c->bases().empty()) c = c->bases().front();
    if (!c || c->get_class_type() != class_rep::cpp_class) return false;
    try {
        return rep->get_instance(c->classes().get(c->type())).second != -1;
    } catch (...) {
        return true;
    }
}

// A bound class's "__init" takes the object under construction first. Called
// by hand with anything else ("Base.__init(nil)" in a script class), the
// binding layer would write through a null object; called again on an object
// that is made, it would drop the first C++ half without freeing its holder.
int GuardedInit(lua_State* L)
{
    object_rep* rep = luabind::detail::get_instance(L, 1);
    if (!rep)
        return luaL_error(L, "a constructor needs the object being made: call the class, or Base.__init(self, ...)");
    if (IsMade(rep)) return luaL_error(L, "the object is made already: a constructor runs once on it");
    return CallOriginal(L);
}

void GuardInit(lua_State* L)
{
    lua_getfield(L, -1, "__init");
    lua_CFunction f = lua_iscfunction(L, -1) ? lua_tocfunction(L, -1) : nullptr;
    if (!f || f == &GuardedInit) {
        lua_pop(L, 1);
        return;
    }
    int n = 0;
    while (lua_getupvalue(L, -1 - n, n + 1)) ++n;
    lua_pushlightuserdata(L, reinterpret_cast<void*>(f));
    lua_pushcclosure(L, &GuardedInit, n + 1);
    lua_remove(L, -2); // the original
    lua_setfield(L, -2, "__init");
}

// The binding layer's finalizer of instances: it runs a script's
// "__finalize" where Lua has the hooks off.
lua_CFunction g_destroyInstance = nullptr;

// Every instance metatable (each class has one, and scripts make classes)
// frees its objects through CollectBoundObject instead.
void GuardInstanceFinalizers(lua_State* L)
{
    if (!g_destroyInstance) return;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_istable(L, -1)) {
            lua_pushliteral(L, "__gc");
            lua_rawget(L, -2);
            const bool destroys = lua_tocfunction(L, -1) == g_destroyInstance;
            lua_pop(L, 1);
            if (destroys) {
                lua_pushliteral(L, "__gc");
                lua_pushcfunction(L, &CollectBoundObject);
                lua_rawset(L, -3);
            }
        }
        lua_pop(L, 1);
    }
}

// "class" (the original as upvalue): a class made by a script gets its own
// instance metatable.
int GuardedClass(lua_State* L)
{
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    GuardInstanceFinalizers(L);
    return lua_gettop(L);
}

} // namespace

void GuardBoundConstructors(lua_State* L)
{
    GuardInstanceFinalizers(L);
    luabind::detail::class_registry* r = luabind::detail::class_registry::get_registry(L);
    if (!r) return;
    for (const auto& entry : r->get_classes()) {
        class_rep* c = entry.second;
        if (!c) continue;
        c->get_table(L);
        if (lua_istable(L, -1)) GuardInit(L);
        lua_pop(L, 1);
        c->get_default_table(L);
        if (lua_istable(L, -1)) GuardInit(L);
        lua_pop(L, 1);
    }
}

void GuardBindingEntryPoints(lua_State* L)
{
    luabind::detail::class_registry* r = luabind::detail::class_registry::get_registry(L);
    if (!r) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, r->cpp_instance());
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "__gc");
        if (!g_destroyInstance) g_destroyInstance = lua_tocfunction(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    GuardInstanceFinalizers(L);
    lua_getglobal(L, "class");
    if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != &GuardedClass) {
        lua_pushcclosure(L, &GuardedClass, 1);
        lua_setglobal(L, "class");
    } else {
        lua_pop(L, 1);
    }
    int tables[] = {r->cpp_instance(), r->lua_instance(), r->cpp_class(), r->lua_class()};
    for (int ref : tables) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        if (lua_istable(L, -1)) GuardTable(L);
        lua_pop(L, 1);
    }
}
