// One player profile: a name, the player's preferences, the player's
// progress bound to the player's state file, and the active flag that marks
// the current profile.
#pragma once

#include "src/Base/GameManager/LifeHandle.h"
#include "src/Screens/Level/GameState.h"

#include <memory>
#include <string>

struct PlayerPreferences {
    float musicVolume = 0.5f;
    float soundVolume = 0.5f;
    bool fullScreen = true;
    bool customCursor = true; // the drawn cursor rather than the system's
};

class Player {
public:
    static constexpr const char* kLuaName = "player";

    // The store loads the state file (an empty one is written when it is
    // missing).
    Player(const std::string& name, const std::string& stateFile);
    // A profile whose progress is already read (the loader checked the file).
    Player(const std::string& name, CGameState state);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    const std::string& GetName() const { return name_; }
    bool GetActive() const { return active_; }
    // Only the flag; nothing is applied or saved.
    void SetActive(bool active) { active_ = active; }
    PlayerPreferences& GetPreferences() { return prefs_; }
    const PlayerPreferences& GetPreferences() const { return prefs_; }
    CGameState* GetGameState() { return &state_; }
    const CGameState& GetState() const { return state_; }

    std::weak_ptr<void> GetLifeToken() const { return life_.Get(); }

private:
    std::string name_;
    PlayerPreferences prefs_;
    CGameState state_;
    bool active_ = false;
    LifeToken life_;
};

KV_LUA_LIFE_HANDLE(Player)
