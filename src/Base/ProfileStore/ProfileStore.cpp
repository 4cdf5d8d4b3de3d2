#include "src/Base/ProfileStore/ProfileStore.h"

#include "framework/HtmlLog.h"
#include "platform/FileErrors.h"
#include "src/Base/GameManager/ElementChecksum.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/ProfileStore/StoreDecision.h"
#include "src/Base/ProfileStore/StoreMarks.h"
#include "src/Base/ProfileStore/StoreScan.h"
#include "src/Extended/StringConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

using KelmFramework::HtmlLog;
using ElementRef = XMLDocument::ElementRef;

namespace profilestore {

ProfileStore::ProfileStore(StoreFiles& files, std::string folder, std::string listRelative)
    : m_files(files), m_folder(std::move(folder))
{
    if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
    m_listPath = m_folder + listRelative;
    m_dataFolder = m_folder + kStateFolder;
    m_place = PlaceOf(m_folder);
}

std::string ProfileStore::StatePathIn(const std::string& folder, const std::string& name)
{
    return JoinInsideFolder(folder, kStateFolder + EncodeFileComponent(name) + kStateSuffix);
}

std::string ProfileStore::StatePath(const std::string& name) const
{
    return StatePathIn(m_folder, name);
}

ProfileMark ProfileStore::MarkOf(const std::string& name) const
{
    auto it = m_known.find(name);
    return it == m_known.end() ? ProfileMark() : it->second.mark;
}

std::string ProfileStore::StateFileText(const CGameState& state, const PlayerPreferences& prefs,
                                        const ProfileMark& mark)
{
    return WholeStateText(BuildStateData(state, &prefs), mark);
}

bool ProfileStore::ReadMark(const std::string& text, ProfileMark* mark)
{
    XMLDocument doc("GameState");
    return ParseState(text, doc) && MarkOfDoc(doc, mark);
}

std::string ProfileStore::ListText(const Players& players, const std::vector<std::string>& unread)
{
    std::vector<const Player*> all;
    for (const auto& p : players) all.push_back(p.get());
    return ListTextOf(all, unread);
}

std::string ProfileStore::ListTextOf(const std::vector<const Player*>& players, const std::vector<std::string>& unread,
                                     const std::string& currentIfNone, const ListMarks* order, bool nameCurrent)
{
    const bool noneActive =
        std::none_of(players.begin(), players.end(), [](const Player* p) { return p->GetActive(); });
    const bool noneCurrent = !nameCurrent || noneActive;
    ElementRef root(new XMLDocument::XMLElement("Players"));
    // Beside the profiles, where earlier versions read nothing.
    if (order) {
        root->AddAttribute(kListWritten, std::to_string(order->written));
        if (!order->saw.empty()) root->AddAttribute(kListSaw, VersionsText(order->saw));
    }
    ElementRef profiles = root->AddChild("Profiles");
    for (const auto& p : players) {
        ElementRef e = profiles->AddChild("Player");
        e->AddAttribute("Name", p->GetName());
        const bool active = p->GetActive() || (noneActive && p->GetName() == currentIfNone);
        e->AddAttribute("Active", std::string(BoolToString(nameCurrent && active)));
    }
    for (const std::string& name : unread) {
        ElementRef e = profiles->AddChild("Player");
        e->AddAttribute("Name", name);
        e->AddAttribute("Active", std::string(BoolToString(noneCurrent && name == currentIfNone)));
    }
    root->AddChild("Checksum")->AddAttribute("Value", std::to_string(ComputeElementChecksum(profiles.get())));
    return root->GetString();
}

void ProfileStore::Failed(StoreOutcome* outcome, const std::string& path, int error) const
{
    const std::string reason = error ? platform::ErrorText(error) : std::string("the file could not be written");
    HtmlLog::Instance().Error("Cannot write the file \"" + path + "\" (" + reason + "); the old file stays.");
    if (outcome && outcome->problem.empty()) outcome->problem = FolderOfFile(path) + ": " + reason;
}

bool ProfileStore::Write(const std::string& path, const std::string& data, StoreOutcome* outcome)
{
    errno = 0;
    if (m_files.WriteWhole(path, data)) return true;
    Failed(outcome, path, errno);
    return false;
}

std::string ProfileStore::KeepAside(const std::string& path, const std::string& tag, bool move)
{
    return KeepBytesAside(path, tag, move, nullptr);
}

std::string ProfileStore::KeepBytesAside(const std::string& path, const std::string& tag, bool move,
                                         const std::string* bytes)
{
    const std::string folder = FolderOfFile(path);
    const std::string start = BaseName(path) + "." + tag + "-";
    std::vector<std::string> names;
    if (!m_files.List(folder, &names)) return std::string();
    // Copies are numbered, never dated: a clock set back cannot make the
    // newest copy look oldest.
    const std::vector<uint64_t> numbers = NumbersOf(names, start);
    const uint64_t next = numbers.empty() ? 1 : numbers.back() + 1;
    const std::string kept = folder + start + std::to_string(next);
    if (move) {
        errno = 0;
        if (!m_files.Rename(path, kept)) return std::string();
    } else {
        std::string data;
        if (!bytes) {
            int error = 0;
            if (m_files.Read(path, &data, kMaxProfileFileBytes, &error) != ReadResult::Ok) return std::string();
            bytes = &data;
        }
        // Kept once: a merge done again keeps no second copy of the same bytes.
        const std::string last = numbers.empty() ? std::string() : folder + start + std::to_string(numbers.back());
        if (!last.empty() && Holds(last, *bytes)) return last;
        if (!m_files.WriteWhole(kept, *bytes)) return std::string();
    }
    for (std::size_t i = 0; i + kKeptCopies <= numbers.size(); ++i)
        m_files.Remove(folder + start + std::to_string(numbers[i]));
    return kept;
}

bool ProfileStore::Holds(const std::string& path, const std::string& bytes)
{
    std::string there;
    int error = 0;
    return m_files.Read(path, &there, kMaxProfileFileBytes, &error) == ReadResult::Ok && there == bytes;
}

bool ProfileStore::WriteRecord(const std::string& path, const ProfileMark& mark, uint64_t body)
{
    const std::string record = path + kDeletedTag + IdForRecord(mark.id);
    errno = 0;
    if (!m_files.WriteWhole(record, RecordText(mark, body))) return false;
    // Bounded like kept copies: the records of the deletions longest ago go.
    const std::string folder = FolderOfFile(path);
    const std::string start = BaseName(path) + kDeletedTag;
    std::vector<std::string> names;
    if (!m_files.List(folder, &names)) return true;
    std::vector<std::pair<uint64_t, std::string>> records;
    for (const std::string& n : names) {
        if (n.compare(0, start.size(), start) != 0 || folder + n == record) continue;
        std::string text;
        int error = 0;
        ProfileMark m;
        XMLDocument doc(kRecordRoot);
        if (m_files.Read(folder + n, &text, kMaxProfileFileBytes, &error) == ReadResult::Ok &&
            doc.LoadFromText(text, n) && doc.GetRoot() && doc.GetRoot()->GetName() == kRecordRoot)
            MarkOfElement(*doc.GetRoot(), &m);
        records.emplace_back(m.order, n);
    }
    std::sort(records.begin(), records.end());
    for (std::size_t i = 0; i + kKeptRecords <= records.size(); ++i) m_files.Remove(folder + records[i].second);
    return true;
}

bool ProfileStore::DeleteHere(FolderScan& here, const std::string& name, StoreOutcome* outcome)
{
    auto it = here.files.find(name);
    if (it == here.files.end()) return true;
    const std::string path = StatePath(name);
    // The record first: a start cut short between the two finishes it. Not
    // offered either way: what cannot be done now is done at the next start.
    const uint64_t body = BodyOf(it->second.text);
    const bool done = WriteRecord(path, it->second.mark, body) && m_files.Remove(path);
    if (!done) Failed(outcome, path, errno);
    FolderScan::Record record;
    record.mark = it->second.mark;
    record.body = body;
    record.name = name;
    here.deleted[FolderScan::RecordKey(name, it->second.mark.id)] = record;
    here.files.erase(it);
    return done;
}

bool ProfileStore::SetAsideHere(FolderScan& here, const std::string& name, StoreOutcome* outcome)
{
    auto it = here.files.find(name);
    if (it == here.files.end()) return true;
    const std::string path = StatePath(name);
    // Kept first, then recorded: a start cut short between the two keeps it
    // again rather than lose it.
    const std::string kept = KeepAside(path, "kept", true);
    if (kept.empty()) {
        HtmlLog::Instance().Warning("\"" + path + "\" may be a deleted profile's and cannot be kept aside now (" +
                                    platform::ErrorText(errno) + "); it stays as it is.");
        if (std::find(outcome->unreadable.begin(), outcome->unreadable.end(), name) == outcome->unreadable.end())
            outcome->unreadable.push_back(name);
        here.files.erase(it);
        return false;
    }
    HtmlLog::Instance().Warning("A deletion of \"" + NameForDisplay(name) +
                                "\" does not say what it saw; the file is kept as \"" + kept + "\".");
    outcome->keptAside.push_back(kept);
    outcome->deletedKept.push_back(name);
    // What is kept is what the deletion now stands for: copies elsewhere
    // with no more progress go, without being kept again.
    FolderScan::Record record;
    record.mark = it->second.mark;
    record.body = BodyOf(it->second.text);
    record.name = name;
    WriteRecord(path, record.mark, record.body);
    here.recorded.insert(name);
    here.deleted[FolderScan::RecordKey(name, it->second.mark.id)] = record;
    here.files.erase(it);
    return true;
}

std::string ProfileStore::FreeName(const FolderScan& here, const std::string& name,
                                   const std::vector<std::string>& taken)
{
    for (int n = 2; n < 100; ++n) {
        const std::string candidate = decision::NumberedName(name, n);
        std::vector<std::string> all = taken;
        for (const auto& [n2, f] : here.files) all.push_back(n2);
        for (const auto& l : here.listed) all.push_back(l.first);
        if (!CheckPlayerName(candidate, all).empty()) continue;
        // No file of any kind has that name here.
        std::string text;
        int error = 0;
        if (m_files.Read(StatePath(candidate), &text, kMaxProfileFileBytes, &error) != ReadResult::Missing) continue;
        return candidate;
    }
    return std::string();
}

std::string ProfileStore::RenameHere(FolderScan& here, const std::string& name, const std::vector<std::string>& taken,
                                     StoreOutcome* outcome)
{
    auto it = here.files.find(name);
    if (it == here.files.end() || !it->second.ok) return std::string();
    const std::string to = FreeName(here, name, taken);
    if (to.empty()) return std::string();
    FolderScan::File f = it->second;
    f.mark.name = to;
    Bump(&f.mark, NamePlaceOf(m_place));
    std::string text;
    if (!Remark(f.text, f.mark, &text)) return std::string();
    const bool folderMade = m_files.MakeFolder(m_dataFolder);
    if (!folderMade) Failed(outcome, StatePath(to), errno);
    if (!folderMade || !Write(StatePath(to), text, outcome)) {
        // Offered all the same under its name of its own, and saved under it
        // when it can be; the file of the old name stays, and a later start
        // keeps it aside as the same profile's earlier save.
        f.text = text;
        f.notHere = true;
        f.diskPresent = false;
        f.diskText.clear();
        here.files.erase(it);
        here.files[to] = f;
        outcome->renamed.emplace_back(name, to);
        return to;
    }
    f.text = text;
    f.notHere = false;
    // The old file is the same profile's earlier save: kept aside, so no
    // scan takes it for a profile again.
    if (it->second.diskPresent || !it->second.notHere) {
        const std::string kept = KeepAside(StatePath(name), "old", true);
        if (!kept.empty()) outcome->keptAside.push_back(kept);
    }
    here.files.erase(it);
    here.files[to] = f;
    outcome->renamed.emplace_back(name, to);
    HtmlLog::Instance().Info("Two profiles are named \"" + NameForDisplay(name) + "\"; one is offered as \"" +
                             NameForDisplay(to) + "\".");
    return to;
}

StoreOutcome ProfileStore::Load(const std::vector<std::string>& others, Players& players)
{
    StoreOutcome outcome;
    // Temporaries of saves cut short by a kill.
    m_files.RemoveStaleTemporaries(FolderOfFile(m_listPath), BaseName(m_listPath));
    m_files.RemoveStaleTemporaries(m_dataFolder, kStateSuffix);
    FolderScan here;
    ScanFolder(m_folder, true, &here, &outcome);
    // An earlier version's whole file as a deletion record becomes today's
    // small record of what it saw.
    for (const auto& [path, text] : here.upgrades) m_files.WriteWhole(path, text);
    const std::set<std::string> finished = FinishDeletions(here, &outcome);
    OneCopyPerIdentity(here, &outcome);
    m_listKept = here.listProblem == ListProblem::Unreadable;
    outcome.list = here.listProblem;
    outcome.listWhy = here.listWhy;
    const std::vector<OtherList> otherLists = MergeOthers(others, here, &outcome);
    m_listOrder = here.order;
    // The start weighs the other folders' lists as it read them: the list
    // it writes notes that, so a choice made there later is still newer.
    for (const OtherList& other : otherLists) {
        if (other.marks.known) m_listOrder.saw[other.place] = other.marks.written;
        if (other.marks.written > 0) m_placesSeen.insert(other.place);
    }
    m_startSave = true;
    m_playOwed = true;
    if (here.listProblem == ListProblem::Damaged) {
        const std::string kept = KeepAside(m_listPath, "corrupt", true);
        if (!kept.empty()) {
            outcome.keptAside.push_back(kept);
            HtmlLog::Instance().Warning("\"" + m_listPath + "\" cannot be read as a profile list; it is kept as \"" +
                                        kept + "\".");
        }
    }
    std::vector<std::pair<std::string, bool>> order = OrderOf(here, &outcome);
    ChooseCurrent(here, otherLists, &order, &outcome);
    const Player* lastUsed = LoadListed(here, order, finished, players, &outcome);
    // The list as the file holds it: a save writes it only when it differs.
    m_listText = here.listRead ? here.listText : std::string();
    for (const auto& p : players)
        if (p->GetActive()) {
            outcome.current = p->GetName();
            break;
        }
    // Without a list to say who played last, the profile written last did.
    // The one it names that cannot be read now is not replaced by a guess:
    // the player chooses, and the list keeps naming it meanwhile.
    m_guessedCurrent = outcome.current.empty() && lastUsed && m_unreadCurrent.empty();
    if (m_guessedCurrent) outcome.current = here.listRead ? players.front()->GetName() : lastUsed->GetName();
    LeaveOutBeyondMenu(players, &outcome);
    return outcome;
}

std::set<std::string> ProfileStore::FinishDeletions(FolderScan& here, StoreOutcome* outcome)
{
    // Deletions cut short between the record and the file's removal, or
    // recorded here by a game in another folder (under any name).
    std::set<std::string> finished;
    for (auto it = here.files.begin(); it != here.files.end();) {
        it->second.diskPresent = true;
        const FolderScan::Cover cover = it->second.ok ? here.CoverOf(it->first, it->second) : FolderScan::Cover::None;
        if (cover == FolderScan::Cover::None) {
            ++it;
            continue;
        }
        // Not offered, whether the file can be removed now or next time.
        finished.insert(it->first);
        if (cover == FolderScan::Cover::Unknown) {
            const std::string name = it->first;
            ++it;
            SetAsideHere(here, name, outcome);
            continue;
        }
        // Recorded under another name (the copy went by a name of its own):
        // a record under this one first, so that a list still naming it,
        // when this start cannot write the list, tells no damage at the
        // next start.
        const auto record = here.deleted.find(FolderScan::RecordKey(it->first, it->second.mark.id));
        if (record->second.name == it->first ||
            WriteRecord(StatePath(it->first), it->second.mark, BodyOf(it->second.text)))
            m_files.Remove(StatePath(it->first));
        it = here.files.erase(it);
    }
    return finished;
}

void ProfileStore::OneCopyPerIdentity(FolderScan& here, StoreOutcome* outcome)
{
    // Two files here of one identity (a second game saved under a name the
    // other had just given up): one profile.
    std::map<std::string, std::string> byId;
    std::vector<std::string> drops;
    for (auto& [name, f] : here.files) {
        if (!f.ok || !f.marked || f.mark.id.empty() || !here.IsProfile(name, f)) continue;
        auto seen = byId.emplace(f.mark.id, name);
        if (!seen.second) seen.first->second = KeepOneOf(here, name, seen.first->second, &drops, outcome);
    }
    for (const std::string& drop : drops) here.files.erase(drop);
}

namespace {

// The list named the profile current by the copy that goes: the one that
// stays is current in its place. The one that goes is no longer listed.
void ListInstead(std::vector<std::pair<std::string, bool>>* listed, const std::string& drop, const std::string& stays)
{
    auto dropped = std::find_if(listed->begin(), listed->end(), [&](const auto& l) { return l.first == drop; });
    if (dropped != listed->end() && dropped->second) {
        auto staying = std::find_if(listed->begin(), listed->end(), [&](const auto& l) { return l.first == stays; });
        if (staying != listed->end()) staying->second = true;
        else listed->insert(dropped, {stays, true});
    }
    listed->erase(std::remove_if(listed->begin(), listed->end(), [&](const auto& l) { return l.first == drop; }),
                  listed->end());
}

} // namespace

std::string ProfileStore::KeepOneOf(FolderScan& here, const std::string& name, const std::string& first,
                                    std::vector<std::string>* drops, StoreOutcome* outcome)
{
    // The newer stays, or for copies that went apart the one written last;
    // the other is kept aside.
    const FolderScan::File& f = here.files[name];
    const FolderScan::File& g = here.files[first];
    Descent d = Compare(f.mark, f.text, g.mark, g.text);
    const bool keepThis = d == Descent::Newer || (d != Descent::Older && f.mark.order > g.mark.order);
    const std::string drop = keepThis ? first : name;
    const std::string stays = keepThis ? name : first;
    std::string kept = KeepAside(StatePath(drop), d == Descent::Apart ? "other" : "old", true);
    // Not kept aside now (a next start tries again), it is still one
    // profile: the other copy is not offered beside it. A copy that went
    // apart stays beside it under its own name, and is told so.
    if (kept.empty()) {
        HtmlLog::Instance().Warning("\"" + StatePath(drop) + "\" is another copy of \"" + NameForDisplay(stays) +
                                    "\" and cannot be kept aside now; it stays as it is.");
        if (d != Descent::Apart) d = Descent::Same;
        kept = StatePath(drop);
        here.files[drop].aside = true;
    } else {
        drops->push_back(drop);
    }
    ListInstead(&here.listed, drop, stays);
    if (d == Descent::Same || kept.empty()) return stays;
    outcome->keptAside.push_back(kept);
    if (d == Descent::Apart) outcome->conflicts.push_back(stays);
    else outcome->replaced.push_back(kept);
    return stays;
}

std::vector<ProfileStore::OtherList> ProfileStore::MergeOthers(const std::vector<std::string>& others, FolderScan& here,
                                                               StoreOutcome* outcome)
{
    m_others.clear();
    std::vector<OtherList> lists;
    for (std::string other : others) {
        if (!other.empty() && other.back() != '/') other += '/';
        // This folder under another name (a link) is no other folder.
        if (other == m_folder || platform::SameFolder(other, m_folder)) continue;
        m_others.push_back(other);
        FolderScan scan;
        if (!ScanFolder(other, false, &scan, outcome)) continue;
        MergeFrom(here, scan, outcome);
        // Which profile was chosen there cannot be known now: told, for the
        // one chosen here may be older than it.
        if (scan.listProblem == ListProblem::Unreadable) outcome->unreadLists.emplace_back(other, scan.listWhy);
        if (!scan.listRead) continue;
        OtherList list{other, PlaceOf(other), scan.order, std::string()};
        auto active = std::find_if(scan.listed.begin(), scan.listed.end(), [](const auto& l) { return l.second; });
        auto f = active == scan.listed.end() ? scan.files.end() : scan.files.find(active->first);
        if (f != scan.files.end() && f->second.ok && f->second.marked) list.currentId = f->second.mark.id;
        lists.push_back(list);
    }
    return lists;
}

void ProfileStore::ChooseCurrent(const FolderScan& here, const std::vector<OtherList>& others,
                                 std::vector<std::pair<std::string, bool>>* order, StoreOutcome* outcome) const
{
    auto active = std::find_if(order->begin(), order->end(), [](const auto& l) { return l.second; });
    const std::string hereCurrent = active == order->end() ? std::string() : active->first;
    for (const OtherList& other : others) {
        // The other folder's choice, by the name that profile goes by here.
        std::string otherCurrent = here.NameOfId(other.currentId);
        if (std::none_of(order->begin(), order->end(), [&](const auto& l) { return l.first == otherCurrent; }))
            otherCurrent.clear();
        const ListOrder hereOrder = OrderToward(here.order, other.place);
        const ListOrder otherOrder = OrderToward(other.marks, m_place);
        const std::string current = CurrentOfLists(hereOrder, hereCurrent, otherOrder, otherCurrent);
        if (current == hereCurrent) {
            // The player is told when the other may be the later choice.
            if (!hereCurrent.empty() && !otherCurrent.empty() && otherCurrent != hereCurrent &&
                ListOrderUnknown(hereOrder, otherOrder))
                outcome->choiceUnknown.emplace_back(other.folder, otherCurrent);
            continue;
        }
        for (auto& l : *order) l.second = l.first == current;
        return;
    }
}

std::vector<std::pair<std::string, bool>> ProfileStore::OrderOf(const FolderScan& here, StoreOutcome* outcome)
{
    // The list's order first, then what came from elsewhere, then what no
    // list names.
    std::vector<std::pair<std::string, bool>> order = here.listed;
    for (const auto& [name, f] : here.files) {
        if (f.ok && f.marked && !f.aside && f.mark.name == name && !here.Listed(name)) {
            order.emplace_back(name, false);
            outcome->found.push_back(name);
        }
        // A state file no list names that cannot be read now may be a
        // profile's only copy: named, and found at a start that can read it.
        if (f.read == ReadResult::Refused && !here.Listed(name) &&
            std::find(outcome->unreadable.begin(), outcome->unreadable.end(), name) == outcome->unreadable.end())
            outcome->unreadable.push_back(name);
    }
    return order;
}

bool ProfileStore::MovedOn(const FolderScan& here, const std::string& name)
{
    // What cannot be read now may be that very profile under another name.
    if (std::any_of(here.files.begin(), here.files.end(),
                    [](const auto& f) { return f.second.read == ReadResult::Refused; }))
        return true;
    const std::string path = StatePath(name);
    std::vector<std::string> all;
    if (!m_files.List(m_dataFolder, &all)) return true;
    // Gone with a deletion whose record a scan that could not list the
    // folder did not see.
    const std::string record = BaseName(path) + kDeletedTag;
    if (std::any_of(all.begin(), all.end(),
                    [&](const std::string& n) { return n.compare(0, record.size(), record) == 0; }))
        return true;
    // The newest copy kept of that name, as an older or another copy.
    for (const char* tag : {".old-", ".other-"}) {
        const uint64_t newest = NewestNumber(all, BaseName(path) + tag);
        if (!newest) continue;
        std::string text;
        int error = 0;
        const ReadResult r = m_files.Read(path + tag + std::to_string(newest), &text, kMaxProfileFileBytes, &error);
        if (r == ReadResult::Refused) return true;
        ProfileMark mark;
        if (r != ReadResult::Ok || !ReadMark(text, &mark) || mark.id.empty()) continue;
        if (!here.NameOfId(mark.id).empty() || here.deleted.count(FolderScan::RecordKey(name, mark.id)) > 0)
            return true;
    }
    return false;
}

const Player* ProfileStore::LoadListed(FolderScan& here, const std::vector<std::pair<std::string, bool>>& order,
                                       const std::set<std::string>& finished, Players& players, StoreOutcome* outcome)
{
    std::vector<std::string> names;
    const Player* lastUsed = nullptr;
    uint64_t lastOrder = 0;
    for (auto [name, active] : order) {
        name = TwinApart(here, name, names, outcome);
        const std::string why = CheckPlayerName(name, names);
        const std::string path = why.empty() ? StatePath(name) : std::string();
        if (path.empty()) {
            HtmlLog::Instance().Warning("The profile \"" + NameForDisplay(name) +
                                        "\" in the profile list is skipped: " + why);
            if (std::find(names.begin(), names.end(), name) == names.end()) outcome->damaged.push_back(name);
            continue;
        }
        if (NotOffered(here, name, path, active, finished, &names, outcome)) continue;
        std::unique_ptr<Player> player = ReadPlayer(here, name, path, active, outcome);
        const uint64_t written = m_known[name].mark.order;
        if (!lastUsed || written > lastOrder) {
            lastUsed = player.get();
            lastOrder = written;
        }
        names.push_back(name);
        players.push_back(std::move(player));
    }
    return lastUsed;
}

bool ProfileStore::NotOffered(const FolderScan& here, const std::string& name, const std::string& path, bool active,
                              const std::set<std::string>& finished, std::vector<std::string>* names,
                              StoreOutcome* outcome)
{
    auto it = here.files.find(name);
    if (it == here.files.end()) {
        TellMissing(here, name, finished, outcome);
        return true;
    }
    const FolderScan::File& f = it->second;
    if (f.read == ReadResult::Refused) {
        // Kept in the list and left alone: it loads once it can be read.
        m_unread.push_back(name);
        if (active) m_unreadCurrent = name;
        names->push_back(name);
        outcome->unreadable.push_back(name);
        return true;
    }
    if (f.ok) return false;
    const std::string kept = KeepAside(path, "corrupt", true);
    HtmlLog::Instance().Warning("\"" + path + "\" is damaged (the profile \"" + NameForDisplay(name) +
                                "\" is skipped)" + (kept.empty() ? "." : "; it is kept as \"" + kept + "\"."));
    if (!kept.empty()) outcome->keptAside.push_back(kept);
    outcome->damaged.push_back(name);
    return true;
}

std::string ProfileStore::TwinApart(FolderScan& here, const std::string& name, const std::vector<std::string>& names,
                                    StoreOutcome* outcome)
{
    // Another profile of a name the player cannot tell from a loaded one:
    // offered under a name of its own.
    auto twin = here.files.find(name);
    if (CheckPlayerName(name, names).empty() || !CheckPlayerName(name, {}).empty() || twin == here.files.end() ||
        !twin->second.ok || !twin->second.marked || twin->second.mark.id.empty() ||
        std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            auto f = here.files.find(n);
            return f != here.files.end() && f->second.mark.id == twin->second.mark.id;
        }))
        return name;
    const std::string to = RenameHere(here, name, names, outcome);
    if (to.empty()) return name;
    // Told as renamed, not as found or brought under the old name.
    for (auto* v : {&outcome->found, &outcome->brought}) std::replace(v->begin(), v->end(), name, to);
    for (auto* v : {&outcome->leftApart, &outcome->notBrought})
        for (auto& left : *v)
            if (left.first == name) left.first = to;
    return to;
}

