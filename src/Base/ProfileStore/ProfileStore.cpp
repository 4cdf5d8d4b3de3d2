#include "src/Base/ProfileStore/ProfileStore.h"

#include "framework/HtmlLog.h"
#include "platform/FileErrors.h"
#include "src/Base/GameManager/ElementChecksum.h"
#include "src/Base/GameManager/NameForm.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/ProfileStore/StoreDecision.h"
#include "src/Base/ProfileStore/StoreExecute.h"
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
                                     const std::string& unreadCurrent, const ListMarks* order)
{
    const bool noneCurrent =
        std::none_of(players.begin(), players.end(), [](const Player* p) { return p->GetActive(); });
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
        e->AddAttribute("Active", std::string(BoolToString(p->GetActive())));
    }
    for (const std::string& name : unread) {
        ElementRef e = profiles->AddChild("Player");
        e->AddAttribute("Name", name);
        e->AddAttribute("Active", std::string(BoolToString(noneCurrent && name == unreadCurrent)));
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

// One merge of another save folder's copies into this one. Read: the scans,
// and what the scan here could not list, read by name. Decide: deletions for
// every identity (decision::Decide), then for each copy there a plan made
// before any of its bytes move. Act: the executor carries out the plan in
// its fixed order, weakening it where a step fails. Tell: what it reports
// becomes the outcome.
struct ProfileStore::Merger : execute::Acts {
    Merger(ProfileStore& s, FolderScan& h, const FolderScan& o, StoreOutcome* out)
        : store(s), here(h), other(o), outcome(out)
    {
    }
    ProfileStore& store;
    FolderScan& here;
    const FolderScan& other;
    StoreOutcome* outcome;
    // The copy being carried out.
    const FolderScan::File* theirs = nullptr;
    FolderScan::File* mine = nullptr;
    std::string text;
    ProfileMark mark;
    bool unseen = false;

    void Run();

    // Read.
    void ReadUnseen(const std::string& name);
    bool ReadRecordByName(const std::string& name, const FolderScan::File& f, const std::string& ours);
    // Decide.
    decision::Plan DecideDeletions() const;
    std::string OursOf(const std::string& name, const FolderScan::File& f) const;
    bool PlanCopy(const std::string& name, const FolderScan::File& f, const std::string& ours, execute::CopyPlan* p);
    bool PlanOver(const FolderScan::File& f, execute::CopyPlan* p) const;
    bool PlanNew(const FolderScan::File& f, execute::CopyPlan* p);
    bool NameTaken(const std::string& name, const FolderScan::File& f, bool damagedGoes) const;
    // Act.
    void ActOnDeletions(const decision::Plan& plan);
    void MergeCopy(const std::string& name, const FolderScan::File& f, const std::string& ours);
    bool Do(execute::Step step, execute::Course& c) override;
    bool SetAsideDamaged(execute::Course& c);
    bool KeepOther(execute::Course& c);
    bool JoinHere(const execute::Course& c);
    bool KeepOld(execute::Course& c);
    bool MoveOld(execute::Course& c);
    bool Compose(const execute::Course& c);
    bool Look(const execute::Course& c);
    void Offer(const execute::Course& c);
    // Tell.
    void TellUnreadableThere(const std::string& name, const FolderScan::File& f);
    void AddUnreadable(const std::string& name);
    void Render(const execute::Course& c);
    void Stuck();
};

void ProfileStore::MergeFrom(FolderScan& here, const FolderScan& other, StoreOutcome* outcome)
{
    Merger(*this, here, other, outcome).Run();
}

void ProfileStore::Merger::Run()
{
    ActOnDeletions(DecideDeletions());
    // Copies of profiles here first, so a profile's newer name is known
    // before a new one may need a name of its own. Then the files there of
    // a profile just brought from another file there (a rename whose old
    // file stayed): each is merged with the copy brought, the newer wins.
    std::set<std::string> merged;
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& [name, f] : other.files) {
            if (pass == 0) TellUnreadableThere(name, f);
            if (!other.IsProfile(name, f) || other.WasDeleted(name, f)) continue;
            ReadUnseen(name);
            const std::string ours = OursOf(name, f);
            if (pass == 2 ? ours.empty() || merged.count(name) : (pass == 0) == ours.empty()) continue;
            merged.insert(name);
            MergeCopy(name, f, ours);
        }
}

