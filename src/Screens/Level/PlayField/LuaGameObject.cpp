// The Lua class "CGameObject".
#include "engine/gxAnimation.h"
#include "src/Extended/ParticleSystemEntity.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameRegistrars.h"
#include "src/Screens/Level/PlayField/GameObject.h"

#include <stdexcept>

using KelmFramework::CRenderClipper;

static gxAnimation& GetAnimation(CGameObject& o)
{
    if (!o.GetAnimationPtr()) throw std::runtime_error("the object has no animation");
    return o.GetAnimation();
}
static void SetClippingRect(CGameObject& o, float x, float y, float w, float h)
{
    o.SetClippingRect(x, y, w, h);
}
static void ResetClippingRect(CGameObject& o)
{
    o.ResetClippingRect();
}
static void AssignClippingRect(CGameObject& o, CGameObject* other)
{
    o.AssignClippingRect(other);
}

bool RegisterLuaGameObject()
{
    using namespace luabind;
    // The clipper's methods are bound here directly, so the class works
    // whether or not the clipper's own Lua class is registered.
    module(GetScriptManager()
               .GetLuaState())[class_<CGameObject, CAutoRegisterEntity, LuaEntityRef<CGameObject>>("CGameObject")
                                   .def("GetName", &CGameObject::GetName)
                                   .def("GetAnimation", &GetAnimation)
                                   .def("GetAnimationPtr", &CGameObject::GetAnimationPtr)
                                   .def("GetParticleSystem", &CGameObject::GetParticleSystem)
                                   .def("AddParticleSystem", &CGameObject::AddParticleSystem)
                                   .def("AddParticleSystem", &CGameObject::AddParticleSystemWithSprite)
                                   .def("ResetParticleSystem", &CGameObject::ResetParticleSystem)
                                   .def("DestroyChildren", &CGameObject::DestroyChildren)
                                   .def("GetMaxOpacity", &CGameObject::GetMaxOpacity)
                                   .def("SetMaxOpacity", &CGameObject::SetMaxOpacity)
                                   .def("SetClippingRect", &SetClippingRect)
                                   .def("ResetClippingRect", &ResetClippingRect)
                                   .def("AssignClippingRect", &AssignClippingRect)];
    AddLuaEntityFallbackFor<CGameObject>();
    // Scripts' CreateObject makes scene objects from now on.
    InstallGameObjectFactory();
    return true;
}
