// The Lua classes "CGameStateRecord" and "CGameState". Records and stores the
// program owns reach Lua as checked references: a record removed from its
// store (RemoveState, Clear) or a store of a deleted player raises a Lua error
// when used.
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Level/GameState.h"

bool RegisterLuaGameState()
{
    using namespace luabind;
    using RemoveAll = void (CGameState::*)(const std::string&);
    using RemoveOne = void (CGameState::*)(const std::string&, const std::string&);
    module(GetScriptManager().GetLuaState())[class_<CGameStateRecord>("CGameStateRecord")
                                                 .def(constructor<>())
                                                 .def("AddValue", &CGameStateRecord::AddValue)
                                                 .def("HasValue", &CGameStateRecord::HasValue)
                                                 .def("GetSize", &CGameStateRecord::GetSize)
                                                 .def("Get", &CGameStateRecord::Get),
                                             class_<CGameState>("CGameState")
                                                 .def(constructor<const std::string&>())
                                                 .def("AddState", &CGameState::AddState)
                                                 .def("SetState", &CGameState::SetState)
                                                 .def("HasState", &CGameState::HasState)
                                                 .def("GetState", &CGameState::GetState)
                                                 .def("RemoveState", static_cast<RemoveAll>(&CGameState::RemoveState))
                                                 .def("RemoveState", static_cast<RemoveOne>(&CGameState::RemoveState))
                                                 .def("Clear", &CGameState::Clear)];
    return true;
}
