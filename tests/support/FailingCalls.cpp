/*
 * Gives the file module a table of system calls that asks the installed fault before each call
 * and, when it answers with an errno value, fails with it instead of calling through. Descriptors
 * are mapped to the names they were opened by, together with device and inode, so read, write,
 * fsync, close and flock can be judged by file name. FailingCalls installs the fault and the
 * table; its destructor restores the real calls and empties the map.
 */
#include "support/FailingCalls.h"

#include "platform/SystemCalls.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

namespace ktest {
namespace {

// Read without a lock by every wrapped call.
CallFault g_fault;

// The names open descriptors were opened by, for the calls made on them,
// with the file each was, since a descriptor closed outside the table (a
// stream's) may come back for another file.
struct Opening {
    std::string name;
    dev_t device;
    ino_t inode;
};
std::mutex g_namesMutex;
std::map<int, Opening> g_names;

std::string NameOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::string();
    const std::lock_guard<std::mutex> lock(g_namesMutex);
    auto it = g_names.find(fd);
    // A descriptor number now used for another file, with a different device or inode, yields an
    // empty name rather than the old one; so does a descriptor fstat cannot inspect.
    if (it == g_names.end() || it->second.device != st.st_dev || it->second.inode != st.st_ino) return std::string();
    return it->second.name;
}

void Opened(int fd, const std::string& name)
{
    struct stat st {};
    // Failed opens are not recorded; a reused number overwrites its old entry.
    if (fd < 0 || ::fstat(fd, &st) != 0) return;
    const std::lock_guard<std::mutex> lock(g_namesMutex);
    g_names[fd] = Opening{name, st.st_dev, st.st_ino};
}

// The errno value the fault gives the call, 0 when it runs.
int Fault(Call call, const std::string& path)
{
    // With no fault installed every call runs.
    return g_fault ? g_fault(call, path) : 0;
}

const platform::SystemCalls& Real()
{
    return platform::RealSystemCalls();
}

int Fails(int error)
{
    // Answers like a failing system call: -1 with errno set.
    errno = error;
    return -1;
}

// Starts from the real table, so any call without a wrapper below runs unchanged.
const platform::SystemCalls kFailing = [] {
    platform::SystemCalls c = platform::RealSystemCalls();
    c.open = [](const char* path, int flags, unsigned mode) {
        if (int e = Fault(Call::Open, path)) return Fails(e);
        const int fd = Real().open(path, flags, mode);
        Opened(fd, path);
        return fd;
    };
    c.read = [](int fd, void* data, std::size_t size) -> ssize_t {
        if (int e = Fault(Call::Read, NameOf(fd))) return Fails(e);
        return Real().read(fd, data, size);
    };
    c.write = [](int fd, const void* data, std::size_t size) -> ssize_t {
        if (int e = Fault(Call::Write, NameOf(fd))) return Fails(e);
        return Real().write(fd, data, size);
    };
    c.fsync = [](int fd) {
        if (int e = Fault(Call::Fsync, NameOf(fd))) return Fails(e);
        return Real().fsync(fd);
    };
    c.close = [](int fd) {
        // The name is taken before the entry is erased, since NameOf needs that entry.
        const std::string name = NameOf(fd);
        {
            const std::lock_guard<std::mutex> lock(g_namesMutex);
            g_names.erase(fd);
        }
        // A failed close still lets go of the descriptor.
        const int e = Fault(Call::Close, name);
        // The real close runs even when the fault fires; its own result is returned only when
        // there is no fault.
        const int rc = Real().close(fd);
        return e ? Fails(e) : rc;
    };
    c.mkostemp = [](char* pattern, int flags) {
        // The fault sees the pattern before mkostemp fills in its X's in place, so the name
        // recorded is the finished path.
        if (int e = Fault(Call::Mkostemp, pattern)) return Fails(e);
        const int fd = Real().mkostemp(pattern, flags);
        Opened(fd, pattern);
        return fd;
    };
    c.rename = [](const char* from, const char* to) {
        // Rename and Link are judged by the destination name.
        if (int e = Fault(Call::Rename, to)) return Fails(e);
        return Real().rename(from, to);
    };
    c.link = [](const char* from, const char* to) {
        if (int e = Fault(Call::Link, to)) return Fails(e);
        return Real().link(from, to);
    };
    c.unlink = [](const char* path) {
        if (int e = Fault(Call::Unlink, path)) return Fails(e);
        return Real().unlink(path);
    };
    c.mkdir = [](const char* path, unsigned mode) {
        if (int e = Fault(Call::Mkdir, path)) return Fails(e);
        return Real().mkdir(path, mode);
    };
    c.opendir = [](const char* path) -> DIR* {
        if (int e = Fault(Call::Opendir, path)) {
            errno = e;
            return nullptr;
        }
        return Real().opendir(path);
    };
    c.flock = [](int fd, int operation) {
        if (int e = Fault(Call::Flock, NameOf(fd))) return Fails(e);
        return Real().flock(fd, operation);
    };
    return c;
}();

} // namespace

CallFault FailOn(Call call, std::string prefix, int error)
{
    return [call, prefix = std::move(prefix), error](Call c, const std::string& path) {
        // Example: FailOn(Call::Write, "/data/", ENOSPC) fails writes to /data/save with ENOSPC
        // and lets every other call run.
        return c == call && path.rfind(prefix, 0) == 0 ? error : 0;
    };
}

std::string Target(const std::string& path)
{
    static const std::string kMark = ".~tmp";
    const std::size_t at = path.rfind(kMark);
    // Only a mark followed by exactly six characters counts: "a.~tmpAbC123" gives "a", while
    // "a.~tmp" and "a.~tmp12" stay unchanged.
    return at != std::string::npos && path.size() == at + kMark.size() + 6 ? path.substr(0, at) : path;
}

FailingCalls::FailingCalls(CallFault fault)
{
    // The fault is set before the table goes in, so the first wrapped call already sees it.
    g_fault = std::move(fault);
    platform::SetSystemCallsForTest(&kFailing);
}

FailingCalls::~FailingCalls()
{
    // The real calls come back before the fault and the names are cleared.
    platform::SetSystemCallsForTest(nullptr);
    g_fault = nullptr;
    const std::lock_guard<std::mutex> lock(g_namesMutex);
    g_names.clear();
}

void FailingCalls::Set(CallFault fault)
{
    g_fault = std::move(fault);
}

} // namespace ktest
