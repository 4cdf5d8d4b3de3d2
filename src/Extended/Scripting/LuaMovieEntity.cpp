// The Lua class "MovieEntity" and its factory "CreateMovieEntity".
#include "src/Extended/Movie/MovieEntity.h"
#include "src/Extended/Scripting/LuaRegistration.h"
#include "src/Extended/Scripting/ScriptManager.h"

using KelmFramework::CEntity;
using KelmFramework::CMovieEntity;

// Binds the factory CreateMovieEntity and the class MovieEntity, derived from CEntity and held
// through LuaEntityRef<CMovieEntity>. CEntity must already be bound, which the registrar order
// ensures.
bool RegisterLuaMovieEntity()
{
    using namespace luabind;
    module(GetScriptManager().GetLuaState())[def("CreateMovieEntity", &KelmFramework::CreateMovieEntity),
                                             class_<CMovieEntity, CEntity, LuaEntityRef<CMovieEntity>>("MovieEntity")
                                                 .def("PlayMovie", &CMovieEntity::PlayMovie)
                                                 .def("StopMovie", &CMovieEntity::StopMovie)
                                                 .def("IsPlaying", &CMovieEntity::IsPlaying)
                                                 .def("SetRepeat", &CMovieEntity::SetRepeat)];
    // Added only after the module call has bound MovieEntity, as every registrar here does.
    AddLuaEntityFallbackFor<CMovieEntity>();
    return true;
}