// ---- Read ----

// This folder's state files could not be listed: a file of that name may
// lie here unseen, and nothing is written over it unread. Read now, it
// takes part as a file scanned here when it is plainly this name's own
// profile; otherwise it is left alone as one that cannot be read now.
void ProfileStore::Merger::ReadUnseen(const std::string& name)
{
    if (here.listable || here.files.count(name)) return;
    FolderScan::File f;
    const std::string path = store.StatePath(name);
    f.read = path.empty() ? ReadResult::Missing : store.m_files.Read(path, &f.text, kMaxProfileFileBytes, &f.error);
    if (f.read == ReadResult::Missing) return;
    XMLDocument doc("GameState");
    f.ok = f.read == ReadResult::Ok && ParseState(f.text, doc);
    f.marked = f.ok && MarkOfDoc(doc, &f.mark);
    f.diskPresent = true;
    std::string record;
    int recordError = 0;
    const bool own = f.marked && f.mark.name == name && !f.mark.id.empty() && here.NameOfId(f.mark.id).empty() &&
                     store.m_files.Read(path + kDeletedTag + f.mark.id, &record, kMaxProfileFileBytes, &recordError) ==
                         ReadResult::Missing;
    if (!own) {
        f.read = ReadResult::Refused;
        f.ok = false;
        if (!f.error) f.error = EIO;
    }
    here.files[name] = std::move(f);
}

// Unlisted here, a deletion recorded here of a copy not read here is looked
// for by its name. One that cannot be read now may cover this copy: it is
// neither brought nor offered, and named (false).
bool ProfileStore::Merger::ReadRecordByName(const std::string& name, const FolderScan::File& f, const std::string& ours)
{
    const std::string recordKey = FolderScan::RecordKey(name, f.mark.id);
    if (here.listable || !ours.empty() || here.deleted.count(recordKey) || store.StatePath(name).empty()) return true;
    const std::string recordName = EncodeFileComponent(name) + kStateSuffix + kDeletedTag + IdForRecord(f.mark.id);
    std::string recordText;
    int recordError = 0;
    const ReadResult r = store.m_files.Read(here.data + recordName, &recordText, kMaxProfileFileBytes, &recordError);
    if (r == ReadResult::Refused || r == ReadResult::TooLarge) {
        HtmlLog::Instance().Warning("Cannot read the deletion record \"" + here.data + recordName +
                                    "\"; the profile in \"" + other.folder + "\" is left as it is.");
        AddUnreadable(name);
        return false;
    }
    if (r == ReadResult::Ok) here.deleted[recordKey] = FolderScan::RecordOf(recordText, name, IdForRecord(f.mark.id));
    return true;
}

// ---- Decide ----

// Deletions, decided on what both folders hold: the copy here goes when a
// deletion saw all its progress; one a deletion record that cannot be read
// now may cover is left as it is, and not offered.
decision::Plan ProfileStore::Merger::DecideDeletions() const
{
    std::set<std::string> recorded(other.unsure);
    for (const FolderScan* scan : {static_cast<const FolderScan*>(&here), &other})
        for (const auto& d : scan->deleted) recorded.insert(d.first);
    decision::Facts facts;
    here.AddFacts(0, recorded, &facts);
    other.AddFacts(1, recorded, &facts);
    return decision::Decide(facts);
}

// Copies are matched by identity, never by a name's spelling.
std::string ProfileStore::Merger::OursOf(const std::string& name, const FolderScan::File& f) const
{
    std::string ours = f.marked && !f.mark.id.empty() ? here.NameOfId(f.mark.id) : std::string();
    if (ours.empty() && (!f.marked || f.mark.id.empty()) && here.files.count(name)) ours = name;
    return ours;
}

