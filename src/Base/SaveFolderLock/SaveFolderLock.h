// One game at a time on a save folder. Two copies of the game on the same
// profiles (a second click on the icon) would each save their own copy of
// every profile, the later one over the earlier one's progress. The first
// game holds an advisory lock on a file in each save folder it may use; a
// second game finds it held and does not start. The kernel lets go of the
// lock when the process ends however it ends, so a crash never leaves a
// folder locked; the lock file itself stays (removing it would let two games
// lock two different files of one name).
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
        Unavailable, // no lock can be had there (no folder, no writing, no
                     // locks on that file system): nobody else can hold it
                     // either, so the game goes on
    };

    SaveFolderLock() = default;
    SaveFolderLock(const SaveFolderLock&) = delete;
    SaveFolderLock& operator=(const SaveFolderLock&) = delete;
    // Lets go of every folder.
    ~SaveFolderLock();

    // Takes the folder (a prefix ending with "/", "" for the working
    // folder) without waiting; a folder held already is Held again. `why`
    // (when given) receives the system's reason for Unavailable.
    Outcome Take(const std::string& folder, std::string* why = nullptr);
    bool Holds(const std::string& folder) const;
    // Lets go of every folder.
    void Release();

private:
    struct Held {
        std::string folder;
        int fd;
    };
    std::vector<Held> m_held;
};
