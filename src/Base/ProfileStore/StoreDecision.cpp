#include "src/Base/ProfileStore/StoreDecision.h"

#include "src/Base/GameManager/NameForm.h"
#include "src/Base/GameManager/PlayerNames.h"

#include <algorithm>
#include <set>

namespace profilestore {
namespace decision {

bool AtLeast(const Versions& a, const Versions& b)
{
    for (const auto& [place, count] : b) {
        auto it = a.find(place);
        if (count > 0 && (it == a.end() || it->second < count)) return false;
    }
    return true;
}

namespace {

// Equal writes per place, zero counts aside.
bool SameWrites(const Versions& a, const Versions& b)
{
    return AtLeast(a, b) && AtLeast(b, a);
}

} // namespace

std::string NumberedName(const std::string& name, int n)
{
    const std::string suffix = " (" + std::to_string(n) + ")";
    std::string base = name;
    while (base.size() + suffix.size() > kMaxPlayerNameLength) {
        base.pop_back();
        while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();
        if (!base.empty() && static_cast<unsigned char>(base.back()) >= 0xC0) base.pop_back();
    }
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return base + suffix;
}

bool Contains(const CopyMark& a, const CopyMark& b)
{
    // Equal counts of writes are one progress only when it reads the same:
    // two games that each saved once more in one folder went apart.
    return AtLeast(a.progress, b.progress) && (!SameWrites(a.progress, b.progress) || a.body == b.body);
}

bool Covers(const RecordFacts& record, const CopyMark& copy)
{
    if (!record.readable || record.id != copy.id) return false;
    // The very progress it saw, whatever name was given it since.
    if (record.body && record.body == copy.body) return true;
    if (!AtLeast(record.seen, copy.progress)) return false;
    if (!SameWrites(record.seen, copy.progress)) return true;
    // Equal counts: the very copy, or one of an earlier version's record.
    return record.body ? record.body == copy.body : record.token.empty() || record.token == copy.token;
}

namespace {

// What the folders are at this start.
struct Survey {
    std::vector<bool> usable; // its copies and records count
    bool canWrite = false;    // state files can be written where the game saves
    bool listed = false;      // the state files where the game saves could be listed
};

bool Listable(FolderAccess a)
{
    return a == FolderAccess::Writable || a == FolderAccess::ReadOnly || a == FolderAccess::DataReadOnly;
}

// One folder under a second path is the first one.
bool AliasOfEarlier(const std::vector<FolderFacts>& folders, std::size_t i)
{
    const FolderFacts& f = folders[i];
    if (!f.device && !f.inode) return false;
    for (std::size_t j = 0; j < i; ++j)
        if (folders[j].device == f.device && folders[j].inode == f.inode) return true;
    return false;
}

Survey SurveyFolders(const Facts& facts, Plan* plan)
{
    Survey s;
    s.usable.assign(facts.folders.size(), false);
    for (std::size_t i = 0; i < facts.folders.size(); ++i) {
        const FolderFacts& f = facts.folders[i];
        if (AliasOfEarlier(facts.folders, i)) continue;
        s.usable[i] = Listable(f.access) || (i == 0 && f.access != FolderAccess::Missing);
        // A folder never made holds nothing; one that cannot be read may.
        if (f.access == FolderAccess::Unreadable)
            plan->messages.push_back({Tell::FolderUnreadable, "", "", int(i), Reason::None, f.error});
    }
    if (!facts.folders.empty()) {
        const FolderAccess here = facts.folders[0].access;
        s.canWrite = here == FolderAccess::Writable || here == FolderAccess::Missing;
        s.listed = here != FolderAccess::Unreadable;
    }
    return s;
}

bool Counts(const Survey& s, int folder)
{
    return folder >= 0 && std::size_t(folder) < s.usable.size() && s.usable[std::size_t(folder)];
}

// Files whose identity cannot be read: a damaged one here gives way (kept
// aside), what cannot be read now is left as it is; all are told.
void PlanUnknownFiles(const Facts& facts, const Survey& s, Plan* plan)
{
    for (const CopyFacts& c : facts.copies) {
        if (!Counts(s, c.folder)) continue;
        if (c.state == CopyState::Unreadable) {
            if (c.folder == 0) plan->files.push_back({0, c.name, Action::LeaveThere});
            plan->messages.push_back({Tell::CopyUnreadable, c.name, "", c.folder, Reason::None, c.error});
        } else if (c.state == CopyState::Damaged) {
            if (c.folder == 0) plan->files.push_back({0, c.name, s.canWrite ? Action::SetAside : Action::LeaveThere});
            plan->messages.push_back({Tell::Damaged, c.name, "", c.folder, Reason::None, 0});
        }
    }
}

// The copies and records of one identity that count at this start.
struct IdentityFacts {
    std::string id;
    std::vector<const CopyFacts*> live;   // not covered by a record
    const CopyFacts* here = nullptr;      // the readable copy here
    bool hereCovered = false;             // a record covers the copy here
    const RecordFacts* unsure = nullptr;  // a record of it that cannot be read now
    std::vector<const CopyFacts*> copies; // every readable copy
};

IdentityFacts Gather(const Facts& facts, const Survey& s, const std::string& id)
{
    IdentityFacts f;
    f.id = id;
    for (const RecordFacts& r : facts.records)
        if (r.id == id && !r.readable && Counts(s, r.folder) && !f.unsure) f.unsure = &r;
    for (const CopyFacts& c : facts.copies) {
        if (c.state != CopyState::Readable || c.mark.id != id || !Counts(s, c.folder)) continue;
        f.copies.push_back(&c);
        const bool covered = std::any_of(facts.records.begin(), facts.records.end(), [&](const RecordFacts& r) {
            return Counts(s, r.folder) && Covers(r, c.mark);
        });
        if (c.folder == 0) {
            f.here = &c;
            f.hereCovered = covered;
        }
        if (!covered) f.live.push_back(&c);
    }
    return f;
}

// Identities in the order they claim names: those with a copy here first.
std::vector<std::string> IdentitiesOf(const Facts& facts, const Survey& s)
{
    std::vector<std::string> ids;
    for (int pass = 0; pass < 2; ++pass)
        for (const CopyFacts& c : facts.copies)
            if (c.state == CopyState::Readable && Counts(s, c.folder) && (c.folder == 0) == (pass == 0) &&
                std::find(ids.begin(), ids.end(), c.mark.id) == ids.end())
                ids.push_back(c.mark.id);
    return ids;
}

// "<name> (2)", "<name> (3)"... of no name key taken.
std::string FreeName(const std::string& name, const std::set<std::string>& taken)
{
    for (int n = 2; n < 100; ++n) {
        const std::string candidate = NumberedName(name, n);
        if (!taken.count(NameKey(candidate))) return candidate;
    }
    return std::string();
}

struct Names {
    std::set<std::string> taken;      // keys of names offered or held here
    std::set<std::string> unreadable; // keys of files here that cannot be read now
    std::set<std::string> seenHere;   // exact names of files seen here
    std::set<std::string> hereKeys;   // their keys: no name of its own is one of them
};

Names NamesHere(const Facts& facts, const Survey& s)
{
    Names n;
    for (const CopyFacts& c : facts.copies) {
        if (c.folder != 0 || c.state == CopyState::Absent) continue;
        n.seenHere.insert(c.name);
        n.hereKeys.insert(NameKey(c.name));
        if (c.state == CopyState::Unreadable) {
            n.unreadable.insert(NameKey(c.name));
            n.taken.insert(NameKey(c.name));
        }
    }
    // Copies here that stay unread (a record of theirs cannot be read) keep
    // their names.
    for (const CopyFacts& c : facts.copies)
        if (c.folder == 0 && c.state == CopyState::Readable &&
            std::any_of(facts.records.begin(), facts.records.end(),
                        [&](const RecordFacts& r) { return !r.readable && r.id == c.mark.id && Counts(s, r.folder); }))
            n.taken.insert(NameKey(c.name));
    return n;
}

// The copy offered: the one here when it holds every other's progress, or
// one that does; or, when copies went apart, the one here (else the first).
const CopyFacts* Offered(const IdentityFacts& f)
{
    auto holdsAll = [&](const CopyFacts* c) {
        return std::all_of(f.live.begin(), f.live.end(),
                           [&](const CopyFacts* o) { return Contains(c->mark, o->mark); });
    };
    if (f.here && !f.hereCovered && holdsAll(f.here)) return f.here;
    for (const CopyFacts* c : f.live)
        if (holdsAll(c)) return c;
    if (f.here && !f.hereCovered) return f.here;
    return f.live.empty() ? nullptr : f.live.front();
}

void Tell1(Plan* plan, Tell kind, const std::string& name, int folder, Reason reason = Reason::None)
{
    plan->messages.push_back({kind, name, "", folder, reason, 0});
}

// Every copy of it is left as it lies and told: a deletion of it may have
// seen its progress, and that cannot be known now.
IdentityPlan LeaveUnsure(const IdentityFacts& f, Plan* plan)
{
    IdentityPlan p;
    p.id = f.id;
    p.action = Action::LeaveThere;
    Tell1(plan, Tell::RecordUnreadable, f.unsure->name, f.unsure->folder, Reason::RecordUnknown);
    for (const CopyFacts* c : f.copies) Tell1(plan, Tell::LeftThere, c->name, c->folder, Reason::RecordUnknown);
    return p;
}

// The name it is offered under: its own here, else the one it comes with;
// one a player would take for another profile's gives way to one of its own.
void ChooseName(const IdentityFacts& f, const CopyFacts& offered, Names* names, IdentityPlan* p, Plan* plan)
{
    const std::string wanted = f.here && !f.hereCovered ? f.here->name : offered.name;
    p->name = wanted;
    if (names->taken.count(NameKey(wanted))) {
        std::set<std::string> avoid = names->taken;
        avoid.insert(names->hereKeys.begin(), names->hereKeys.end());
        p->name = FreeName(wanted, avoid);
        plan->messages.push_back({Tell::NamedApart, wanted, p->name, offered.folder, Reason::None, 0});
    }
    names->taken.insert(NameKey(p->name));
}

// Whether a file can be written here under that name now, and if not why.
Reason CannotWrite(const Survey& s, const Names& names, const std::string& name)
{
    if (!s.canWrite) return Reason::CannotWriteHere;
    if (!s.listed && !names.seenHere.count(name)) return Reason::NotListedHere;
    return Reason::None;
}

// The other copies that went apart from the one offered are kept aside
// here, or left where they lie and told.
void KeepApart(const IdentityFacts& f, const CopyFacts& offered, const Survey& s, const Names& names, IdentityPlan* p,
               Plan* plan)
{
    for (const CopyFacts* c : f.live) {
        if (c == &offered || Contains(offered.mark, c->mark)) continue;
        const Reason why = CannotWrite(s, names, p->name);
        if (why != Reason::None) {
            Tell1(plan, Tell::LeftThere, c->name, c->folder, why);
            continue;
        }
        p->asides.push_back({c->folder, c->name, AsideTag::Other});
        p->join = offered.folder == 0;
        Tell1(plan, Tell::KeptBoth, p->name, c->folder);
    }
    if (!p->asides.empty() && p->action == Action::Keep) p->action = Action::KeepBoth;
}

IdentityPlan PlanIdentity(const Facts& facts, const Survey& s, const std::string& id, Names* names, Plan* plan)
{
    const IdentityFacts f = Gather(facts, s, id);
    if (f.unsure) return LeaveUnsure(f, plan);
    IdentityPlan p;
    p.id = id;
    p.deleteHere = f.here && f.hereCovered;
    p.action = p.deleteHere ? Action::Delete : Action::None;
    const CopyFacts* offered = Offered(f);
    if (!offered) return p;
    p.source = offered->folder;
    p.fromName = offered->name;
    p.current = offered->current || (f.here && f.here->current);
    ChooseName(f, *offered, names, &p, plan);
    const bool renamed = p.name != (f.here && !f.hereCovered ? f.here->name : offered->name);
    const bool fromHere = offered->folder == 0;
    p.offered = true;
    p.action = fromHere ? Action::Keep : Action::Bring;
    if (!fromHere && names->unreadable.count(NameKey(offered->name)) && !f.here) {
        // A file of that name here that cannot be read now may be this very
        // profile: nothing is brought beside it until it can be.
        p.offered = false;
        p.action = Action::LeaveThere;
        Tell1(plan, Tell::LeftThere, offered->name, offered->folder, Reason::NameUnreadable);
        return p;
    }
    const Reason why = CannotWrite(s, *names, p.name);
    p.write = (!fromHere || renamed) && why == Reason::None;
    if (!fromHere && why != Reason::None) {
        p.action = Action::LeaveThere; // offered from where it lies
        Tell1(plan, Tell::LeftThere, p.name, offered->folder, why);
    } else if (!fromHere) {
        Tell1(plan, Tell::Brought, p.name, offered->folder);
    }
    // What the write replaces is kept aside first.
    if (p.write && f.here && !f.hereCovered && f.here != offered) p.asides.push_back({0, f.here->name, AsideTag::Old});
    if (p.write && fromHere) p.asides.push_back({0, f.here->name, AsideTag::Old});
    if (renamed) p.action = Action::NameApart;
    KeepApart(f, *offered, s, *names, &p, plan);
    return p;
}

} // namespace

Plan Decide(const Facts& facts)
{
    Plan plan;
    const Survey s = SurveyFolders(facts, &plan);
    PlanUnknownFiles(facts, s, &plan);
    Names names = NamesHere(facts, s);
    for (const std::string& id : IdentitiesOf(facts, s))
        plan.identities.push_back(PlanIdentity(facts, s, id, &names, &plan));
    return plan;
}

} // namespace decision
} // namespace profilestore