// What to do with the copy there, from what was read: no file is touched.
// False when nothing is (what is to be told of it is told).
bool ProfileStore::Merger::PlanCopy(const std::string& name, const FolderScan::File& f, const std::string& ours,
                                    execute::CopyPlan* p)
{
    const std::string recordKey = FolderScan::RecordKey(name, f.mark.id);
    // A deletion recorded here that cannot be read now may cover this
    // copy: it is neither brought nor offered, and named.
    if (ours.empty() && here.unsure.count(recordKey) && !here.deleted.count(recordKey)) {
        HtmlLog::Instance().Warning("Cannot read a deletion record of \"" + NameForDisplay(name) + "\" in \"" +
                                    here.folder + "\"; the profile in \"" + other.folder + "\" is left as it is.");
        AddUnreadable(name);
        return false;
    }
    if (here.WasDeleted(ours.empty() ? name : ours, f)) return false;
    p->name = name;
    p->ours = ours;
    p->target = ours.empty() ? name : ours;
    // A damaged file of that very name here gives way, kept aside.
    auto damaged = here.files.find(name);
    p->setAsideDamaged =
        ours.empty() && damaged != here.files.end() && damaged->second.read == ReadResult::Ok && !damaged->second.ok;
    return ours.empty() ? PlanNew(f, p) : PlanOver(f, p);
}

// A copy of a profile here.
bool ProfileStore::Merger::PlanOver(const FolderScan::File& f, execute::CopyPlan* p) const
{
    const FolderScan::File& m = here.files.at(p->ours);
    // What cannot be read here cannot be kept aside: it stays, and the
    // merge comes again at the next start.
    if (m.read == ReadResult::Refused) return false;
    switch (Compare(f.mark, f.text, m.mark, m.text)) {
    case Descent::Same:
    case Descent::Older:
        return false;
    case Descent::Apart:
        // Both stay: the copy here is offered, the other kept beside it and
        // told; the one offered then counts as descending from it, so this
        // is told once.
        p->apart = true;
        return true;
    case Descent::Newer:
        break;
    }
    // Newer by its name only: the same progress under a newer name.
    p->nameOnly = AtLeast(ProgressVersionsOf(m.mark), ProgressVersionsOf(f.mark));
    // The copy here is older: its bytes are kept aside before the newer
    // copy takes its name.
    p->keepOld = !m.notHere && m.ok;
    if (p->ours == p->name) return true;
    // The newer copy was given another name there (two profiles of one name
    // met): it goes by that name here too, unless another profile here has
    // it. Else its newer progress goes under the name it has here, which
    // still counts: the copy written descends from both, so the name goes
    // on carrying.
    const std::string twin = here.TwinOf(p->name, f.mark.id);
    p->moveOld = (twin.empty() || twin == p->ours) && !here.files.count(p->name);
    p->target = p->moveOld ? p->name : p->ours;
    p->compose = !p->moveOld;
    return true;
}

// A copy new here.
bool ProfileStore::Merger::PlanNew(const FolderScan::File& f, execute::CopyPlan* p)
{
    // A file of that name here that cannot be read now may be this very
    // profile: nothing is brought beside it until it can be.
    auto unread = here.files.find(p->name);
    if (unread != here.files.end() && unread->second.read == ReadResult::Refused) {
        if (!here.Listed(p->name)) AddUnreadable(p->name);
        return false;
    }
    // A name the player would take for another profile's (or any file's of
    // that name) is not written over: this one is offered under a name of
    // its own.
    p->nameApart = NameTaken(p->name, f, p->setAsideDamaged);
    p->compose = p->nameApart;
    return true;
}

// Whether a file here has the name, or one the player would take for it
// of another identity; a damaged file of the name that gives way has not.
bool ProfileStore::Merger::NameTaken(const std::string& name, const FolderScan::File& f, bool damagedGoes) const
{
    const std::string key = NameKey(name);
    for (const auto& [n, g] : here.files) {
        if (n == name) {
            if (!damagedGoes) return true;
        } else if (NameKey(n) == key &&
                   (g.read == ReadResult::Refused || !g.ok || !g.marked || g.mark.id != f.mark.id)) {
            return true;
        }
    }
    return false;
}

// ---- Act ----

void ProfileStore::Merger::ActOnDeletions(const decision::Plan& plan)
{
    for (const decision::IdentityPlan& p : plan.identities) {
        auto it = here.files.find(here.NameOfKey(p.id));
        if (it == here.files.end() || !it->second.ok || it->second.notHere) continue;
        const std::string name = it->first;
        // A record there that cannot say what it saw deletes nothing: the
        // copy here is set aside and told.
        const auto record = other.deleted.find(FolderScan::RecordKey(name, it->second.mark.id));
        if (record != other.deleted.end()) {
            FolderScan probe;
            probe.deleted.insert(*record);
            if (probe.CoverOf(name, it->second) == FolderScan::Cover::Unknown) {
                store.SetAsideHere(here, name, outcome);
                continue;
            }
        }
        if (p.deleteHere) {
            if (store.DeleteHere(here, name, outcome))
                HtmlLog::Instance().Info("The profile \"" + NameForDisplay(name) + "\" was deleted in \"" +
                                         other.folder + "\"; it is deleted here too.");
        } else if (p.action == decision::Action::LeaveThere && !p.offered) {
            HtmlLog::Instance().Warning("A deletion record of \"" + NameForDisplay(name) + "\" in \"" + other.folder +
                                        "\" cannot be read now; the profile is left as it is.");
            it->second.read = ReadResult::Refused;
            it->second.error = EIO;
            it->second.ok = false;
            it->second.marked = false;
        }
    }
}

