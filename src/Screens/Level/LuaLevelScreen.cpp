// The Lua class "QuestionListener", the class "LevelScreen" and the global
// function "load_level".
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Level/LevelScreen.h"
#include "src/Screens/Level/Panel/Panel.h"
#include "src/Screens/Level/Phone/Phone.h"
#include "src/Screens/Level/PlayField/GameObject.h"

#include <luabind/std_shared_ptr_converter.hpp>

namespace {

// Tasks reach Lua as shared handles, so a script's task stays valid when the
// level is gone.
std::shared_ptr<Task> GetTask(LevelScreen& level, const std::string& name)
{
    return level.GetTaskShared(name);
}
std::shared_ptr<Task> GetTaskByAlias(LevelScreen& level, const std::string& key)
{
    return level.GetTaskByAliasShared(key);
}
// Returns null, and so nil in Lua, when the level has no phone or its phone entity is not a Phone.
Phone* GetPhone(LevelScreen& level)
{
    return dynamic_cast<Phone*>(level.GetPhone());
}
// The LevelScreen* that LoadLevel returns is dropped, so "load_level" gives a script nothing back.
void LoadLevelFromLua(const std::string& path)
{
    LoadLevel(path);
}

} // namespace

bool RegisterLuaLevelScreen()
{
    using namespace luabind;
    module(GetScriptManager()
               .GetLuaState())[class_<CQuestionListener>("QuestionListener"),
                               class_<LevelScreen, bases<CScreenEx, CQuestionListener>, LuaEntityRef<LevelScreen>>(
                                   "LevelScreen")
                                   .def(constructor<const std::string&>())
                                   .def("AddTask", &LevelScreen::AddTask)
                                   .def("IsTaskObject", static_cast<bool (LevelScreen::*)(const std::string&) const>(
                                                            &LevelScreen::IsTaskObject))
                                   .def("GetPanel", &LevelScreen::GetPanel)
                                   .def("GetPhone", &GetPhone)
                                   .def("GetNTasks", &LevelScreen::GetNTasks)
                                   .def("GetTask", &GetTask)
                                   .def("HasTask", &LevelScreen::HasTask)
                                   .def("HasTaskObjects", &LevelScreen::HasTaskObjects)
                                   .def("IsCompleteLevel", &LevelScreen::IsCompleteLevel)
                                   .def("GetTaskByAlias", &GetTaskByAlias)
                                   .def("DestroySelf", &LevelScreen::DestroySelf)
                                   .def("OnObjectFoundFast", &LevelScreen::OnObjectFoundFast)
                                   .def("HasPhotoTasksOnly", &LevelScreen::HasPhotoTasksOnly)
                                   .def("Stop", &LevelScreen::Stop)
                                   .def("Go", &LevelScreen::Resume),
                               def("load_level", &LoadLevelFromLua)];
    AddLuaEntityFallbackFor<LevelScreen>();
    return true;
}
