// The Lua class "CreditsText" and its factory "CreateCreditsText".
#include "src/Extended/Scripting/LuaClipper.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Common/CreditsText.h"

#include <luabind/detail/class_registry.hpp>

using KelmFramework::CRenderClipper;

namespace {

// Asks luabind's class registry for this state whether the type has been bound; no registry means
// no.
bool IsClassBound(lua_State* L, const std::type_info& type)
{
    luabind::detail::class_registry* registry = luabind::detail::class_registry::get_registry(L);
    return registry && registry->find_class(luabind::type_id(type)) != nullptr;
}

} // namespace

bool RegisterLuaCreditsText()
{
    using namespace luabind;
    lua_State* L = GetScriptManager().GetLuaState();
    // The branch depends on registration order: the clipper's registrar comes earlier in the
    // game's table.
    if (IsClassBound(L, typeid(CRenderClipper))) {
        // Both bases are listed, so Lua sees the entity's and the clipper's methods through
        // inheritance.
        module(L)[def("CreateCreditsText", &CreateCreditsText),
                  class_<CCreditsText, bases<CAutoRegisterEntity, CRenderClipper>, LuaEntityRef<CCreditsText>>(
                      "CreditsText")
                      .def("SetTextPosXY", &CCreditsText::SetTextPosXY)];
    } else {
        // Without the clipper's own class the credits carry its methods
        // themselves, so scripts clip them all the same.
        using Clipper = LuaClipperMethods<CCreditsText, const CRenderClipper>;
        // Here only the entity base is listed, and the three clipping methods come from
        // LuaClipperMethods bound directly on the class.
        module(L)[def("CreateCreditsText", &CreateCreditsText),
                  class_<CCreditsText, CAutoRegisterEntity, LuaEntityRef<CCreditsText>>("CreditsText")
                      .def("SetTextPosXY", &CCreditsText::SetTextPosXY)
                      .def("SetClippingRect", &Clipper::SetClippingRect)
                      .def("ResetClippingRect", &Clipper::ResetClippingRect)
                      .def("AssignClippingRect", &Clipper::AssignClippingRect)];
    }
    AddLuaEntityFallbackFor<CCreditsText>();
    // Every path reports success.
    return true;
}
