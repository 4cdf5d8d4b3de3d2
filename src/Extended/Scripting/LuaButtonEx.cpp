// The Lua class "ButtonExEntity" and its factory "CreateButton". A button
// adds itself to the entity manager when it is made.
#include "src/Extended/ButtonExEntity.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/TextEntity.h"

#include "engine/gxSprite.h"

using KelmFramework::CEntity;

// The bound constructor takes four strings and a CButtonListener*. Its result goes to
// LuaEntityRef's constructor for new entities, which hands it to the entity manager; Lua never
// owns it. The class is not constructed as LuaExtensible, so no Lua half is kept.
bool RegisterLuaButtonEx()
{
    using namespace luabind;
    module(GetScriptManager()
               .GetLuaState())[def("CreateButton", &CreateButton),
                               class_<ButtonExEntity, CEntity, LuaEntityRef<ButtonExEntity>>("ButtonExEntity")
                                   .def(constructor<const std::string&, const std::string&, const std::string&,
                                                    const std::string&, CButtonListener*>())
                                   .def("SetRect", &ButtonExEntity::SetRect)
                                   .def("SetPressed", &ButtonExEntity::SetPressed)
                                   .def("GetCaption", &ButtonExEntity::GetCaption)
                                   .def("SetCaption", &ButtonExEntity::SetCaption)
                                   .def("SetOnMouseDown", &ButtonExEntity::SetOnMouseDown)
                                   .def("SetHotKey", &ButtonExEntity::SetHotKey)
                                   .def("IsMouseOver", &ButtonExEntity::IsMouseOver)
                                   .def("SetEnabled", &ButtonExEntity::SetEnabled)
                                   .def("IsEnabled", &ButtonExEntity::IsEnabled)];
    // Lets a program-only subclass of ButtonExEntity reach scripts as "ButtonExEntity", unless a
    // newer fitting pusher exists.
    AddLuaEntityFallbackFor<ButtonExEntity>();
    return true;
}
