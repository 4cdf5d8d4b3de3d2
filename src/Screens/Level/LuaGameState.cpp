// The Lua classes "CGameStateRecord" and "CGameState". Records and stores the
// program owns reach Lua as checked references: a record removed from its
// store (RemoveState, Clear) or a store of a deleted player raises a Lua error
// when used. A script may not grow one state past kMaxStateBytes: the call
// that would is a Lua error and changes nothing, so a store never holds more
// than its file can carry back.
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Level/GameState.h"

#include <stdexcept>

namespace {

void RefuseGrowth(const char* call, const std::string& name, std::size_t bytes)
{
    if (bytes <= kMaxStateBytes) return;
    throw std::length_error(std::string(call) + " refused: the state \"" + name.substr(0, 64) +
                            (name.size() > 64 ? "..." : "") + "\" would take " + std::to_string(bytes) +
                            " bytes of the saved game, the most one state may take is " +
                            std::to_string(kMaxStateBytes));
}

std::size_t BytesOf(CGameState& state, const std::string& name)
{
    const CGameStateRecord* rec = state.GetState(name);
    return rec ? rec->FileBytes(name.size()) : 0;
}

void AddState(CGameState& state, const std::string& name, const std::string& value)
{
    RefuseGrowth("AddState", name, BytesOf(state, name) + value.size() + name.size() + kStateValueMarkupBytes);
    state.AddState(name, value);
}

void SetState(CGameState& state, const std::string& name, const std::string& value)
{
    RefuseGrowth("SetState", name, value.size() + name.size() + kStateValueMarkupBytes);
    state.SetState(name, value);
}

void AddValue(CGameStateRecord& rec, const std::string& value)
{
    // The record does not know its name; its values and markup alone count.
    RefuseGrowth("AddValue", "", rec.FileBytes(0) + value.size() + kStateValueMarkupBytes);
    rec.AddValue(value);
}

} // namespace

bool RegisterLuaGameState()
{
    using namespace luabind;
    using RemoveAll = void (CGameState::*)(const std::string&);
    using RemoveOne = void (CGameState::*)(const std::string&, const std::string&);
    module(GetScriptManager().GetLuaState())[class_<CGameStateRecord>("CGameStateRecord")
                                                 .def(constructor<>())
                                                 .def("AddValue", &AddValue)
                                                 .def("HasValue", &CGameStateRecord::HasValue)
                                                 .def("GetSize", &CGameStateRecord::GetSize)
                                                 .def("Get", &CGameStateRecord::Get),
                                             class_<CGameState>("CGameState")
                                                 .def(constructor<const std::string&>())
                                                 .def("AddState", &AddState)
                                                 .def("SetState", &SetState)
                                                 .def("HasState", &CGameState::HasState)
                                                 .def("GetState", &CGameState::GetState)
                                                 .def("RemoveState", static_cast<RemoveAll>(&CGameState::RemoveState))
                                                 .def("RemoveState", static_cast<RemoveOne>(&CGameState::RemoveState))
                                                 .def("Clear", &CGameState::Clear)];
    return true;
}
