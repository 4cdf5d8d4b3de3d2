// The only road from the progress store to the disk. The game uses the real
// file functions; a test puts a layer in between that fails calls, makes
// folders unreadable and stops the "process" between any two calls, so the
// store's rules are proven against every order of failures.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace profilestore {

enum class ReadResult { Ok, Missing, TooLarge, Refused };

class StoreFiles {
public:
    virtual ~StoreFiles() = default;
    // The whole file, at most maxBytes. Refused: the system would not read
    // it (or it is no regular file); `error` then holds the errno value.
    virtual ReadResult Read(const std::string& path, std::string* data, std::size_t maxBytes, int* error) = 0;
    // Replaces the file with the bytes: a temporary written and synced, then
    // renamed over the name. False (errno saying why) leaves the old file.
    virtual bool WriteWhole(const std::string& path, const std::string& data) = 0;
    // Renames a file (replacing `to`). False with errno.
    virtual bool Rename(const std::string& from, const std::string& to) = 0;
    // Removes a file; true when it is gone.
    virtual bool Remove(const std::string& path) = 0;
    // The names of the regular files in the folder; false (errno) when the
    // folder cannot be read. A missing folder is an empty one.
    virtual bool List(const std::string& folder, std::vector<std::string>* names) = 0;
    // Makes the folder and its missing parents (private to the user).
    virtual bool MakeFolder(const std::string& folder) = 0;
    // A token no other profile was ever given (a new profile's identity).
    virtual std::string NewToken() = 0;
    // Removes what writes cut short by a kill left: the temporaries of the
    // files in `folder` named `nameSuffix` or ending with it, once they are
    // old enough that no running write can own them. A layer may leave them.
    virtual void RemoveStaleTemporaries(const std::string& folder, const std::string& nameSuffix) {}
};

// The real disk (platform/File.h), every name taken exactly as spelt.
StoreFiles& RealStoreFiles();

} // namespace profilestore
