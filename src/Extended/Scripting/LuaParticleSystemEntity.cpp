// The Lua class "ParticleSystemEntity" and its factory.
#include "engine/gxSprite.h"
#include "src/Extended/ParticleSystemEntity.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"

using KelmFramework::CEntity;

// Binds the factory and ParticleSystemEntity, derived from CEntity and held through LuaEntityRef.
// This is the only entity class here with a bound default constructor, so scripts can call
// ParticleSystemEntity() as well as the factory.
bool RegisterLuaParticleSystemEntity()
{
    using namespace luabind;
    module(GetScriptManager()
               .GetLuaState())[def("CreateParticleSystemEntity", &CreateParticleSystemEntity),
                               class_<ParticleSystemEntity, CEntity, LuaEntityRef<ParticleSystemEntity>>(
                                   "ParticleSystemEntity")
                                   .def(constructor<>())
                                   .def("SetGeneration", &ParticleSystemEntity::SetGeneration)
                                   .def("AffectedByParentOpacity", &ParticleSystemEntity::AffectedByParentOpacity)];
    // Added after the class has been bound by the module call above.
    AddLuaEntityFallbackFor<ParticleSystemEntity>();
    return true;
}
