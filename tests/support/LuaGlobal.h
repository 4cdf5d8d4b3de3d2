// A Lua global as text for test expectations: "nil", "true"/"false",
// strings and numbers as Lua writes them, "?" for anything else.
#pragma once

extern "C" {
#include <lua.h>
}

#include <string>

inline std::string LuaGlobalText(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    std::string s = lua_isnil(L, -1)       ? "nil"
                    : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                    : lua_tostring(L, -1)  ? lua_tostring(L, -1)
                                           : "?";
    lua_pop(L, 1);
    return s;
}
