// Saving: each profile written whole over only what this game last read or wrote, then the list.
#include "src/Base/ProfileStore/ProfileStore.h"

#include "framework/HtmlLog.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/ProfileStore/StoreMarks.h"
#include "src/Base/ProfileStore/StoreOpen.h"
#include "src/Base/ProfileStore/StoreScan.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

using KelmFramework::HtmlLog;

namespace profilestore {

void ProfileStore::Told(const std::string& name)
{
    auto known = m_known.find(name);
    if (known != m_known.end() && !known->second.mark.aside.empty()) known->second.written = false;
}

StoreOutcome ProfileStore::Save(const Players& players)
{
    StoreOutcome outcome;
    bool folderMade = false;
    for (const auto& p : players) SaveOne(*p, &folderMade, &outcome);
    // The list last, and only when it changed: a list that could not be read
    // is never written over, since what it names is unknown.
    if (!m_listKept) SaveList(players, folderMade, &outcome);
    return outcome;
}

bool ProfileStore::Unchanged(const Known& known, const Player& p)
{
    return known.written && known.stamp == p.GetState().ChangeStamp() &&
           SamePreferences(known.prefs, p.GetPreferences());
}

ProfileMark ProfileStore::NextMark(const Known* known, const std::string& name, uint64_t hash) const
{
    ProfileMark mark = known ? known->mark : ProfileMark();
    if (!known) mark.id = m_files.NewToken();
    mark.name = name;
    mark.aside.clear();
    // A copy brought from another folder and not changed since is that very
    // save, written here: no new version, so a later save or a deletion
    // there still covers it.
    const bool sameSave =
        known && !known->written && known->bodyHash == hash && !mark.token.empty() && !mark.versions.empty();
    if (!sameSave) {
        Bump(&mark, m_place);
        mark.token = m_files.NewToken();
        mark.order = m_order + 1;
    }
    return mark;
}

bool ProfileStore::BuildText(const Player& p, const ProfileMark& mark, std::string* text, StoreOutcome* outcome) const
{
    const std::string& name = p.GetName();
    const std::string& path = p.GetState().GetPath();
    *text = StateFileText(p.GetState(), p.GetPreferences(), mark);
    if (text->size() > kMaxProfileFileBytes) {
        // The reader would take it for damage: the old file stays.
        HtmlLog::Instance().Error("The progress of \"" + NameForDisplay(name) + "\" takes " +
                                  std::to_string(text->size()) + " bytes, more than a state file may hold (" +
                                  std::to_string(kMaxProfileFileBytes) + "); its old state file stays.");
        outcome->failed.push_back(name);
        if (outcome->problem.empty())
            outcome->problem =
                FolderOfFile(path) + ": " +
                PlayerText("SAVE_TOO_LARGE", "the saved game of {name} is larger than the game can read back",
                           {{"{name}", NameForDisplay(name)}});
        return false;
    }
    if (!VerifyProfileText(*text, "Data")) {
        HtmlLog::Instance().Error("The progress of \"" + NameForDisplay(name) +
                                  "\" would not read back; its old state file stays.");
        outcome->failed.push_back(name);
        if (outcome->problem.empty()) outcome->problem = FolderOfFile(path) + ": the saved text would not read back";
        return false;
    }
    return true;
}

ProfileStore::Over ProfileStore::DecideOver(ReadResult there, const std::string& disk, const Known& known)
{
    // What cannot be checked is not written over.
    if (there == ReadResult::Refused) return Over::Refuse;
    if (there == ReadResult::Missing) return Over::Write;
    // Never over bytes this game did not read or write there (a second
    // game's save, a copy by hand): they are kept aside and told.
    const bool expected = there == ReadResult::Ok && known.onDisk && HashOf(disk) == known.diskHash;
    if (!expected) return Over::KeepOther;
    return known.keepOnReplace ? Over::KeepOld : Over::Write;
}

void ProfileStore::SaveOne(const Player& p, bool* folderMade, StoreOutcome* outcome)
{
    const std::string& name = p.GetName();
    const std::string& path = p.GetState().GetPath();
    auto known = m_known.find(name);
    // Unchanged since it was read or written: its text is not built.
    if (known != m_known.end() && Unchanged(known->second, p)) {
        outcome->saved.push_back(name);
        return;
    }
    const uint64_t hash = ProgressHash(p.GetState(), p.GetPreferences());
    if (known != m_known.end() && known->second.written && known->second.bodyHash == hash) {
        // Changed and changed back.
        known->second.stamp = p.GetState().ChangeStamp();
        known->second.prefs = p.GetPreferences();
        outcome->saved.push_back(name);
        return;
    }
    if (known == m_known.end()) {
        known = m_known.emplace(name, Known()).first;
        known->second.mark.id = m_files.NewToken();
    }
    ProfileMark mark = NextMark(&known->second, name, hash);
    std::string text;
    if (!BuildText(p, mark, &text, outcome)) return;
    if (path.empty()) {
        if (outcome->problem.empty()) outcome->problem = m_dataFolder + ": no state file";
        outcome->failed.push_back(name);
        return;
    }
    if (!*folderMade) *folderMade = m_files.MakeFolder(FolderOfFile(path));
    // This save's bytes, published before the check: another game whose
    // save lands between this check and this write finds them after its
    // own and keeps them aside, as this one keeps theirs (SeeOtherSaves).
    const std::string marker = path + kSavingTag + m_files.NewToken();
    if (!Write(marker, text, outcome)) {
        m_files.Remove(marker);
        outcome->failed.push_back(name);
        return;
    }
    // What lies there now decides whether this save may replace it.
    std::string disk;
    int readError = 0;
    const ReadResult there = m_files.Read(path, &disk, kMaxProfileFileBytes, &readError);
    const Over over = DecideOver(there, disk, known->second);
    if (over == Over::Refuse) {
        SaveFailed(path, marker, name, readError ? readError : EIO, outcome);
        return;
    }
    if (over != Over::Write && !KeepWhatLiesThere(p, over, there, disk, marker, &mark, &text, outcome)) return;
    if (!Write(path, text, outcome)) {
        SaveFailed(path, marker, name, -1, outcome);
        return;
    }
    SeeOtherSaves(path, marker, there == ReadResult::Ok ? disk : std::string(), text, name, outcome);
    Saved(p, mark, hash, text, &known->second);
    outcome->saved.push_back(name);
}

void ProfileStore::Saved(const Player& p, const ProfileMark& mark, uint64_t hash, const std::string& text, Known* k)
{
    k->mark = mark;
    k->bodyHash = hash;
    k->written = true;
    k->stamp = p.GetState().ChangeStamp();
    k->prefs = p.GetPreferences();
    k->onDisk = true;
    k->diskHash = HashOf(text);
    k->keepOnReplace = false;
    m_order = std::max(m_order, mark.order);
}

void ProfileStore::SaveFailed(const std::string& path, const std::string& marker, const std::string& name, int error,
                              StoreOutcome* outcome)
{
    if (error >= 0) Failed(outcome, path, error);
    outcome->failed.push_back(name);
    m_files.Remove(marker);
}

bool ProfileStore::KeepWhatLiesThere(const Player& p, Over over, ReadResult there, const std::string& disk,
                                     const std::string& marker, ProfileMark* mark, std::string* text,
                                     StoreOutcome* outcome)
{
    const std::string& name = p.GetName();
    const std::string& path = p.GetState().GetPath();
    const std::string tag = over == Over::KeepOld ? "old" : "other";
    const std::string kept =
        there == ReadResult::Ok ? KeepBytesAside(path, tag, false, &disk) : KeepAside(path, tag, true);
    if (kept.empty()) {
        SaveFailed(path, marker, name, errno, outcome);
        return false;
    }
    outcome->keptAside.push_back(kept);
    if (over == Over::KeepOld) {
        outcome->replaced.push_back(kept);
        return true;
    }
    // Another's save: told, and this save counts as descending from it.
    outcome->conflicts.push_back(name);
    mark->aside = BaseName(kept);
    ProfileMark theirs;
    // One more write here after the join: a count equal to theirs would let
    // a copy brought from theirs elsewhere pass for a descendant of this one.
    if (ReadMark(disk, &theirs) && theirs.id == mark->id) {
        Join(mark, theirs);
        Bump(mark, m_place);
    }
    HtmlLog::Instance().Warning("\"" + path + "\" was changed by another copy of the game; it is kept as \"" + kept +
                                "\".");
    if (!BuildText(p, *mark, text, outcome) || !Write(marker, *text, outcome)) {
        SaveFailed(path, marker, name, -1, outcome);
        return false;
    }
    return true;
}

std::vector<const Player*> ProfileStore::OnDisk(const Players& players) const
{
    // Only profiles whose progress is on disk: one whose first write failed
    // is no profile to read back at the next start.
    std::vector<const Player*> listed;
    for (const auto& p : players) {
        auto k = m_known.find(p->GetName());
        if (k == m_known.end() || k->second.onDisk) listed.push_back(p.get());
    }
    return listed;
}

void ProfileStore::SaveList(const Players& players, bool folderMade, StoreOutcome* outcome)
{
    const std::vector<const Player*> listed = OnDisk(players);
    // The start's own save writes what the load found, no choice of the
    // player's: the list keeps its place among the folders' lists. A save
    // of the player's counts: the list notes the other folders' lists as
    // they are now, and is written once in each start even when it names
    // the same profile, so the profile played last is current again
    // whichever folder a start reads first.
    const bool startSave = m_startSave;
    ListMarks order = startSave ? m_listOrder : SawOthers();
    // Nor does it name a profile the start guessed: a list counted newer
    // than another folder's would make that guess current there.
    const bool nameCurrent = !(startSave && m_guessedCurrent && !m_others.empty());
    std::string list = ListTextOf(listed, m_unread, m_unreadCurrent, &order, nameCurrent);
    // Another copy of the game wrote the list meanwhile: this one is written
    // again, so the profile played last stays current (those it does not
    // name are found again at the next start). A list that cannot be read
    // back now may be such a one too.
    std::string disk;
    int error = 0;
    const ReadResult there = m_files.Read(m_listPath, &disk, kMaxProfileFileBytes, &error);
    const bool changedThere = there == ReadResult::Refused ||
                              ((there == ReadResult::Ok || there == ReadResult::Missing) && disk != m_listText);
    // (Only beside another save folder: a list alone needs no order.)
    const bool playOwed = m_playOwed && !startSave && !m_others.empty();
    if (list == m_listText && !changedThere && !playOwed) return;
    // Counted past the writes of this list by another copy of the game
    // (never back below them, even by the start's own save).
    FolderScan before;
    if (there == ReadResult::Ok) before.TakeList(disk, m_listPath);
    order.written = std::max(order.written, before.order.written) + (startSave ? 0 : 1);
    list = ListTextOf(listed, m_unread, CurrentIfNone(listed, before), &order, nameCurrent);
    if (list.size() > kMaxProfileFileBytes || !VerifyProfileText(list, "Profiles")) {
        if (outcome->problem.empty())
            outcome->problem = FolderOfFile(m_listPath) + ": the saved text would not read back";
        outcome->failed.emplace_back();
    } else if ((!folderMade && !m_files.MakeFolder(FolderOfFile(m_listPath))) || !Write(m_listPath, list, outcome)) {
        if (outcome->problem.empty()) Failed(outcome, m_listPath, errno);
        outcome->failed.emplace_back();
    } else {
        m_listText = list;
        m_listOrder = order;
        if (!startSave) m_playOwed = false;
    }
}

std::string ProfileStore::CurrentIfNone(const std::vector<const Player*>& listed, const FolderScan& disk) const
{
    if (!m_unreadCurrent.empty()) return m_unreadCurrent;
    // A game whose player chose no profile keeps the choice another copy of
    // the game wrote there since: it was the player's last.
    for (const auto& [name, active] : disk.listed)
        if (active)
            for (const Player* p : listed)
                if (p->GetName() == name) return name;
    return std::string();
}

ListMarks ProfileStore::SawOthers()
{
    ListMarks order = m_listOrder;
    order.known = true;
    for (const std::string& folder : m_others) {
        const std::string path = folder + m_listPath.substr(m_folder.size());
        std::string text;
        int error = 0;
        const ReadResult r = m_files.Read(path, &text, kMaxProfileFileBytes, &error);
        FolderScan other;
        if (r == ReadResult::Ok) other.TakeList(text, path);
        // Only what is seen now is told: a list missing from a folder that
        // is there, or was never made, has no writes; one that cannot be
        // read now (the folder passed over as its drive is away, or one
        // seen written before) says nothing, for it may have been written
        // since it was seen last.
        const std::string place = PlaceOf(folder);
        auto seen = order.saw.find(place);
        const bool seenWritten = (seen != order.saw.end() && seen->second > 0) || m_placesSeen.count(place);
        std::vector<std::string> names;
        errno = 0;
        const bool there = m_files.List(folder, &names) && (errno != ENOENT || !names.empty());
        const bool away =
            !there && (seenWritten || (!m_passedOver.empty() && ShownFolder(folder) == ShownFolder(m_passedOver)));
        if (other.listRead && other.order.written > 0) m_placesSeen.insert(place);
        if (other.listRead) order.saw[place] = other.order.written;
        else if (r == ReadResult::Missing && !away) order.saw[place] = 0;
        else order.saw.erase(place);
    }
    return order;
}

void ProfileStore::SeeOtherSaves(const std::string& path, const std::string& marker, const std::string& replaced,
                                 const std::string& written, const std::string& name, StoreOutcome* outcome)
{
    const std::string folder = FolderOfFile(path);
    const std::string start = BaseName(path) + kSavingTag;
    std::vector<std::string> names;
    // Unlisted, this save's bytes stay beside it for a later save to weigh.
    if (!m_files.List(folder, &names)) return;
    bool others = false;
    for (const std::string& n : names) {
        if (n.compare(0, start.size(), start) != 0 || folder + n == marker) continue;
        others = true;
        std::string theirs;
        int error = 0;
        if (m_files.Read(folder + n, &theirs, kMaxProfileFileBytes, &error) != ReadResult::Ok) continue;
        // The file's bytes now: another game saved last, and its own save
        // weighs this one's. What this save read there was not replaced
        // unseen. Anything else may be a save this one wrote over.
        std::string now;
        if (m_files.Read(path, &now, kMaxProfileFileBytes, &error) == ReadResult::Ok && now == theirs && now != written)
            continue;
        if (theirs != replaced && theirs != written) {
            const std::string kept = KeepBytesAside(path, "other", false, &theirs);
            if (kept.empty()) continue;
            HtmlLog::Instance().Warning("Another copy of the game saved \"" + path +
                                        "\" while this one did; it is kept as \"" + kept + "\".");
            if (std::find(outcome->keptAside.begin(), outcome->keptAside.end(), kept) == outcome->keptAside.end())
                outcome->keptAside.push_back(kept);
            if (std::find(outcome->conflicts.begin(), outcome->conflicts.end(), name) == outcome->conflicts.end())
                outcome->conflicts.push_back(name);
        }
        m_files.Remove(folder + n);
    }
    // Another save under way may yet write over this one: its game finds
    // these bytes after its write, or a later save here takes them away.
    if (!others) m_files.Remove(marker);
}

std::vector<ProfileStore::PendingFile> ProfileStore::Pending(const Players& players) const
{
    // The same choices as Save, without its reads of the disk: the writer
    // looks at the disk when it writes.
    std::vector<PendingFile> out;
    std::vector<const Player*> listed;
    for (const auto& p : players) {
        const auto known = m_known.find(p->GetName());
        if (PendingOf(*p, known == m_known.end() ? nullptr : &known->second, &out)) listed.push_back(p.get());
    }
    if (!m_listKept) {
        PendingFile list;
        list.path = m_listPath;
        list.list = true;
        list.text = ListTextOf(listed, m_unread, m_unreadCurrent, &m_listOrder);
        ListMarks next = m_listOrder;
        ++next.written;
        if (list.text != m_listText) list.text = ListTextOf(listed, m_unread, m_unreadCurrent, &next);
        list.writable = list.text.size() <= kMaxProfileFileBytes && VerifyProfileText(list.text, "Profiles");
        if (list.text != m_listText) out.push_back(std::move(list));
    }
    return out;
}

bool ProfileStore::PendingOf(const Player& p, const Known* k, std::vector<PendingFile>* out) const
{
    if (k && Unchanged(*k, p)) return true;
    const uint64_t hash = ProgressHash(p.GetState(), p.GetPreferences());
    if (k && k->written && k->bodyHash == hash) return true;
    const std::string& path = p.GetState().GetPath();
    if (path.empty()) return !k || k->onDisk;
    const ProfileMark mark = NextMark(k, p.GetName(), hash);
    PendingFile file;
    file.path = path;
    file.text = StateFileText(p.GetState(), p.GetPreferences(), mark);
    file.writable =
        !(k && k->keepOnReplace) && file.text.size() <= kMaxProfileFileBytes && VerifyProfileText(file.text, "Data");
    file.onDisk = k && k->onDisk;
    file.diskHash = k ? k->diskHash : 0;
    out->push_back(std::move(file));
    return true;
}

std::vector<std::string> ProfileStore::WritePending(StoreFiles& files, const std::vector<PendingFile>& pending)
{
    std::vector<std::string> failed;
    for (const PendingFile& f : pending) {
        bool ok = f.writable && !(f.list && !failed.empty());
        if (ok && !f.list) {
            std::string disk;
            int error = 0;
            const ReadResult there = files.Read(f.path, &disk, kMaxProfileFileBytes, &error);
            ok = there == ReadResult::Missing || (there == ReadResult::Ok && f.onDisk && HashOf(disk) == f.diskHash);
        }
        if (ok) {
            files.MakeFolder(FolderOfFile(f.path));
            ok = files.WriteWhole(f.path, f.text);
        }
        if (!ok) failed.push_back(f.path);
    }
    return failed;
}

} // namespace profilestore
