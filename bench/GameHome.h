// Helpers of the benchmarks that run the whole game: a folder of its own for
// everything it writes (the committed data read from the source tree,
// offscreen video, silent sound), one run of the game on a replayed platform
// whose frames the benchmark drives, and what the steps of a run wait for.
#pragma once

#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "platform/Platform.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameApp.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "src/Screens/Level/LevelScreen.h"
#include "support/LuaGlobal.h"
#include "support/ReplayPlatform.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace kbench {

class GameHome {
public:
    explicit GameHome(const std::string& name)
        : home_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))),
          oldDir_(std::filesystem::current_path())
    {
        std::filesystem::create_directories(home_);
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("ALSOFT_DRIVERS", "null", 0);
        ::setenv("KV_APP_DIR", KV_SOURCE_DIR, 1);
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
        std::filesystem::copy_file(std::string(KV_SOURCE_DIR) + "/app.ini", home_ / "app.ini");
        std::filesystem::current_path(home_);
    }
    ~GameHome()
    {
        std::filesystem::current_path(oldDir_);
        std::filesystem::remove_all(home_);
    }
    GameHome(const GameHome&) = delete;
    GameHome& operator=(const GameHome&) = delete;

private:
    std::filesystem::path home_, oldDir_;
};

// Runs the game with `onFrame` called every frame; the game's exit code.
inline int RunGameReplayed(ktest::ReplayPlatform& replay, std::function<void(int)> onFrame)
{
    replay.onFrame = std::move(onFrame);
    platform::SetCurrent(&replay);
    const int rc = RunGame();
    platform::SetCurrent(nullptr);
    return rc;
}

// A Lua expression's value as text ("error" when it fails).
inline std::string LuaText(const std::string& expr)
{
    GetScriptManager().DoString("__kv_bench = 'error'");
    GetScriptManager().DoString("__kv_bench = tostring(" + expr + ")");
    return LuaGlobalText(GetScriptManager().GetLuaState(), "__kv_bench");
}

inline KelmFramework::CEntity* TopScreen()
{
    KelmFramework::CEngine* engine = KelmFramework::GetEngine();
    KelmFramework::EntityManager* m = engine ? engine->GetEntityManager() : nullptr;
    return m ? m->GetTopScreen() : nullptr;
}

// The main menu is on top and takes input.
inline bool MainMenuTakesInput()
{
    auto* screen = dynamic_cast<CScriptedScreen*>(TopScreen());
    return screen && screen->GetName().find("MainMenu") != std::string::npos && screen->IsInputAllowed();
}

// The main menu takes input and its script shows a page, so clicks reach
// its buttons.
inline bool MenuIsUp()
{
    return MainMenuTakesInput() && LuaText("g_menu.screen == nil") == "false";
}

// Level 1 is live and its script has read the level.
inline bool LevelOneIsUp()
{
    KelmFramework::CEngine* engine = KelmFramework::GetEngine();
    if (!engine) return false;
    for (KelmFramework::CEntity* e : engine->GetEntityManager()->GetEntities()) {
        auto* level = dynamic_cast<LevelScreen*>(e);
        if (level && level->IsAlive()) return LuaText("g_lv ~= nil and g_lv.desc.number") == "1";
    }
    return false;
}

} // namespace kbench
