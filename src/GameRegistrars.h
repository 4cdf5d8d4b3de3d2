// The program's table of Lua registrars: the scripting layer's classes and the
// game's, in the one order that registers every base class first. The program
// hands it to the script manager before the Lua state is made.
#pragma once

#include "src/Extended/Scripting/LuaRegistration.h"

// The game's registrars, each defined beside the classes it binds.
bool RegisterLuaPlayer();
bool RegisterLuaGameState();
bool RegisterLuaGameObject();
bool RegisterLuaTask();
bool RegisterLuaPlayField();
bool RegisterLuaCreditsText();
bool RegisterLuaScriptedScreen();
bool RegisterLuaPhone();
bool RegisterLuaLevelScreen();
bool RegisterLuaPanel();

// The whole table, in its order.
const LuaRegistrar* GetGameLuaRegistrars(std::size_t* count);

// Hands the whole table to the script manager.
void UseGameLuaRegistrars();
