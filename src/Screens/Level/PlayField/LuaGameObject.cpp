// The Lua class "CGameObject".
#include "engine/gxAnimation.h"
#include "src/Extended/ParticleSystemEntity.h"
#include "src/Extended/Scripting/LuaClipper.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Level/PlayField/GameObject.h"

#include <luabind/std_shared_ptr_converter.hpp>

#include <stdexcept>

// Scripts share the animation with the object: a script that keeps it past
// the object's deletion keeps a living animation, not a dangling one.
static std::shared_ptr<gxAnimation> GetAnimation(const CGameObject& o)
{
    std::shared_ptr<gxAnimation> animation = o.ShareAnimation();
    if (!animation) throw std::runtime_error("the object has no animation");
    return animation;
}
static std::shared_ptr<gxAnimation> GetAnimationPtr(const CGameObject& o)
{
    return o.ShareAnimation();
}

bool RegisterLuaGameObject()
{
    using namespace luabind;
    using Clipper = LuaClipperMethods<CGameObject>;
    // The clipper's methods are bound here directly, so the class works
    // whether or not the clipper's own Lua class is registered.
    module(GetScriptManager()
               .GetLuaState())[class_<CGameObject, CAutoRegisterEntity, LuaEntityRef<CGameObject>>("CGameObject")
                                   .def("GetName", &CGameObject::GetName)
                                   .def("GetAnimation", &GetAnimation)
                                   .def("GetAnimationPtr", &GetAnimationPtr)
                                   .def("GetParticleSystem", &CGameObject::GetParticleSystem)
                                   .def("AddParticleSystem", &CGameObject::AddParticleSystem)
                                   .def("AddParticleSystem", &CGameObject::AddParticleSystemWithSprite)
                                   .def("ResetParticleSystem", &CGameObject::ResetParticleSystem)
                                   .def("DestroyChildren", &CGameObject::DestroyChildren)
                                   .def("GetMaxOpacity", &CGameObject::GetMaxOpacity)
                                   .def("SetMaxOpacity", &CGameObject::SetMaxOpacity)
                                   .def("SetClippingRect", &Clipper::SetClippingRect)
                                   .def("ResetClippingRect", &Clipper::ResetClippingRect)
                                   .def("AssignClippingRect", &Clipper::AssignClippingRect)];
    AddLuaEntityFallbackFor<CGameObject>();
    // Scripts' CreateObject makes scene objects from now on.
    InstallGameObjectFactory();
    return true;
}
