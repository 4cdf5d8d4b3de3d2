// What a scan of one save folder read: its list, its state files and their
// marks, its deletion records. The store's steps decide and act on these.
#pragma once

#include "src/Base/ProfileStore/ProfileStore.h"
#include "src/Base/ProfileStore/StoreCurrent.h"
#include "src/Base/ProfileStore/StoreDecision.h"
#include "src/Base/ProfileStore/StoreMarks.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace profilestore {

struct ProfileStore::FolderScan {
    struct File {
        ReadResult read = ReadResult::Missing;
        int error = 0;
        bool ok = false; // read and verified
        bool marked = false;
        ProfileMark mark;
        std::string text;
        // Offered from another folder's copy that could not be written
        // here; `diskText` is what the file here holds.
        bool notHere = false;
        std::string diskText;
        bool diskPresent = false;
        // Another copy of a profile offered under another name, left where
        // it lies: its name is taken, and it is no profile of its own.
        bool aside = false;
    };
    // A deletion record: the deleted copy's mark and progress. `all` for an
    // earlier version's empty record, which cannot say what it saw;
    // `unknownToo` when another record of the identity is such a one.
    struct Record {
        ProfileMark mark;
        bool all = false;
        bool unknownToo = false;
        std::string text;  // an earlier version's record: the whole file
        std::string name;  // the state file's name it was recorded for
        uint64_t body = 0; // the deleted copy's progress (BodyOf); 0 unknown
    };
    std::string folder;
    std::string data;
    ListProblem listProblem = ListProblem::None;
    bool listRead = false;
    // The state files could be listed: a name not among `files` has none.
    bool listable = true;
    // What the folder is, whatever path led here (0 when unknown).
    uint64_t device = 0, inode = 0;
    std::string listWhy;
    std::string listText;
    std::vector<std::pair<std::string, bool>> listed;
    ListMarks order; // the list's place among the folders' lists' writes
    std::map<std::string, File> files;
    std::map<std::string, Record> deleted; // by identity (RecordKey)
    std::set<std::string> unsure;          // records that cannot be read now
    std::set<std::string> unsureNames;     // the names of those records
    std::set<std::string> recorded;        // state file names with a record here
    int listError = 0;                     // why the state files could not be listed
    // Earlier versions' deletion records read here, as today's small
    // records to write in their place (path, text): a scan writes nothing.
    std::vector<std::pair<std::string, std::string>> upgrades;

    static std::string RecordKey(const std::string& name, const std::string& id)
    {
        return id.empty() || id == kNoId ? kNoId + "/" + name : id;
    }
    // A record's text. Today's holds the deleted copy's mark and progress;
    // an earlier version's is the whole file moved aside (its mark and
    // progress, `earlier`), or empty: what it saw cannot be known.
    static Record RecordOf(const std::string& text, const std::string& name, const std::string& id,
                           bool* earlier = nullptr);
    // Reads the state file of that name into `files`; false when missing.
    bool ReadFile(StoreFiles& disk, const std::string& name);
    bool Listed(const std::string& name) const
    {
        return std::any_of(listed.begin(), listed.end(), [&](const auto& l) { return l.first == name; });
    }
    // A profile the game made: marked with its own name, or an earlier
    // version's file that this folder's list names.
    bool IsProfile(const std::string& name, const File& f) const
    {
        return f.ok && !f.aside && (f.marked ? f.mark.name == name : Listed(name));
    }
    // Whether a deletion recorded here covers this copy: the deleted copy
    // is it or descends from it (Seen), or a record cannot say (Unknown).
    enum class Cover { None, Seen, Unknown };
    Cover CoverOf(const std::string& name, const File& f) const;
    bool WasDeleted(const std::string& name, const File& f) const { return CoverOf(name, f) != Cover::None; }
    // The profile here whose identity is that key (RecordKey); "" when none.
    std::string NameOfKey(const std::string& key) const;
    // What this scan read, as the decision's facts about folder `index`: a
    // copy offered from elsewhere and not written here is no copy here. The
    // progress of a copy is read (a parse) only where a record of it lies.
    void AddFacts(int index, const std::set<std::string>& keys, decision::Facts* facts) const;
    // The profile here of that identity (any name); "" when none.
    std::string NameOfId(const std::string& id) const;
    // A profile here whose name is that one for a player (NameKey), of
    // another identity; "" when none.
    std::string TwinOf(const std::string& name, const std::string& id) const;

    // The steps of a scan (ProfileStore::ScanFolder), each reading only.
    // The profile list at `path`; `here` warns of one that cannot be read.
    void ReadList(StoreFiles& disk, const std::string& path, bool here);
    void TakeList(const std::string& text, const std::string& path);
    // The deletion record `n` (in data/) of the profile `name`. One that
    // cannot be read now may cover any copy of the identity: those are
    // left unknown.
    void TakeRecord(StoreFiles& disk, const std::string& n, const std::string& name, const std::string& id);
    // Takes the deletion records among the names listed in data/; the
    // state files to read (those there and those the list names).
    std::set<std::string> TakeNames(StoreFiles& disk, const std::vector<std::string>& names);
    // Reads them, at most kMaxProfilesRead.
    void ReadFiles(StoreFiles& disk, const std::set<std::string>& wanted);
    // Without a listing, the deletion record of each file read, by its name.
    void LookForRecords(StoreFiles& disk);
    // A copy a record that cannot be read now may cover counts as one that
    // cannot be read.
    void HideUnsureCopies();
    // The name a profile the list names current goes by now, when its file
    // was kept aside as it took a name of its own (`names`: data/'s files).
    void FollowRenamedCurrent(StoreFiles& disk, const std::vector<std::string>& names);
};

} // namespace profilestore
