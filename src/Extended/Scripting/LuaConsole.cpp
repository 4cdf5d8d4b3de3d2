// The Lua class "Console" (no Lua constructor: the one console is the global
// "Console").
#include "src/Extended/Console.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"

bool RegisterLuaConsole()
{
    using namespace luabind;
    module(GetScriptManager().GetLuaState())[class_<CConsole>("Console")
                                                 .def("Log", &CConsole::Log)
                                                 .def("BlockExecution", &CConsole::BlockExecution)
                                                 .def("RegisterCommand", &CConsole::RegisterCommand)];
    KeepScriptErrorsUntilTheConsoleExists();
    return true;
}
