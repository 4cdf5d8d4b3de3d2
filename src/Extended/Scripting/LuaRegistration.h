// The registration of the Lua API: one function per source unit of bound
// classes, run once, in a fixed order, right after the Lua state is created
// (never from static initialisers: luabind needs every base class registered
// before the classes derived from it, and the order of static initialisation
// across files is unspecified).
//
// The program's top owns the ordered table and hands it over before the state
// is made; a program that hands none (the scripting layer's own tests and
// tools) gets this layer's table.
#pragma once

#include <cstddef>

// Each registrar binds its classes and functions into the global namespace
// of the script manager's state and returns true.
using LuaRegistrarFunction = bool (*)();

struct LuaRegistrar {
    const char* name;
    LuaRegistrarFunction function;
};

// The table in use: the one handed over, else this layer's own.
const LuaRegistrar* GetLuaRegistrars(std::size_t* count);

// This layer's own registrars, in their order.
const LuaRegistrar* GetScriptingLuaRegistrars(std::size_t* count);

// Hands over the program's table (it must outlive the state). Every base class
// comes before its derived classes. When the state exists already, the
// registrars of the table that have not run yet run now, in order.
void SetLuaRegistrars(const LuaRegistrar* table, std::size_t count);

// Runs every registrar of the table in use that has not run yet, in order.
// The script manager's accessor calls it when it creates the state.
void RegisterLuaApi();

// The registrars of this layer, in their order.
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
bool RegisterLuaScreenEx();
bool RegisterLuaParticleSystemEntity();
bool RegisterLuaSoundEntity();
bool RegisterLuaMusicEntity();
bool RegisterLuaMouseHolder();
bool RegisterLuaMovieEntity();
