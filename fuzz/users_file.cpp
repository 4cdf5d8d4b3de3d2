// The profile list: whatever users.xml holds, loading keeps only valid
// profiles, and what is saved afterwards loads again to the same profiles.
#include "platform/SystemCalls.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Base/GameManager/ProfileFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

static std::string Folder()
{
    static std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "kv-fuzz-users-XXXXXX").string();
        char* made = mkdtemp(&pattern[0]);
        return made ? std::string(made) + "/" : std::string();
    }();
    return folder;
}

// The files the game finds: plain writes.
static bool PlainWrite(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return bool(out << data);
}

static GameManager* Fresh()
{
    GameManager::DestroyInstance();
    GameManager* gm = GameManager::Instance();
    gm->SetSaveFolder(Folder());
    gm->SetPlayersFile("data/users.xml");
    return gm;
}

// The game's own writes, but nothing waits for the disk: the fuzzer looks at
// the content, not at syncing.
static const platform::SystemCalls kNoSync = [] {
    platform::SystemCalls calls = platform::RealSystemCalls();
    calls.fsync = [](int) { return 0; };
    return calls;
}();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (Folder().empty()) return 0;
    platform::SetSystemCallsForTest(&kNoSync);
    fs::remove_all(Folder() + "data");
    fs::create_directories(Folder() + "data");
    // Two valid state files the list may name.
    for (const char* name : {"Ann", "Bob"}) {
        CGameState st;
        st.AddState("Coins", "5");
        PlainWrite(Folder() + "data/" + name + "_state.xml", GameManager::StateFileText(st, PlayerPreferences()));
    }
    PlainWrite(Folder() + "data/users.xml", std::string(reinterpret_cast<const char*>(data), size));
    GameManager* gm = Fresh();
    gm->LoadPlayers();
    int count = gm->GetProfilesCount();
    if (count > 2) __builtin_trap(); // only the two state files exist
    if (!gm->SavePlayers()) __builtin_trap();
    gm = Fresh();
    gm->LoadPlayers();
    if (gm->GetProfilesCount() != count || !gm->last_players_load_result_.empty()) __builtin_trap();
    GameManager::DestroyInstance();
    return 0;
}
