// The Lua class "CEntity", the base of every scriptable entity class, and the
// self-registering entity.
#include "src/Extended/AutoRegisterEntity.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"

using KelmFramework::CEntity;

// Binds CEntity's methods under their script names, the free function CreateAutoRegisterEntity,
// and CAutoRegisterEntity as a class derived from CEntity, all in one module call on the script
// manager's state. CEntity has no holder argument, unlike the entity classes bound in the other
// files. Most script names match the C++ names. The exceptions are "Go", which calls
// CEntity::Resume, and "AttachTo", which goes through the free function LuaAttachTo.
// CAutoRegisterEntity has no methods of its own, so scripts reach it through CEntity's. This
// registrar comes before every class that derives from CEntity in the table.
bool RegisterLuaEntity()
{
    using namespace luabind;
    // "Hide", "Show", "Go" and "Stop" are the virtual operations, so a
    // derived class's override runs. No Lua-side constructors.
    module(GetScriptManager().GetLuaState())[class_<CEntity>("CEntity")
                                                 .def("Destroy", &CEntity::Destroy)
                                                 .def("SetX", &CEntity::SetX)
                                                 .def("SetY", &CEntity::SetY)
                                                 .def("SetXY", &CEntity::SetXY)
                                                 .def("SetScrXY", &CEntity::SetScrXY)
                                                 .def("SetScrX", &CEntity::SetScrX)
                                                 .def("SetScrY", &CEntity::SetScrY)
                                                 .def("SetScale", &CEntity::SetScale)
                                                 .def("GetScale", &CEntity::GetScale)
                                                 .def("GetScaleX", &CEntity::GetScaleX)
                                                 .def("GetScaleY", &CEntity::GetScaleY)
                                                 .def("GetX", &CEntity::GetX)
                                                 .def("GetY", &CEntity::GetY)
                                                 .def("GetScrX", &CEntity::GetScrX)
                                                 .def("GetScrY", &CEntity::GetScrY)
                                                 .def("GetScrPosZ", &CEntity::GetScrPosZ)
                                                 .def("GetPosition", &CEntity::GetPosition)
                                                 .def("GetPos", &CEntity::GetPos)
                                                 .def("SetName", &CEntity::SetName)
                                                 .def("GetName", &CEntity::GetName)
                                                 .def("SetAngle", &CEntity::SetAngle)
                                                 .def("GetAngle", &CEntity::GetAngle)
                                                 .def("IsVisible", &CEntity::IsVisible)
                                                 .def("SetVisible", &CEntity::SetVisible)
                                                 .def("Hide", &CEntity::Hide)
                                                 .def("IsHidden", &CEntity::IsHidden)
                                                 .def("Show", &CEntity::Show)
                                                 .def("SetOpacity", &CEntity::SetOpacity)
                                                 .def("GetOpacity", &CEntity::GetOpacity)
                                                 .def("GetScrOpacity", &CEntity::GetScrOpacity)
                                                 .def("SetScaleX", &CEntity::SetScaleX)
                                                 .def("SetScaleY", &CEntity::SetScaleY)
                                                 .def("GetZ", &CEntity::GetZ)
                                                 .def("SetZ", &CEntity::SetZ)
                                                 .def("SetScrZ", &CEntity::SetScrZ)
                                                 .def("GetLayer", &CEntity::GetLayer)
                                                 .def("SetLayer", &CEntity::SetLayer)
                                                 .def("AttachTo", &LuaAttachTo)
                                                 .def("Detach", &CEntity::Detach)
                                                 .def("Go", &CEntity::Resume)
                                                 .def("Stop", &CEntity::Stop)
                                                 .def("IsPaused", &CEntity::IsPaused)
                                                 .def("SetActive", &CEntity::SetActive)
                                                 .def("IsActive", &CEntity::IsActive),
                                             def("CreateAutoRegisterEntity", &CreateAutoRegisterEntity),
                                             class_<CAutoRegisterEntity, CEntity>("CAutoRegisterEntity")];
    // Added once for each class bound here, after the module call has bound it. The other
    // registrars do the same for their own classes.
    AddLuaEntityFallbackFor<CEntity>();
    AddLuaEntityFallbackFor<CAutoRegisterEntity>();
    // Always true. RegisterLuaApi ignores this value, so a failed bind shows up only as a thrown
    // exception, which RegisterLuaApi catches and reports.
    return true;
}