void ProfileStore::TellMissing(const FolderScan& here, const std::string& name, const std::set<std::string>& finished,
                               StoreOutcome* outcome)
{
    // Moved aside by a deletion that the list did not learn of. A record
    // that cannot be read now is a deletion all the same: the file is not
    // damaged, it went with the deletion.
    const bool deleted =
        finished.count(name) || here.recorded.count(name) || here.unsureNames.count(name) ||
        std::any_of(here.deleted.begin(), here.deleted.end(), [&](const auto& d) { return d.second.name == name; });
    if (deleted || MovedOn(here, name)) return;
    HtmlLog::Instance().Warning("The state file of \"" + NameForDisplay(name) +
                                "\" is missing; the profile is skipped.");
    outcome->damaged.push_back(name);
}

std::unique_ptr<Player> ProfileStore::ReadPlayer(const FolderScan& here, const std::string& name,
                                                 const std::string& path, bool active, StoreOutcome* outcome)
{
    const FolderScan::File& f = here.files.at(name);
    XMLDocument doc("GameState");
    doc.LoadFromText(f.text, path);
    CGameState state;
    state.SetPath(path);
    ReadGameStates(*doc.GetRoot(), state);
    auto player = std::make_unique<Player>(name, std::move(state));
    ReadPreferences(*doc.GetRoot(), player->GetPreferences());
    player->SetActive(active);
    Known& known = m_known[name];
    known.mark = f.marked ? f.mark : ProfileMark();
    known.mark.name = name;
    known.bodyHash = ProgressHash(player->GetState(), player->GetPreferences());
    // A newer copy from another folder that could not be written here is
    // saved here at the next save, the bytes here kept aside.
    known.written = !f.notHere;
    known.stamp = player->GetState().ChangeStamp();
    known.prefs = player->GetPreferences();
    known.onDisk = f.notHere ? f.diskPresent : true;
    known.diskHash = HashOf(f.notHere ? f.diskText : f.text);
    known.keepOnReplace = f.notHere && f.diskPresent;
    if (f.marked && !f.mark.aside.empty()) TellAsideAgain(f.mark.aside, name, &known, outcome);
    m_order = std::max(m_order, known.mark.order);
    return player;
}

