// The Lua classes "SoundEntity" and "MusicEntity" with their factories.
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/SoundEntity.h"

using KelmFramework::CEntity;

// Binds CreateSoundEntity and SoundEntity, derived from CEntity and held through
// LuaEntityRef<CSoundEntity>. Stopping the sound has the script name "StopSound", so it does not
// reuse CEntity's "Stop".
bool RegisterLuaSoundEntity()
{
    using namespace luabind;
    module(GetScriptManager().GetLuaState())[def("CreateSoundEntity", &CreateSoundEntity),
                                             class_<CSoundEntity, CEntity, LuaEntityRef<CSoundEntity>>("SoundEntity")
                                                 .def("Play", &CSoundEntity::Play)
                                                 .def("StopSound", &CSoundEntity::StopSound)
                                                 .def("SetVolume", &CSoundEntity::SetVolume)
                                                 .def("IsPlaying", &CSoundEntity::IsPlaying)];
    // Added once the class has been bound by the module call above.
    AddLuaEntityFallbackFor<CSoundEntity>();
    return true;
}

// Binds CreateMusicEntity and MusicEntity, derived from CEntity and held through
// LuaEntityRef<CMusicEntity>. Here the script name "Stop", which CEntity already binds to
// CEntity::Stop, is bound to StopMusic on this class.
bool RegisterLuaMusicEntity()
{
    using namespace luabind;
    module(GetScriptManager().GetLuaState())[def("CreateMusicEntity", &CreateMusicEntity),
                                             class_<CMusicEntity, CEntity, LuaEntityRef<CMusicEntity>>("MusicEntity")
                                                 .def("Play", &CMusicEntity::Play)
                                                 .def("Stop", &CMusicEntity::StopMusic)
                                                 .def("SetVolume", &CMusicEntity::SetVolume)];
    // Added after MusicEntity has been bound, as for SoundEntity.
    AddLuaEntityFallbackFor<CMusicEntity>();
    return true;
}
