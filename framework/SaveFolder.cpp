#include "framework/SaveFolder.h"

#include "framework/HtmlLog.h"
#include "platform/FileErrors.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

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

} // namespace

namespace {

// The special folder followed by the sub path; with `make`, the missing
// levels are created.
std::string SpecialFolderPath(int folderId, const std::string& subPath, bool make)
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
    if (make) platform::MakeFolders(result, 0700); // failures are left to the probe
    return result;
}

} // namespace

std::string GetSpecialFolderPath(int folderId, const std::string& subPath)
{
    return SpecialFolderPath(folderId, subPath, true);
}

bool IsFolderWritable(const std::string& folder, int* error)
{
    return platform::CanCreateFileIn(folder, "writetest.dat", error);
}

namespace {
std::string g_problem;
std::string g_problemFolder; // the folder the problem was found with
SkippedSaveFolder g_skipped;
std::string g_skippedFor; // the folder chosen instead
std::vector<std::string> g_others;
std::string g_othersFor; // the folder chosen
} // namespace

const std::vector<std::string>& OtherSaveFolders(const std::string& folder)
{
    static const std::vector<std::string> none;
    return folder == g_othersFor ? g_others : none;
}

const SkippedSaveFolder& SaveFolderSkipped(const std::string& folder)
{
    static const SkippedSaveFolder none;
    return folder == g_skippedFor ? g_skipped : none;
}

const std::string& SaveFolderProblem(const std::string& folder)
{
    static const std::string none;
    return folder == g_problemFolder ? g_problem : none;
}

namespace {

// The fallback as a folder with a "/" behind it. A relative one lies below
// the application folder, as every file does: the game started from any
// working folder saves in one place.
std::string FallbackFolder(const std::string& fallback)
{
    std::string result = fallback;
    for (char& c : result)
        if (c == '\\') c = '/';
    // "." alone would turn "app.ini" into the hidden ".app.ini".
    if (!result.empty() && result.back() != '/') result += '/';
    return platform::DataPath(result);
}

// The user folders tried, first to last; named without being made: only
// the folders tried are created.
std::vector<std::string> Candidates(const std::string& subPath)
{
    std::vector<std::string> candidates;
    for (int id : {FOLDER_ROAMING_DATA, FOLDER_LOCAL_DATA}) {
        std::string folder = SpecialFolderPath(id, subPath, false);
        if (!folder.empty()) candidates.push_back(folder);
    }
    return candidates;
}

// Records the folders other than `folder`. A folder is what it is, not how
// it is spelt: one reached through a link to the chosen one is no other
// folder.
void NoteChosen(const std::string& folder, const std::vector<std::string>& candidates, const std::string& fallback)
{
    g_othersFor = folder;
    for (const std::string& c : candidates)
        if (!platform::SameFolder(c, folder)) g_others.push_back(c);
    if (!platform::SameFolder(fallback, folder)) g_others.push_back(fallback);
}

// Nothing can be written anywhere: says so where a player can see it.
void NoFolderToSave(std::vector<std::string> tried, const std::string& fallback)
{
    g_skipped.savesInstead = false;
    tried.push_back(fallback.empty() ? std::string("./") : fallback);
    g_problem = "No folder to save data in (tried";
    for (size_t i = 0; i < tried.size(); ++i) g_problem += (i ? ", " : " ") + tried[i];
    g_problem += "): settings, logs and saved games will not be saved.";
    std::fprintf(stderr, "%s\n", g_problem.c_str());
    g_problemFolder = fallback;
}

} // namespace

std::string FindSaveFolder(const std::string& subPath, const std::string& fallback)
{
    g_problem.clear();
    g_problemFolder.clear();
    g_skipped = SkippedSaveFolder();
    g_skippedFor.clear();
    g_others.clear();
    g_othersFor.clear();
    const std::string result = FallbackFolder(fallback);
    const std::vector<std::string> candidates = Candidates(subPath);
    std::vector<std::string> tried;
    SkippedSaveFolder first;
    for (const std::string& folder : candidates) {
        platform::MakeFolders(folder, 0700); // failures are left to the probe
        int error = 0;
        if (IsFolderWritable(folder, &error)) {
            if (!first.folder.empty()) {
                g_skipped = first;
                g_skippedFor = folder;
            }
            NoteChosen(folder, candidates, result);
            return folder;
        }
        if (tried.empty()) first = SkippedSaveFolder{folder, platform::ErrorText(error)};
        tried.push_back(folder);
    }
    HtmlLog::Instance().Warning("Unable to find suitable folder to save data.");
    NoteChosen(result, candidates, result);
    // The usual folder is passed over whether or not the fallback can be
    // written: what it holds is out of reach all the same.
    if (!first.folder.empty()) {
        g_skipped = first;
        g_skippedFor = result;
    }
    if (!IsFolderWritable(result)) NoFolderToSave(tried, result);
    return result;
}

} // namespace KelmFramework
