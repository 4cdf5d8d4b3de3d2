/*
 * Holds exclusive locks on save folders, two per folder (the folder path and kFileName in it);
 * Take records each folder it gets in m_held, Holds checks that list, and Release unlocks and
 * forgets every entry.
 */
#include "src/Base/ProfileStore/SaveFolderLock.h"

#include "platform/FileErrors.h"

#include <cerrno>

SaveFolderLock::~SaveFolderLock()
{
    Release();
}

SaveFolderLock::Outcome SaveFolderLock::Take(const std::string& folder, std::string* why)
{
    if (Holds(folder)) return Outcome::Held;
    const std::string where = folder.empty() ? std::string("./") : folder;
    const int onFolder = platform::LockExclusive(where);
    // Read at once, before the next lock call can change errno.
    const int folderError = errno;
    if (onFolder < 0 && folderError == EWOULDBLOCK) return Outcome::Busy;
    const int onFile = platform::LockExclusive(where + kFileName);
    const int fileError = errno;
    if (onFile < 0 && fileError == EWOULDBLOCK) {
        platform::Unlock(onFolder);
        return Outcome::Busy;
    }
    // Unavailable only when both failed; with one lock held, the entry keeps -1 for the other.
    if (onFolder < 0 && onFile < 0) {
        if (why) *why = platform::ErrorText(fileError);
        return Outcome::Unavailable;
    }
    // Stored under the caller's name, not "./".
    m_held.push_back(Held{folder, onFolder, onFile});
    return Outcome::Held;
}

bool SaveFolderLock::Holds(const std::string& folder) const
{
    // One folder under two names (a link) is one folder: locking it again
    // through the other name would find this process's own lock busy.
    for (const Held& h : m_held)
        if (h.folder == folder ||
            platform::SameFolder(h.folder.empty() ? std::string("./") : h.folder, folder.empty() ? "./" : folder))
            return true;
    return false;
}

void SaveFolderLock::Release()
{
    for (const Held& h : m_held) {
        platform::Unlock(h.onFolder);
        platform::Unlock(h.onFile);
    }
    m_held.clear();
}
