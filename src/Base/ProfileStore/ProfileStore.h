// The player's progress on disk: the profile list, one state file per
// profile, the copies kept aside, and the move of profiles between save
// folders. What the player may count on:
//   1. Every save the game reported done is offered at the next start,
//      whichever save folder the game then uses and whatever the clock says.
//   2. No file of the player's is replaced by an older version of itself,
//      nor without its older bytes kept aside.
//   3. A profile the player deleted stays deleted; a profile is only what the
//      game made as a profile.
//   4. The player is told the truth: where the game saves, what it could not
//      save, what it brought back.
//
// How: each state file carries, inside its checked "Data" element, a
// "Profile" element naming its own profile, the identity it was made with
// and a save count that only grows. Two copies of one profile are ordered by
// that count, never by a clock. A start reads the other save folders the
// game may have used and merges profile by profile: a higher count replaces
// the copy here after its bytes are kept aside, an equal count with other
// bytes is kept aside beside the copy here; every file goes through the
// same temporary-sync-rename write, the list last, so a start cut short
// simply merges again next time. Deleting moves the state file aside as
// "<file>.deleted-<identity>" before the list changes; no scan adopts such a
// name, and the record makes the profile's copies in other folders go too.
// A save writes only the profiles that changed since they were read or last
// written, and the list only when it changed: a game that changed nothing
// rewrites nothing. Files of earlier versions (no "Profile" element) count
// as save 0 and are profiles only where a list names them.
#pragma once

#include "src/Base/GameManager/Player.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "src/Base/ProfileStore/StoreFiles.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace profilestore {

// What a state file says of the profile it belongs to (all empty/0 in files
// of earlier versions).
struct ProfileMark {
    std::string name;
    std::string id;
    uint64_t saves = 0;
    // The store-wide count of state-file writes when this one was written:
    // the profile written last is the one the player used last.
    uint64_t order = 0;
};

enum class ListProblem { None, Damaged, Unreadable };

// What a load, save, make or delete did, for the game manager to tell.
struct StoreOutcome {
    ListProblem list = ListProblem::None;
    std::string listWhy;                 // the system's reason (Unreadable)
    std::vector<std::string> found;      // profiles no list named, offered again
    std::vector<std::string> brought;    // newer progress brought from another folder
    std::string broughtFrom;             // that folder (the first when several)
    std::vector<std::string> damaged;    // listed profiles whose file is damaged or missing
    std::vector<std::string> unreadable; // listed profiles whose file cannot be read
    std::vector<std::string> conflicts;  // another folder's copy of equal count kept aside
    std::vector<std::string> keptAside;  // files kept aside, as paths
    std::vector<std::string> replaced;   // older copies a merge replaced, kept as these paths
    std::vector<std::string> saved;      // profiles whose progress is on disk
    std::vector<std::string> failed;     // profiles (or "" for the list) not saved
    std::string problem;                 // the first failure: "<folder>: <reason>"
    std::string current;                 // the profile to make current after a load
    std::vector<std::string> leftOut;    // beyond the menu's rows: listed, not loaded
};

class ProfileStore {
public:
    using Players = std::vector<std::unique_ptr<Player>>;

    // `folder` ends with "/" (or is empty); the list is folder + listRelative.
    ProfileStore(StoreFiles& files, std::string folder, std::string listRelative);

    const std::string& Folder() const { return m_folder; }
    const std::string& ListPath() const { return m_listPath; }
    // The state file of a profile name; empty for a name that gives none.
    std::string StatePath(const std::string& name) const;
    // The same in any save folder (ending with "/"): the folder's "data/",
    // the name encoded as one file-name component, "_state.xml".
    static std::string StatePathIn(const std::string& folder, const std::string& name);
    // The folder the state files lie in.
    const std::string& StateFolder() const { return m_dataFolder; }

    // Merges the profiles of `others` (save folders an earlier start may
    // have used) into this folder and reads them all into `players`.
    StoreOutcome Load(const std::vector<std::string>& others, Players& players);
    // Writes what changed since it was read or last written.
    StoreOutcome Save(const Players& players);
    // Readies the files for a new profile of that name; false (and why)
    // when none may be made there now. An old file of the name is kept aside.
    bool Make(const std::string& name, std::string* why);
    // Records the deletion (the state file moved aside) before the list is
    // saved without the profile; false when the record could not be made.
    bool Delete(const std::string& name, std::string* why);

    // Profiles listed whose file cannot be read now: they keep their names.
    const std::vector<std::string>& UnreadNames() const { return m_unread; }
    // Whether the list could not be read this start (it is never written).
    bool ListKept() const { return m_listKept; }
    // A profile was made or deleted while the list is kept.
    bool ListChanged() const { return m_listChanged; }
    // A profile's mark as last read or written (tests, the simulation).
    ProfileMark MarkOf(const std::string& name) const;

    // The whole state file text for a profile (what Save writes).
    static std::string StateFileText(const CGameState& state, const PlayerPreferences& prefs, const ProfileMark& mark);
    // The mark inside a state file text; false when it has none.
    static bool ReadMark(const std::string& text, ProfileMark* mark);
    // The list text for these players; `unread` are listed, not active.
    static std::string ListText(const Players& players, const std::vector<std::string>& unread);

private:
    struct Known {
        ProfileMark mark;
        uint64_t bodyHash = 0; // ProgressHash
        bool written = false;  // the file holds what bodyHash says
        // The progress and preferences bodyHash was taken of: while they
        // stay so, a save need not build the profile's text to know.
        uint64_t stamp = 0;
        PlayerPreferences prefs;
    };
    struct FolderScan;

    bool ScanFolder(const std::string& folder, bool here, FolderScan* scan, StoreOutcome* outcome);
    void MergeFrom(FolderScan& here, const FolderScan& other, StoreOutcome* outcome);
    // Keeps the file's bytes aside as "<path>.<tag>-<n>" (n above every
    // earlier copy's; the oldest beyond ten go); the new name or "".
    std::string KeepAside(const std::string& path, const std::string& tag, bool move);
    // The same for `bytes` (when given) instead of the file's own; a copy
    // equal to the newest kept one is not kept twice.
    std::string KeepBytesAside(const std::string& path, const std::string& tag, bool move, const std::string* bytes);
    bool Write(const std::string& path, const std::string& data, StoreOutcome* outcome);
    void LeaveOutBeyondMenu(Players& players, StoreOutcome* outcome);
    void Failed(StoreOutcome* outcome, const std::string& path, int error) const;

    StoreFiles& m_files;
    std::string m_folder;
    std::string m_listPath;
    std::string m_dataFolder;
    std::map<std::string, Known> m_known;
    uint64_t m_order = 0;
    std::string m_listText; // what the list file holds, as last read or written
    bool m_listKept = false;
    bool m_listChanged = false;
    std::vector<std::string> m_unread;
};

} // namespace profilestore
