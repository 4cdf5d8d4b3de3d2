// The program's table of Lua registrars, handed over before any test makes the
// Lua state, as the program's entry does.
#include "src/GameRegistrars.h"

#include "src/Extended/Scripting/ScriptManager.h"
#include "support/LuaGlobal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

static const bool kGameTableInUse = (UseGameLuaRegistrars(), true);

TEST(GameRegistrars, TableKeepsTheScriptingOrderAndAddsTheGameClasses)
{
    ASSERT_TRUE(kGameTableInUse);
    size_t count = 0;
    const LuaRegistrar* game = GetGameLuaRegistrars(&count);
    const char* expected[] = {"RegisterLuaConsole",
                              "RegisterLuaTimer",
                              "RegisterLuaAnimation",
                              "RegisterLuaEntity",
                              "RegisterLuaAnimEntity",
                              "RegisterLuaSprite",
                              "RegisterLuaCRenderClipper",
                              "RegisterLuaCompositionElement",
                              "RegisterLuaCompositionSequence",
                              "RegisterLuaTextEntity",
                              "RegisterLuaButtonEx",
                              "RegisterLuaAnimationEffector",
                              "RegisterLuaAutoRegAnimationEffector",
                              "RegisterLuaGameObject",
                              "RegisterLuaScreenEx",
                              "RegisterLuaParticleSystemEntity",
                              "RegisterLuaPlayer",
                              "RegisterLuaPhone",
                              "RegisterLuaScriptedScreen",
                              "RegisterLuaTask",
                              "RegisterLuaPlayField",
                              "RegisterLuaLevelScreen",
                              "RegisterLuaGameState",
                              "RegisterLuaSoundEntity",
                              "RegisterLuaMusicEntity",
                              "RegisterLuaPanel",
                              "RegisterLuaMouseHolder",
                              "RegisterLuaMovieEntity",
                              "RegisterLuaCreditsText"};
    ASSERT_EQ(29u, count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_STREQ(expected[i], game[i].name) << i;
        EXPECT_NE(nullptr, game[i].function) << game[i].name;
    }

    // Every registrar of the scripting layer is in it, in the same order.
    size_t own = 0;
    const LuaRegistrar* scripting = GetScriptingLuaRegistrars(&own);
    size_t at = 0;
    for (size_t i = 0; i < own; ++i) {
        while (at < count && std::string(game[at].name) != scripting[i].name) ++at;
        EXPECT_LT(at, count) << scripting[i].name << " missing or out of order";
    }

    // The table in use is the program's, and its classes exist in the state.
    size_t inUse = 0;
    EXPECT_EQ(game, GetLuaRegistrars(&inUse));
    CScriptManager& sm = GetScriptManager();
    for (const char* name : {"LevelScreen", "PlayField", "Task", "CGameStateRecord", "ScriptedScreen"}) {
        sm.DoString(std::string("probe = class_info(") + name + ").name");
        EXPECT_EQ(name, LuaGlobalText(sm.GetLuaState(), "probe"));
    }
}
