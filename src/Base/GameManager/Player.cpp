/*
 * Two ways to make a profile: one has the store load a state file, the other takes progress
 * already read.
 */
#include "src/Base/GameManager/Player.h"

#include <utility>

Player::Player(const std::string& name, const std::string& stateFile) : m_name(name), m_state(stateFile) {}

Player::Player(const std::string& name, CGameState state) : m_name(name), m_state(std::move(state)) {}
