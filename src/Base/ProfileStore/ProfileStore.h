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
// "Profile" element naming its own profile, the identity it was made with,
// a save count, a token no other write was given and a version vector: per
// save folder, how many writes of this profile were made there (a name of
// its own given there counted apart from its progress). A copy
// descends from another when its progress counts are at least the other's
// in every folder (a name is no progress: of two copies with the same
// progress, the one with the newer name descends); two copies whose vectors
// are equal are one copy when their tokens are. Never a clock: a start reads the other save folders the game may
// have used and merges profile by profile, matching copies by identity. A
// descendant replaces the copy here after its bytes are kept aside; copies
// that went apart are both kept: the one here is offered, the other kept
// aside beside it and told once (the copy offered is then written with both
// vectors joined, so it counts as descending from the kept one). Names that
// differ only in case or in how an accent is written are one name
// (NameKey): a second profile of that name, with another identity, is
// offered under a name of its own ("Ann (2)"). Every file goes through the
// same temporary-sync-rename write, by its exact name, the list last, so a
// start cut short simply merges again next time. Deleting writes a small
// record "<file>.deleted-<identity>" (the deleted copy's mark) before the
// file goes and the list changes; a copy elsewhere goes too when the
// deleted one descends from it, so progress the deletion never saw stays.
// An earlier version's record (the whole file moved aside) saw that file's
// progress; an empty one cannot say what it saw, so the copies it may cover
// are kept aside and told instead of removed.
// A save writes only the profiles that changed since they were read or last
// written, and never over a file that is not what this game last read or
// wrote there (a second game, a copy by hand): that file is kept aside and
// told. Its bytes lie beside the file ("<file>.saving-<token>") from before
// that check until after its write, so two games whose saves overlap with
// no lock each find the other's: the one that may have been written over is
// kept aside and told. The list names only profiles whose progress is on disk. Files of
// earlier versions (no "Profile" element) are profiles only where a list
// names them; marks without a vector count as their save count.
#pragma once

#include "src/Base/GameManager/Player.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "src/Base/ProfileStore/StoreCurrent.h"
#include "src/Base/ProfileStore/StoreFiles.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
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
    // Unique to the write that made this copy (empty in earlier files).
    std::string token;
    // Writes per save folder (its place, PlaceOf); empty in earlier files,
    // whose save count stands for it.
    std::map<std::string, uint64_t> versions;
    // The file name of another game's copy the save that wrote this one kept
    // beside it: a start tells it again, since a kill may have come between
    // that save and its message.
    std::string aside;
};

