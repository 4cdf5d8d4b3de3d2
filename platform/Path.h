// File names as the data writes them (authored on Windows) made usable here:
// '\' is a separator like '/', and a name that does not exist with its exact
// letter case is looked up case-insensitively, one component at a time.
// Every file the program opens goes through ResolvePath.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Longest path we accept, in characters (the engine's fixed path buffers hold
// this many plus a terminator). Longer names are refused, never cut: a cut
// name can name another file.
constexpr size_t kMaxPathChars = 259;

// Turns every '\' into '/'.
std::string ToForwardSlashes(const std::string& path);

// The name to open for `path`: slashes normalised; when the exact name does
// not exist, each component that does not exist is replaced by the entry of
// its folder that matches it ignoring ASCII letter case (the first such entry
// in byte order when several match). Components after the first one that
// cannot be found stay as given, so the result also serves for creating new
// files. Relative names stay relative (to the working folder).
// False (and `out` untouched) for an empty name or one longer than kMaxPathChars.
bool ResolvePath(const std::string& path, std::string* out);

// Convenience: the resolved name, or "" when ResolvePath refuses it.
std::string Resolved(const std::string& path);

// ASCII case-insensitive comparison helpers.
bool EqualsNoCase(const std::string& a, const std::string& b);
int CompareNoCase(const std::string& a, const std::string& b);

// Windows-style wildcard match, ignoring ASCII case: '*' any run, '?' one
// character; a trailing ".*" also matches names without an extension
// ("*.*" matches everything).
bool WildcardMatch(const char* pattern, const char* name);

struct DirEntry {
    std::string name;
    bool folder = false;
};

// Entries of a folder matching a wildcard given as "folder/pattern" (the
// folder part goes through ResolvePath; no folder part means the working
// folder), without "." and "..", in a stable order (ignoring case, then byte
// order). Empty when the folder cannot be read or the name is too long.
std::vector<DirEntry> FindEntries(const std::string& wildcardPath);

} // namespace platform
