// Helpers of the benchmarks that run the whole game: a folder of its own for
// everything it writes (the committed data read from the source tree,
// offscreen video, silent sound), and one run of the game on a replayed
// platform whose frames the benchmark drives.
#pragma once

#include "platform/Platform.h"
#include "src/GameApp.h"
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

} // namespace kbench
