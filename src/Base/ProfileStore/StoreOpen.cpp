#include "src/Base/ProfileStore/StoreOpen.h"

#include "framework/HtmlLog.h"
#include "framework/SaveFolder.h"
#include "platform/File.h"
#include "platform/FileErrors.h"
#include "platform/Path.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace profilestore {

FolderChoice EngineChoice(const std::string& folder)
{
    const KelmFramework::SkippedSaveFolder& skipped = KelmFramework::SaveFolderSkipped(folder);
    return FolderChoice{folder, KelmFramework::OtherSaveFolders(folder), skipped.folder, skipped.reason,
                        skipped.savesInstead};
}

FolderLocks LockSaveFolders(SaveFolderLock& lock, const std::string& folder, const std::vector<std::string>& others,
                            const std::string& listRelative)
{
    FolderLocks locks;
    std::string why;
    switch (lock.Take(platform::DataPath(folder), &why)) {
    case SaveFolderLock::Outcome::Held:
        break;
    case SaveFolderLock::Outcome::Unavailable:
        locks.unlockedWhy = why;
        break;
    case SaveFolderLock::Outcome::Busy:
        locks.busy = folder;
        break;
    }
    const std::string list = platform::ToForwardSlashes(listRelative);
    for (const std::string& other : others) {
        if (!locks.busy.empty()) break;
        const std::string where = platform::DataPath(other);
        if (platform::Exists(where + list) && lock.Take(where) == SaveFolderLock::Outcome::Busy) locks.busy = other;
    }
    if (!locks.busy.empty()) lock.Release();
    return locks;
}

namespace {

// Whether the game could have made a folder that is not there: the rights
// on the nearest folder above it that is there let it. One below folders
// the player may not write in (left to the superuser by a run with its
// rights) was never the game's.
bool CouldHaveMade(std::string folder)
{
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    for (std::string::size_type slash; (slash = folder.rfind('/')) != std::string::npos;) {
        folder.erase(slash);
        // Looked at, never opened: nothing the game does on the disk changes.
        const std::string above = folder + "/";
        if (!platform::IsFolder(above)) continue;
        return platform::RightsLetWriteIn(above);
    }
    return true;
}

template <class T>
void AddNew(const std::vector<T>& from, std::vector<T>* to)
{
    for (const T& item : from)
        if (std::find(to->begin(), to->end(), item) == to->end()) to->push_back(item);
}

// A start that moves to another save folder loads twice: what the first
// load did in the folder it left (copies kept aside beside the ones that
// went apart, files it could not read, copies it could not bring) is told
// with what the second found. What it brought or replaced there is no news
// in the folder the game moved to, whose copies those were.
void KeepFirstLoad(const StoreOutcome& first, StoreOutcome* outcome)
{
    AddNew(first.conflicts, &outcome->conflicts);
    AddNew(first.keptAside, &outcome->keptAside);
    AddNew(first.damaged, &outcome->damaged);
    AddNew(first.unreadable, &outcome->unreadable);
    AddNew(first.renamed, &outcome->renamed);
    AddNew(first.leftApart, &outcome->leftApart);
    AddNew(first.notBrought, &outcome->notBrought);
    for (const auto& unread : first.unreadFolders)
        if (std::none_of(outcome->unreadFolders.begin(), outcome->unreadFolders.end(),
                         [&](const auto& u) { return ShownFolder(u.first) == ShownFolder(unread.first); }))
            outcome->unreadFolders.push_back(unread);
}

// Takes the locks of the folder moved to into `opened`; false when another
// game holds it.
bool Hold(SaveFolderLock* lock, const std::string& folder, const std::string& listRelative, Opened* opened)
{
    if (!lock) return true;
    const FolderLocks locks = LockSaveFolders(*lock, folder, {}, listRelative);
    if (!locks.unlockedWhy.empty()) {
        opened->locks.unlockedWhy = locks.unlockedWhy;
        opened->unlocked = folder;
    }
    opened->locks.busy = locks.busy;
    return locks.busy.empty();
}

// The folder newer progress lies in whose copies cannot be written here,
// when the game can save there instead; "" when it stays.
std::string FolderToMoveTo(const Opened& opened)
{
    const std::string& there = opened.outcome.stuckIn;
    const std::string& here = opened.where.folder;
    if (there.empty() || there == here || platform::SameFolder(there, here)) return std::string();
    int error = 0;
    if (!platform::CanCreateFileIn(platform::DataPath(there + "data/"), "writetest.dat", &error)) return std::string();
    return there;
}

// Newer progress lies in a folder whose copies cannot be written here: the
// game saves there instead, and says so.
void MoveTo(const std::string& there, StoreFiles& files, SaveFolderLock* lock, const std::string& listRelative,
            ProfileStore::Players& players, Opened* opened)
{
    FolderChoice& where = opened->where;
    const std::string left = where.folder;
    const std::string skippedFirst = where.skipped;
    const std::string::size_type colon = opened->outcome.stuckWhy.rfind(": ");
    where.skipped = ShownFolder(left);
    where.skippedWhy =
        colon == std::string::npos ? opened->outcome.stuckWhy : opened->outcome.stuckWhy.substr(colon + 2);
    where.savesInstead = true;
    std::vector<std::string> others = {left};
    for (const std::string& o : where.others)
        if (o != there && o + "/" != there && !platform::SameFolder(o, there)) others.push_back(o);
    where.others = others;
    where.folder = there;
    if (where.folder.back() != '/') where.folder += '/';
    players.clear();
    opened->moved = true;
    // Held before anything is written there.
    if (!Hold(lock, where.folder, listRelative, opened)) return;
    KelmFramework::HtmlLog::Instance().Warning("Newer progress in \"" + there + "\" cannot be written to \"" + left +
                                               "\"; the profiles are saved in \"" + there + "\".");
    opened->store = std::make_unique<ProfileStore>(files, where.folder, listRelative);
    opened->store->PassedOver(skippedFirst);
    const StoreOutcome first = std::move(opened->outcome);
    opened->outcome = opened->store->Load(where.others, players);
    // What the first load kept aside or could not bring stays so and is
    // told: the move must not hide it.
    KeepFirstLoad(first, &opened->outcome);
}

} // namespace

