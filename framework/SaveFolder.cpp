#include "framework/SaveFolder.h"

#include "framework/HtmlLog.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KelmFramework {

namespace {

std::string AbsoluteEnv(const char* name)
{
    const char* v = std::getenv(name);
    return (v && v[0] == '/') ? std::string(v) : std::string();
}

std::string Home()
{
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()))
        if (pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
    return std::string();
}

// Creates every missing level of an absolute path, private to the user.
// Failures are left to the probe.
void MakeFolders(const std::string& path)
{
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos < path.size() && path[pos] != '/') continue;
        std::string level = path.substr(0, pos);
        if (!level.empty() && level.back() != '/') mkdir(level.c_str(), 0700);
    }
}

} // namespace

std::string GetSpecialFolderPath(int folderId, const std::string& subPath)
{
    std::string base;
    switch (folderId) {
    case FOLDER_ROAMING_DATA:
        base = AbsoluteEnv("XDG_DATA_HOME");
        if (base.empty() && !Home().empty()) base = Home() + "/.local/share";
        break;
    case FOLDER_LOCAL_DATA:
        base = AbsoluteEnv("XDG_STATE_HOME");
        if (base.empty() && !Home().empty()) base = Home() + "/.local/state";
        break;
    default:
        return std::string();
    }
    if (base.empty()) return std::string();

    std::string sub = subPath;
    for (char& c : sub)
        if (c == '\\') c = '/';
    while (!sub.empty() && sub.front() == '/') sub.erase(0, 1);
    if (!sub.empty() && sub.back() != '/') sub += '/';

    std::string result = base;
    if (result.back() != '/') result += '/';
    result += sub;
    MakeFolders(result);
    return result;
}

bool IsFolderWritable(const std::string& folder)
{
    std::string probe = folder + "writetest.dat";
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(probe.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        // A leftover probe (or a link planted in its place): remove the name
        // itself, never what it points to, and try once more.
        unlink(probe.c_str());
        fd = open(probe.c_str(), flags, 0600);
    }
    bool writable = false;
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            const char bytes[5] = {'p', 'r', 'o', 'b', 'e'};
            writable = write(fd, bytes, sizeof bytes) >= 1;
        }
        close(fd);
        unlink(probe.c_str());
    }
    return writable;
}

std::string FindSaveFolder(const std::string& subPath, const std::string& fallback)
{
    for (int id : {FOLDER_ROAMING_DATA, FOLDER_LOCAL_DATA}) {
        std::string folder = GetSpecialFolderPath(id, subPath);
        if (!folder.empty() && IsFolderWritable(folder)) return folder;
    }
    HtmlLog::Instance().Warning("Unable to find suitable folder to save data.");
    std::string result = fallback;
    for (char& c : result)
        if (c == '\\') c = '/';
    // "." alone would turn "app.ini" into the hidden ".app.ini".
    if (!result.empty() && result.back() != '/') result += '/';
    return result;
}

} // namespace KelmFramework
