// Reading and writing the profile list and the state files. Every file is
// built whole in memory; its checksum is computed over the very bytes that
// are written, and the text is read back once in memory before it replaces
// the old file, so a file that would not verify is never written.
#pragma once

#include "src/Base/GameManager/Player.h"
#include "src/Extended/XMLDocument.h"

#include <string>

// Largest profile list and state file the reader accepts.
constexpr std::size_t kMaxProfileFileBytes = 4u << 20;

// Why a profile file could not be used.
enum class ProfileFileStatus { Ok, Missing, Damaged };

// Reads and parses a file into `doc` (bounded). Missing: the file does not
// exist; Damaged: it cannot be read or is no XML document.
ProfileFileStatus ReadProfileDocument(const std::string& path, XMLDocument& doc);

// The "State" values of every "Data" child of the root, in order.
void ReadGameStates(const XMLDocument::XMLElement& root, CGameState& state);
// The preferences found in the first "Preferences" of each "Data" child;
// values whose element is missing stay as they are.
void ReadPreferences(const XMLDocument::XMLElement& root, PlayerPreferences& prefs);

// The "Data" element of a store: one "State" per value, records in name
// order; with preferences, the "Preferences" block after them.
XMLDocument::ElementRef BuildStateData(const CGameState& state, const PlayerPreferences* prefs);
// The whole state file text: "GameState" with "Data" and "Checksum".
std::string BuildStateFileText(const CGameState& state, const PlayerPreferences* prefs);

// Whether the text parses and its `elementName` matches its checksum.
bool VerifyProfileText(const std::string& text, const std::string& elementName);

// Replaces the file atomically, making missing folders (private to the user).
bool WriteProfileFile(const std::string& path, const std::string& data);
