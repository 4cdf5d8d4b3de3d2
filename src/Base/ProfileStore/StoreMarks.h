// The store's file names and what its files say: the marks inside state
// files, their version vectors and how two copies compare, the deletion
// records' text, and the numbers a store checks bytes and progress by.
// Pure helpers of the store (no I/O), shared by its steps.
#pragma once

#include "src/Base/GameManager/Player.h"
#include "src/Base/ProfileStore/ProfileStore.h"
#include "src/Extended/XMLDocument.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace profilestore {

inline const std::string kStateSuffix = "_state.xml";
// Where the state files lie in a save folder.
inline const std::string kStateFolder = "data/";
inline const std::string kDeletedTag = ".deleted-";
// The bytes of a state file's save in progress, beside it until it is done.
inline const std::string kSavingTag = ".saving-";
// The identity in a deletion record of a profile from an earlier version.
inline const std::string kNoId = "none";
// A deletion record: the deleted copy's mark, nothing of its progress.
inline const std::string kRecordRoot = "Deleted";
// Deletion records kept per state file name; the oldest go.
constexpr std::size_t kKeptRecords = 10;
// Profiles read from one folder in one start: each file may be large.
constexpr std::size_t kMaxProfilesRead = 64;
// Copies kept aside per file and tag.
constexpr uint64_t kKeptCopies = 10;

// A file's bytes, or a folder's name, as one number (the same in every run).
uint64_t HashOf(const std::string& text);
// What a profile's state file body says, as one number: its states and
// preferences, taken as they are in memory (no text is built for it).
uint64_t ProgressHash(const CGameState& state, const PlayerPreferences& prefs);
// Decimal digits as a number; 0 for anything else or too large.
uint64_t NumberOf(const std::string& text);
std::string IdForRecord(const std::string& id);
std::string BaseName(const std::string& path);
// A verified state file: its "Data" checksum holds.
bool ParseState(const std::string& text, XMLDocument& doc);
std::string VersionsText(const std::map<std::string, uint64_t>& versions);
std::map<std::string, uint64_t> ParseVersions(const std::string& text);
void MarkOfElement(const XMLDocument::XMLElement& p, ProfileMark* mark);
void AddMarkAttributes(XMLDocument::XMLElement& p, const ProfileMark& mark);
bool MarkOfDoc(const XMLDocument& doc, ProfileMark* mark);
// The whole state file around its verified "Data" element.
std::string WholeStateText(const XMLDocument::ElementRef& data, const ProfileMark& mark);
bool SamePreferences(const PlayerPreferences& a, const PlayerPreferences& b);
// The writes per folder a mark stands for: an earlier file's save count
// under the place "0".
std::map<std::string, uint64_t> VersionsOf(const ProfileMark& mark);
bool AtLeast(const std::map<std::string, uint64_t>& a, const std::map<std::string, uint64_t>& b);
// The save count is every write the copy descends from: it grows along
// descent, so a reader that orders by count never takes a descendant for
// an older copy.
uint64_t SumOf(const std::map<std::string, uint64_t>& versions);
// One more write in `place`.
void Bump(ProfileMark* mark, const std::string& place);
// Where a copy's new name was written: counted apart from its progress, so
// the name still carries to the other folders as a newer copy, while a
// deletion that saw the progress still covers the copy.
std::string NamePlaceOf(const std::string& place);
// The writes that made a copy's progress: its renames left out.
std::map<std::string, uint64_t> ProgressVersionsOf(const ProfileMark& mark);
// Both copies' writes: the result descends from each.
void Join(ProfileMark* mark, const ProfileMark& other);
// The same state file text with another mark (a rename, a join).
bool Remark(const std::string& text, const ProfileMark& mark, std::string* out);
// What a state file text holds of progress and preferences (its mark
// aside), as ProgressHash; 0 when it cannot be read.
uint64_t BodyOf(const std::string& text);
std::string RecordText(const ProfileMark& mark, uint64_t body);
// The numbers n > 0 of the names "<start><n>" among `names`, in order.
std::vector<uint64_t> NumbersOf(const std::vector<std::string>& names, const std::string& start);
// The highest n of the names "<start><n>" among `names`; 0 when none.
uint64_t NewestNumber(const std::vector<std::string>& names, const std::string& start);

} // namespace profilestore
