// Player names become file names: which names a profile may carry, and the
// one safe path component a name gives for its state file.
#pragma once

#include <string>
#include <vector>

// The longest name accepted, in bytes.
constexpr std::size_t kMaxPlayerNameLength = 32;
// The most profiles the game offers: the main menu's rows (MAX_PROFILES of
// the start-up script).
constexpr int kMaxProfiles = 6;

// Empty when the name may be a new profile's name beside the existing ones;
// otherwise why not: a name is 1-32 bytes, has no "/", "\", ":" or control
// characters, is not "." or "..", has no blanks at either end, and equals
// no existing name without regard to case and to how its accented
// letters are written (NameKey).
std::string CheckPlayerName(const std::string& name, const std::vector<std::string>& existing);

// The name as shown to the player or written to a log: at most 64 bytes
// (never inside a character), "..." after a cut one. Names that were never
// accepted may be of any length.
std::string NameForDisplay(const std::string& name);

// ASCII upper-case of every byte ("C" locale).
std::string UpperCaseAscii(const std::string& text);
std::string LowerCaseAscii(const std::string& text);

// The name as one file-name component: letters, digits, "_" and "-" stay,
// every other byte becomes "%" and two upper-case hexadecimal digits.
// Plain names ("Ann") keep their old file names.
std::string EncodeFileComponent(const std::string& name);
// The name a component was made from; false for a component that
// EncodeFileComponent never gives.
bool DecodeFileComponent(const std::string& component, std::string* name);

// folder (ending with "/" or not) joined with a relative name; empty when the
// name is absolute or any of its components is "" , "." or "..", so the
// result never leaves the folder.
std::string JoinInsideFolder(const std::string& folder, const std::string& relative);
