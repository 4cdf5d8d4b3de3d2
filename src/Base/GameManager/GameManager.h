// The game's single service object: the player profiles and their files, the
// current screen, a texture cache counted by name, and the game's global
// Timer. Creating it registers the game's global Lua API, publishes it to Lua
// as "GM" and runs "data/Lua/GameInit.lua".
//
// The profiles' files are the progress store's (src/Base/ProfileStore): its
// header gives the rule the player may count on and how it is kept. The
// manager holds the profiles in memory, asks the store to load, save, make
// and delete them, and tells the player what the store reports. A save that
// fails is told to the player once (again only after a save succeeded in
// between, or for a different failure); every later save tries again.
#pragma once

#include "engine/GX.h"
#include "src/Base/GameManager/GameSettings.h"
#include "src/Base/GameManager/LifeHandle.h"
#include "src/Base/GameManager/Player.h"
#include "src/Base/ProfileStore/ProfileStore.h"
#include "src/Base/ProfileStore/StoreOpen.h"
#include "src/Extended/ScreenTracker.h"
#include "src/Extended/Timer/Timer.h"

#include <atomic>
#include <cstdint>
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
    // Shows a message to the player.
    using MessageSink = std::function<void(const std::string& caption, const std::string& text)>;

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
    CScreenEx* GetCurrentScreen() const override { return m_screens.GetCurrentScreen(); }

    // ---- timer and shut-down ----
    Timer* GetTimer() { return &m_timer; }
    void SetShuttingDown(bool flag) { m_shuttingDown = flag; }
    bool IsShuttingDown() const { return m_shuttingDown; }

    // ---- the running game ----
    // Not owned; null leaves the game's settings alone.
    void SetGameSettings(IGameSettings* settings) { m_settings = settings; }
    // The folder every profile file lies in ("/" is added when missing).
    // Defaults to the engine object's save folder.
    void SetSaveFolder(const std::string& folder);
    const std::string& GetSaveFolder() const { return m_saveFolder; }
    // Where messages for the player go: by default the application's
    // DisplayMessage (a message box before the game is initialised, the
    // scripts' "DisplayMessage" afterwards).
    void SetMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }
    // Tells the player (caption "WARNING" of the string table); while the
    // game shuts down nothing can be shown, so the text goes to stderr.
    void TellPlayer(const std::string& text);
    // The audio manager sounds and music go to: the engine object's unless
    // one is set here (not owned).
    void SetAudioManager(KelmFramework::AudioManager* audio) { m_audio = audio; }
    KelmFramework::AudioManager* GetAudioManager() const;

    // ---- profiles ----
    Player* GetCurrPlayer() const;
    int GetProfilesCount() const { return int(m_players.size()); }
    const Players& GetPlayers() const { return m_players; }
    // First profile whose name matches without regard to case and to how
    // its accented letters are written (NameKey).
    Player* GetPlayer(const std::string& name) const;
    // Null for an index outside 0..count-1.
    Player* GetPlayerIndex(int index) const;
    // False for a name that is not acceptable (CheckPlayerName) or when the
    // save that follows fails; the profile stays in the list then.
    bool AddPlayer(const std::string& name);
    bool DeletePlayer(const std::string& name);
    bool SetCurrPlayer(const std::string& name);
    // Writes every state file and then the profile list. False (and an Error
    // row in the game log) when any write failed; the player is told (see
    // above).
    bool SavePlayers();
    // Keeps what a save now would write ready for a forced end (the quit's
    // backstop writes it when the game's thread is stuck in a script): at
    // each frame the game completes and after each save. HeldProgress.cpp.
    void KeepHeldProgress();
    // Why the last save failed: the folder and the system's reason; empty
    // when it succeeded (Lua "GetSaveProblem").
    const std::string& GetSaveProblem() const { return m_saveProblem; }
    // The save folders an earlier start may have used (`others`) and, when
    // the usual folder could not be written this start, that folder
    // (`skipped`) and the system's `reason`; `savesInstead` is false when the
    // save folder cannot be written either. LoadPlayers merges the profiles
    // found there (the store's rule) and tells the player where the game
    // saves, what it brought back and what lies out of reach.
    void SettleSaveFolder(const std::vector<std::string>& others, const std::string& skipped, const std::string& reason,
                          bool savesInstead = true);
    // The folder another game holds that refused the last load; "" when
    // none did.
    const std::string& RefusedBy() const { return m_refusedBy; }
    // The files under the store (the simulation puts a second game's layer
    // here); null restores the real disk.
    void SetStoreFiles(profilestore::StoreFiles* files);
    // The progress store (made by SetPlayersFile).
    profilestore::ProfileStore* GetStore() const { return m_store.get(); }
    // Opens the store through the start's `door` (its folder choice and
    // locks; without one, the folders settled here and no locks): reads
    // the profile list and the state files; called once at start. When
    // newer progress lies in another save folder whose copies cannot be
    // written here, the profiles are saved in that folder from then on
    // (GetSaveFolder says which) and the player is told. False when another
    // game holds a save folder (RefusedBy): nothing is offered.
    bool LoadPlayers(profilestore::Door* door = nullptr);
    // users file = save folder + the relative name ("\" read as "/").
    void SetPlayersFile(const std::string& relative);
    const std::string& GetPlayersFile() const { return m_usersFile; }
    // The state file of a profile name in the save folder (the store's rule).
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
    // The profile list text for these names and active flags; `kept` are
    // names of profiles that could not be read, listed (not active) so that
    // they load again once their files can be read.
    static std::string PlayersFileText(const Players& players, const std::vector<std::string>& kept = {});

    std::weak_ptr<void> GetLifeToken() const { return m_life.Get(); }

