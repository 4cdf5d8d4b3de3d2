// The program's table of Lua registrars, handed over before any test makes the
// Lua state, as the program's entry does.
#include "src/GameRegistrars.h"

#include "src/Extended/Scripting/ScriptManager.h"
#include "support/LuaGlobal.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

static const bool kGameTableInUse = (UseGameLuaRegistrars(), true);

TEST(GameRegistrars, TableKeepsTheScriptingOrderAndAddsTheGameClasses)
{
    ASSERT_TRUE(kGameTableInUse);
    size_t count = 0;
    const LuaRegistrar* game = GetGameLuaRegistrars(&count);
    // The scripting layer's table (whose order its own test states) with the
    // game's registrars put in at these places, each after its bases.
    const std::pair<long, const char*> own[] = {{13, "RegisterLuaGameObject"},  {16, "RegisterLuaPlayer"},
                                                {17, "RegisterLuaPhone"},       {18, "RegisterLuaScriptedScreen"},
                                                {19, "RegisterLuaTask"},        {20, "RegisterLuaPlayField"},
                                                {21, "RegisterLuaLevelScreen"}, {22, "RegisterLuaGameState"},
                                                {25, "RegisterLuaPanel"},       {28, "RegisterLuaCreditsText"}};
    size_t scriptingCount = 0;
    const LuaRegistrar* scripting = GetScriptingLuaRegistrars(&scriptingCount);
    std::vector<std::string> expected;
    for (size_t i = 0; i < scriptingCount; ++i) expected.push_back(scripting[i].name);
    for (const auto& [at, name] : own) {
        ASSERT_LE(at, long(expected.size()));
        expected.insert(expected.begin() + at, name);
    }
    ASSERT_EQ(29u, count);
    ASSERT_EQ(expected.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(expected[i], game[i].name) << i;
        EXPECT_NE(nullptr, game[i].function) << game[i].name;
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
