// What a start does with the copies of the player's profiles it finds in
// the save folders, decided in one place from what a scan read, before any
// file is touched. Decide is pure (no I/O, no clock, no globals), so it can
// be checked over every combination of what folders may hold.
//
// The rules it keeps (the four promises of ProfileStore.h, for merges):
//  - Descent compares progress only: a name a copy was given elsewhere is
//    no progress, so a renamed copy is the same progress as its original.
//  - A deletion record removes only the progress it saw: a copy with
//    progress beyond it stays.
//  - Copies that went apart are both kept: the one here is offered, the
//    other kept aside here and told.
//  - A copy brought over one here keeps the one here aside first.
//  - What may hold progress and cannot be read now is told by name; a
//    folder that was never made is not.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace profilestore {
namespace decision {

// Writes per place (a save folder's PlaceOf).
using Versions = std::map<std::string, uint64_t>;

enum class FolderAccess {
    Writable,
    ReadOnly,     // nothing can be written in it
    DataReadOnly, // the list can be written, the state files cannot
    Unreadable,   // its state files cannot be listed now
    Missing,      // never made
};

struct FolderFacts {
    std::string path;
    FolderAccess access = FolderAccess::Writable;
    // What the folder is (device and inode): two paths of one folder are
    // one folder. 0/0 when unknown (a missing folder).
    uint64_t device = 0;
    uint64_t inode = 0;
    int error = 0; // the system's reason when Unreadable
};

enum class CopyState { Absent, Readable, Unreadable, Damaged };

// What a state file says of its copy. Only a readable copy has one.
struct CopyMark {
    std::string id;
    Versions progress; // writes of its progress, per place
    Versions names;    // names of its own given it, per place (no progress)
    std::string token; // unique to the write that made this copy
    uint64_t body = 0; // its progress and preferences, as one number
};

struct CopyFacts {
    int folder = 0;   // index into Facts::folders; 0 is the folder the game saves in
    std::string name; // the profile name its file is named after
    CopyState state = CopyState::Absent;
    CopyMark mark;        // Readable only
    bool current = false; // the folder's list names it current
    int error = 0;        // the system's reason when Unreadable
};

// A deletion record "<file>.deleted-<identity>": the progress of the copy
// it deleted. It removes a copy only when it saw all of its progress.
struct RecordFacts {
    int folder = 0;
    std::string id;
    std::string name;
    bool readable = true;
    Versions seen;
    std::string token;
    uint64_t body = 0; // 0: unknown (records of earlier versions)
};

struct Facts {
    std::vector<FolderFacts> folders; // [0] is where the game saves
    std::vector<CopyFacts> copies;
    std::vector<RecordFacts> records;
};

enum class Action {
    None,       // nothing of it is offered or written (deleted, or all told)
    Keep,       // the copy here is offered as it is
    Bring,      // a copy from another folder is written here and offered
    KeepBoth,   // the copy here is offered, another kept aside beside it
    SetAside,   // a file here is kept aside, nothing offered in its place
    Delete,     // the copy here goes (its record first)
    NameApart,  // offered under a name of its own (brought or kept)
    LeaveThere, // left where it lies and told; offered from there when `offered`
};

enum class AsideTag { Old, Other, Corrupt };

// A copy kept aside in the folder the game saves in, before any write.
struct Aside {
    int folder = 0;   // where the copy lies now
    std::string name; // its file's name there
    AsideTag tag = AsideTag::Old;
};

struct IdentityPlan {
    std::string id;
    Action action = Action::None;
    int source = -1;      // the folder of the copy offered or written here
    std::string fromName; // that copy's file name there
    std::string name;     // the name offered (and written) under
    bool offered = false;
    bool write = false;      // the copy from `source` is written here as `name`
    bool join = false;       // the copy here is written again with the kept copies' marks joined
    bool deleteHere = false; // the copy here goes, a record first
    bool current = false;
    std::vector<Aside> asides; // kept aside here first, in this order
};

// Files here whose identity cannot be read: kept aside or left as they are.
struct FilePlan {
    int folder = 0;
    std::string name;
    Action action = Action::LeaveThere;
};

enum class Tell {
    Brought,          // name: newer progress brought from folder
    NamedApart,       // name offered as other (two profiles of one name)
    KeptBoth,         // name's copy in folder went apart; kept aside here
    LeftThere,        // name's copy in folder is not here; it lies there (reason)
    CopyUnreadable,   // name's file in folder cannot be read now (error)
    RecordUnreadable, // name's deletion record in folder cannot be read now
    FolderUnreadable, // folder may hold progress and cannot be read now
    Damaged,          // name's file in folder is damaged (kept aside here)
};

enum class Reason {
    None,
    CannotWriteHere, // the folder the game saves in cannot take the file
    NotListedHere,   // a file of that name may lie here unseen
    NameUnreadable,  // a file of that name here cannot be read now
    RecordUnknown,   // a deletion record of it cannot be read now
};

struct Message {
    Tell kind = Tell::Brought;
    std::string name;
    std::string other; // NamedApart: the name offered
    int folder = 0;
    Reason reason = Reason::None;
    int error = 0;
    bool operator==(const Message& m) const
    {
        return kind == m.kind && name == m.name && other == m.other && folder == m.folder && reason == m.reason &&
               error == m.error;
    }
};

struct Plan {
    std::vector<IdentityPlan> identities; // the executor's order
    std::vector<FilePlan> files;          // before the identities
    std::vector<Message> messages;
};

// Whether copy or record progress `a` holds every write of `b`.
bool AtLeast(const Versions& a, const Versions& b);
// Whether copy `a` holds all the progress of copy `b` (names aside).
bool Contains(const CopyMark& a, const CopyMark& b);
// Whether a deletion record saw all the progress of the copy.
bool Covers(const RecordFacts& record, const CopyMark& copy);

Plan Decide(const Facts& facts);

// "<name> (n)" within the longest name, never cut inside a character.
std::string NumberedName(const std::string& name, int n);

} // namespace decision
} // namespace profilestore
