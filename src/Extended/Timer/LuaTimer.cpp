#include "src/Extended/Timer/LuaTimer.h"

#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"

bool RegisterLuaTimer()
{
    using namespace luabind;
    // No Lua-side constructor: timers belong to their screens and managers.
    module(GetScriptManager().GetLuaState())[class_<Timer>("Timer").def("Clear", &Timer::Clear)];
    return true;
}
