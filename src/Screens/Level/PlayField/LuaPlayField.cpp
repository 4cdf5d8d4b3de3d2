// The Lua class "PlayField".
#include "engine/gxAnimation.h"
#include "engine/gxVector.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/Timer/LuaTimer.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/PlayField/PlayField.h"

#include <stdexcept>

using KelmFramework::CEntity;

// Scripts pass a point as a gxVector; the field's search takes the two coordinates.
static CGameObject* FindObjectByPos(const PlayField& field, const gxVector& at)
{
    return field.FindObjectByPos(at.x, at.y);
}
// The field only reports whether a name was removed; here a name that was never ignored becomes a
// Lua error.
static void DoNotIgnoreOnTestPoint(PlayField& field, const std::string& name)
{
    if (!field.DoNotIgnoreOnTestPoint(name))
        throw std::runtime_error("DoNotIgnoreOnTestPoint: \"" + name + "\" is not ignored");
}
// A nil object gives false.
static bool IsIgnoredOnTestPoint(const PlayField& field, CGameObject* object)
{
    return field.IsIgnoredOnTestPoint(object);
}
// The script's Go resumes the field entity.
static void Go(PlayField& field)
{
    field.Resume();
}
static void Stop(PlayField& field)
{
    field.Stop();
}
static void GainFocus(PlayField& field)
{
    field.OnGainFocus();
}
// Goes through the field's DeleteObject: an unknown name is logged and ignored; otherwise the
// object is taken out of the field, then destroyed if still alive.
static void RemoveNamed(PlayField& field, const std::string& name)
{
    field.DeleteObject(name);
}
// Hints at a random findable object, or at an additional hint object when none is findable. It
// returns false when the level script failed, and HintCloseButton's result when there is no
// candidate.
static bool AskHint(PlayField& field)
{
    return field.Hint();
}
static std::string GetName(const PlayField& field)
{
    return field.GetName();
}
// Whether the level script ran and its load callback returned: a level
// that did not load is left at once.
static bool IsLoaded(const PlayField& field)
{
    return field.ScriptLoaded();
}

bool RegisterLuaPlayField()
{
    using namespace luabind;
    // "Hint" is bound twice: with three numbers it shows the hint at that point, and with no
    // arguments it lets the field pick an object. "GetObject_2" is a second name for GetObject,
    // and "DeleteObject" and "GetName" go through the wrappers above.
    module(GetScriptManager().GetLuaState())[class_<PlayField, CEntity, LuaEntityRef<PlayField>>("PlayField")
                                                 .def(constructor<CEntity*>())
                                                 .def("GetName", &GetName)
                                                 .def("CreateObject", &PlayField::CreateObject)
                                                 .def("HasObject", &PlayField::HasObject)
                                                 .def("GetObject", &PlayField::GetObject)
                                                 .def("GetObject_2", &PlayField::GetObject)
                                                 .def("DeleteObject", &RemoveNamed)
                                                 .def("FindObjectByPos", &FindObjectByPos)
                                                 .def("GetLevelScreen", &PlayField::GetLevelScreen)
                                                 .def("SetTool", &PlayField::SetTool)
                                                 .def("GetTool", &PlayField::GetTool)
                                                 .def("OnObjectFound", &PlayField::OnObjectFound)
                                                 .def("OnToolFound", &PlayField::OnToolFound)
                                                 .def("IgnoreOnTestPoint", &PlayField::IgnoreOnTestPoint)
                                                 .def("DoNotIgnoreOnTestPoint", &DoNotIgnoreOnTestPoint)
                                                 .def("IsIgnoredOnTestPoint", &IsIgnoredOnTestPoint)
                                                 .def("Go", &Go)
                                                 .def("Stop", &Stop)
                                                 .def("SetEnabled", &PlayField::SetEnabled)
                                                 .def("GetEnabled", &PlayField::GetEnabled)
                                                 .def("GetMaxObjectsZ", &PlayField::GetMaxObjectsZ)
                                                 .def("GetTimer", &PlayField::GetTimer)
                                                 .def("GainFocus", &GainFocus)
                                                 .def("Hint", &PlayField::HintAt)
                                                 .def("Hint", &AskHint)
                                                 .def("HideHint", &PlayField::HideHint)
                                                 .def("IsLoaded", &IsLoaded)];
    AddLuaEntityFallbackFor<PlayField>();
    return true;
}
