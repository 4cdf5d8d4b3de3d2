// The Lua classes "ButtonListener" and "CScreenEx".
#include "src/Extended/ScreenEx.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/Timer/LuaTimer.h"

#include "engine/gxAnimation.h"

using KelmFramework::CEntity;

// A free function that takes the screen by reference. luabind passes the calling object as its
// first argument, so screen:ScreenHide() in a script arrives here and forwards to the member.
static void ScreenHide(CScreenEx& screen)
{
    screen.ScreenHide();
}

// Binds ButtonListener first in the same module list, then CScreenEx with two bases, CEntity and
// CButtonListener. A screen can therefore be passed wherever a listener is expected. CScreenEx has
// no LuaEntityRef holder. "Destroy" and "Hide" are bound again on this class straight from
// CEntity, and "GetTimer" calls GetTimerPointer. Because CEntity is a base, this registrar must
// run after RegisterLuaEntity.
bool RegisterLuaScreenEx()
{
    using namespace luabind;
    // "ButtonListener" lets scripts pass a screen where a listener is
    // expected. Neither class has a Lua-side constructor.
    module(GetScriptManager().GetLuaState())[class_<CButtonListener>("ButtonListener"),
                                             class_<CScreenEx, bases<CEntity, CButtonListener>>("CScreenEx")
                                                 .def("GetTimer", &CScreenEx::GetTimerPointer)
                                                 .def("ScreenDestroy", &CScreenEx::ScreenDestroy)
                                                 .def("ScreenHide", &ScreenHide)
                                                 .def("ScreenShow", &CScreenEx::ScreenShow)
                                                 .def("Destroy", &CEntity::Destroy)
                                                 .def("Hide", &CEntity::Hide)
                                                 .def("CreateObject", &CScreenEx::CreateObject)
                                                 .def("RemoveObject", &CScreenEx::RemoveObject)
                                                 .def("DeleteObject", &CScreenEx::DeleteObject)
                                                 .def("GetObject", &CScreenEx::GetObject)
                                                 .def("HasObject", &CScreenEx::HasObject)
                                                 .def("ButtonPress", &CButtonListener::ButtonPress)
                                                 .def("SetAllowInput", &CButtonListener::SetAllowInput)
                                                 .def("IsInputAllowed", &CButtonListener::IsInputAllowed)];
    // Added only for CScreenEx; ButtonListener gets no fallback.
    AddLuaEntityFallbackFor<CScreenEx>();
    return true;
}
