// Why file operations failed, copies kept aside for the player, and the
// temporaries of every file of a kind: the parts of the file module that the
// save code uses to tell the player what went wrong. A failed
// WriteFileAtomically leaves errno saying why.
#pragma once

#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// ReadFile that also gives, on a ReadError, the errno value that stopped it.
FileStatus ReadFile(const std::string& path, std::string* data, uint64_t maxBytes, int* error);
// CanCreateFileIn that also gives, when it cannot, the errno value that stopped it.
bool CanCreateFileIn(const std::string& folder, const std::string& probeName, int* error);

// The save folder's own files, by their exact names: no case-folding lookup,
// so one player's file is never taken for another's whose name differs in
// case. Otherwise as ReadFile, WriteFileAtomically and RemoveFile.
FileStatus ReadFileAsSpelt(const std::string& path, std::string* data, uint64_t maxBytes, int* error);
bool WriteFileAtomicallyAsSpelt(const std::string& path, const std::string& data, unsigned newMode);
bool RemoveFileAsSpelt(const std::string& path);

// The system's text for an errno value ("No space left on device").
std::string ErrorText(int error);

// Renames a file, replacing `to`. Names are taken as spelt. False with errno.
bool RenameFile(const std::string& from, const std::string& to);

// The names (not paths) of the regular files in `folder` (links not
// followed), at most `most` of them, in the folder's own order. False (errno
// saying why) when the folder cannot be read; a missing folder is an empty
// one. Names are taken as spelt.
bool ListRegularFiles(const std::string& folder, std::vector<std::string>* names, std::size_t most);

// An advisory lock, exclusive and taken without waiting, that the kernel
// lets go of when the process ends, however it ends. `path` names a file
// (made 0600 when missing, opened for reading when it cannot be written,
// never through a link) or, ending in "/", a folder itself. Returns the
// handle to give to Unlock, or -1 with errno: EWOULDBLOCK when another
// holds the lock. Names are taken as spelt.
int LockExclusive(const std::string& path);
void Unlock(int handle);

// RemoveStaleTemporaries for every file of `folder` whose name ends with
// `nameSuffix` (the state files of all players: "_state.xml").
int RemoveStaleTemporariesIn(const std::string& folder, const std::string& nameSuffix, int minAgeSeconds = 60);

// The names (not paths) of the regular files in `folder` whose names end with
// `nameSuffix`, sorted bytewise; links are not followed. Empty when the
// folder cannot be read.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& nameSuffix);
// The file's last modification, in nanoseconds since the epoch; false when
// it is no regular file.
bool ModifiedTime(const std::string& path, int64_t* nanoseconds);

// Moves a file aside for the player to recover, never over an earlier copy:
// "<path>.<tag>-YYYYMMDD-HHMMSS" by the local clock, with "-2", "-3"... when
// that name is taken. Of the copies with this tag (names exactly of that
// form; nothing else is touched) `keep` stay: the new one and the newest of
// the others by their modification times, so a clock set back never costs
// the copy just made. Returns the new name, which exists when it is
// returned, or empty when the file could not be moved (errno then says why).
std::string KeepFileAside(const std::string& path, const std::string& tag, int keep = 10);

} // namespace platform
