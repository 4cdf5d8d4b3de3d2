// The start's hold on the save folders: one game at a time on the folder it
// saves in and on every other folder an earlier start saved in. The game
// and the simulation take them here, so both start alike.
#pragma once

#include "src/Base/ProfileStore/SaveFolderLock.h"

#include <string>
#include <vector>

namespace profilestore {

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

} // namespace profilestore
