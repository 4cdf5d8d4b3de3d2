// The Lua classes "CGameStateRecord" and "CGameState". Records and stores the
// program owns reach Lua as checked references: a record removed from its
// store (RemoveState, Clear) or a store of a deleted player raises a Lua error
// when used. A script may grow neither one state past kMaxStateBytes nor all
// states of its store past kMaxStoreBytes, both counted on the text the state
// file holds: the call that would is a Lua error and changes nothing, so a
// store never holds more than its file can carry back, and a save is never
// refused for its size.
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Level/GameState.h"

#include <stdexcept>

namespace {

// The state's name as a message shows it.
std::string Shown(const std::string& name)
{
    return "\"" + name.substr(0, 64) + (name.size() > 64 ? "..." : "") + "\"";
}

// Refuses a change after which the state would take `stateBytes` and all
// states of its store `storeBytes` of the state file.
void RefuseGrowth(const char* call, const std::string& name, std::size_t stateBytes, std::size_t storeBytes)
{
    if (stateBytes > kMaxStateBytes)
        throw std::length_error(
            std::string(call) + " refused: the state " + Shown(name) + " would take " + std::to_string(stateBytes) +
            " bytes of the saved game, the most one state may take is " + std::to_string(kMaxStateBytes));
    if (storeBytes > kMaxStoreBytes)
        throw std::length_error(std::string(call) + " refused: with the state " + Shown(name) +
                                " the saved game would take " + std::to_string(storeBytes) +
                                " bytes of states, the most a saved game may hold is " +
                                std::to_string(kMaxStoreBytes));
}

void AddState(CGameState& state, const std::string& name, const std::string& value)
{
    const CGameStateRecord* rec = state.GetState(name);
    const std::size_t added = StateElementBytes(name, value);
    RefuseGrowth("AddState", name, (rec ? rec->OwnFileBytes() : 0) + added, state.FileBytes() + added);
    state.AddState(name, value);
}

void SetState(CGameState& state, const std::string& name, const std::string& value)
{
    // Only a state with one value changes; its value is replaced.
    const CGameStateRecord* rec = state.GetState(name);
    const std::size_t replaced = rec && rec->GetSize() == 1 ? rec->OwnFileBytes() : 0;
    const std::size_t bytes = StateElementBytes(name, value);
    RefuseGrowth("SetState", name, bytes, state.FileBytes() - replaced + (replaced ? bytes : 0));
    state.SetState(name, value);
}

void AddValue(CGameStateRecord& rec, const std::string& value)
{
    const std::size_t added = rec.ValueFileBytes(value);
    RefuseGrowth("AddValue", "", rec.OwnFileBytes() + added, rec.StoreFileBytes() + added);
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
