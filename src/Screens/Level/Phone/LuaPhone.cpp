// The Lua class "Phone".
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Level/Phone/Phone.h"
#include "src/Screens/Level/PlayField/GameObject.h"

// Registers the Lua class "Phone" in the script manager's Lua state through luabind. It derives
// from CScreenEx and is held through LuaEntityRef<Phone>, so scripts refer to a phone entity
// rather than owning it. Each listed Phone method is exposed under its own C++ name; methods not
// listed here, such as ButtonPress or SetWallpaper, cannot be called from scripts. After the
// module is registered, AddLuaEntityFallbackFor<Phone>() runs. The function returns true on every
// path that reaches its end.
bool RegisterLuaPhone()
{
    using namespace luabind;
    // No Lua-side constructor: the level makes its phone.
    module(GetScriptManager().GetLuaState())[class_<Phone, CScreenEx, LuaEntityRef<Phone>>("Phone")
                                                 .def("SetTaskListVisible", &Phone::SetTaskListVisible)
                                                 .def("SetVisibleTool", &Phone::SetVisibleTool)
                                                 .def("IsTaskListVisible", &Phone::IsTaskListVisible)
                                                 .def("IsToolsVisible", &Phone::IsToolsVisible)
                                                 .def("SetBackground", &Phone::SetBackground)
                                                 .def("IsGalleryEmpty", &Phone::IsGalleryEmpty)
                                                 .def("Update", &Phone::Update)
                                                 .def("Render", &Phone::Render)
                                                 .def("FillTaskList", &Phone::FillTaskList)
                                                 .def("UpdateTaskList", &Phone::UpdateTaskList)
                                                 .def("GetTaskTextPos", &Phone::GetTaskTextPos)
                                                 .def("GetWidth", &Phone::GetWidth)
                                                 .def("GetScreenCenter", &Phone::GetScreenCenter)
                                                 .def("RemoveTool", &Phone::RemoveTool)
                                                 .def("HasTool", &Phone::HasTool)
                                                 .def("GetCurrentToolName", &Phone::GetCurrentToolName)
                                                 .def("IsInStartPos", &Phone::IsInStartPos)
                                                 .def("MakePhoto", &Phone::MakePhoto)
                                                 .def("GetPhotoObject", &Phone::GetPhotoObject)
                                                 .def("ClearPhotoObject", &Phone::ClearPhotoObject)
                                                 .def("IsInPhotoMode", &Phone::IsInPhotoMode)
                                                 .def("SetHintDelayValue", &Phone::SetHintDelayValue)
                                                 .def("GetHintDelayValue", &Phone::GetHintDelayValue)
                                                 .def("GetTaskPosition", &Phone::GetTaskPosition)
                                                 .def("RechargeHint", &Phone::RechargeHint)
                                                 .def("FillTaskCaptions", &Phone::FillTaskCaptions)
                                                 .def("SetVisibleTaskList", &Phone::SetVisibleTaskList)];
    AddLuaEntityFallbackFor<Phone>();
    return true;
}
