/*
 * Gives the game its file operations on a POSIX system. Every name first passes NameOf, which
 * sends short data names through ResolvePath and takes save-folder names as spelt while an AsSpelt
 * guard is alive on the thread. Reads refuse anything but a regular file and stay under a byte
 * limit. Whole-file writes go to a temporary beside the target that is renamed over it. Each such
 * write runs inside a FileWriteScope, which holds the process-wide WriteGate and records itself in
 * UnderWay so that EndProcessBetweenWrites can wait for it or delete its temporary. Log-like files
 * are appended to or patched in place, and old saves can be set aside under stamped names.
 */
#include "platform/File.h"

#include "platform/FileErrors.h"
#include "platform/Path.h"
#include "platform/SystemCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace platform {

namespace {

// The name to open: data names (up to the data-path limit) go through
// ResolvePath; longer ones, such as files in a deep save folder, are taken as
// spelt (slashes normalised), up to the system's own limit.
// Set while a save-folder file is handled: its name is taken as spelt.
thread_local bool g_asSpelt = false;

// Raises the thread's flag for the guard's lifetime so the NameOf calls made during it take names
// as spelt; copying is deleted so one object alone lowers it.
struct AsSpelt {
    AsSpelt() { g_asSpelt = true; }
    ~AsSpelt() { g_asSpelt = false; }
    AsSpelt(const AsSpelt&) = delete;
    AsSpelt& operator=(const AsSpelt&) = delete;
};

// Example: "data/a.png" with no guard goes to ResolvePath; a longer name, or any name under a
// guard, is accepted up to 4095 characters.
bool NameOf(const std::string& path, std::string* out)
{
    if (path.size() <= kMaxPathChars && !g_asSpelt) return ResolvePath(path, out);
    // An embedded zero byte is refused because the C calls would stop at it and act on a shorter
    // name.
    if (path.size() >= 4096 || path.find('\0') != std::string::npos) return false;
    *out = ToForwardSlashes(path);
    return true;
}

// Held by every FileWriteScope, and for good by EndProcessBetweenWrites.
std::recursive_timed_mutex& WriteGate()
{
    // Built on first use, so no order of static initialisation can touch it early. It is recursive
    // so that one thread may open nested scopes, and timed for the bounded wait in
    // EndProcessBetweenWrites.
    static std::recursive_timed_mutex gate;
    return gate;
}

// The open FileWriteScopes, for WritesNow and a forced end: what each writes
// and the temporary file of an atomic replacement under way.
struct OpenScope {
    // Only the address of the FileWriteScope, used as the key that finds its entry again.
    const void* scope;
    // The text given to the scope, or "a file" when that was empty.
    std::string name;
    // Empty while no temporary file exists for this scope.
    std::string temporary;
};
std::mutex& UnderWayMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<OpenScope>& UnderWay()
{
    static std::vector<OpenScope> open;
    return open;
}
// Bumped at each stage of an atomic write and at each scope's end. Two WritesNow readings with
// different counts show that writing moved on between them. It only counts, so relaxed order is
// enough.
std::atomic<uint64_t> g_writeSteps{0};

void WriteStep()
{
    g_writeSteps.fetch_add(1, std::memory_order_relaxed);
}

// The empty string is set again once the rename is done or has failed, so a forced end never
// unlinks a name that no longer belongs to this write.
void NoteTemporary(const void* scope, const std::string& temporary)
{
    const std::lock_guard<std::mutex> lock(UnderWayMutex());
    for (OpenScope& open : UnderWay())
        if (open.scope == scope) open.temporary = temporary;
}

// A temporary is named target + ".~tmp" + six characters that mkostemp fills in, for example
// "save.xml.~tmpAb3xYz". RemoveStaleTemporariesOf recognises exactly that shape.
constexpr char kTempMark[] = ".~tmp";
constexpr size_t kTempRandom = 6;

// Loops over short writes and retries on EINTR. Any other error returns false with errno still set
// for the caller.
bool WriteAll(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t w = Sys().write(fd, data + done, size - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(w);
    }
    return true;
}

// Examples: "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".".
std::string FolderOf(const std::string& name)
{
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

// Makes the rename itself durable.
void SyncFolder(const std::string& folder)
{
    // Failures are ignored: syncing the folder is only extra durability on top of a write that has
    // already succeeded.
    int fd = Sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    Sys().fsync(fd);
    Sys().close(fd);
}

// Opens a log-like file for writing without following a link and without
// blocking on a FIFO; only a regular file is kept open.
int OpenForLogging(const std::string& path, int extra)
{
    std::string name;
    if (!NameOf(path, &name)) return -1;
    // O_NONBLOCK makes a FIFO with no reader fail at once instead of hanging. The fstat below then
    // turns away anything that is not a regular file.
    int fd = ::open(name.c_str(), O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extra, 0644);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Any value outside the listed cases gives "unknown".
const char* FileStatusText(FileStatus status)
{
    switch (status) {
    case FileStatus::Ok:
        return "ok";
    case FileStatus::Missing:
        return "not found";
    case FileStatus::NotRegular:
        return "not a regular file";
    case FileStatus::TooLarge:
        return "too large";
    case FileStatus::ReadError:
        return "read error";
    case FileStatus::BadName:
        return "bad name";
    }
    return "unknown";
}

int OpenRegularFile(const std::string& path, FileStatus* status)
{
    FileStatus dummy;
    // The status pointer is optional; without one the result goes to a local that is then dropped.
    FileStatus& st = status ? *status : dummy;
    std::string name;
    if (!NameOf(path, &name)) {
        st = FileStatus::BadName;
        return -1;
    }
    // Non-blocking so that opening a FIFO does not wait for a writer.
    int fd = Sys().open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
        // Example: EACCES gives ReadError, while a missing file or a missing folder along the way
        // gives Missing.
        st = (errno == ENOENT || errno == ENOTDIR) ? FileStatus::Missing : FileStatus::ReadError;
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Sys().close(fd);
        st = FileStatus::NotRegular;
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    // Once the file is known to be regular, the non-blocking flag is cleared so later reads wait
    // normally.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    st = FileStatus::Ok;
    return fd;
}

FILE* OpenRegularStream(const std::string& path, FileStatus* status)
{
    int fd = OpenRegularFile(path, status);
    if (fd < 0) return nullptr;
    // On success the FILE owns the descriptor, and fclose will close it.
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        if (status) *status = FileStatus::ReadError;
    }
    return f;
}

// The data is replaced only when the status is Ok. The error code is filled in for a failed open,
// fstat or read, but not for TooLarge.
FileStatus ReadFile(const std::string& path, std::string* data, uint64_t maxBytes, int* error)
{
    FileStatus status;
    int fd = OpenRegularFile(path, &status);
    if (fd < 0) {
        if (error) *error = errno;
        return status;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        if (error) *error = errno;
        Sys().close(fd);
        return FileStatus::ReadError;
    }
    // A size reported above the limit is refused before anything is read.
    if (uint64_t(info.st_size) > maxBytes) {
        Sys().close(fd);
        return FileStatus::TooLarge;
    }
    // The size is a hint: files such as /proc entries report 0, and a file
    // may change while it is read. The bound holds for what is really read.
    std::string s;
    // The capacity reserved here is already at most maxBytes after the check above.
    s.reserve(size_t(info.st_size));
    char buf[65536];
    status = FileStatus::Ok;
    for (;;) {
        ssize_t n = Sys().read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = errno;
            status = FileStatus::ReadError;
            break;
        }
        if (n == 0) break;
        // Example: with maxBytes 100, a file that grows to 150 bytes during the read fails here on
        // its first 150-byte chunk.
        if (uint64_t(s.size()) + uint64_t(n) > maxBytes) {
            status = FileStatus::TooLarge;
            break;
        }
        s.append(buf, size_t(n));
    }
    Sys().close(fd);
    if (status == FileStatus::Ok) *data = std::move(s);
    return status;
}

FileStatus ReadFile(const std::string& path, std::string* data, uint64_t maxBytes)
{
    return ReadFile(path, data, maxBytes, nullptr);
}

// Uses the limit that the two-argument ReadFile call defaults to, and reports any failure as
// false.
bool ReadWholeFile(const std::string& path, std::string* data)
{
    return ReadFile(path, data) == FileStatus::Ok;
}

// stat follows links, so a link to a regular file counts as one. Exists uses lstat instead, so
// even a dangling link exists.
bool IsRegularFile(const std::string& path)
{
    std::string name;
    struct stat st;
    return NameOf(path, &name) && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RegularFileSize(const std::string& path, uint64_t* size)
{
    std::string name;
    struct stat st;
    if (!NameOf(path, &name) || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = uint64_t(st.st_size);
    return true;
}

// realpath resolves every link and needs the file to exist. Any failure gives an empty string.
std::string CanonicalPath(const std::string& path)
{
    std::string name;
    if (!NameOf(path, &name)) return std::string();
    char* real = ::realpath(name.c_str(), nullptr);
    if (!real) return std::string();
    std::string out = real;
    std::free(real);
    return out;
}

bool IsFolder(const std::string& path)
{
    std::string name;
    struct stat st;
    return NameOf(path, &name) && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    std::string name;
    struct stat st;
    return NameOf(path, &name) && ::lstat(name.c_str(), &st) == 0;
}

// Returns 0 when the folder opens. EIO stands in when opendir fails without setting errno.
int FolderReadError(const std::string& folder)
{
    DIR* d = Sys().opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return errno ? errno : EIO;
    ::closedir(d);
    return 0;
}

namespace {

// Examples: "a//" becomes "a", "/" stays "/", and "" becomes ".".
std::string WithoutTrailingSlashes(std::string name)
{
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name.empty() ? std::string(".") : name;
}

} // namespace

// Both outputs are zero when stat fails.
bool FolderIdentity(const std::string& folder, uint64_t* device, uint64_t* inode)
{
    struct stat st;
    const bool known = ::stat(WithoutTrailingSlashes(folder).c_str(), &st) == 0;
    *device = known ? uint64_t(st.st_dev) : 0;
    *inode = known ? uint64_t(st.st_ino) : 0;
    return known;
}

// Folders are compared by device and inode, so two spellings or a link compare equal. When either
// folder is missing, only the cleaned names are compared: "save/" equals "save".
bool SameFolder(const std::string& a, const std::string& b)
{
    const std::string na = WithoutTrailingSlashes(a), nb = WithoutTrailingSlashes(b);
    struct stat sa, sb;
    if (::stat(na.c_str(), &sa) == 0 && ::stat(nb.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return na == nb;
}

// AT_EACCESS checks with the effective ids. Both write and search rights are needed to create an
// entry inside the folder.
bool RightsLetWriteIn(const std::string& folder)
{
    return ::faccessat(AT_FDCWD, WithoutTrailingSlashes(folder).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Creates each level in turn: "a/b/c" makes "a", then "a/b", then "a/b/c". An existing level is
// fine.
bool MakeFolders(const std::string& path, unsigned mode)
{
    if (path.empty()) return false;
    std::string p = ToForwardSlashes(path);
    for (size_t pos = 1; pos <= p.size(); ++pos) {
        if (pos < p.size() && p[pos] != '/') continue;
        std::string level = p.substr(0, pos);
        // Starting at position 1 skips a lone leading "/", and a doubled slash gives a prefix
        // ending in '/', which is skipped too.
        if (level.empty() || level.back() == '/') continue;
        if (Sys().mkdir(level.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    // The final check catches a plain file in the last place, which mkdir's EEXIST would otherwise
    // let pass.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Example: "/usr/games/kv" gives "/usr/games/". The result is empty when the link cannot be read.
std::string ProgramFolder()
{
    char exe[4096] = {};
    // readlink adds no terminating zero, so only the n bytes it returned are used.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    std::string e(exe, size_t(n));
    return e.substr(0, e.rfind('/') + 1);
}

std::string WorkingFolder()
{
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd - 1)) return std::string();
    std::string s = cwd;
    // Only a root working folder already ends in '/'.
    if (s.back() != '/') s += '/';
    return s;
}

namespace {

bool g_appFolderSet = false;
std::string g_appFolder;

std::string WithSlash(std::string s)
{
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

} // namespace

// Looks in this order: KV_APP_DIR (a relative value is taken from the working folder), the
// program's folder if it holds "data", the working folder if it does, the program's folder, the
// working folder, and finally "./".
std::string FindApplicationFolder()
{
    const std::string cwd = WorkingFolder();
    if (const char* env = std::getenv("KV_APP_DIR"); env && *env) {
        std::string dir = env;
        if (dir[0] != '/') dir = cwd + dir;
        return WithSlash(dir);
    }
    const std::string exeDir = ProgramFolder();
    if (!exeDir.empty() && IsFolder(exeDir + "data")) return exeDir;
    // Running a build tree's program from the source folder.
    if (!cwd.empty() && IsFolder(cwd + "data")) return cwd;
    if (!exeDir.empty()) return exeDir;
    return cwd.empty() ? std::string("./") : cwd;
}

std::string ApplicationFolder()
{
    // Nothing is cached: until SetApplicationFolder is called, each call searches again.
    return g_appFolderSet ? g_appFolder : FindApplicationFolder();
}

void SetApplicationFolder(const std::string& folder)
{
    g_appFolderSet = true;
    g_appFolder = WithSlash(ToForwardSlashes(folder));
}

void ResetApplicationFolder()
{
    g_appFolderSet = false;
    g_appFolder.clear();
}

std::string DataPath(const std::string& name)
{
    if (name.empty()) return name;
    // A path that starts with '/' or '\\', or has a drive colon as in "C:x", is used as it is.
    // Anything else gets the application folder in front: "gfx/a.png" becomes "<app>/gfx/a.png".
    const bool absolute = name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':');
    return absolute ? name : ApplicationFolder() + name;
}

std::string ErrorText(int error)
{
    char buf[256] = {};
    // The GNU form returns the text, which may or may not be in buf.
    return ::strerror_r(error, buf, sizeof buf);
}

FileWriteScope::FileWriteScope(const std::string& what)
{
    // Blocks while another thread holds a scope, so writes from different threads never overlap.
    // The gate is always taken before the list mutex.
    WriteGate().lock();
    const std::lock_guard<std::mutex> lock(UnderWayMutex());
    UnderWay().push_back({this, what.empty() ? std::string("a file") : what, std::string()});
}

FileWriteScope::~FileWriteScope()
{
    {
        const std::lock_guard<std::mutex> lock(UnderWayMutex());
        std::vector<OpenScope>& open = UnderWay();
        // The search runs from the end because nested scopes on one thread are added last and
        // removed first.
        for (size_t i = open.size(); i-- > 0;)
            if (open[i].scope == this) {
                open.erase(open.begin() + std::ptrdiff_t(i));
                break;
            }
    }
    // The end of every scope counts as a step, even when the write failed early.
    WriteStep();
    WriteGate().unlock();
}

// A snapshot taken under the list mutex: the names of the scopes open now, and the step count.
WritesUnderWay WritesNow()
{
    WritesUnderWay now;
    const std::lock_guard<std::mutex> lock(UnderWayMutex());
    for (const OpenScope& open : UnderWay()) now.names.push_back(open.name);
    now.steps = g_writeSteps.load(std::memory_order_relaxed);
    return now;
}

// If the gate is won within the wait, no scope is open and the list of unfinished writes stays
// empty. Otherwise each open write is listed and its temporary removed. The gate is kept, so no
// new scope can start before _exit.
void EndProcessBetweenWrites(double waitSeconds,
                             const std::function<int(const std::vector<std::string>& unfinished)>& last)
{
    // Never unlocked: the process ends holding it.
    const bool between = WriteGate().try_lock_for(std::chrono::duration<double>(waitSeconds));
    std::vector<std::string> unfinished;
    if (!between) {
        const std::lock_guard<std::mutex> lock(UnderWayMutex());
        for (const OpenScope& open : UnderWay()) {
            unfinished.push_back(open.name);
            // Its rename never comes: the old file stays, the new text goes.
            if (!open.temporary.empty()) ::unlink(open.temporary.c_str());
        }
    }
    // The callback's return value becomes the exit status. _exit skips atexit handlers and static
    // destructors, so nothing else gets a chance to write.
    const int code = last ? last(unfinished) : 0;
    ::_exit(code);
}

// Write, fsync, close and rename happen in that order, so the target holds either its old text or
// the complete new text. On failure the temporary is removed and errno is set, EIO if nothing else
// is known.
bool WriteFileAtomically(const std::string& path, const std::string& data, unsigned newMode)
{
    const FileWriteScope writing(path);
    std::string name;
    if (!NameOf(path, &name)) {
        errno = EINVAL;
        return false;
    }
    std::string tmpl = name + kTempMark + std::string(kTempRandom, 'X');
    std::vector<char> temp(tmpl.begin(), tmpl.end());
    temp.push_back('\0');
    // mkostemp replaces the six X's and creates the file new, so no existing name is taken over.
    int fd = Sys().mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // Recorded so that a forced end removes this temporary.
    NoteTemporary(&writing, temp.data());
    WriteStep();
    // Keep the mode of the file we replace.
    struct stat st;
    // stat follows a link here, while rename replaces the link itself with a regular file.
    mode_t mode = (::stat(name.c_str(), &st) == 0) ? (st.st_mode & 07777) : mode_t(newMode);
    ::fchmod(fd, mode);
    bool ok = WriteAll(fd, data.data(), data.size());
    int err = ok ? 0 : errno;
    WriteStep();
    // errno is saved at once, before close or unlink can overwrite it.
    if (ok && Sys().fsync(fd) != 0) ok = false, err = errno;
    WriteStep();
    // A close error counts only if nothing failed before it, so the first error is the one
    // reported.
    if (Sys().close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && Sys().rename(temp.data(), name.c_str()) != 0) ok = false, err = errno;
    NoteTemporary(&writing, std::string());
    WriteStep();
    if (!ok) {
        Sys().unlink(temp.data());
        errno = err ? err : EIO;
        return false;
    }
    // The folder is synced only after a successful rename.
    SyncFolder(FolderOf(name));
    return true;
}

// Opens without a FileWriteScope. A missing file is created with mode 0644, less the umask.
// O_APPEND puts each write at the current end.
bool AppendToFile(const std::string& path, const std::string& data)
{
    int fd = OpenForLogging(path, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) return false;
    int flags = ::fcntl(fd, F_GETFL);
    // The non-blocking flag was needed only for the open, so it is cleared to let writes wait
    // instead of failing with EAGAIN.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    bool ok = WriteAll(fd, data.data(), data.size());
    if (::close(fd) != 0) ok = false;
    return ok;
}

// A missing file is created empty.
bool TruncateFile(const std::string& path)
{
    int fd = OpenForLogging(path, O_WRONLY | O_CREAT);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, 0) == 0;
    ::close(fd);
    return ok;
}

// Example: for a 10-byte file "<a>x</log>" and the trailer "</log>", writing starts at offset 4
// where the trailer begins. Without that trailer the data is appended at the end. The file must
// already exist, and the change is made in place, not atomically.
bool ReplaceTrailer(const std::string& path, const std::string& trailer, const std::string& data)
{
    int fd = OpenForLogging(path, O_RDWR); // an existing file only
    if (fd < 0) return false;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    off_t at = ok ? st.st_size : 0;
    // An empty trailer, or one longer than the file, cannot match, so writing starts at the end.
    if (ok && !trailer.empty() && uint64_t(st.st_size) >= trailer.size()) {
        std::string tail(trailer.size(), '\0');
        off_t from = st.st_size - off_t(trailer.size());
        ssize_t n = ::pread(fd, &tail[0], tail.size(), from);
        if (n == ssize_t(tail.size()) && tail == trailer) at = from;
    }
    if (ok) {
        size_t done = 0;
        while (ok && done < data.size()) {
            ssize_t w = ::pwrite(fd, data.data() + done, data.size() - done, at + off_t(done));
            if (w < 0 && errno == EINTR) continue;
            // A zero-byte write counts as failure, so the loop cannot spin forever.
            if (w <= 0) ok = false;
            else done += size_t(w);
        }
        // Written over a trailer longer than the new text: cut the rest.
        if (ok && at + off_t(data.size()) < st.st_size) ok = ::ftruncate(fd, at + off_t(data.size())) == 0;
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

// fileSize reports the whole size even though only the tail is returned.
FileStatus ReadFileTail(const std::string& path, uint64_t maxBytes, std::string* data, uint64_t* fileSize)
{
    FileStatus status;
    int fd = OpenRegularFile(path, &status);
    if (fd < 0) return status;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return FileStatus::ReadError;
    }
    uint64_t size = uint64_t(st.st_size);
    if (fileSize) *fileSize = size;
    // Example: size 1000 and maxBytes 300 give from 700, so the last 300 bytes are read.
    uint64_t from = size > maxBytes ? size - maxBytes : 0;
    std::string s(size_t(size - from), '\0');
    size_t got = 0;
    while (got < s.size()) {
        ssize_t n = ::pread(fd, &s[got], s.size() - got, off_t(from + got));
        if (n < 0 && errno == EINTR) continue;
        // The end of the file or an error stops the loop. What was read so far is returned.
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    // Shrinks the result to what was actually read, in case the file shrank meanwhile.
    s.resize(got);
    *data = std::move(s);
    return FileStatus::Ok;
}

bool CanCreateFileIn(const std::string& folder, const std::string& probeName)
{
    return CanCreateFileIn(folder, probeName, nullptr);
}

// The probe name is appended directly, so the folder needs its trailing slash. The probe is always
// removed afterwards, and the error code is set only when the folder cannot be written.
bool CanCreateFileIn(const std::string& folder, const std::string& probeName, int* error)
{
    std::string probe = folder + probeName;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = Sys().open(probe.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        // A leftover probe (or a link planted in its place): remove the name
        // itself, never what it points to, and try once more.
        Sys().unlink(probe.c_str());
        fd = Sys().open(probe.c_str(), flags, 0600);
    }
    int err = fd < 0 ? errno : 0;
    bool writable = false;
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            const char bytes[5] = {'p', 'r', 'o', 'b', 'e'};
            // Writing even one of the five bytes counts as writable.
            writable = Sys().write(fd, bytes, sizeof bytes) >= 1;
            if (!writable) err = errno;
        } else {
            // What opened is not a regular file.
            err = EEXIST;
        }
        Sys().close(fd);
        Sys().unlink(probe.c_str());
    }
    // EIO stands in when no errno explains the failure.
    if (!writable && error) *error = err ? err : EIO;
    return writable;
}

bool RenameFile(const std::string& from, const std::string& to)
{
    return Sys().rename(from.c_str(), to.c_str()) == 0;
}

// The list is cleared first, and a missing folder counts as success with no names. Order is as
// readdir gives it, not sorted. When the list reaches most, reading stops, so most 0 returns
// nothing.
bool ListRegularFiles(const std::string& folder, std::vector<std::string>* names, std::size_t most)
{
    names->clear();
    DIR* d = Sys().opendir(folder.empty() ? "." : folder.c_str());
    // Any other failure to open the folder returns false.
    if (!d) return errno == ENOENT;
    const int dfd = ::dirfd(d);
    while (struct dirent* e = ::readdir(d)) {
        // Links are not followed: a link to a file is left out.
        if (names->size() == most) break;
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) names->push_back(entry);
    }
    ::closedir(d);
    return true;
}

// Returns the descriptor, which is the lock handle, or -1. A lock someone else holds fails at once
// instead of waiting. flock locks belong to the open file, so a second call in the same process on
// the same path also fails.
int LockExclusive(const std::string& path)
{
    // An empty path or one ending in '/' locks a folder. Any other path locks a file, created with
    // mode 0600 if it is missing.
    const bool folder = path.empty() || path.back() == '/';
    const std::string name = path.empty() ? std::string("./") : path;
    // Never through a link, never waiting on a FIFO, not handed to programs
    // the game starts. A lock needs no writing: a file the user may only
    // read (or a read-only file system) still takes one.
    const int common = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = folder ? Sys().open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)
                    : Sys().open(name.c_str(), O_RDWR | O_CREAT | common, 0600);
    // Falls back to a read-only open when write access is refused or the file system is read-only.
    if (fd < 0 && !folder && (errno == EACCES || errno == EROFS)) fd = Sys().open(name.c_str(), O_RDONLY | common, 0);
    if (fd < 0) return -1;
    if (Sys().flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is kept across the close so the caller sees why the flock failed.
        const int error = errno;
        Sys().close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Closing the descriptor releases the flock.
void Unlock(int handle)
{
    if (handle >= 0) Sys().close(handle);
}

// The guard lasts for the whole call, so the NameOf inside ReadFile takes the path as spelt.
FileStatus ReadFileAsSpelt(const std::string& path, std::string* data, uint64_t maxBytes, int* error)
{
    const AsSpelt spelt;
    return ReadFile(path, data, maxBytes, error);
}

bool WriteFileAtomicallyAsSpelt(const std::string& path, const std::string& data, unsigned newMode)
{
    const AsSpelt spelt;
    return WriteFileAtomically(path, data, newMode);
}

bool RemoveFileAsSpelt(const std::string& path)
{
    const AsSpelt spelt;
    return RemoveFile(path);
}

bool RemoveFile(const std::string& path)
{
    std::string name;
    if (!NameOf(path, &name)) return false;
    // A file that is already gone counts as removed. A link is removed itself, not what it points
    // to.
    return Sys().unlink(name.c_str()) == 0 || errno == ENOENT;
}

namespace {

// Removes the stale temporaries in `folder` whose target name passes `wanted`.
template <class Wanted>
int RemoveStaleTemporariesOf(const std::string& folder, int minAgeSeconds, Wanted wanted)
{
    // Removes an entry only when all of these hold: it ends in ".~tmp" and six letters or digits,
    // the part before that passes wanted, it is a regular file owned by the effective user, and it
    // is at least minAgeSeconds old. Returns how many were removed.
    DIR* d = Sys().opendir(folder.c_str());
    if (!d) return 0;
    int dfd = ::dirfd(d);
    time_t now = Sys().time();
    int removed = 0;
    const size_t mark = sizeof kTempMark - 1;
    while (struct dirent* e = ::readdir(d)) {
        std::string entry = e->d_name;
        // The name needs at least one character of target in front of the mark and the random
        // part.
        if (entry.size() <= mark + kTempRandom) continue;
        const size_t at = entry.size() - kTempRandom - mark;
        if (entry.compare(at, mark, kTempMark) != 0 || !wanted(entry.substr(0, at))) continue;
        bool random = true;
        for (size_t i = at + mark; i < entry.size(); ++i) {
            char c = entry[i];
            random = random && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        }
        if (!random) continue;
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Links, folders and other users' files are left alone.
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // The age guard spares a temporary still being written. A modification time in the future
        // gives a negative age and is spared as well.
        if (now - st.st_mtime < minAgeSeconds) continue;
        if (Sys().unlink((folder + "/" + entry).c_str()) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
}

std::string BaseName(const std::string& name)
{
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

// Only temporaries for this one file: their target must equal its base name exactly.
int RemoveStaleTemporaries(const std::string& path, int minAgeSeconds)
{
    std::string name;
    if (!NameOf(path, &name)) return 0;
    const std::string base = BaseName(name);
    return RemoveStaleTemporariesOf(FolderOf(name), minAgeSeconds,
                                    [&](const std::string& target) { return target == base; });
}

// The target must be strictly longer than the suffix: "_state.xml" matches "Ann_state.xml" but not
// "_state.xml" alone.
int RemoveStaleTemporariesIn(const std::string& folder, const std::string& nameSuffix, int minAgeSeconds)
{
    std::string name;
    if (!NameOf(folder.empty() ? std::string(".") : folder, &name)) return 0;
    return RemoveStaleTemporariesOf(name, minAgeSeconds, [&](const std::string& target) {
        return target.size() > nameSuffix.size() &&
               target.compare(target.size() - nameSuffix.size(), nameSuffix.size(), nameSuffix) == 0;
    });
}

// Uses the same suffix rule: the name must be longer than the suffix. Only regular files are
// listed, links are not followed, and a folder that cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& nameSuffix)
{
    std::vector<std::string> found;
    std::string name;
    if (!NameOf(folder.empty() ? std::string(".") : folder, &name)) return found;
    DIR* d = Sys().opendir(name.c_str());
    if (!d) return found;
    const int dfd = ::dirfd(d);
    while (struct dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        if (entry.size() <= nameSuffix.size() ||
            entry.compare(entry.size() - nameSuffix.size(), nameSuffix.size(), nameSuffix) != 0)
            continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) found.push_back(entry);
    }
    ::closedir(d);
    // Sorted by byte order, so the result does not depend on readdir order.
    std::sort(found.begin(), found.end());
    return found;
}

// Nanoseconds since the epoch. stat follows links, and only a regular file gives a time.
bool ModifiedTime(const std::string& path, int64_t* nanoseconds)
{
    std::string name;
    struct stat st {};
    if (!NameOf(path, &name) || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *nanoseconds = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

namespace {

// Whether `rest` (what follows "<name>.<tag>-") is exactly a stamp of ours:
// "YYYYMMDD-HHMMSS", or that and "-N" with N a counter from 2 on. A player's
// own file named almost like it ("2024-01-01_1200", "...-backup") is not.
bool ParseKeptStamp(const std::string& rest, long* counter)
{
    // True only if count characters from the position from are all digits. A position past the end
    // fails.
    auto digits = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i)
            if (i >= rest.size() || rest[i] < '0' || rest[i] > '9') return false;
        return true;
    };
    // Example: "20240101-120000" is accepted with counter 1.
    if (rest.size() < 15 || !digits(0, 8) || rest[8] != '-' || !digits(9, 6)) return false;
    *counter = 1;
    if (rest.size() == 15) return true;
    // The counter is 1 to 9 digits with no leading zero, so strtol cannot overflow. Example: "-3"
    // gives 3, while "-02" and "-1" are refused.
    if (rest[15] != '-' || rest.size() > 16 + 9 || rest[16] == '0' || !digits(16, rest.size() - 16)) return false;
    *counter = std::strtol(rest.c_str() + 16, nullptr, 10);
    return *counter >= 2;
}

} // namespace

// Moves the file to "<path>.<tag>-YYYYMMDD-HHMMSS", with "-N" added when needed, inside a
// FileWriteScope, and returns that name, or an empty string on failure. It then prunes older
// copies so that at most keep remain, the new one included. A negative keep prunes nothing.
std::string KeepFileAside(const std::string& path, const std::string& tag, int keep)
{
    const FileWriteScope writing(path);
    std::string name;
    if (!NameOf(path, &name)) {
        errno = EINVAL;
        return std::string();
    }
    char stamp[32] = {};
    time_t now = Sys().time();
    struct tm local {};
    ::localtime_r(&now, &local);
    // The stamp uses local time.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string prefix = name + "." + tag + "-";

    // The copies of this tag so far: only names exactly ours.
    struct Copy {
        std::string stamp;
        long counter;
        std::string entry;
    };
    // Directory entries are matched against the base name of the prefix, because readdir gives
    // names without their folder.
    const std::string folder = FolderOf(name), start = BaseName(prefix);
    std::vector<Copy> copies;
    if (DIR* d = Sys().opendir(folder.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            std::string entry = e->d_name;
            if (entry.compare(0, start.size(), start) != 0) continue;
            long counter = 1;
            if (!ParseKeptStamp(entry.substr(start.size()), &counter)) continue;
            // Records the 15-character stamp so that copies from the same second can be found
            // below.
            copies.push_back({entry.substr(start.size(), 15), counter, entry});
        }
        ::closedir(d);
    }
    // A counter above every copy of this second, even one removed since:
    // names never repeat.
    long counter = 0;
    // Example: existing copies "...-20240101-120000" (counter 1) and "...-20240101-120000-2" make
    // the next name end in "-3".
    for (const Copy& c : copies)
        if (c.stamp == stamp) counter = std::max(counter, c.counter);
    std::string kept;
    for (++counter;; ++counter) {
        kept = prefix + stamp + (counter > 1 ? "-" + std::to_string(counter) : std::string());
        if (!Exists(kept)) break;
    }
    // A hard link never replaces a name that appeared meanwhile; a folder
    // that takes no links still gets the rename.
    if (Sys().link(name.c_str(), kept.c_str()) == 0) {
        // After the link both names refer to the file, so dropping the old name completes the
        // move.
        Sys().unlink(name.c_str());
    } else if (errno == EEXIST || Sys().rename(name.c_str(), kept.c_str()) != 0) {
        return std::string();
    }
    struct stat made {};
    // Remembers the new copy's device and inode so pruning can tell it apart.
    if (::lstat(kept.c_str(), &made) != 0) return std::string();
    // The older copies beyond the ones to keep go, the oldest first by their
    // own modification times: the clock in the names may have been reset
    // since (then a new copy's name sorts before older ones). The copy just
    // made is never one of them.
    struct Aged {
        struct timespec time;
        std::string stamp;
        long counter;
        std::string entry;
    };
    std::vector<Aged> others;
    for (const Copy& c : copies) {
        struct stat st {};
        const std::string full = folder + "/" + c.entry;
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_dev == made.st_dev && st.st_ino == made.st_ino) continue;
        others.push_back({st.st_mtim, c.stamp, c.counter, c.entry});
    }
    // Oldest modification time first, with ties broken by stamp and then counter, so the order is
    // stable.
    std::sort(others.begin(), others.end(), [](const Aged& a, const Aged& b) {
        if (a.time.tv_sec != b.time.tv_sec) return a.time.tv_sec < b.time.tv_sec;
        if (a.time.tv_nsec != b.time.tv_nsec) return a.time.tv_nsec < b.time.tv_nsec;
        return std::tie(a.stamp, a.counter) < std::tie(b.stamp, b.counter);
    });
    // Example: keep 3 gives room 2. With five older copies, indexes 0 to 2 are removed, leaving
    // the two newest plus the new copy. A keep of 0 or 1 removes every older copy.
    const size_t room = keep > 0 ? size_t(keep) - 1 : 0;
    for (size_t i = 0; keep >= 0 && i + room < others.size(); ++i)
        Sys().unlink((folder + "/" + others[i].entry).c_str());
    return kept;
}

} // namespace platform