void ProfileStore::Merger::MergeCopy(const std::string& name, const FolderScan::File& f, const std::string& ours)
{
    if (!ReadRecordByName(name, f, ours)) return;
    execute::CopyPlan plan;
    if (!PlanCopy(name, f, ours, &plan)) return;
    // The name of its own it is offered under, when it needs one: read,
    // since no file of any kind may lie under it here.
    if (plan.nameApart) plan.target = store.FreeName(here, name, {});
    if (plan.target.empty() || store.StatePath(plan.target).empty()) return;
    theirs = &f;
    mine = ours.empty() ? nullptr : &here.files[ours];
    text = f.text;
    mark = f.mark;
    unseen = false;
    Render(execute::Execute(plan, *this));
}

bool ProfileStore::Merger::Do(execute::Step step, execute::Course& c)
{
    switch (step) {
    case execute::Step::SetAsideDamaged:
        return SetAsideDamaged(c);
    case execute::Step::KeepOtherAside:
        return KeepOther(c);
    case execute::Step::JoinHere:
        return JoinHere(c);
    case execute::Step::KeepOldAside:
        return KeepOld(c);
    case execute::Step::MoveOldAside:
        return MoveOld(c);
    case execute::Step::Compose:
        return Compose(c);
    case execute::Step::LookBeforeWrite:
        return Look(c);
    case execute::Step::MakeFolder:
        if (store.m_files.MakeFolder(store.m_dataFolder)) return true;
        store.Failed(outcome, store.StatePath(c.target), errno);
        return false;
    case execute::Step::WriteCopy:
        return store.Write(store.StatePath(c.target), text, outcome);
    case execute::Step::Offer:
        Offer(c);
        return true;
    }
    return false;
}

bool ProfileStore::Merger::SetAsideDamaged(execute::Course& c)
{
    const std::string path = store.StatePath(c.name);
    const std::string kept = store.KeepAside(path, "corrupt", true);
    if (kept.empty()) {
        store.Failed(outcome, path, errno);
        return false;
    }
    c.told.push_back({execute::Told::KeptAside, kept, ""});
    here.files.erase(c.name);
    return true;
}

bool ProfileStore::Merger::KeepOther(execute::Course& c)
{
    const std::string path = store.StatePath(c.ours);
    const std::string kept = store.KeepBytesAside(path, "other", false, &theirs->text);
    if (kept.empty()) {
        store.Failed(outcome, path, errno);
        return false;
    }
    c.told.push_back({execute::Told::Conflict, c.ours, kept});
    return true;
}

bool ProfileStore::Merger::JoinHere(const execute::Course& c)
{
    ProfileMark joined = mine->mark;
    Join(&joined, theirs->mark);
    joined.token = store.m_files.NewToken();
    // Offered from another folder, the copy here is written at a save.
    if (mine->notHere) return true;
    std::string rewritten;
    if (!Remark(mine->text, joined, &rewritten) || !store.Write(store.StatePath(c.ours), rewritten, outcome))
        return false;
    mine->text = rewritten;
    mine->mark = joined;
    return true;
}

bool ProfileStore::Merger::KeepOld(execute::Course& c)
{
    const std::string path = store.StatePath(c.ours);
    const std::string kept = store.KeepAside(path, "old", false);
    if (kept.empty()) {
        store.Failed(outcome, path, errno);
        return false;
    }
    c.told.push_back({execute::Told::KeptAside, kept, ""});
    if (!c.nameOnly) c.told.push_back({execute::Told::Replaced, kept, ""});
    return true;
}

