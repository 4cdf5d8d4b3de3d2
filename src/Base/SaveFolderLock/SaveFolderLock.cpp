/*
 * Holds an exclusive, non-blocking flock on a lock file inside each folder it takes, and keeps
 * that file's descriptor open for as long as the folder stays held. Each held folder is a
 * folder-and-descriptor pair in m_held. Take checks Holds first, so a second call for the same
 * folder opens nothing new. Release, which the destructor also runs, closes every descriptor, and
 * closing is what lets each lock go.
 */
#include "src/Base/SaveFolderLock/SaveFolderLock.h"

#include "platform/FileErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SaveFolderLock::~SaveFolderLock()
{
    Release();
}

SaveFolderLock::Outcome SaveFolderLock::Take(const std::string& folder, std::string* why)
{
    if (Holds(folder)) return Outcome::Held;
    // The folder is a prefix, so "saves/" gives "saves/game.lock" and "" gives "game.lock" in the
    // working folder.
    const std::string path = folder + kFileName;
    // Never through a link, and not handed to programs the game starts.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (why) *why = platform::ErrorText(errno);
        return Outcome::Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        // EWOULDBLOCK means another open file holds the lock; the descriptor is closed first on
        // every failure path.
        if (error == EWOULDBLOCK) return Outcome::Busy;
        if (why) *why = platform::ErrorText(error);
        return Outcome::Unavailable;
    }
    m_held.push_back(Held{folder, fd});
    return Outcome::Held;
}

bool SaveFolderLock::Holds(const std::string& folder) const
{
    for (const Held& h : m_held)
        if (h.folder == folder) return true;
    return false;
}

void SaveFolderLock::Release()
{
    for (const Held& h : m_held) close(h.fd);
    m_held.clear();
}
