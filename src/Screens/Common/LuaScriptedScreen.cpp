// The Lua class "ScriptedScreen".
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "src/Screens/Level/PlayField/GameObject.h"

// Free functions taking the screen by reference bind these calls as methods of ScriptedScreen.
static bool IsFocused(CScriptedScreen& screen)
{
    return screen.IsFocused();
}
static bool IsIgnoredOnTestPoint(CScriptedScreen& screen, CGameObject* object)
{
    // A null object gives false.
    return screen.IsIgnoredOnTestPoint(object);
}
static void UpdateScreen(CScriptedScreen& screen, float dt)
{
    // Called through the reference, so the screen's virtual Update runs with its mouse, script and
    // timer work.
    screen.Update(dt);
}

// The class derives from ScreenEx in Lua, so that registrar must run first, as the game's table
// orders it.
bool RegisterLuaScriptedScreen()
{
    using namespace luabind;
    // No Lua-side constructor: "load_screen" makes them.
    module(
        GetScriptManager().GetLuaState())[class_<CScriptedScreen, CScreenEx>("ScriptedScreen")
                                              .def("SetTool", &CScriptedScreen::SetTool)
                                              .def("IsFocused", &IsFocused)
                                              .def("FindObjectByPos", &CScriptedScreen::FindObjectByPos)
                                              .def("IgnoreOnTestPoint", &CScriptedScreen::IgnoreOnTestPoint)
                                              .def("DoNotIgnoreOnTestPoint", &CScriptedScreen::DoNotIgnoreOnTestPoint)
                                              .def("IsIgnoredOnTestPoint", &IsIgnoredOnTestPoint)
                                              .def("Update", &UpdateScreen)];
    AddLuaEntityFallbackFor<CScriptedScreen>();
    // Always reports success.
    return true;
}
