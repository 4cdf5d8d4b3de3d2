#include "src/Extended/MouseHolder.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"

bool RegisterLuaMouseHolder()
{
    using namespace luabind;
    // No constructor and no methods of its own: scripts use the entity's.
    module(GetScriptManager().GetLuaState())[class_<CMouseHolder, KelmFramework::CEntity>("CMouseHolder")];
    AddLuaEntityFallbackFor<CMouseHolder>();
    return true;
}
