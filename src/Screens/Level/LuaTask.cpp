// The Lua class "Task".
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Level/Task.h"

bool RegisterLuaTask()
{
    using namespace luabind;
    // Task is bound without a held type or bases. A script makes one from two strings and hands it
    // to the level's AddTask, which skips a task whose singular key is already listed. Tasks that
    // scripts get back from the level come as shared handles.
    module(GetScriptManager()
               .GetLuaState())[class_<Task>("Task")
                                   .def(constructor<const std::string&, const std::string&>())
                                   .def("AddObject", &Task::AddObject)
                                   .def("HasObject", &Task::HasObject)
                                   .def("GetTextSingular", &Task::GetTextSingular)
                                   .def("GetTextPlural", &Task::GetTextPlural)
                                   .def("GetNumberOfObjects", &Task::GetNumberOfObjects)
                                   .def("OnObjectFound", &Task::OnObjectFound)
                                   .def("OnObjectFindAnimationFinished", &Task::OnObjectFindAnimationFinished)
                                   .def("IsUse", &Task::IsUse)
                                   .def("SetUse", &Task::SetUse)
                                   .def("SetTextSingular", &Task::SetTextSingular)
                                   .def("SetTextPlural", &Task::SetTextPlural)];
    // Always reports success.
    return true;
}