private:
    GameManager();

    // Records a failed save; tells the player (`text`, by default that the
    // progress could not be saved) unless this failure was told.
    void SaveFailed(const std::string& problem, const std::string& text = std::string());
    // Tells the player what a load met: the folder, what came back, what
    // was kept aside.
    void TellLoad(const profilestore::StoreOutcome& outcome);
    // Its messages, each added to `text`.
    void TellWhereSaved(const profilestore::StoreOutcome& outcome, std::string* text) const;
    void TellElsewhere(const profilestore::StoreOutcome& outcome, std::string* text) const;
    void TellUnread(const profilestore::StoreOutcome& outcome, std::string* text) const;
    void TellNames(const profilestore::StoreOutcome& outcome, std::string* text) const;
    // Tells the load's problems with the list and the files: the first in
    // the menu's line (last_players_load_result_), the others in boxes.
    void TellLoadProblems(const profilestore::StoreOutcome& outcome);
    // The store and folder the load opened.
    void Adopt(profilestore::Opened& opened);
    void ApplyPreferences(const PlayerPreferences& prefs);
    std::vector<std::string> PlayerNames() const;

    Players m_players;
    std::string m_usersFile;
    std::string m_usersRelative;
    std::string m_saveFolder;
    // What the store writes through: the disk, a test's layer, a test's writer.
    std::unique_ptr<profilestore::StoreFiles> m_files;
    std::unique_ptr<profilestore::ProfileStore> m_store;
    // Where the engine saves and what it passed over (after the load: where
    // the game saves).
    profilestore::FolderChoice m_choice;
    std::string m_refusedBy;
    std::string m_saveProblem;
    std::string m_toldProblem;
    // What the held progress was taken of (the players' stamps and
    // preferences), and the last stamp of any state at the last frame's end.
    std::string m_heldPrint;
    std::shared_ptr<std::atomic<uint64_t>> m_heldStamp;
    MessageSink m_messageSink;
    ScreenList m_screens;
    struct TextureEntry {
        gxTexture handle = 0;
        int count = 0;
    };
    std::map<std::string, TextureEntry> m_textures;
    std::map<gxTexture, std::string> m_handleNames;
    Timer m_timer;
    bool m_shuttingDown = false;
    bool m_loading = false;
    IGameSettings* m_settings = nullptr;
    KelmFramework::AudioManager* m_audio = nullptr;
    // One engine reference, taken with the first texture: the engine object
    // stays while textures may still be given back.
    gxEngineRef m_gx{nullptr};
    LifeToken m_life;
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
