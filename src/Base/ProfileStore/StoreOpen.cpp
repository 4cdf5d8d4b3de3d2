#include "src/Base/ProfileStore/StoreOpen.h"

#include "platform/File.h"
#include "platform/Path.h"

namespace profilestore {

FolderLocks LockSaveFolders(SaveFolderLock& lock, const std::string& folder, const std::vector<std::string>& others,
                            const std::string& listRelative)
{
    FolderLocks locks;
    std::string why;
    switch (lock.Take(platform::DataPath(folder), &why)) {
    case SaveFolderLock::Outcome::Held:
        break;
    case SaveFolderLock::Outcome::Unavailable:
        locks.unlockedWhy = why;
        break;
    case SaveFolderLock::Outcome::Busy:
        locks.busy = folder;
        break;
    }
    const std::string list = platform::ToForwardSlashes(listRelative);
    for (const std::string& other : others) {
        if (!locks.busy.empty()) break;
        const std::string where = platform::DataPath(other);
        if (platform::Exists(where + list) && lock.Take(where) == SaveFolderLock::Outcome::Busy) locks.busy = other;
    }
    if (!locks.busy.empty()) lock.Release();
    return locks;
}

} // namespace profilestore