bool ProfileStore::Merger::MoveOld(execute::Course& c)
{
    const std::string kept = store.KeepAside(store.StatePath(c.ours), "old", true);
    if (kept.empty()) return false;
    c.told.push_back({execute::Told::KeptAside, kept, ""});
    c.told.push_back({execute::Told::Replaced, kept, ""});
    for (auto& l : here.listed)
        if (l.first == c.ours) l.first = c.name;
    here.files.erase(c.ours);
    mine = nullptr;
    return true;
}

bool ProfileStore::Merger::Compose(const execute::Course& c)
{
    mark.name = c.target;
    if (c.nameApart) Bump(&mark, NamePlaceOf(store.m_place));
    else Join(&mark, mine->mark);
    mark.token = store.m_files.NewToken();
    return Remark(theirs->text, mark, &text);
}

// Where data/ cannot be listed now, a file of that name may lie there
// unseen: it is not written over at this start. The copy is offered, and
// a save keeps what lies there aside first.
bool ProfileStore::Merger::Look(const execute::Course& c)
{
    std::string there;
    int error = 0;
    unseen = !mine && !here.listable && !here.files.count(c.target) &&
             store.m_files.Read(store.StatePath(c.target), &there, kMaxProfileFileBytes, &error) != ReadResult::Missing;
    return !unseen;
}

void ProfileStore::Merger::Offer(const execute::Course& c)
{
    FolderScan::File got = *theirs;
    got.text = text;
    got.mark = mark;
    if (!c.written) {
        // Offered all the same: a start never offers an older copy while a
        // newer one can be read. It is saved here when it can be.
        got.notHere = true;
        got.diskPresent = !unseen && mine && (mine->diskPresent || !mine->notHere);
        got.diskText = unseen || !mine ? std::string() : (mine->notHere ? mine->diskText : mine->text);
    }
    const bool listed = here.Listed(c.target);
    here.files[c.target] = got;
    if (listed) return;
    // Current here when it was current there and nothing here is.
    const bool active = std::any_of(other.listed.begin(), other.listed.end(),
                                    [&](const auto& l) { return l.first == c.name && l.second; });
    here.listed.emplace_back(c.target, active);
}

// ---- Tell ----

// A file there that cannot be read now may hold progress: named to the
// player, and merged at a start that can read it. Beside a profile of that
// name here, the name would not say which is meant: its folder is named
// instead.
void ProfileStore::Merger::TellUnreadableThere(const std::string& name, const FolderScan::File& f)
{
    if (f.read != ReadResult::Refused) return;
    if (!here.files.count(name)) {
        AddUnreadable(name);
        return;
    }
    if (std::none_of(outcome->unreadFolders.begin(), outcome->unreadFolders.end(),
                     [&](const auto& u) { return u.first == other.folder; }))
        outcome->unreadFolders.emplace_back(other.folder, platform::ErrorText(f.error ? f.error : EIO));
}

void ProfileStore::Merger::AddUnreadable(const std::string& name)
{
    if (std::find(outcome->unreadable.begin(), outcome->unreadable.end(), name) == outcome->unreadable.end())
        outcome->unreadable.push_back(name);
}

// Neither copy may be hidden: the game saves there, where the newer copy
// can be written, when it can.
void ProfileStore::Merger::Stuck()
{
    if (!outcome->stuckIn.empty()) return;
    outcome->stuckIn = other.folder;
    outcome->stuckWhy = outcome->problem;
}

