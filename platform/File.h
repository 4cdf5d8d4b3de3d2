// The one door to files for everything above the platform layer. Names go
// through ResolvePath first, so '\' and a letter case other than the disk's
// work as the data spells them.
//
// Reading opens without blocking and accepts only regular files: a FIFO,
// device or folder in place of a data file is refused at once, never waited
// on. Every whole-file read is bounded. Writes that replace a file are
// atomic: a temporary file in the same folder, flushed and synced, renamed
// over the target, and the folder synced, so a crash leaves either the old
// file or the new one, never a mix.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Largest file a whole-file read accepts unless the caller asks for less.
constexpr uint64_t kMaxFileBytes = 512ull << 20;

// Why a read failed, for the caller's log line.
enum class FileStatus { Ok, Missing, NotRegular, TooLarge, ReadError, BadName };
const char* FileStatusText(FileStatus status);

// Opens a regular file for reading (blocking reads afterwards, close-on-exec).
// Returns -1 and the reason when the name is missing, refused by ResolvePath
// or names anything but a regular file.
int OpenRegularFile(const std::string& path, FileStatus* status = nullptr);
// The same as a stdio stream, for readers that take one.
FILE* OpenRegularStream(const std::string& path, FileStatus* status = nullptr);

// Reads a whole regular file of at most maxBytes bytes.
FileStatus ReadFile(const std::string& path, std::string* data, uint64_t maxBytes = kMaxFileBytes);
// Legacy form of ReadFile: true on success.
bool ReadWholeFile(const std::string& path, std::string* data);

// True when the name (after ResolvePath) is a regular file, following links.
bool IsRegularFile(const std::string& path);
// The size of a regular file; false for anything else.
bool RegularFileSize(const std::string& path, uint64_t* size);
// The file's one absolute name (links and "." / ".." resolved, the letter
// case as on the disk), so that two spellings of one file compare equal.
// Empty when nothing has that name.
std::string CanonicalPath(const std::string& path);
// True when the name is a folder.
bool IsFolder(const std::string& path);
// True when anything at all has the name (a dangling link included).
bool Exists(const std::string& path);
// Why the folder cannot be opened to be read (an errno value); 0 when it can.
int FolderReadError(const std::string& folder);

// Whether two names are one folder: the same device and inode, whatever
// links or spellings lead there. Names of nothing compare by their spelling
// (trailing '/' aside).
bool SameFolder(const std::string& a, const std::string& b);
// What a folder is: its device and inode (false, both 0, for a name of
// nothing).
bool FolderIdentity(const std::string& folder, uint64_t* device, uint64_t* inode);

// Whether the folder's rights (its mode, owner, and this process's
// identity) let this process make files in it. Nothing is written: the disk
// may still refuse (a full or read-only file system).
bool RightsLetWriteIn(const std::string& folder);

// Creates every missing folder of `path` (a trailing '/' is allowed) with
// the given mode; the name is taken as it is spelt (no case folding, no
// length limit). True when the folder exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode = 0755);

// The folder of the running program and the working folder, each with a
// trailing '/'; empty when unknown.
std::string ProgramFolder();
std::string WorkingFolder();

// The one application folder every relative data name is found in (trailing
// '/'). The engine sets it when it starts; until then it is worked out the
// engine's way: KV_APP_DIR when set, else the program's folder when "data"
// is there, else the working folder when "data" is there, else the
// program's folder. An empty folder means the working folder.
std::string ApplicationFolder();
void SetApplicationFolder(const std::string& folder);
// Forgets the stored folder (the engine is gone).
void ResetApplicationFolder();
// Worked out afresh, without what SetApplicationFolder stored.
std::string FindApplicationFolder();
// A data name made usable from any working folder: an absolute name ('/',
// '\' or a drive letter first) stays, a relative one is put below the
// application folder. Nothing else changes: ResolvePath still follows.
std::string DataPath(const std::string& name);

// Replaces `path` with `data` atomically (see above). A replaced file keeps
// its mode; a new one gets 0644 (or `newMode`). False when any step fails; the
// temporary file is then removed and the old file stays.
bool WriteFileAtomically(const std::string& path, const std::string& data, unsigned newMode = 0644);

// While one exists, the process is not ended by EndProcessBetweenWrites:
// held by every atomic replacement and by a caller that writes several files
// that belong together (the profiles). Nests on one thread. `what` names what
// is written, for a forced end to tell what it did not let finish.
class FileWriteScope {
public:
    explicit FileWriteScope(const std::string& what = std::string());
    ~FileWriteScope();
    FileWriteScope(const FileWriteScope&) = delete;
    FileWriteScope& operator=(const FileWriteScope&) = delete;
};

// The writes under way: the names of the open scopes (the outermost first,
// empty when none is open) and a count that grows with each step any atomic
// replacement takes, so another thread can tell a write that moves from one
// that hangs. Safe from any thread.
struct WritesUnderWay {
    std::vector<std::string> names;
    uint64_t steps = 0;
};
WritesUnderWay WritesNow();

// Ends the process at once (no clean-up) as soon as no FileWriteScope is
// open, and lets none open meanwhile, so a file is never left between its old
// and new contents by this end. A write that holds its scope longer than
// `waitSeconds` (a hung disk) does not hold the end: each file is replaced by
// one rename, which no end of the process tears, and the temporary file of
// such a write is removed. `last` runs just before the end with the names of
// the writes it did not let finish (none when it waited for them all) and
// gives the exit code.
[[noreturn]] void EndProcessBetweenWrites(double waitSeconds,
                                          const std::function<int(const std::vector<std::string>& unfinished)>& last);

// Appends to a log-like file, creating it (0644) when missing, never following
// a link in the last component and refusing anything but a regular file.
bool AppendToFile(const std::string& path, const std::string& data);
// Empties (or creates) such a file with the same care.
bool TruncateFile(const std::string& path);

// For pages that close with fixed text (the game log): when the file ends
// with `trailer`, writes `data` over that trailer; otherwise appends `data`.
// Same care as AppendToFile, but a missing file stays missing (false). A crash in between leaves the file ending in a
// part of `data`, which its reader must accept.
bool ReplaceTrailer(const std::string& path, const std::string& trailer, const std::string& data);

// Reads at most the last `maxBytes` of a regular file into `data` (all of it
// when it is smaller); `fileSize` receives the whole size.
FileStatus ReadFileTail(const std::string& path, uint64_t maxBytes, std::string* data, uint64_t* fileSize = nullptr);

// Whether a file can be created and written in `folder` (a prefix ending in
// '/', or empty for the working folder): creates the probe file `probeName`
// there (never through a link), writes to it and removes it again.
bool CanCreateFileIn(const std::string& folder, const std::string& probeName);

// Removes a file name (not what a link points to). True when gone.
bool RemoveFile(const std::string& path);

// The temporaries WriteFileAtomically makes are "<name>.~tmp" plus six
// characters. Removes those of `path` left behind by a killed run: only names
// of exactly that pattern, only regular files owned by this user, only those
// older than `minAgeSeconds` (a running writer's file is never touched).
// Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path, int minAgeSeconds = 60);

} // namespace platform