// How copy `a` stands to copy `b` of one profile.
enum class Descent { Same, Newer, Older, Apart };
Descent Compare(const ProfileMark& a, const std::string& textA, const ProfileMark& b, const std::string& textB);
// The place a save folder's writes are counted under.
std::string PlaceOf(const std::string& folder);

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
    std::vector<std::string> conflicts;  // profiles with a copy that went apart, kept aside (keptAside)
    std::vector<std::string> keptAside;  // files kept aside, as paths
    std::vector<std::string> replaced;   // older copies a merge replaced, kept as these paths
    std::vector<std::string> saved;      // profiles whose progress is on disk
    std::vector<std::string> failed;     // profiles (or "" for the list) not saved
    std::string problem;                 // the first failure: "<folder>: <reason>"
    std::string current;                 // the profile to make current after a load
    std::vector<std::string> leftOut;    // beyond the menu's rows: listed, not loaded
    // Profiles offered under a name of their own: (name, new name).
    std::vector<std::pair<std::string, std::string>> renamed;
    // A folder whose newer copies could not be written here (offered all
    // the same) and why: the game saves there when it can.
    std::string stuckIn;
    std::string stuckWhy;
    // Profiles with a copy in another folder that went apart from the one
    // offered and could not be kept beside it: (name, that folder). The
    // copy stays there, untouched.
    std::vector<std::pair<std::string, std::string>> leftApart;
    // Profiles (by the name offered) with a copy another folder keeps that
    // could not be brought or kept beside them here, and that folder.
    std::vector<std::pair<std::string, std::string>> notBrought;
    // Profiles a deletion may cover that cannot say what it saw (an earlier
    // version's record): not offered, each file kept aside (keptAside).
    std::vector<std::string> deletedKept;
    // Other save folders that may hold progress but cannot be read now, and
    // why: nothing of them is offered or brought at this start.
    std::vector<std::pair<std::string, std::string>> unreadFolders;
    // Other save folders whose profile list cannot be read now, and why:
    // the profile chosen there may not be the one made current.
    std::vector<std::pair<std::string, std::string>> unreadLists;
    // Profiles current in other save folders (the folder, the name offered)
    // that may have been chosen after the one made current: neither list
    // saw the other.
    std::vector<std::pair<std::string, std::string>> choiceUnknown;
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
    // The start is over: a save from now on is the player's, and the list
    // it writes names the profile the player plays. (Only the start's own
    // save, which writes what the load found, is none.)
    void EndStart() { m_startSave = false; }
    // The save folder the engine passed over because it could not save there
    // (a drive not mounted): a list missing there now may yet exist.
    void PassedOver(const std::string& folder) { m_passedOver = folder; }
    // The copy its last save kept beside `name`'s was told: the next save
    // writes that file without naming the copy.
    void Told(const std::string& name);
    // Readies the files for a new profile of that name; false (and why)
    // when none may be made there now. An old file of the name is kept aside.
    bool Make(const std::string& name, std::string* why);
    // Records the deletion (the state file moved aside) before the list is
    // saved without the profile; false when the record could not be made.
    // True with `why` set: a part failed, and the records made stand.
    bool Delete(const std::string& name, std::string* why);

    // Profiles listed whose file cannot be read now: they keep their names.
    const std::vector<std::string>& UnreadNames() const { return m_unread; }
    // Whether the list could not be read this start (it is never written).
    bool ListKept() const { return m_listKept; }
    // A profile was made or deleted while the list is kept.
    bool ListChanged() const { return m_listChanged; }
    // A profile's mark as last read or written (tests, the simulation).
    ProfileMark MarkOf(const std::string& name) const;

    // What a save now would write, rendered so that another thread can
    // write it while the game's thread is stuck (a forced end): the state
    // files whose progress changed, then the list when it changed. Nothing
    // in the store changes; empty when everything is on disk.
    struct PendingFile {
        std::string path;
        std::string text;
        bool list = false;
        // A state file is written only over the bytes this store last read
        // or wrote there (or none): others are a save of their own.
        bool writable = true;
        bool onDisk = false;
        uint64_t diskHash = 0;
    };
    std::vector<PendingFile> Pending(const Players& players) const;
    // Writes them in order through `files`, touching nothing of any store;
    // the paths not written (the list is not written after a state file
    // failed).
    static std::vector<std::string> WritePending(StoreFiles& files, const std::vector<PendingFile>& pending);

    // The whole state file text for a profile (what Save writes).
    static std::string StateFileText(const CGameState& state, const PlayerPreferences& prefs, const ProfileMark& mark);
    // The mark inside a state file text; false when it has none.
    static bool ReadMark(const std::string& text, ProfileMark* mark);
    // The list text for these players; `unread` are listed, not active.
    static std::string ListText(const Players& players, const std::vector<std::string>& unread);
    // `currentIfNone` (one of `unread` or of the players) is named current
    // while no player is;
    // `order` (when given) is the list's place among both folders' lists;
    // without `nameCurrent` no player is named current.
    static std::string ListTextOf(const std::vector<const Player*>& players, const std::vector<std::string>& unread,
                                  const std::string& currentIfNone = std::string(), const ListMarks* order = nullptr,
                                  bool nameCurrent = true);

