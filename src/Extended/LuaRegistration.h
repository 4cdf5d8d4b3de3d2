// The registration of the Lua API: one function per source unit of bound
// classes, run once, in a fixed order, right after the Lua state is created
// (never from static initialisers: luabind needs every base class registered
// before the classes derived from it, and the order of static initialisation
// across files is unspecified).
#pragma once

#include <cstddef>

// Each registrar binds its classes and functions into the global namespace
// of the script manager's state and returns true.
using LuaRegistrarFunction = bool (*)();

struct LuaRegistrar {
    const char* name;
    LuaRegistrarFunction function; // null until the unit that owns it exists
};

// The registrars in the order in which they run.
const LuaRegistrar* GetLuaRegistrars(std::size_t* count);

// Runs every registrar once, in order; later calls do nothing. The script
// manager's accessor calls it when it creates the state.
void RegisterLuaApi();

// The registrars, in their order. A unit that binds classes defines its own
// and puts it into the table in LuaRegistration.cpp.
bool RegisterLuaConsole();
bool RegisterLuaTimer();
bool RegisterLuaAnimation();
bool RegisterLuaEntity();
bool RegisterLuaAnimEntity();
bool RegisterLuaSprite();
bool RegisterLuaCRenderClipper();
bool RegisterLuaCompositionElement();
bool RegisterLuaCompositionSequence();
bool RegisterLuaTextEntity();
bool RegisterLuaButtonEx();
bool RegisterLuaAnimationEffector();
bool RegisterLuaAutoRegAnimationEffector();
bool RegisterLuaGameObject();
bool RegisterLuaScreenEx();
bool RegisterLuaParticleSystemEntity();
bool RegisterLuaPlayer();
bool RegisterLuaPhone();
bool RegisterLuaScriptedScreen();
bool RegisterLuaTask();
bool RegisterLuaPlayField();
bool RegisterLuaLevelScreen();
bool RegisterLuaGameState();
bool RegisterLuaSoundEntity();
bool RegisterLuaMusicEntity();
bool RegisterLuaPanel();
bool RegisterLuaMouseHolder();
bool RegisterLuaMovieEntity();
bool RegisterLuaCreditsText();
