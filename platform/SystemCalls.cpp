/*
 * Keeps the real system calls in one constant table and a pointer to the table in use. Sys() reads
 * through that pointer, so every caller sees a test's table from the moment SetSystemCallsForTest
 * installs it until a null call points back at the real one.
 */
#include "platform/SystemCalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// Aggregate initialization binds each lambda to the field in the same position, so these entries
// must stay in the struct's field order.
const SystemCalls kReal = {
    [](const char* path, int flags, unsigned mode) { return ::open(path, flags, mode_t(mode)); },
    [](int fd, void* data, std::size_t size) { return ::read(fd, data, size); },
    [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
    [](int fd) { return ::fsync(fd); },
    [](int fd) { return ::close(fd); },
    [](char* pattern, int flags) { return ::mkostemp(pattern, flags); },
    [](const char* from, const char* to) { return ::rename(from, to); },
    [](const char* from, const char* to) { return ::link(from, to); },
    [](const char* path) { return ::unlink(path); },
    [](const char* path, unsigned mode) { return ::mkdir(path, mode_t(mode)); },
    [](const char* path) { return ::opendir(path); },
    [](int fd, int operation) { return ::flock(fd, operation); },
    [] { return std::time(nullptr); },
};

const SystemCalls* g_calls = &kReal;

} // namespace

const SystemCalls& Sys()
{
    return *g_calls;
}

const SystemCalls& RealSystemCalls()
{
    return kReal;
}

void SetSystemCallsForTest(const SystemCalls* calls)
{
    g_calls = calls ? calls : &kReal;
}

} // namespace platform
