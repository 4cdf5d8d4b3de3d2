#include "src/Extended/LuaRegistration.h"

#include "src/Extended/LuaGuards.h"
#include "src/Extended/ScriptManager.h"

#include <cstdio>
#include <exception>

// Registrars of the game layer above this one: linked in with the game's
// classes, null in programs without them (their entries are then skipped).
bool RegisterLuaPlayer() __attribute__((weak));
bool RegisterLuaGameState() __attribute__((weak));
bool RegisterLuaGameObject() __attribute__((weak));
bool RegisterLuaTask() __attribute__((weak));
bool RegisterLuaPlayField() __attribute__((weak));
bool RegisterLuaCreditsText() __attribute__((weak));
bool RegisterLuaScriptedScreen() __attribute__((weak));
bool RegisterLuaPhone() __attribute__((weak));
bool RegisterLuaLevelScreen() __attribute__((weak));
bool RegisterLuaPanel() __attribute__((weak));

// The order binds: every Lua base class comes before its derived classes.
// A unit that is not built yet keeps a null entry at its place.
static const LuaRegistrar kRegistrars[] = {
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

const LuaRegistrar* GetLuaRegistrars(std::size_t* count)
{
    if (count) *count = sizeof kRegistrars / sizeof kRegistrars[0];
    return kRegistrars;
}

void RegisterLuaApi()
{
    static bool done = false;
    if (done) return;
    done = true;
    for (const LuaRegistrar& r : kRegistrars) {
        if (!r.function) continue;
        try {
            r.function();
        } catch (const std::exception& e) {
            // A broken binding must not stop the program; the classes that
            // did register stay usable.
            GetScriptManager().ReportErrorText(std::string(r.name) + " failed: " + e.what());
        }
    }
    GetScriptManager().Protected([](lua_State* L) { GuardBoundConstructors(L); });
}
