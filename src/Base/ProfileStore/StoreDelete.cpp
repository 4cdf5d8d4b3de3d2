// Making and deleting a profile: a name is never made over a profile, a deletion is recorded in every folder.
#include "src/Base/ProfileStore/ProfileStore.h"

#include "framework/HtmlLog.h"
#include "platform/FileErrors.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/ProfileStore/StoreMarks.h"
#include "src/Base/ProfileStore/StoreScan.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

using KelmFramework::HtmlLog;

namespace profilestore {

bool ProfileStore::Make(const std::string& name, std::string* why)
{
    const std::string path = StatePath(name);
    std::string text;
    int error = 0;
    const ReadResult r = path.empty() ? ReadResult::Missing : m_files.Read(path, &text, kMaxProfileFileBytes, &error);
    if (r != ReadResult::Missing) {
        const std::string taken = WhyTaken(name, path, r, text, error);
        if (!taken.empty()) {
            if (why) *why = taken;
            return false;
        }
        // Otherwise it is kept aside (a copy the player may get back).
        const std::string kept = KeepAside(path, "old", true);
        if (kept.empty()) {
            if (why) *why = "its old state file cannot be kept aside (" + platform::ErrorText(errno) + ")";
            return false;
        }
        HtmlLog::Instance().Warning("An old state file for \"" + NameForDisplay(name) + "\" is kept as \"" + kept +
                                    "\".");
    }
    Known known;
    known.mark.name = name;
    known.mark.id = m_files.NewToken();
    m_known[name] = known;
    if (m_listKept) m_listChanged = true;
    return true;
}

std::string ProfileStore::WhyTaken(const std::string& name, const std::string& path, ReadResult r,
                                   const std::string& text, int error)
{
    // While the list cannot be read, a file of the name may well be a
    // listed profile's: it is left alone and no profile is made over it.
    if (m_listKept)
        return "a state file of that name exists and the profile list cannot be "
               "read";
    // What cannot be read now may be a profile's: it is left alone.
    if (r == ReadResult::Refused)
        return "a state file of that name cannot be read now (" + platform::ErrorText(error) + ")";
    // Another game's profile of that name (a second copy of the game made it
    // meanwhile) is a profile: the name is taken. A deleted one's file, left
    // by a deletion cut short, is not; nor is it known to be while its
    // deletion record cannot be read.
    ProfileMark mark;
    if (r != ReadResult::Ok || !ReadMark(text, &mark) || mark.name != name || mark.id.empty()) return std::string();
    std::string record;
    int recordError = 0;
    const ReadResult recorded = m_files.Read(path + kDeletedTag + mark.id, &record, kMaxProfileFileBytes, &recordError);
    if (recorded == ReadResult::Missing) return "a profile of that name was made by another copy of the game";
    if (recorded == ReadResult::Refused)
        return "a profile of that name may stand (" + platform::ErrorText(recordError) + ")";
    // Progress saved after the deletion (by a second copy of the game that
    // still had the profile) is the profile's, as a start would offer it:
    // the name is taken.
    FolderScan probe;
    probe.deleted[FolderScan::RecordKey(name, mark.id)] =
        FolderScan::RecordOf(recorded == ReadResult::Ok ? record : std::string(), name, mark.id);
    FolderScan::File file;
    file.read = r;
    file.text = text;
    file.ok = file.marked = true;
    file.mark = mark;
    if (!probe.WasDeleted(name, file)) return "a profile of that name was saved by another copy of the game";
    return std::string();
}

bool ProfileStore::Delete(const std::string& name, std::string* why)
{
    if (why) why->clear();
    const std::string path = StatePath(name);
    auto known = m_known.find(name);
    const Known* k = known == m_known.end() ? nullptr : &known->second;
    ProfileMark mark = k ? k->mark : ProfileMark();
    mark.name = name;
    // What the file holds as last read or written: copies with just that
    // progress go wherever they lie.
    const uint64_t body = k && k->onDisk ? k->bodyHash : 0;
    // A small record of what is deleted, before the file goes and the list
    // forgets the profile: a start after a crash finishes the deletion, and
    // copies in other folders that it descends from go too.
    if (!path.empty() && !DeleteFiles(path, mark, body, k, why)) return false;
    if (known != m_known.end()) m_known.erase(known);
    if (m_listKept) m_listChanged = true;
    return true;
}

bool ProfileStore::DeleteFiles(const std::string& path, const ProfileMark& mark, uint64_t body, const Known* known,
                               std::string* why)
{
    // Recorded in every save folder the game may use too: a start there
    // while this folder is out of reach must not offer the copy that lies
    // there. Where a copy may lie and no record can be made, the profile
    // stays (and the records made are taken back).
    std::vector<MadeRecord> records;
    // A record that cannot be taken back stands: a start there finishes the
    // deletion, so it goes on here too, and the player hears what failed
    // (`why`, with true).
    bool standing = false;
    for (const std::string& other : m_others) {
        std::string there;
        int error = 0;
        if (RecordThere(other, mark, body, &records, &there, &error)) continue;
        if (why && why->empty()) *why = FolderOfFile(there) + ": " + platform::ErrorText(error);
        if (TakeBack(&records, &standing)) return false;
    }
    errno = 0;
    if (!WriteRecord(path, mark, body)) {
        if (why && why->empty()) *why = FolderOfFile(path) + ": " + platform::ErrorText(errno ? errno : EIO);
        // Unrecorded here, the file stays: a start offers it again rather
        // than miss a profile its list names.
        return !TakeBack(&records, &standing);
    }
    // Bytes this game did not read or write there (a second game's save)
    // are no part of what the player deleted: they stay, and are offered at
    // the next start.
    std::string disk;
    int error = 0;
    const ReadResult there = m_files.Read(path, &disk, kMaxProfileFileBytes, &error);
    const bool ours = known && known->onDisk && HashOf(disk) == known->diskHash;
    if (there == ReadResult::Ok && !ours)
        HtmlLog::Instance().Warning("\"" + path + "\" was changed by another copy of the game; it stays.");
    else if (there != ReadResult::Missing && !m_files.Remove(path))
        HtmlLog::Instance().Warning("\"" + path + "\" cannot be removed now; the next start removes it.");
    return true;
}

bool ProfileStore::RecordThere(const std::string& other, const ProfileMark& mark, uint64_t body,
                               std::vector<MadeRecord>* records, std::string* there, int* error)
{
    // Under the name the profile has there (one of its own, when two
    // profiles of one name met): a start there finds the record by that
    // name when its list still names the file.
    std::string nameThere = mark.name;
    FolderScan scanned;
    if (ScanFolder(other, false, &scanned, nullptr)) {
        // A folder the game never saved in (no list, no state file, no
        // record: the game's own folder, as the fallback in normal use)
        // holds no copy, and gets no record.
        if (!scanned.listRead && scanned.listProblem == ListProblem::None && scanned.files.empty() &&
            scanned.deleted.empty() && scanned.unsure.empty())
            return true;
        const std::string found = scanned.NameOfId(mark.id);
        if (!found.empty()) nameThere = found;
    }
    *there = StatePathIn(other, nameThere);
    if (there->empty()) return true;
    // Each with the bytes a record of that name held before (another game's
    // deletion of this profile): taking ours back puts them back, since
    // that deletion stands whatever becomes of this one.
    MadeRecord made;
    made.path = *there + kDeletedTag + IdForRecord(mark.id);
    int readError = 0;
    const ReadResult had = m_files.Read(made.path, &made.before, kMaxProfileFileBytes, &readError);
    made.had = had == ReadResult::Ok;
    errno = 0;
    // A record there that cannot be read now could not be put back.
    if (had != ReadResult::Ok && had != ReadResult::Missing) errno = readError ? readError : EIO;
    else if (WriteRecord(*there, mark, body)) {
        records->push_back(std::move(made));
        return true;
    }
    *error = errno ? errno : EIO;
    return NoCopyThere(other, mark);
}

bool ProfileStore::NoCopyThere(const std::string& other, const ProfileMark& mark)
{
    // No copy of the profile there, under any name.
    std::vector<std::string> names;
    errno = 0;
    if (!m_files.List(other + kStateFolder, &names)) return errno == ENOENT || errno == ENOTDIR;
    FolderScan scan;
    return ScanFolder(other, false, &scan, nullptr) && !scan.files.count(mark.name) &&
           (mark.id.empty() || scan.NameOfId(mark.id).empty()) &&
           std::none_of(scan.files.begin(), scan.files.end(),
                        [](const auto& f) { return f.second.read != ReadResult::Ok; });
}

bool ProfileStore::TakeBack(std::vector<MadeRecord>* records, bool* standing)
{
    if (!*standing)
        for (const MadeRecord& r : *records)
            *standing = !(r.had ? m_files.WriteWhole(r.path, r.before) : m_files.Remove(r.path)) || *standing;
    records->clear();
    return !*standing;
}

} // namespace profilestore
