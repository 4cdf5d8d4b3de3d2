// The merge: another save folder's copies brought into this one by a plan made before any bytes move.
#include "src/Base/ProfileStore/ProfileStore.h"

#include "framework/HtmlLog.h"
#include "platform/FileErrors.h"
#include "src/Base/GameManager/NameForm.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/ProfileStore/StoreDecision.h"
#include "src/Base/ProfileStore/StoreExecute.h"
#include "src/Base/ProfileStore/StoreMarks.h"
#include "src/Base/ProfileStore/StoreScan.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <utility>

using KelmFramework::HtmlLog;

namespace profilestore {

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

} // namespace profilestore