void ProfileStore::TellAsideAgain(const std::string& asideName, const std::string& name, Known* known,
                                  StoreOutcome* outcome)
{
    // Another game's copy the last save kept beside this one is told again;
    // the next save writes this one without naming it. A copy brought from
    // another folder names a file in that folder.
    if (asideName.find('/') != std::string::npos) return;
    std::vector<std::string> folders{m_dataFolder};
    for (const std::string& other : m_others) folders.push_back(other + kStateFolder);
    for (const std::string& folder : folders) {
        const std::string aside = folder + asideName;
        std::string bytes;
        int error = 0;
        if (m_files.Read(aside, &bytes, kMaxProfileFileBytes, &error) == ReadResult::Missing) continue;
        outcome->keptAside.push_back(aside);
        outcome->conflicts.push_back(name);
        known->written = false;
        return;
    }
}

void ProfileStore::LeaveOutBeyondMenu(Players& players, StoreOutcome* outcome)
{
    // Profiles beyond the menu's rows would be drawn over its buttons and off
    // the screen. They stay listed and unread, their files untouched and their
    // names taken, and load at a start with room for them.
    const std::size_t most = std::size_t(kMaxProfiles);
    if (players.size() <= most) return;
    const bool currentBeyond =
        !outcome->current.empty() && std::find_if(players.begin(), players.begin() + std::ptrdiff_t(most),
                                                  [&](const auto& p) { return p->GetName() == outcome->current; }) ==
                                         players.begin() + std::ptrdiff_t(most);
    Players kept;
    for (auto& p : players) {
        const bool room = kept.size() + (currentBeyond ? 1 : 0) < most;
        if (p->GetName() == outcome->current || room) {
            kept.push_back(std::move(p));
            continue;
        }
        outcome->leftOut.push_back(p->GetName());
        // Told as left out, not as offered again.
        outcome->found.erase(std::remove(outcome->found.begin(), outcome->found.end(), p->GetName()),
                             outcome->found.end());
        m_unread.push_back(p->GetName());
        m_known.erase(p->GetName());
    }
    players = std::move(kept);
}

} // namespace profilestore
