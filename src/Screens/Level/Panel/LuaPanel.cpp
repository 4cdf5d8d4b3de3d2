// The Lua class "Panel" (scripts get it from the level's "GetPanel").
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Level/Panel/Panel.h"

bool RegisterLuaPanel()
{
    using namespace luabind;
    // No constructor is bound, so a script cannot make a Panel. It only gets the level's own panel
    // through "GetPanel", held as a LuaEntityRef.
    module(GetScriptManager()
               .GetLuaState())[class_<Panel, bases<CScreenEx, CQuestionListener>, LuaEntityRef<Panel>>("Panel")
                                   .def("SetBackground", &Panel::SetBackground)
                                   .def("FlyMoneyInPortal", &Panel::FlyMoneyInPortal)
                                   .def("GetCoins", &Panel::GetCoins)
                                   .def("SetCoins", &Panel::SetCoins)
                                   .def("UpdateCoins", &Panel::UpdateCoins)
                                   .def("ShowNotes", &Panel::ShowNotes)
                                   .def("HideNotes", &Panel::HideNotes)];
    // Set up in the same way as for LevelScreen.
    AddLuaEntityFallbackFor<Panel>();
    return true;
}
