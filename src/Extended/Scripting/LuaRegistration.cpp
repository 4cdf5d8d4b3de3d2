/*
 * Keeps the registrar table in use and runs its registrars into the script manager's Lua state.
 * Table() holds the table pointer and count (this layer's own table by default), whether the state
 * has been made, and the names that have run already. SetLuaRegistrars only stores a table until
 * RegisterLuaApi has run once; after that it runs the new table's pending entries at once.
 * RegisterLuaApi pauses the collector, runs each registrar that has not run yet in table order,
 * reports any exception, and then guards the constructors of every bound class.
 */
#include "src/Extended/Scripting/LuaRegistration.h"

#include "src/Extended/Scripting/Limits/ScriptLimits.h"
#include "src/Extended/Scripting/LuaGuards.h"
#include "src/Extended/Scripting/ScriptManager.h"

#include <exception>
#include <set>
#include <string>

// The order binds: every Lua base class comes before its derived classes.
static const LuaRegistrar kScriptingRegistrars[] = {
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
    {"RegisterLuaScreenEx", &RegisterLuaScreenEx},
    {"RegisterLuaParticleSystemEntity", &RegisterLuaParticleSystemEntity},
    {"RegisterLuaSoundEntity", &RegisterLuaSoundEntity},
    {"RegisterLuaMusicEntity", &RegisterLuaMusicEntity},
    {"RegisterLuaMouseHolder", &RegisterLuaMouseHolder},
    {"RegisterLuaMovieEntity", &RegisterLuaMovieEntity},
};

namespace {

// Shared by all the functions below; it is made on the first call to Table(), so its defaults
// point at kScriptingRegistrars.
struct RegistrarTable {
    const LuaRegistrar* table = kScriptingRegistrars;
    std::size_t count = sizeof kScriptingRegistrars / sizeof kScriptingRegistrars[0];
    bool stateMade = false;
    // Names, not functions, mark a registrar as run. A later table that lists "RegisterLuaEntity"
    // again skips it, even with another function.
    std::set<std::string> done;
};

RegistrarTable& Table()
{
    static RegistrarTable t;
    return t;
}

} // namespace

const LuaRegistrar* GetScriptingLuaRegistrars(std::size_t* count)
{
    if (count) *count = sizeof kScriptingRegistrars / sizeof kScriptingRegistrars[0];
    return kScriptingRegistrars;
}

const LuaRegistrar* GetLuaRegistrars(std::size_t* count)
{
    if (count) *count = Table().count;
    return Table().table;
}

void SetLuaRegistrars(const LuaRegistrar* table, std::size_t count)
{
    RegistrarTable& t = Table();
    t.table = table;
    // A null table gives a count of 0, so RegisterLuaApi runs nothing from it.
    t.count = table ? count : 0;
    // Before the state exists the table is only stored; the pending entries run when the state is
    // created.
    if (t.stateMade) RegisterLuaApi();
}

void RegisterLuaApi()
{
    RegistrarTable& t = Table();
    t.stateMade = true;
    // Set only when at least one registrar actually runs; when none does, the constructor guards
    // are not applied again.
    bool ran = false;
    {
        // Binding runs outside a protected call: no script finalizer may run.
        ScriptLimits::CollectorPause pause(GetScriptManager().GetLuaState());
        for (std::size_t i = 0; i < t.count; ++i) {
            const LuaRegistrar& r = t.table[i];
            // The name is inserted before the call, so a registrar that throws is not run a second
            // time. An entry with a null function is skipped and its name is not recorded.
            if (!r.function || !t.done.insert(r.name).second) continue;
            ran = true;
            try {
                // The bool result is not read. Only an exception marks a failure.
                r.function();
            } catch (const std::exception& e) {
                // A broken binding must not stop the program; the classes
                // that did register stay usable.
                GetScriptManager().ReportErrorText(std::string(r.name) + " failed: " + e.what());
            }
        }
    }
    // This runs after the collector pause has ended. It covers the classes bound in every earlier
    // run, and __init functions that are guarded already are left as they are.
    if (ran) GetScriptManager().Protected([](lua_State* L) { GuardBoundConstructors(L); });
}
