// One game at a time on a save folder. Two copies of the game on the same
// profiles (a second click on the icon) would each save their own copy of
// every profile, the later one over the earlier one's progress. The first
// game holds advisory locks in each save folder it may use; a second game
// finds one held and does not start. The kernel lets go of a lock when the
// process ends however it ends, so a crash never leaves a folder locked.
//
// Two locks are taken, each where it can be: one on the folder itself and
// one on the file "game.lock" in it. The folder can be locked whoever made
// "game.lock" and whatever lies under that name (a file of another user, a
// folder, a dangling link); the file can be locked where a folder cannot
// (some network file systems) and by earlier versions of the game. Either
// one held by another process refuses the start. The lock file itself stays
// (removing it would let two games lock two different files of one name).
#pragma once

#include <string>
#include <vector>

class SaveFolderLock {
public:
    // The file locked in each folder.
    static constexpr const char* kFileName = "game.lock";

    enum class Outcome {
        Held,        // this process holds the folder now
        Busy,        // another process holds it
        Unavailable, // no lock can be had there (no folder, no locks on that
                     // file system): nobody else can hold it either, so the
                     // game goes on
    };

    SaveFolderLock() = default;
    SaveFolderLock(const SaveFolderLock&) = delete;
    SaveFolderLock& operator=(const SaveFolderLock&) = delete;
    // Lets go of every folder.
    ~SaveFolderLock();

    // Takes the folder (a prefix ending with "/", "" for the working
    // folder) without waiting; a folder held already, under this name or
    // another (a link to it), is Held again. `why`
    // (when given) receives the system's reason for Unavailable.
    Outcome Take(const std::string& folder, std::string* why = nullptr);
    bool Holds(const std::string& folder) const;
    // Lets go of every folder.
    void Release();

private:
    struct Held {
        std::string folder;
        int onFolder; // -1 when that lock could not be had
        int onFile;
    };
    std::vector<Held> m_held;
};
