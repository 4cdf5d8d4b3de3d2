/*
 * Holds the program's Lua registrars as one static array of name and function pairs and passes it
 * on. GetGameLuaRegistrars exposes the array and its length, and UseGameLuaRegistrars hands both
 * to SetLuaRegistrars. The array's order is the registration order, so each class's registrar sits
 * below its bases' registrars. For example, ScreenEx comes above ScriptedScreen, and
 * CRenderClipper comes above CreditsText, whose registrar checks for it.
 */
#include "src/GameRegistrars.h"

// The order binds: every Lua base class comes before its derived classes.
static const LuaRegistrar kGameRegistrars[] = {
    {"RegisterLuaConsole", &RegisterLuaConsole},
    {"RegisterLuaTimer", &RegisterLuaTimer},
    {"RegisterLuaAnimation", &RegisterLuaAnimation},
    {"RegisterLuaEntity", &RegisterLuaEntity},
    {"RegisterLuaAnimEntity", &RegisterLuaAnimEntity},
    {"RegisterLuaSprite", &RegisterLuaSprite},
    {"RegisterLuaCRenderClipper", &RegisterLuaCRenderClipper},
    {"RegisterLuaCompositionElement", &RegisterLuaCompositionElement},
    {"RegisterLuaCompositionSequence", &RegisterLuaCompositionSequence},
    {"RegisterLuaTextEntity", &RegisterLuaTextEntity},
    {"RegisterLuaButtonEx", &RegisterLuaButtonEx},
    {"RegisterLuaAnimationEffector", &RegisterLuaAnimationEffector},
    {"RegisterLuaAutoRegAnimationEffector", &RegisterLuaAutoRegAnimationEffector},
    {"RegisterLuaGameObject", &RegisterLuaGameObject},
    {"RegisterLuaScreenEx", &RegisterLuaScreenEx},
    {"RegisterLuaParticleSystemEntity", &RegisterLuaParticleSystemEntity},
    {"RegisterLuaPlayer", &RegisterLuaPlayer},
    {"RegisterLuaPhone", &RegisterLuaPhone},
    {"RegisterLuaScriptedScreen", &RegisterLuaScriptedScreen},
    {"RegisterLuaTask", &RegisterLuaTask},
    {"RegisterLuaPlayField", &RegisterLuaPlayField},
    {"RegisterLuaLevelScreen", &RegisterLuaLevelScreen},
    {"RegisterLuaGameState", &RegisterLuaGameState},
    {"RegisterLuaSoundEntity", &RegisterLuaSoundEntity},
    {"RegisterLuaMusicEntity", &RegisterLuaMusicEntity},
    {"RegisterLuaPanel", &RegisterLuaPanel},
    {"RegisterLuaMouseHolder", &RegisterLuaMouseHolder},
    {"RegisterLuaMovieEntity", &RegisterLuaMovieEntity},
    {"RegisterLuaCreditsText", &RegisterLuaCreditsText},
};

const LuaRegistrar* GetGameLuaRegistrars(std::size_t* count)
{
    // The length comes from the array itself (29 entries now), so adding a row needs no other
    // change. A null count is skipped and only the pointer is returned.
    if (count) *count = sizeof kGameRegistrars / sizeof kGameRegistrars[0];
    return kGameRegistrars;
}

void UseGameLuaRegistrars()
{
    std::size_t count = 0;
    const LuaRegistrar* table = GetGameLuaRegistrars(&count);
    SetLuaRegistrars(table, count);
}
