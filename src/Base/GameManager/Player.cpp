#include "src/Base/GameManager/Player.h"

#include <utility>

Player::Player(const std::string& name, const std::string& stateFile) : name_(name), state_(stateFile) {}

Player::Player(const std::string& name, CGameState state) : name_(name), state_(std::move(state)) {}
