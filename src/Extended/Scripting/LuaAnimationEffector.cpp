// The Lua classes "KelmAnimationEffector", "AnimationEffector" and
// "AutoRegAnimationEffector".
#include "src/Extended/AnimationEffectorEx.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"

using KelmFramework::CAnimationEffector;
using KelmFramework::CEntity;

// Goes through LuaAttachTo, so a parent that would make the tree too deep raises a script error
// instead of only being logged. A null parent is passed on to the entity's own AttachTo.
static void AttachToEntity(CAnimationEffectorEx& effector, CEntity* parent)
{
    LuaAttachTo(effector, parent);
}

// Same as AttachToEntity, but its self is the auto-registering class. That lets it sit beside the
// name overload on "AutoRegAnimationEffector".
static void AttachAutoToEntity(CAutoRegisterAnimationEffector& effector, CEntity* parent)
{
    LuaAttachTo(effector, parent);
}

// Binds the by-name overload. It calls AttachTo(const std::string&) directly, without the depth
// check that LuaAttachTo makes for the entity overload.
static void AttachAutoToName(CAutoRegisterAnimationEffector& effector, const std::string& fullName)
{
    effector.AttachTo(fullName);
}

// Takes the Ex type as self, so the name Play is looked up from CAnimationEffectorEx and bound as
// a method of "AnimationEffector".
static void PlayEffector(CAnimationEffectorEx& effector)
{
    effector.Play();
}

// Like PlayEffector: SetToStart is resolved from CAnimationEffectorEx.
static void SetToStartEx(CAnimationEffectorEx& effector)
{
    effector.SetToStart();
}

// Like PlayEffector: SetToFinish is resolved from CAnimationEffectorEx.
static void SetToFinishEx(CAnimationEffectorEx& effector)
{
    effector.SetToFinish();
}

// "KelmAnimationEffector" has no constructor or entity holder and exposes only SetAnimationTime.
// "AnimationEffector" binds constructor<>, so a Lua-made one is a
// LuaExtensible<CAnimationEffectorEx>. Its LuaEntityRef holder adds it to the entity manager and
// keeps its Lua half. Stop, IsPaused and Destroy are CEntity members reached through that
// derivation.
bool RegisterLuaAnimationEffector()
{
    using namespace luabind;
    // A Lua-made "AnimationEffector" belongs to the entity manager like any
    // other entity (Lua never owns one).
    module(GetScriptManager()
               .GetLuaState())[class_<CAnimationEffector>("KelmAnimationEffector")
                                   .def("SetAnimationTime", &CAnimationEffector::SetAnimationTime),
                               class_<CAnimationEffectorEx, CAnimationEffector, LuaEntityRef<CAnimationEffectorEx>,
                                      LuaExtensible<CAnimationEffectorEx>>("AnimationEffector")
                                   .def(constructor<>())
                                   .def("AttachTo", &AttachToEntity)
                                   .def("SetMode", &CAnimationEffector::SetMode)
                                   .def("SetKey", &CAnimationEffector::SetKey)
                                   .def("Play", &PlayEffector)
                                   .def("Stop", &CEntity::Stop)
                                   .def("IsPaused", &CEntity::IsPaused)
                                   .def("Destroy", &CEntity::Destroy)
                                   .def("SetLifeTime", &CAnimationEffectorEx::SetLifeTime)
                                   .def("SetAnimationTime", &CAnimationEffector::SetAnimationTime)
                                   .def("PlayAt", &CAnimationEffectorEx::PlayAt)
                                   .def("SetToStart", &SetToStartEx)
                                   .def("SetToFinish", &SetToFinishEx)
                                   .def("EraseAllKeys", &CAnimationEffector::EraseAllKeys)];
    // Base first, then Ex: the newest pusher that fits wins. So an unbound subclass of
    // CAnimationEffectorEx reaches Lua as "AnimationEffector", and one of only CAnimationEffector
    // reaches it as "KelmAnimationEffector".
    AddLuaEntityFallbackFor<CAnimationEffector>();
    AddLuaEntityFallbackFor<CAnimationEffectorEx>();
    return true;
}

// The two "AttachTo" definitions overload on the argument, which is either an entity or a full
// name string. luabind picks between them at each call.
bool RegisterLuaAutoRegAnimationEffector()
{
    using namespace luabind;
    module(GetScriptManager().GetLuaState())
        [def("CreateAnimationEffector", &CreateAnimationEffector),
         class_<CAutoRegisterAnimationEffector, CAnimationEffectorEx, LuaEntityRef<CAutoRegisterAnimationEffector>,
                LuaExtensible<CAutoRegisterAnimationEffector>>("AutoRegAnimationEffector")
             .def(constructor<>())
             .def("AttachTo", &AttachAutoToEntity)
             .def("AttachTo", &AttachAutoToName)];
    // A CAutoRegisterAnimationEffector also casts to CAnimationEffectorEx. This pusher must
    // therefore be newer than that one for an unbound auto subclass to come out as
    // "AutoRegAnimationEffector".
    AddLuaEntityFallbackFor<CAutoRegisterAnimationEffector>();
    return true;
}
