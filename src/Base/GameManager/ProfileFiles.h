// Reading and writing the profile list and the state files. Every file is
// built whole in memory; its checksum is computed over the very bytes that
// are written, and the text is read back once in memory before it replaces
// the old file, so a file that would not verify is never written.
#pragma once

#include "src/Base/GameManager/Player.h"
#include "src/Extended/XMLDocument.h"

#include <string>
#include <utility>
#include <vector>

// Largest profile list and state file the reader accepts.
constexpr std::size_t kMaxProfileFileBytes = kMaxStateFileBytes;

// Why a profile file could not be used.
enum class ProfileFileStatus { Ok, Missing, Damaged, Unreadable };

// Reads and parses a file into `doc` (bounded). Missing: the file does not
// exist; Damaged: it is too large or no XML document; Unreadable: the system
// refused to read it (permissions, a folder in its place...), and `why`
// (when given) receives the system's reason.
ProfileFileStatus ReadProfileDocument(const std::string& path, XMLDocument& doc, std::string* why = nullptr);

// The folder part of a file name, with its "/" ("" for a plain name).
std::string FolderOfFile(const std::string& path);

// The player's text of a key with each placeholder ("{folder}") replaced by
// its value; `fallback` stands in when the string table lacks the key.
std::string PlayerText(const std::string& key, const std::string& fallback,
                       const std::vector<std::pair<std::string, std::string>>& values = {});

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
