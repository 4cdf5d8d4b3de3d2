// The one folder the program writes to: settings, logs and player profiles.
//
// Candidates, first writable wins (tested by creating and removing a probe
// file): the user's data folder ($XDG_DATA_HOME, else ~/.local/share), then
// the user's state folder ($XDG_STATE_HOME, else ~/.local/state), each
// followed by the sub path. XDG values that are not absolute are ignored. A
// folder shared by all users is never used: every user could read and change
// every profile there. Missing folders are created private to the user (0700).
//
// The result always ends with "/", so callers append plain file names.
#pragma once

#include <string>
#include <vector>

namespace KelmFramework {

enum SpecialFolder {
    FOLDER_ROAMING_DATA = 26, // per-user data
    FOLDER_COMMON_DATA = 35,  // shared by all users: never given out
    FOLDER_LOCAL_DATA = 28,   // per-user state
};

// The special folder followed by the sub path ("\" accepted as "/"), with
// the missing levels created; ends with "/". Empty when there is no such
// folder (no home, or the shared folder).
std::string GetSpecialFolderPath(int folderId, const std::string& subPath);

// Whether a file can be created and written in the folder (a prefix ending
// with "/", or empty for the working folder). The probe "writetest.dat" is
// never followed through a link and is always removed. When it cannot,
// `error` (when given) receives the errno value that stopped it.
bool IsFolderWritable(const std::string& folder, int* error = nullptr);

// The first writable candidate; when there is none, a warning in the game log
// and the fallback with a "/" behind it, a relative one put below the
// application folder (so "." gives "<application folder>./" whatever the
// working folder). When the fallback cannot be written
// either, a line on stderr names every folder tried and says that nothing
// will be saved; SaveFolderProblem (with that result) keeps the text so the
// start-up can repeat it once in the logs; empty for any other folder.
std::string FindSaveFolder(const std::string& subPath, const std::string& fallback);
const std::string& SaveFolderProblem(const std::string& folder);

// When the first candidate could not be written, the player's saves are
// elsewhere than usual: the folder passed over and why (the system's text),
// and whether the folder chosen saves instead (false when nothing can be
// written: that folder, on a drive not mounted, may still hold progress).
// Empty for any other result.
struct SkippedSaveFolder {
    std::string folder;
    std::string reason;
    bool savesInstead = true;
};
const SkippedSaveFolder& SaveFolderSkipped(const std::string& folder);

// Every other folder FindSaveFolder looked at when it chose `folder`, in the
// order tried, the fallback last (as FindSaveFolder would return it): an
// earlier start may have saved in any of them. A candidate that is the
// chosen folder under another name (a link) is none of them. Empty for any
// other folder.
const std::vector<std::string>& OtherSaveFolders(const std::string& folder);

} // namespace KelmFramework
