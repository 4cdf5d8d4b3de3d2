// The start's one door to the progress: which save folder the game saves
// in, the hold on the save folders, the load, and the move to the folder
// that holds newer progress. The game and the simulation both open the
// store here, so nothing else decides where progress is kept.
//
// The hold: one game at a time on the folder it saves in and on every other
// folder an earlier start saved in. The game takes it before it writes
// anything (its logs and settings lie in the save folder), and the folder a
// start moves to is taken before anything is written there.
#pragma once

#include "src/Base/ProfileStore/ProfileStore.h"
#include "src/Base/ProfileStore/SaveFolderLock.h"

#include <memory>
#include <string>
#include <vector>

namespace profilestore {

// Where the engine saves and what it passed over: the folder chosen (ending
// with "/"), every other folder an earlier start may have used, and, when
// the usual folder could not be written, that folder and the system's
// reason; `savesInstead` is false when the folder chosen cannot be written
// either.
struct FolderChoice {
    std::string folder;
    std::vector<std::string> others;
    std::string skipped;
    std::string skippedWhy;
    bool savesInstead = true;
};

// The engine's choice for `folder` (the result of its FindSaveFolder).
FolderChoice EngineChoice(const std::string& folder);

struct FolderLocks {
    // A folder another game holds (as given): the start stops, and no lock
    // of this one stays.
    std::string busy;
    // Why the save folder takes no lock (a file system without locks):
    // the game goes on, but another copy would not be noticed.
    std::string unlockedWhy;
};

// Locks `folder` and each of `others` that holds a profile list
// (`listRelative`, "/" between folders): a game running there now would
// bring its older copies back later. No lock file is left where the game
// never saved. Relative folders lie below the application folder.
FolderLocks LockSaveFolders(SaveFolderLock& lock, const std::string& folder, const std::vector<std::string>& others,
                            const std::string& listRelative);

// What the start found: where the game saves (after a move, the folder it
// left is the one passed over), the store of that folder, and the outcome of
// every load of the start. A busy folder refuses the start: nothing more is
// loaded (the store stays that of the folder last loaded, or of the choice),
// and no lock of this game stays.
struct Opened {
    FolderChoice where;
    std::unique_ptr<ProfileStore> store;
    StoreOutcome outcome;
    FolderLocks locks;
    // The folder `locks.unlockedWhy` is about.
    std::string unlocked;
    bool moved = false;
};

// The start's door, across its two steps: the game writes its logs and
// settings between them, and only once it holds the folders.
class Door {
public:
    // `lock` null: no locks (tests of the load alone).
    Door(SaveFolderLock* lock, FolderChoice choice, std::string listRelative);

    // The first step, before anything is written: the hold on the chosen
    // folder and on every other folder that holds a profile list. Taken
    // once; a busy folder refuses the start.
    const FolderLocks& Hold();

    // The rest (after Hold, which it takes when not yet taken): the load
    // into `players` with `store` (the store of the chosen folder, made when
    // null), and when newer progress lies in a folder whose copies cannot
    // be written here and that folder can be written, the lock and the load
    // of that folder, which the game saves in from then on. What the first
    // load kept aside or could not bring is told with the second's.
    Opened Open(StoreFiles& files, std::unique_ptr<ProfileStore> store, ProfileStore::Players& players);

private:
    SaveFolderLock* m_lock;
    FolderChoice m_choice;
    std::string m_list;
    bool m_held = false;
    FolderLocks m_locks;
};

// Why a save folder the engine passed over cannot be read now (an errno
// value); 0 when it can, or when it is not there and the game never made
// it: that one holds nothing. A folder gone that the game could have made
// (on a drive not mounted now) may hold progress.
int PassedOverReadError(const std::string& folder);

// A save folder as the player is told of it: ending with "/", and a
// relative one below the application folder.
std::string ShownFolder(std::string folder);

} // namespace profilestore