void ProfileStore::Merger::Render(const execute::Course& c)
{
    for (const execute::Tell& t : c.told) {
        switch (t.kind) {
        case execute::Told::KeptAside:
            outcome->keptAside.push_back(t.name);
            break;
        case execute::Told::Replaced:
            outcome->replaced.push_back(t.name);
            break;
        case execute::Told::Conflict:
            if (std::find(outcome->keptAside.begin(), outcome->keptAside.end(), t.other) != outcome->keptAside.end())
                break;
            outcome->conflicts.push_back(t.name);
            outcome->keptAside.push_back(t.other);
            break;
        case execute::Told::LeftApart:
            Stuck();
            outcome->leftApart.emplace_back(t.name, other.folder);
            break;
        case execute::Told::NotBrought:
            outcome->notBrought.emplace_back(t.name, other.folder);
            break;
        case execute::Told::StuckIn:
            Stuck();
            break;
        case execute::Told::Brought:
            if (std::find(outcome->brought.begin(), outcome->brought.end(), t.name) == outcome->brought.end())
                outcome->brought.push_back(t.name);
            if (outcome->broughtFrom.empty()) outcome->broughtFrom = other.folder;
            break;
        case execute::Told::Renamed:
            outcome->renamed.emplace_back(t.name, t.other);
            break;
        case execute::Told::None:
            break;
        }
    }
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
    if (here.listProblem == ListProblem::Damaged) {
        const std::string kept = KeepAside(m_listPath, "corrupt", true);
        if (!kept.empty()) {
            outcome.keptAside.push_back(kept);
            HtmlLog::Instance().Warning("\"" + m_listPath + "\" cannot be read as a profile list; it is kept as \"" +
                                        kept + "\".");
        }
    }
    std::vector<std::pair<std::string, bool>> order = OrderOf(here, &outcome);
    ChooseCurrent(here, otherLists, &order);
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
    if (outcome.current.empty() && lastUsed && m_unreadCurrent.empty())
        outcome.current = here.listRead ? players.front()->GetName() : lastUsed->GetName();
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
        if (!scan.listRead) continue;
        OtherList list{PlaceOf(other), scan.order, std::string()};
        auto active = std::find_if(scan.listed.begin(), scan.listed.end(), [](const auto& l) { return l.second; });
        auto f = active == scan.listed.end() ? scan.files.end() : scan.files.find(active->first);
        if (f != scan.files.end() && f->second.ok && f->second.marked) list.currentId = f->second.mark.id;
        lists.push_back(list);
    }
    return lists;
}

void ProfileStore::ChooseCurrent(const FolderScan& here, const std::vector<OtherList>& others,
                                 std::vector<std::pair<std::string, bool>>* order) const
{
    auto active = std::find_if(order->begin(), order->end(), [](const auto& l) { return l.second; });
    const std::string hereCurrent = active == order->end() ? std::string() : active->first;
    for (const OtherList& other : others) {
        // The other folder's choice, by the name that profile goes by here.
        std::string otherCurrent = here.NameOfId(other.currentId);
        if (std::none_of(order->begin(), order->end(), [&](const auto& l) { return l.first == otherCurrent; }))
            otherCurrent.clear();
        const std::string current = CurrentOfLists(OrderToward(here.order, other.place), hereCurrent,
                                                   OrderToward(other.marks, m_place), otherCurrent);
        if (current == hereCurrent) continue;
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

void ProfileStore::SaveList(const Players& players, bool folderMade, StoreOutcome* outcome)
{
    // Only profiles whose progress is on disk: one whose first write failed
    // is no profile to read back at the next start.
    std::vector<const Player*> listed;
    for (const auto& p : players) {
        auto k = m_known.find(p->GetName());
        if (k == m_known.end() || k->second.onDisk) listed.push_back(p.get());
    }
    // The other folder's list written since this one saw it: this one is
    // written again, so the profile played last is current whichever
    // folder a start reads first.
    ListMarks order = SawOthers();
    std::string list = ListTextOf(listed, m_unread, m_unreadCurrent, &order);
    // Another copy of the game wrote the list meanwhile: this one is written
    // again, so the profile played last stays current (those it does not
    // name are found again at the next start). A list that cannot be read
    // back now may be such a one too.
    std::string disk;
    int error = 0;
    const ReadResult there = m_files.Read(m_listPath, &disk, kMaxProfileFileBytes, &error);
    const bool changedThere = there == ReadResult::Refused ||
                              ((there == ReadResult::Ok || there == ReadResult::Missing) && disk != m_listText);
    if (list == m_listText && !changedThere) return;
    // Counted past the writes of this list by another copy of the game.
    FolderScan before;
    if (there == ReadResult::Ok) before.TakeList(disk, m_listPath);
    order.written = std::max(order.written, before.order.written) + 1;
    list = ListTextOf(listed, m_unread, m_unreadCurrent, &order);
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
    }
}

ListMarks ProfileStore::SawOthers() const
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
        // A list that cannot be read now leaves what was seen of it last;
        // one seen written that is missing now lies on a drive not there.
        const std::string place = PlaceOf(folder);
        auto seen = order.saw.find(place);
        if (other.listRead) order.saw[place] = other.order.written;
        else if (r == ReadResult::Missing && (seen == order.saw.end() || seen->second == 0)) order.saw[place] = 0;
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
