/*
 * Keeps a list of functions that push an entity to Lua; the newest one added is tried first, and
 * the first success ends the search.
 */
#include "src/Extended/LuaEntity.h"

#include <vector>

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