private:
    struct Known {
        ProfileMark mark;
        uint64_t bodyHash = 0; // ProgressHash
        bool written = false;  // the file holds what bodyHash says
        // The progress and preferences bodyHash was taken of: while they
        // stay so, a save need not build the profile's text to know.
        uint64_t stamp = 0;
        PlayerPreferences prefs;
        // What the file holds, as last read or written here: a save never
        // replaces other bytes without keeping them.
        bool onDisk = false;
        uint64_t diskHash = 0;
        bool keepOnReplace = false; // the bytes there are a save of their own
    };
    struct FolderScan;
    // One merge of another folder into this one: read, decide, act, tell.
    struct Merger;

    bool ScanFolder(const std::string& folder, bool here, FolderScan* scan, StoreOutcome* outcome);
    // Tells a folder whose state files cannot be listed; false when nothing
    // more of it is read (not the folder the game saves in).
    bool TellUnlisted(const FolderScan& scan, bool here, StoreOutcome* outcome) const;
    void MergeFrom(FolderScan& here, const FolderScan& other, StoreOutcome* outcome);
    // Deletes the copy here (a small record first); false when it stays.
    bool DeleteHere(FolderScan& here, const std::string& name, StoreOutcome* outcome);
    // A copy a deletion may cover that cannot say what it saw: kept aside,
    // not offered, told (deletedKept), then recorded; false when it stays.
    bool SetAsideHere(FolderScan& here, const std::string& name, StoreOutcome* outcome);
    // A name for a profile whose own is taken by another: "<name> (2)"...
    std::string FreeName(const FolderScan& here, const std::string& name, const std::vector<std::string>& taken);
    // Writes the profile's text under another name (same identity, a new
    // save) and keeps the old file aside; the new name or "".
    std::string RenameHere(FolderScan& here, const std::string& name, const std::vector<std::string>& taken,
                           StoreOutcome* outcome);
    // The deletion record of a profile's mark and progress (its hash, 0
    // when unknown); prunes the oldest records of
    // that file beyond the bound.
    bool WriteRecord(const std::string& path, const ProfileMark& mark, uint64_t body);
    // Keeps the file's bytes aside as "<path>.<tag>-<n>" (n above every
    // earlier copy's; the oldest beyond ten go); the new name or "".
    std::string KeepAside(const std::string& path, const std::string& tag, bool move);
    // The same for `bytes` (when given) instead of the file's own; a copy
    // equal to the newest kept one is not kept twice.
    std::string KeepBytesAside(const std::string& path, const std::string& tag, bool move, const std::string* bytes);
    // Whether the file holds those bytes.
    bool Holds(const std::string& path, const std::string& bytes);
    bool Write(const std::string& path, const std::string& data, StoreOutcome* outcome);
    // The steps of a save, in its order.
    void SaveOne(const Player& p, bool* folderMade, StoreOutcome* outcome);
    // Nothing of the profile changed since it was read or written.
    static bool Unchanged(const Known& known, const Player& p);
    // The mark the profile's next write carries (`known`: none for a
    // profile never read or written).
    ProfileMark NextMark(const Known* known, const std::string& name, uint64_t hash) const;
    // The state file text of the profile; false (told) when it may not be
    // written: it would not read back.
    bool BuildText(const Player& p, const ProfileMark& mark, std::string* text, StoreOutcome* outcome) const;
    // What a save does with what lies where it writes: writes over it, keeps
    // it aside first (the older copy of the profile, or another's save), or
    // writes nothing (it cannot be checked).
    enum class Over { Write, KeepOld, KeepOther, Refuse };
    static Over DecideOver(ReadResult there, const std::string& disk, const Known& known);
    // Keeps what lies there aside and, for another's save, makes this one
    // descend from it (`mark`, `text` and the marker rewritten); false
    // (told) when the save cannot go on.
    bool KeepWhatLiesThere(const Player& p, Over over, ReadResult there, const std::string& disk,
                           const std::string& marker, ProfileMark* mark, std::string* text, StoreOutcome* outcome);
    // A save that failed: told (`error` < 0: told already), its marker gone.
    void SaveFailed(const std::string& path, const std::string& marker, const std::string& name, int error,
                    StoreOutcome* outcome);
    // What the profile's file holds now that the save wrote it.
    void Saved(const Player& p, const ProfileMark& mark, uint64_t hash, const std::string& text, Known* k);
    void SaveList(const Players& players, bool folderMade, StoreOutcome* outcome);
    // The profile named current when no player is (`listed`): a profile
    // the start could not read that was current, else the one the list on
    // disk (`disk`) names.
    std::string CurrentIfNone(const std::vector<const Player*>& listed, const FolderScan& disk) const;
    // After a save wrote `written` over `replaced` (what it checked there):
    // the bytes of other games' saves under way that it may have written
    // over are kept aside and told, and their marks go; so does `marker`,
    // this save's own, unless another save may yet write over it.
    void SeeOtherSaves(const std::string& path, const std::string& marker, const std::string& replaced,
                       const std::string& written, const std::string& name, StoreOutcome* outcome);
    // The steps of a load, in its order.
    // Deletions recorded here whose file stayed are finished (the file
    // goes, or is kept aside when its record cannot say what it saw); the
    // names they took.
    std::set<std::string> FinishDeletions(FolderScan& here, StoreOutcome* outcome);
    // Two files here of one identity are one profile: one is kept aside.
    void OneCopyPerIdentity(FolderScan& here, StoreOutcome* outcome);
    // Of the files `name` and `first` of one identity, the name that stays.
    std::string KeepOneOf(FolderScan& here, const std::string& name, const std::string& first,
                          std::vector<std::string>* drops, StoreOutcome* outcome);
    // Scans and merges the other save folders (m_others).
    // What another folder's list says: its order, and the identity of the
    // profile it names current ("" when none or unread).
    struct OtherList {
        std::string folder;
        std::string place;
        ListMarks marks;
        std::string currentId;
    };
    std::vector<OtherList> MergeOthers(const std::vector<std::string>& others, FolderScan& here, StoreOutcome* outcome);
    // Makes current the profile of whichever folder's list was written last
    // (CurrentOfLists).
    void ChooseCurrent(const FolderScan& here, const std::vector<OtherList>& others,
                       std::vector<std::pair<std::string, bool>>* order, StoreOutcome* outcome) const;
    // The profiles to offer, in order, with whether each is current.
    static std::vector<std::pair<std::string, bool>> OrderOf(const FolderScan& here, StoreOutcome* outcome);
    // Reads the profiles of `order` into `players`; the one written last.
    const Player* LoadListed(FolderScan& here, const std::vector<std::pair<std::string, bool>>& order,
                             const std::set<std::string>& finished, Players& players, StoreOutcome* outcome);
    // The name `name` is offered under: one of its own when the player
    // could not tell it from a profile already loaded (`names`).
    std::string TwinApart(FolderScan& here, const std::string& name, const std::vector<std::string>& names,
                          StoreOutcome* outcome);
    // Whether the listed profile is not offered: its file is missing (told
    // as damaged unless it went), cannot be read now (it stays listed) or
    // is damaged (kept aside).
    bool NotOffered(const FolderScan& here, const std::string& name, const std::string& path, bool active,
                    const std::set<std::string>& finished, std::vector<std::string>* names, StoreOutcome* outcome);
    // A listed profile without a file is told as damaged, unless it went.
    void TellMissing(const FolderScan& here, const std::string& name, const std::set<std::string>& finished,
                     StoreOutcome* outcome);
    // Whether the missing file of a listed name was moved aside here (the
    // profile goes by another name, or was deleted since), or that cannot
    // be told now: no damage to tell of.
    bool MovedOn(const FolderScan& here, const std::string& name);
    // The profile of the file `name` read here, known as read.
    std::unique_ptr<Player> ReadPlayer(const FolderScan& here, const std::string& name, const std::string& path,
                                       bool active, StoreOutcome* outcome);
    void TellAsideAgain(const std::string& asideName, const std::string& name, Known* known, StoreOutcome* outcome);
    void LeaveOutBeyondMenu(Players& players, StoreOutcome* outcome);
    // Why no profile of that name may be made over the file there (read as
    // `r`, `text`, `error`); "" when it may, the file kept aside first.
    std::string WhyTaken(const std::string& name, const std::string& path, ReadResult r, const std::string& text,
                         int error);
    // A deletion record made in another folder, and what a record of that
    // name held before.
    struct MadeRecord {
        std::string path;
        bool had = false;
        std::string before;
    };
    // The deletion's records, in every other folder first, then here, and
    // the file's removal; false when the profile stays (`why`).
    bool DeleteFiles(const std::string& path, const ProfileMark& mark, uint64_t body, const Known* known,
                     std::string* why);
    // Records the deletion in another folder (added to `records`); false
    // when a copy may lie there and no record could be made (`there`,
    // `error`: where and why).
    bool RecordThere(const std::string& other, const ProfileMark& mark, uint64_t body, std::vector<MadeRecord>* records,
                     std::string* there, int* error);
    // No copy of the profile lies in that folder, under any name.
    bool NoCopyThere(const std::string& other, const ProfileMark& mark);
    // Takes back the records made; false when one cannot be (`standing`):
    // the deletion then goes on.
    bool TakeBack(std::vector<MadeRecord>* records, bool* standing);
    // Adds the profile's state file to `out` when a save would write it;
    // whether the list names the profile.
    bool PendingOf(const Player& p, const Known* k, std::vector<PendingFile>* out) const;
    // The list's order for its next write, with the writes of the other
    // folders' lists as they are now.
    ListMarks SawOthers();
    // The players whose progress is on disk, for the list to name.
    std::vector<const Player*> OnDisk(const Players& players) const;
    void Failed(StoreOutcome* outcome, const std::string& path, int error) const;

    StoreFiles& m_files;
    std::string m_folder;
    std::string m_listPath;
    std::string m_dataFolder;
    std::string m_place;
    std::map<std::string, Known> m_known;
    uint64_t m_order = 0;
    std::string m_listText; // what the list file holds, as last read or written
    bool m_listKept = false;
    bool m_listChanged = false;
    std::vector<std::string> m_unread;
    // The profile the list named current, when it cannot be read now: no
    // other is made current in its place, and the list keeps naming it.
    std::string m_unreadCurrent;
    std::vector<std::string> m_others; // the other save folders of the last load
    std::string m_passedOver;          // PassedOver
    // The places of other folders whose list this game read with writes:
    // a folder of them not there now is away, whatever was seen between.
    std::set<std::string> m_placesSeen;
    // The list's writes and those of the other folders' lists it saw, as
    // last read or written.
    ListMarks m_listOrder;
    bool m_startSave = false; // the start's own save is under way
    bool m_playOwed = false;  // no save of the player's wrote the list since the start
    // The start made a profile current that no list named: a guess of the
    // game's, no choice of the player's.
    bool m_guessedCurrent = false;
};

} // namespace profilestore
