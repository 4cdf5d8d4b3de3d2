// The game's single service object: the player profiles and their files, the
// current screen, a texture cache counted by name, and the game's global
// Timer. Creating it registers the game's global Lua API, publishes it to Lua
// as "GM" and runs "data/Lua/GameInit.lua".
//
// Saving never loses progress: every file (the profile list "users.xml" and
// each player's state file) is built whole in memory, carries a checksum of
// its main element computed on those very bytes, and replaces the old file
// atomically. A file that fails its check when loading is kept beside as
// "<name>.corrupt" and its profile is left out; the others load.
#pragma once

#include "engine/GX.h"
#include "src/Base/GameManager/GameSettings.h"
#include "src/Base/GameManager/LifeHandle.h"
#include "src/Base/GameManager/Player.h"
#include "src/Extended/ScreenTracker.h"
#include "src/Extended/Timer/Timer.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CScreenEx;
namespace KelmFramework {
class AudioManager;
}

class GameManager : public IScreenTracker {
public:
    static constexpr const char* kLuaName = "game manager";
    using Players = std::vector<std::unique_ptr<Player>>;
    // Replaces a file with the bytes, atomically; false when it failed.
    using FileWriter = std::function<bool(const std::string& path, const std::string& data)>;

    // The instance, made on the first call.
    static GameManager* Instance();
    // Whether the instance exists (without making it).
    static bool Exists();
    // Destroys the instance (the game application does so before the engine
    // closes; tests between cases). Cached textures are not freed.
    static void DestroyInstance();

    ~GameManager() override;
    GameManager(const GameManager&) = delete;
    GameManager& operator=(const GameManager&) = delete;

    // The text of the last problem LoadPlayers met, for scripts to show.
    std::string last_players_load_result_;

    // ---- screens ----
    void AddScreen(CScreenEx* screen) override;
    void RemoveScreen(CScreenEx* screen) override;
    CScreenEx* GetCurrentScreen() const override { return screens_.GetCurrentScreen(); }

    // ---- timer and shut-down ----
    Timer* GetTimer() { return &timer_; }
    void SetShuttingDown(bool flag) { shuttingDown_ = flag; }
    bool IsShuttingDown() const { return shuttingDown_; }

    // ---- the running game ----
    // Not owned; null leaves the game's settings alone.
    void SetGameSettings(IGameSettings* settings) { settings_ = settings; }
    // The folder every profile file lies in ("/" is added when missing).
    // Defaults to the engine object's save folder.
    void SetSaveFolder(const std::string& folder);
    const std::string& GetSaveFolder() const { return saveFolder_; }
    void SetFileWriter(FileWriter writer);
    // The audio manager sounds and music go to: the engine object's unless
    // one is set here (not owned).
    void SetAudioManager(KelmFramework::AudioManager* audio) { audio_ = audio; }
    KelmFramework::AudioManager* GetAudioManager() const;

    // ---- profiles ----
    Player* GetCurrPlayer() const;
    int GetProfilesCount() const { return int(players_.size()); }
    const Players& GetPlayers() const { return players_; }
    // First profile whose name matches without regard to (ASCII) case.
    Player* GetPlayer(const std::string& name) const;
    // Null for an index outside 0..count-1.
    Player* GetPlayerIndex(int index) const;
    // False for a name that is not acceptable (CheckPlayerName) or when the
    // save that follows fails; the profile stays in the list then.
    bool AddPlayer(const std::string& name);
    bool DeletePlayer(const std::string& name);
    bool SetCurrPlayer(const std::string& name);
    // Writes every state file and then the profile list. False (and an Error
    // row in the game log) when any write failed.
    bool SavePlayers();
    // Reads the profile list and the state files; called once at start.
    bool LoadPlayers();
    // users file = save folder + the relative name ("\" read as "/").
    void SetPlayersFile(const std::string& relative);
    const std::string& GetPlayersFile() const { return usersFile_; }
    // The state file of a profile name: save folder + "data/" + the name
    // encoded as one file-name component + "_state.xml".
    std::string StateFilePath(const std::string& name) const;

    // ---- textures ----
    // One counted reference to the texture of that name (0: none).
    gxTexture GetTexture(const std::string& name);
    // Gives one reference back; the last one frees the texture. Handles the
    // cache does not know are ignored.
    void ReleaseTexture(gxTexture handle);
    // One more reference to a cached texture, given back with ReleaseTexture;
    // 0 for handles the cache does not know.
    gxTexture RetainTexture(gxTexture handle);
    // The count of a cached name (lower-cased), 0 when not cached.
    int GetTextureRefCount(const std::string& name) const;

    // Writes the whole document text of a store with its preferences and the
    // checksum element (what SavePlayers writes for one player).
    static std::string StateFileText(const CGameState& state, const PlayerPreferences& prefs);
    // The profile list text for these names and active flags.
    static std::string PlayersFileText(const Players& players);

    std::weak_ptr<void> GetLifeToken() const { return life_.Get(); }

private:
    GameManager();

    // Moves a damaged file aside as "<path>.corrupt" and logs it.
    void KeepCorrupt(const std::string& path, const std::string& why);
    void ApplyPreferences(const PlayerPreferences& prefs);
    bool WriteFile(const std::string& path, const std::string& data);
    std::vector<std::string> PlayerNames() const;

    Players players_;
    std::string usersFile_;
    std::string saveFolder_;
    ScreenList screens_;
    struct TextureEntry {
        gxTexture handle = 0;
        int count = 0;
    };
    std::map<std::string, TextureEntry> textures_;
    std::map<gxTexture, std::string> handleNames_;
    Timer timer_;
    bool shuttingDown_ = false;
    bool loading_ = false;
    IGameSettings* settings_ = nullptr;
    KelmFramework::AudioManager* audio_ = nullptr;
    FileWriter writer_;
    // One engine reference, taken with the first texture: the engine object
    // stays while textures may still be given back.
    gxEngineRef gx_{nullptr};
    LifeToken life_;
};

// Sounds and music with the ".ogg" then ".wav" fallback; false after shut-down
// began or when neither file loads.
bool LoadSound(const std::string& name, const std::string& file);
bool LoadMusic(const std::string& name, const std::string& file);

// Delayed script calls: on the given timer, else the current screen's; with
// neither nothing is queued.
void DelayScriptFunctionCall(const std::string& name, float delay, Timer* timer);
void DelayScriptDoString(const std::string& text, float delay, Timer* timer);
// The most bytes of script text all timers may hold for later runs.
constexpr std::size_t kMaxQueuedScriptTextBytes = std::size_t(64) << 20;
void DelayGlobalScriptDoString(const std::string& text, float delay);

// Registers the game's global functions and classes (once per process).
void RegisterGameLuaApi();

KV_LUA_LIFE_HANDLE(GameManager)
