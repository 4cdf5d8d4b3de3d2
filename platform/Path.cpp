/*
 * Resolves paths case-insensitively and lists wildcard matches over POSIX directories. ResolvePath
 * walks a path one component at a time, keeping each component that exists and otherwise asking
 * FindNoCase for an entry with the same name ignoring case. FindEntries resolves its folder part
 * the same way, then filters the folder's entries with WildcardMatch, which builds on MatchFrom
 * and adds a rule for a trailing ".*". Case folding covers only ASCII letters, so other bytes must
 * match exactly.
 */
#include "platform/Path.h"

#include "platform/SystemCalls.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Uses lstat, so a symbolic link counts as existing even when its target is missing.
bool Exists(const std::string& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `folder` equal to `name` ignoring case; the smallest in byte
// order so the choice does not depend on the directory's internal order.
bool FindNoCase(const std::string& folder, const std::string& name, std::string* found)
{
    // An empty folder, which a relative first component produces, means the working folder.
    DIR* d = Sys().opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return false;
    bool any = false;
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!EqualsNoCase(e->d_name, name)) continue;
        // found is compared only once any is set, so its initial content does not matter.
        if (!any || std::strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
        any = true;
    }
    ::closedir(d);
    return any;
}

bool MatchFrom(const char* p, const char* n)
{
    // Iterative matcher with single-star backtracking: linear in practice and
    // never recursive, so hostile patterns cannot blow the stack.
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n) {
        if (*p == '*') {
            while (*p == '*') ++p;
            // A pattern ending in stars matches whatever remains of the name.
            if (!*p) return true;
            starP = p;
            starN = n;
        } else if (*p == '?' || (*p && Lower(*p) == Lower(*n))) {
            ++p;
            ++n;
        } else if (starP) {
            // On a mismatch after a star, the star absorbs one more character and matching
            // restarts just past it. With "a*c" and "abc", 'c' fails against 'b', starN advances,
            // and then 'c' matches 'c'.
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    // Once the name is used up, only stars may remain in the pattern, so "ab*" matches "ab" but
    // "ab?" does not.
    return *p == 0;
}

} // namespace

std::string ToForwardSlashes(const std::string& path)
{
    std::string s = path;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Compares folded bytes as unsigned, so non-ASCII bytes sort after ASCII. When one string is a
// prefix of the other, the shorter one comes first.
int CompareNoCase(const std::string& a, const std::string& b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(Lower(a[i]));
        unsigned char y = static_cast<unsigned char>(Lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool WildcardMatch(const char* pattern, const char* name)
{
    if (!pattern || !name) return false;
    if (MatchFrom(pattern, name)) return true;
    size_t len = std::strlen(pattern);
    // For a name without a dot, the pattern is retried without its final ".*". So "*.*" becomes
    // "*" and matches "README", and "data.*" also matches "data".
    if (len >= 2 && pattern[len - 2] == '.' && pattern[len - 1] == '*' && !std::strchr(name, '.')) {
        std::string base(pattern, len - 2);
        return MatchFrom(base.c_str(), name);
    }
    return false;
}

bool ResolvePath(const std::string& path, std::string* out)
{
    if (path.empty() || path.size() > kMaxPathChars) return false;
    // A name with an embedded NUL is refused, because the C calls would see only the part before
    // it.
    if (path.find('\0') != std::string::npos) return false;
    std::string p = ToForwardSlashes(path);
    // Fast path: when the name exists as given, no directory is read.
    if (Exists(p)) {
        *out = p;
        return true;
    }
    // Split into components, keeping the leading '/' of an absolute name.
    std::string result;
    size_t pos = 0;
    // Several leading slashes collapse into the one kept in result.
    if (p[0] == '/') {
        result = "/";
        while (pos < p.size() && p[pos] == '/') ++pos;
    }
    bool lost = false; // a component was not found: the rest stays as given
    while (pos < p.size()) {
        size_t next = p.find('/', pos);
        std::string comp = p.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        pos = next == std::string::npos ? p.size() : next + 1;
        if (comp.empty()) continue; // "a//b"
        std::string candidate = result + comp;
        // '.' and '..' are never looked up. After one component is not found, the later ones are
        // appended unchanged, since their folder cannot be read.
        if (!lost && comp != "." && comp != ".." && !Exists(candidate)) {
            std::string found;
            if (FindNoCase(result, comp, &found)) candidate = result + found;
            else lost = true;
        }
        result = candidate;
        // Only the last component lacks a following '/', so a trailing slash in the input is kept
        // in the result.
        if (next != std::string::npos) result += '/';
    }
    if (result.empty()) result = p;
    *out = result;
    return true;
}

std::vector<DirEntry> FindEntries(const std::string& wildcardPath)
{
    std::vector<DirEntry> names;
    if (wildcardPath.empty() || wildcardPath.size() > kMaxPathChars) return names;
    std::string p = ToForwardSlashes(wildcardPath);
    size_t slash = p.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? p : p.substr(slash + 1);
    if (pattern.empty()) return names;
    std::string dir = folder.empty() ? std::string(".") : folder;
    if (!folder.empty() && !ResolvePath(folder, &dir)) return names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!WildcardMatch(pattern.c_str(), e->d_name)) continue;
        struct stat st;
        std::string full = (dir.back() == '/' ? dir : dir + "/") + e->d_name;
        // stat follows links, so a link is listed with its target's type, and a link whose target
        // is missing is skipped.
        if (::stat(full.c_str(), &st) != 0) continue; // dangling link
        names.push_back({e->d_name, bool(S_ISDIR(st.st_mode))});
    }
    ::closedir(d);
    // Byte order breaks ties between names that are equal ignoring case, so "Readme" sorts before
    // "readme" whatever order the directory returns them in.
    std::sort(names.begin(), names.end(), [](const DirEntry& a, const DirEntry& b) {
        int c = CompareNoCase(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return names;
}

std::string Resolved(const std::string& path)
{
    std::string out;
    return ResolvePath(path, &out) ? out : std::string();
}

} // namespace platform
