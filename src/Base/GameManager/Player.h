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

    const std::string& GetName() const { return m_name; }
    bool GetActive() const { return m_active; }
    // Only the flag; nothing is applied or saved.
    void SetActive(bool active) { m_active = active; }
    PlayerPreferences& GetPreferences() { return m_prefs; }
    const PlayerPreferences& GetPreferences() const { return m_prefs; }
    CGameState* GetGameState() { return &m_state; }
    const CGameState& GetState() const { return m_state; }

    std::weak_ptr<void> GetLifeToken() const { return m_life.Get(); }

private:
    std::string m_name;
    PlayerPreferences m_prefs;
    CGameState m_state;
    bool m_active = false;
    LifeToken m_life;
};

KV_LUA_LIFE_HANDLE(Player)