Door::Door(SaveFolderLock* lock, FolderChoice choice, std::string listRelative)
    : m_lock(lock), m_choice(std::move(choice)), m_list(platform::ToForwardSlashes(listRelative))
{
}

const FolderLocks& Door::Hold()
{
    if (m_held || !m_lock) return m_locks;
    m_held = true;
    m_locks = LockSaveFolders(*m_lock, m_choice.folder, m_choice.others, m_list);
    return m_locks;
}

Opened Door::Open(StoreFiles& files, std::unique_ptr<ProfileStore> store, ProfileStore::Players& players)
{
    Opened opened;
    opened.where = m_choice;
    opened.store = store ? std::move(store) : std::make_unique<ProfileStore>(files, m_choice.folder, m_list);
    opened.locks = Hold();
    if (!opened.locks.unlockedWhy.empty()) opened.unlocked = m_choice.folder;
    if (!opened.locks.busy.empty()) return opened;
    opened.store->PassedOver(m_choice.skipped);
    opened.outcome = opened.store->Load(m_choice.others, players);
    const std::string there = FolderToMoveTo(opened);
    if (!there.empty()) MoveTo(there, files, m_lock, m_list, players, &opened);
    if (!opened.locks.busy.empty()) return opened;
    // A save folder the engine passed over because it cannot be read (a
    // drive not mounted) may hold profiles: the player learns they stay.
    const std::string& skipped = opened.where.skipped;
    std::vector<std::pair<std::string, std::string>>& unread = opened.outcome.unreadFolders;
    if (!skipped.empty() && std::none_of(unread.begin(), unread.end(),
                                         [&](const auto& u) { return ShownFolder(u.first) == ShownFolder(skipped); }))
        if (const int error = PassedOverReadError(skipped)) unread.emplace_back(skipped, platform::ErrorText(error));
    return opened;
}

std::string ShownFolder(std::string folder)
{
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return platform::DataPath(folder);
}

int PassedOverReadError(const std::string& folder)
{
    const std::string where = platform::DataPath(folder);
    const int error = platform::FolderReadError(where);
    if ((error == ENOENT || error == ENOTDIR) && !CouldHaveMade(where)) return 0;
    return error;
}

} // namespace profilestore
