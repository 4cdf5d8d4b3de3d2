// The system calls the file module makes to read, write, list, rename and
// remove files, in one table: the real calls unless a test puts its own in.
// A test replaces entries to fail a call (a full disk, a refused read), to
// make a folder unreadable or read-only where permissions cannot (the tests
// may run as the superuser), or to stop the "process" between any two calls,
// beneath the real writer and reader rather than in a stand-in for them.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>

namespace platform {

struct SystemCalls {
    int (*open)(const char* path, int flags, unsigned mode);
    ssize_t (*read)(int fd, void* data, std::size_t size);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    // Makes and opens a temporary file from a "...XXXXXX" pattern.
    int (*mkostemp)(char* pattern, int flags);
    int (*rename)(const char* from, const char* to);
    int (*link)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path, unsigned mode);
    DIR* (*opendir)(const char* path);
    int (*flock)(int fd, int operation);
    // The wall clock, in seconds.
    std::time_t (*time)();
};

// The table in use.
const SystemCalls& Sys();
// The system's own calls.
const SystemCalls& RealSystemCalls();
// Tests: the table to use from now on (not copied: it must outlive its use);
// null restores the real calls.
void SetSystemCallsForTest(const SystemCalls* calls);

} // namespace platform
