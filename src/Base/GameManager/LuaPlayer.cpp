// The Lua class "Player". Scripts get players from the game manager; a player
// deleted meanwhile raises a Lua error when used.
#include "src/Base/GameManager/Player.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"

bool RegisterLuaPlayer()
{
    using namespace luabind;
    module(GetScriptManager().GetLuaState())[class_<Player>("Player")
                                                 .def("GetName", &Player::GetName)
                                                 .def("GetActive", &Player::GetActive)
                                                 .def("SetActive", &Player::SetActive)
                                                 .def("GetGameState", &Player::GetGameState)];
    return true;
}
