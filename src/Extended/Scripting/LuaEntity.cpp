#include "src/Extended/Scripting/LuaEntity.h"

#include "src/Extended/Scripting/ScriptManager.h"

#include <vector>

void KeepLuaHalf(luabind::wrap_base& object)
{
    luabind::wrapped_self_t& self = luabind::detail::wrap_access::ref(object);
    lua_State* L = self.state();
    if (!L) return;
    self.get(L);
    self.m_strong_ref.pop(L);
}

void ReleaseLuaHalf(luabind::wrap_base& object)
{
    luabind::wrapped_self_t& self = luabind::detail::wrap_access::ref(object);
    if (CScriptManager::IsStateOpen(self.state())) {
        // Swapped out and dropped rather than reset: the binding layer's own
        // reset leaves the handle half-cleared, which its destructor then
        // asserts on.
        luabind::handle released;
        released.swap(self.m_strong_ref);
        return;
    }
    // The state is closed: the references must not touch it. They are kept
    // unused (and reachable) instead of being released.
    static std::vector<luabind::wrapped_self_t*> closed;
    closed.push_back(new luabind::wrapped_self_t);
    closed.back()->swap(self);
    closed.back()->m_strong_ref.swap(self.m_strong_ref);
}

static std::vector<LuaEntityPusher>& Pushers()
{
    static std::vector<LuaEntityPusher> pushers;
    return pushers;
}

void AddLuaEntityFallback(LuaEntityPusher pusher)
{
    Pushers().push_back(pusher);
}

bool PushEntityByFallback(lua_State* L, KelmFramework::CEntity* entity)
{
    auto& pushers = Pushers();
    for (auto it = pushers.rbegin(); it != pushers.rend(); ++it)
        if ((*it)(L, entity)) return true;
    return false;
}
