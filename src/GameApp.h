// The game application: the engine object of the whole program. It sets the
// game's window, texts, save folder and resource script, starts the
// framework, brings the game manager and its Lua API into being, loads the
// profiles and fonts, picks the cursors and opens the first logo screen. Each
// frame it applies a delayed cursor change and advances the game's global
// timer. It keeps volumes, window mode and cursor choice in the settings file
// and in the current player's preferences, tells the scripts about focus
// changes and warnings, and saves the profiles when the game ends.
#pragma once

#include "framework/Application.h"
#include "framework/RefCounter.h"
#include "src/Base/GUI/CursorEx.h"
#include "src/Base/GameManager/GameSettings.h"
#include "src/Base/ProfileStore/SaveFolderLock.h"

#include <map>
#include <string>
#include <vector>

class GameManager;
class Player;

class GameApp : public KelmFramework::CApplication, public IGameSettings {
public:
    static constexpr const char* kTitle = "Korvalin: Norrow Deep";
    static constexpr const char* kVersion = "0.0.1";
    static constexpr const char* kTexts = "data\\Text\\English.txt";
    static constexpr const char* kPlayersFile = "data\\users.xml";

    GameApp();
    ~GameApp() override;

    // Each frame's script callbacks (its updates, timers and input) share
    // one frame's time.
    void OnUpdate(KelmFramework::CRunLoop* loop, float dt) override;
    bool Update(float dt) override;
    bool Render() override;
    bool OnFocusLost() override;
    bool OnFocusGain() override;
    // A close request is refused while the exit guard is set.
    bool OnExit() override { return false; }
    bool Init() override;
    // Through the scripts' "DisplayMessage" once the game is initialised,
    // a message box before.
    void DisplayMessage(const std::string& caption, const std::string& text) override;
    void OnWindowModeChanged() override;

    // ---- cursors ----
    void SetCustomCursor(const std::string& name);
    // Applied by the first frame in which the delay has run out.
    void SetCustomCursor(const std::string& name, float delay);
    void SetCustomCursorVisible(bool visible) override;
    bool IsCustomCursorVisible() override;

    // Ends the game after this frame; stores the window mode, saves the profiles.
    void DoExit(bool quit);
    void SetFullScreen(bool full) override;
    bool IsFullScreen() override { return CApplication::IsFullScreen(); }
    bool IsWindowTooLarge() override { return CApplication::IsWindowTooLarge(); }
    // Frames keep running while the window is inactive.
    void SetDontSuspend(bool on);

    // ---- volumes, 0..1 ----
    float GetSoundVolume() override;
    void SetSoundVolume(float volume) override;
    float GetMusicVolume() override;
    void SetMusicVolume(float volume) override;

    bool IsInitialised() const { return m_initialised; }
    // Init refused to start because another game uses the save folder.
    bool WasRefused() const { return m_refused; }
    const std::string& GetPendingCursor() const { return m_pendingCursor; }

private:
    // Whether another game holds `busy` ("" for none), a save folder of
    // this game: the player is told, and this one must not start.
    bool Refused(const std::string& busy);
    // The platform cursor made from a picture file, or null (the arrow).
    void* LoadCursorHandle(const std::string& file, float hotX, float hotY);
    Player* CurrentPlayer() const;

    std::string m_pendingCursor;
    float m_pendingDelay = 0;
    bool m_initialised = false;
    bool m_refused = false;
    SaveFolderLock m_folderLock;
    std::map<std::string, KelmFramework::CPointer<CCursorEx>> m_cursors;
    std::map<std::string, void*> m_cursorHandles;
};

// The application, or null when none runs.
GameApp* GetGameApp();

// The program: makes the game application, runs it when it starts, and
// tears everything down. Returns the process exit code (1 when the
// application could not start; 0 when it did not start because another game
// uses the save folder).
int RunGame();
