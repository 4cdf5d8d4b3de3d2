// The store's decision, checked on every combination of what two save
// folders may hold for one profile, and for two profiles of one name. The
// checker is written from the four promises (ProfileStore.h), against what
// each copy truly holds (the saves it was made of), not from the rules of
// Decide: a copy holds the progress of another when it holds all its saves.
#include "src/Base/ProfileStore/StoreDecision.h"
#include "src/Base/GameManager/NameForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace profilestore::decision;

namespace {

// What a folder is at the start (Same: the first folder under a second path).
enum class Place { Writable, ReadOnly, DataReadOnly, Unreadable, Missing, Same };
// How the copy here (H, folder 0) stands to the copy there (O, folder 1).
enum class Relation { Same, HereNewer, OtherNewer, Apart, ApartEqualCounts };
enum class Renamed { None, Here, Other };
// A deletion record in a folder, by the copy it saw.
enum class Record { None, SawBoth, SawHere, SawOther, SawEarlier, Unreadable };

// The saves a copy is made of, one bit each: (place, count).
struct Save {
    int place;
    uint64_t count;
};
const Save kSaves[] = {{0, 1}, {0, 2}, {0, 3}, {1, 1}, {0, 3}, {0, 4}};
using Saves = uint32_t;

bool Holds(Saves a, Saves b)
{
    return (a & b) == b;
}

struct Histories {
    Saves here, other;
};

Histories HistoriesOf(Relation r)
{
    switch (r) {
    case Relation::Same:
        return {0b00011, 0b00011};
    case Relation::HereNewer:
        return {0b00111, 0b00011};
    case Relation::OtherNewer:
        return {0b00011, 0b01011};
    case Relation::Apart:
        return {0b00111, 0b01011};
    case Relation::ApartEqualCounts:
        return {0b00111, 0b10011};
    }
    return {};
}

// One profile (identity) in the universe.
struct IdentityCase {
    CopyState state[2] = {CopyState::Absent, CopyState::Absent};
    Relation relation = Relation::Same;
    Renamed renamed = Renamed::None;
    Record record[2] = {Record::None, Record::None};
};

struct Case {
    Place place[2] = {Place::Writable, Place::Writable};
    std::vector<IdentityCase> ids; // "A", then "B": both named "Anna"
};

const char* kIds[] = {"A", "B"};

// The truth of one copy: what it is made of, whatever the scan can read.
struct Truth {
    std::string id;
    int folder = 0;
    CopyState state = CopyState::Absent;
    Saves saves = 0;
    std::string name;
};
struct TruthRecord {
    std::string id;
    int folder = 0;
    bool readable = true;
    Saves seen = 0;
};

bool Listable(Place p)
{
    return p == Place::Writable || p == Place::ReadOnly || p == Place::DataReadOnly;
}

// The folder whose files a folder's are (its own, or the first's).
int Home(const Case& c, int folder)
{
    return c.place[folder] == Place::Same ? 0 : folder;
}

// Whether what lies in the folder can be listed and read.
bool Visible(const Case& c, int folder)
{
    return Listable(c.place[Home(c, folder)]);
}

std::string NameIn(const Case& c, std::size_t id, int folder)
{
    const IdentityCase& ic = c.ids[id];
    const bool renamed = (folder == 0 && ic.renamed == Renamed::Here) || (folder == 1 && ic.renamed == Renamed::Other);
    if (id == 0) return renamed ? "Anna (2)" : "Anna";
    // Beside A under "Anna", B's file has a name of one key with it.
    const bool beside = c.ids[0].state[folder] != CopyState::Absent && NameIn(c, 0, folder) == "Anna";
    return beside ? "ANNA" : "Anna";
}

Saves SavesOf(const IdentityCase& ic, int folder)
{
    const Histories h = HistoriesOf(ic.relation);
    return folder == 0 ? h.here : h.other;
}

Saves SeenBy(const IdentityCase& ic, Record r)
{
    const Histories h = HistoriesOf(ic.relation);
    switch (r) {
    case Record::SawBoth:
        return h.here | h.other | 0b100000; // a later save of their join
    case Record::SawHere:
        return h.here;
    case Record::SawOther:
        return h.other;
    case Record::SawEarlier:
        return 0b00001;
    default:
        return 0;
    }
}

struct World {
    std::vector<Truth> copies;
    std::vector<TruthRecord> records;
};

World TruthOf(const Case& c)
{
    World w;
    for (std::size_t i = 0; i < c.ids.size(); ++i)
        for (int f = 0; f < 2; ++f) {
            if (Home(c, f) != f || !Listable(c.place[f])) continue;
            const IdentityCase& ic = c.ids[i];
            if (ic.state[f] != CopyState::Absent)
                w.copies.push_back({kIds[i], f, ic.state[f], SavesOf(ic, f), NameIn(c, i, f)});
            if (ic.record[f] != Record::None)
                w.records.push_back({kIds[i], f, ic.record[f] != Record::Unreadable, SeenBy(ic, ic.record[f])});
        }
    return w;
}

Versions VersionsOf(Saves s)
{
    Versions v;
    for (int b = 0; b < 6; ++b)
        if (s & (1u << b)) {
            const std::string place = "p" + std::to_string(kSaves[b].place);
            v[place] = std::max(v[place], kSaves[b].count);
        }
    return v;
}

uint64_t BodyOf(const std::string& id, Saves s)
{
    return (id == "A" ? 1000u : 2000u) + s + 1;
}

CopyMark MarkOf(const Truth& t, bool renamed)
{
    CopyMark m;
    m.id = t.id;
    m.progress = VersionsOf(t.saves);
    if (renamed) m.names["p" + std::to_string(t.folder) + "n"] = 1;
    m.token = t.id + std::to_string(t.saves) + (renamed ? "r" + std::to_string(t.folder) : "");
    m.body = BodyOf(t.id, t.saves);
    return m;
}

FolderAccess AccessOf(Place p)
{
    switch (p) {
    case Place::ReadOnly:
        return FolderAccess::ReadOnly;
    case Place::DataReadOnly:
        return FolderAccess::DataReadOnly;
    case Place::Unreadable:
        return FolderAccess::Unreadable;
    case Place::Missing:
        return FolderAccess::Missing;
    default:
        return FolderAccess::Writable;
    }
}

// What a scan of both folders reads: a folder under two paths is read twice.
Facts FactsOf(const Case& c, const World& w)
{
    Facts facts;
    for (int f = 0; f < 2; ++f) {
        FolderFacts ff;
        ff.path = f == 0 ? "/here/" : "/there/";
        const Place p = c.place[Home(c, f)];
        ff.access = AccessOf(p);
        if (p != Place::Missing) {
            ff.device = 1;
            ff.inode = uint64_t(10 + Home(c, f));
        }
        ff.error = p == Place::Unreadable ? 13 : 0;
        facts.folders.push_back(ff);
    }
    for (int f = 0; f < 2; ++f) {
        for (const Truth& t : w.copies) {
            if (t.folder != Home(c, f)) continue;
            CopyFacts cf;
            cf.folder = f;
            cf.name = t.name;
            cf.state = t.state;
            const IdentityCase& ic = c.ids[t.id == "A" ? 0 : 1];
            const bool renamed =
                (t.folder == 0 && ic.renamed == Renamed::Here) || (t.folder == 1 && ic.renamed == Renamed::Other);
            if (t.state == CopyState::Readable) cf.mark = MarkOf(t, renamed);
            cf.error = t.state == CopyState::Unreadable ? 13 : 0;
            facts.copies.push_back(cf);
        }
        for (const TruthRecord& r : w.records) {
            if (r.folder != Home(c, f)) continue;
            RecordFacts rf;
            rf.folder = f;
            rf.id = r.id;
            rf.name = "Anna";
            rf.readable = r.readable;
            if (r.readable) {
                rf.seen = VersionsOf(r.seen);
                rf.body = BodyOf(r.id, r.seen);
                rf.token = r.id + std::to_string(r.seen);
            }
            facts.records.push_back(rf);
        }
    }
    return facts;
}

// ---- The checker: the promises, on the truth ----

struct Checker {
    const Case& c;
    const World& w;
    const Plan& plan;
    std::vector<std::string> failures;

    void Fail(const std::string& check) { failures.push_back(check); }

    const Truth* CopyAt(const std::string& id, int folder) const
    {
        for (const Truth& t : w.copies)
            if (t.id == id && t.folder == folder) return &t;
        return nullptr;
    }
    const Truth* FileHere(const std::string& name) const
    {
        for (const Truth& t : w.copies)
            if (t.folder == 0 && t.name == name) return &t;
        return nullptr;
    }
    bool Told(Tell kind, const std::string& name, int folder) const
    {
        return std::any_of(plan.messages.begin(), plan.messages.end(),
                           [&](const Message& m) { return m.kind == kind && m.name == name && m.folder == folder; });
    }
    bool ToldAny(const std::vector<Tell>& kinds, const std::vector<std::string>& names, int folder) const
    {
        for (Tell k : kinds)
            for (const std::string& n : names)
                if (Told(k, n, folder)) return true;
        return false;
    }
    // The saves a plan offers of an identity (0 and false when none).
    const IdentityPlan* OfferOf(const std::string& id) const
    {
        for (const IdentityPlan& p : plan.identities)
            if (p.id == id && p.offered) return &p;
        return nullptr;
    }
    bool Deleted(const Truth& t) const
    {
        return std::any_of(w.records.begin(), w.records.end(),
                           [&](const TruthRecord& r) { return r.id == t.id && r.readable && Holds(r.seen, t.saves); });
    }
    bool RecordUnknown(const std::string& id) const
    {
        return std::any_of(w.records.begin(), w.records.end(),
                           [&](const TruthRecord& r) { return r.id == id && !r.readable; });
    }
    Saves OfferedSaves(const IdentityPlan& p) const
    {
        const Truth* t = CopyAt(p.id, p.source);
        return t ? t->saves : 0;
    }

    // 1. Every save is offered, or kept here and told, or told by name.
    void EverySaveOfferedOrTold()
    {
        for (const Truth& t : w.copies) {
            if (t.state != CopyState::Readable || Deleted(t)) continue;
            const IdentityPlan* p = OfferOf(t.id);
            if (p && Holds(OfferedSaves(*p), t.saves)) continue;
            bool kept = false;
            for (const IdentityPlan& q : plan.identities)
                for (const Aside& a : q.asides) {
                    const Truth* k = q.id == t.id ? CopyAt(t.id, a.folder) : nullptr;
                    if (k && a.tag == AsideTag::Other && Holds(k->saves, t.saves) &&
                        Told(Tell::KeptBoth, q.name, a.folder))
                        kept = true;
                }
            if (kept) continue;
            std::vector<std::string> names{t.name};
            if (p) names.push_back(p->name);
            if (ToldAny({Tell::LeftThere, Tell::RecordUnreadable, Tell::CopyUnreadable}, names, t.folder)) continue;
            // A file of its name here that cannot be read now: told so.
            const Truth* here = FileHere(t.name);
            if (t.folder != 0 && here && here->state == CopyState::Unreadable &&
                Told(Tell::CopyUnreadable, t.name, 0) && Told(Tell::LeftThere, t.name, t.folder))
                continue;
            Fail("1: a save neither offered, kept nor told: " + t.id + "@" + std::to_string(t.folder));
        }
        NewestOffered();
    }
    // 1/2. A copy that holds every other save of its profile is the one
    // offered: playing an older one would replace it by an older one.
    void NewestOffered()
    {
        for (const Truth& t : w.copies) {
            if (t.state != CopyState::Readable || Deleted(t) || RecordUnknown(t.id)) continue;
            const bool newest = std::all_of(w.copies.begin(), w.copies.end(), [&](const Truth& o) {
                return o.id != t.id || o.state != CopyState::Readable || Deleted(o) || Holds(t.saves, o.saves);
            });
            const IdentityPlan* p = OfferOf(t.id);
            if (newest && p && !Holds(OfferedSaves(*p), t.saves)) Fail("1: an older copy offered over a newer one");
        }
    }
    // 1/4. What cannot be read is told by name; a folder never made is not.
    void UnreadableTold()
    {
        for (const Truth& t : w.copies) {
            if (t.state == CopyState::Unreadable && !Told(Tell::CopyUnreadable, t.name, t.folder))
                Fail("4: an unreadable copy not told");
            if (t.state == CopyState::Damaged && !Told(Tell::Damaged, t.name, t.folder))
                Fail("4: a damaged copy not told");
        }
        for (int f = 0; f < 2; ++f) {
            const bool told = std::any_of(plan.messages.begin(), plan.messages.end(), [&](const Message& m) {
                return m.kind == Tell::FolderUnreadable && m.folder == f;
            });
            if (c.place[f] == Place::Unreadable && !told) Fail("4: an unreadable folder not told");
            if (c.place[f] != Place::Unreadable && told) Fail("4: a folder told unreadable that is not");
        }
        for (const Message& m : plan.messages)
            if (m.folder < 0 || m.folder > 1 || c.place[m.folder] == Place::Missing || c.place[m.folder] == Place::Same)
                Fail("4: told of a folder that is not there or is another's path");
    }
    // 2. Nothing is written over without its bytes kept aside first, never
    // by an older copy of itself; nothing written where it cannot be.
    void NothingReplacedUnkept()
    {
        const bool writable = c.place[0] == Place::Writable || c.place[0] == Place::Missing;
        for (const FilePlan& f : plan.files)
            if (f.action == Action::SetAside && (!writable || !FileHere(f.name))) Fail("2: sets aside what it cannot");
        for (const IdentityPlan& p : plan.identities) {
            if (!writable && (p.write || p.join || !p.asides.empty())) Fail("2: writes where it cannot");
            for (const Aside& a : p.asides)
                if (!CopyAt(p.id, a.folder) && !(a.folder == 0 && FileHere(a.name))) Fail("2: keeps aside nothing");
            if (p.join && p.source != 0) Fail("2: joins a copy not here");
            if (!p.write) continue;
            const Truth* from = CopyAt(p.id, p.source);
            if (!from || from->state != CopyState::Readable) Fail("2: writes a copy it cannot read");
            const Truth* there = FileHere(p.name);
            if (!there) continue;
            if (there->state == CopyState::Unreadable) Fail("2: writes over a file that cannot be read");
            const bool keptFirst = std::any_of(p.asides.begin(), p.asides.end(),
                                               [&](const Aside& a) { return a.folder == 0 && a.name == p.name; }) ||
                                   std::any_of(plan.files.begin(), plan.files.end(), [&](const FilePlan& f) {
                                       return f.name == p.name && f.action == Action::SetAside;
                                   });
            // A copy a deletion saw goes first (deletions before writes).
            const bool goesFirst =
                there->state == CopyState::Readable && Deleted(*there) &&
                std::any_of(plan.identities.begin(), plan.identities.end(),
                            [&](const IdentityPlan& q) { return q.id == there->id && q.deleteHere; });
            if (goesFirst) continue;
            if (!keptFirst) Fail("2: replaces a file without keeping it aside");
            if (there->id == p.id && there->state == CopyState::Readable && from && !Holds(from->saves, there->saves))
                Fail("2: replaces a copy by an older one");
        }
    }
    // 3. A deletion's seen progress is not offered; nothing it did not see
    // goes.
    void DeletedStaysDeleted()
    {
        for (const IdentityPlan& p : plan.identities) {
            if (p.offered) {
                const Truth* t = CopyAt(p.id, p.source);
                if (!t || t->state != CopyState::Readable || !Visible(c, p.source) || Home(c, p.source) != p.source)
                    Fail("3: offers what is no readable copy");
                else if (Deleted(*t)) Fail("3: offers progress a deletion saw");
                if (RecordUnknown(p.id)) Fail("3: offers what a deletion it cannot read may have seen");
            }
            if (p.deleteHere) {
                const Truth* h = CopyAt(p.id, 0);
                if (!h || !Deleted(*h)) Fail("3: deletes progress no deletion saw");
            }
        }
        for (const std::string id : {"A", "B"})
            if (std::count_if(plan.identities.begin(), plan.identities.end(),
                              [&](const IdentityPlan& p) { return p.id == id && p.offered; }) > 1)
                Fail("3: one profile offered twice");
    }
    // 4. What is told is true.
    void ToldTruly()
    {
        std::vector<std::string> keys;
        for (const IdentityPlan& p : plan.identities) {
            if (!p.offered) continue;
            const std::string key = NameKey(p.name);
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) Fail("4: two profiles offered under one name");
            keys.push_back(key);
            const Truth* from = CopyAt(p.id, p.source);
            const Truth* here = CopyAt(p.id, 0);
            const bool ownName = (from && from->name == p.name) || (here && here->name == p.name);
            const bool toldApart = std::any_of(plan.messages.begin(), plan.messages.end(), [&](const Message& m) {
                return m.kind == Tell::NamedApart && m.other == p.name;
            });
            if (!ownName && !toldApart) Fail("4: offered under a new name untold");
            if (p.write && p.source != 0 && !Told(Tell::Brought, p.name, p.source) && !toldApart)
                Fail("4: brought untold");
        }
        for (const Message& m : plan.messages) {
            if (m.kind == Tell::Brought) {
                const IdentityPlan* p = nullptr;
                for (const IdentityPlan& q : plan.identities)
                    if (q.offered && q.name == m.name && q.source == m.folder && q.write) p = &q;
                if (!p) {
                    Fail("4: told brought what was not");
                    continue;
                }
                const Truth* here = CopyAt(p->id, 0);
                const Truth* from = CopyAt(p->id, m.folder);
                if (here && here->state == CopyState::Readable && !Deleted(*here) && from &&
                    (Holds(here->saves, from->saves)))
                    Fail("4: told newer progress brought that is not newer");
            }
            if (m.kind == Tell::KeptBoth) {
                const IdentityPlan* p = nullptr;
                for (const IdentityPlan& q : plan.identities)
                    if (q.offered && q.name == m.name) p = &q;
                const Truth* other = p ? CopyAt(p->id, m.folder) : nullptr;
                if (!p || !other || Holds(OfferedSaves(*p), other->saves) || Holds(other->saves, OfferedSaves(*p)))
                    Fail("4: told apart what is not");
            }
            if (m.kind == Tell::NamedApart && m.other == m.name) Fail("4: told a new name that is the old");
        }
    }
};

// ---- The universe ----

const CopyState kStates[] = {CopyState::Absent, CopyState::Readable, CopyState::Unreadable, CopyState::Damaged};
const Relation kRelations[] = {Relation::Same, Relation::HereNewer, Relation::OtherNewer, Relation::Apart,
                               Relation::ApartEqualCounts};
const Renamed kRenames[] = {Renamed::None, Renamed::Here, Renamed::Other};
const Record kRecords[] = {Record::None,     Record::SawBoth,    Record::SawHere,
                           Record::SawOther, Record::SawEarlier, Record::Unreadable};
const Place kPlaces[] = {Place::Writable,   Place::ReadOnly, Place::DataReadOnly,
                         Place::Unreadable, Place::Missing,  Place::Same};

// Every case of one identity over the folders' states. What lies in a
// folder that cannot be listed, or is the first under a second path, is
// one value (absent): the scan cannot see it, or sees the first's.
template <class F>
void ForEachIdentity(const Case& c, const std::vector<Relation>& relations, const std::vector<Renamed>& renames,
                     const std::vector<Record>& records, F&& f)
{
    const bool see0 = Listable(c.place[0]), see1 = Listable(c.place[1]);
    for (CopyState s0 : kStates)
        for (CopyState s1 : kStates) {
            if ((!see0 && s0 != CopyState::Absent) || (!see1 && s1 != CopyState::Absent)) continue;
            const bool both = s0 != CopyState::Absent && s1 != CopyState::Absent;
            for (Relation rel : relations) {
                // Which copy is newer matters only with a second copy (or a record).
                for (Renamed ren : renames) {
                    if ((ren == Renamed::Here && s0 == CopyState::Absent) ||
                        (ren == Renamed::Other && s1 == CopyState::Absent))
                        continue;
                    for (Record r0 : records)
                        for (Record r1 : records) {
                            if ((!see0 && r0 != Record::None) || (!see1 && r1 != Record::None)) continue;
                            if (!both && rel != relations.front() && r0 == Record::None && r1 == Record::None) continue;
                            IdentityCase ic;
                            ic.state[0] = s0;
                            ic.state[1] = s1;
                            ic.relation = rel;
                            ic.renamed = ren;
                            ic.record[0] = r0;
                            ic.record[1] = r1;
                            f(ic);
                        }
                }
            }
        }
}

struct Tally {
    uint64_t cases = 0;
    uint64_t failed = 0;
    std::string first;
    std::set<std::string> checks; // every check that failed
};

std::string Describe(const Case& c)
{
    std::ostringstream o;
    o << "folders " << int(c.place[0]) << "," << int(c.place[1]);
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
        const IdentityCase& ic = c.ids[i];
        o << " | " << kIds[i] << ": copies " << int(ic.state[0]) << "," << int(ic.state[1]) << " relation "
          << int(ic.relation) << " renamed " << int(ic.renamed) << " records " << int(ic.record[0]) << ","
          << int(ic.record[1]);
    }
    return o.str();
}

std::string Checks(const Tally& tally)
{
    std::string all;
    for (const std::string& c : tally.checks) all += "\n  failed: " + c;
    return all;
}

void CheckCase(const Case& c, Tally* tally)
{
    const World w = TruthOf(c);
    const Plan plan = Decide(FactsOf(c, w));
    Checker checker{c, w, plan, {}};
    checker.EverySaveOfferedOrTold();
    checker.UnreadableTold();
    checker.NothingReplacedUnkept();
    checker.DeletedStaysDeleted();
    checker.ToldTruly();
    ++tally->cases;
    if (checker.failures.empty()) return;
    ++tally->failed;
    tally->checks.insert(checker.failures.begin(), checker.failures.end());
    if (tally->first.empty()) tally->first = checker.failures.front() + " in " + Describe(c);
}

template <class F>
void ForEachPlaces(F&& f)
{
    for (Place p0 : kPlaces)
        for (Place p1 : kPlaces) {
            // The first folder is not another's path; a second path of it
            // is one of a folder that is there.
            if (p0 == Place::Same || (p1 == Place::Same && !Listable(p0))) continue;
            Case c;
            c.place[0] = p0;
            c.place[1] = p1;
            f(c);
        }
}

} // namespace

// One profile: every copy state in each folder, every way two copies stand,
// every rename, every deletion record in each folder, every folder state.
TEST(StoreDecision, EveryCaseOfOneProfileKeepsThePromises)
{
    Tally tally;
    const std::vector<Relation> relations(std::begin(kRelations), std::end(kRelations));
    const std::vector<Renamed> renames(std::begin(kRenames), std::end(kRenames));
    const std::vector<Record> records(std::begin(kRecords), std::end(kRecords));
    ForEachPlaces([&](Case c) {
        c.ids.resize(1);
        ForEachIdentity(c, relations, renames, records, [&](const IdentityCase& a) {
            c.ids[0] = a;
            CheckCase(c, &tally);
        });
    });
    std::printf("StoreDecision: %llu cases of one profile checked\n", static_cast<unsigned long long>(tally.cases));
    EXPECT_EQ(tally.failed, 0u) << tally.first << Checks(tally);
}

// Two profiles of one name (two identities): every copy state of each in
// each folder, how their copies stand, a rename, a record that covers or
// cannot be read, every folder state.
TEST(StoreDecision, EveryCaseOfTwoProfilesOfOneNameKeepsThePromises)
{
    Tally tally;
    const std::vector<Relation> relations{Relation::Same, Relation::OtherNewer, Relation::Apart};
    const std::vector<Renamed> renamesA{Renamed::None, Renamed::Other};
    const std::vector<Renamed> renamesB{Renamed::None};
    const std::vector<Record> records{Record::None, Record::SawHere, Record::Unreadable};
    const std::vector<Record> none{Record::None};
    ForEachPlaces([&](Case c) {
        c.ids.resize(2);
        ForEachIdentity(c, relations, renamesA, records, [&](const IdentityCase& a) {
            c.ids[0] = a;
            ForEachIdentity(c, relations, renamesB, none, [&](const IdentityCase& b) {
                c.ids[1] = b;
                CheckCase(c, &tally);
            });
        });
    });
    std::printf("StoreDecision: %llu cases of two profiles of one name checked\n",
                static_cast<unsigned long long>(tally.cases));
    EXPECT_EQ(tally.failed, 0u) << tally.first << Checks(tally);
}

namespace {

CopyFacts Copy(int folder, const std::string& name, const std::string& id, Versions progress, Versions names = {},
               uint64_t body = 1)
{
    CopyFacts c;
    c.folder = folder;
    c.name = name;
    c.state = CopyState::Readable;
    c.mark.id = id;
    c.mark.progress = std::move(progress);
    c.mark.names = std::move(names);
    c.mark.token = name + std::to_string(body) + std::to_string(c.mark.names.size());
    c.mark.body = body;
    return c;
}

Facts TwoFolders(FolderAccess there = FolderAccess::Writable)
{
    Facts f;
    f.folders.push_back({"/here/", FolderAccess::Writable, 1, 10, 0});
    f.folders.push_back({"/there/", there, there == FolderAccess::Missing ? 0u : 1u, 11, 0});
    return f;
}

bool Has(const Plan& plan, Tell kind)
{
    return std::any_of(plan.messages.begin(), plan.messages.end(), [&](const Message& m) { return m.kind == kind; });
}

} // namespace

// The rules by example: a new name is no progress, a record removes only
// what it saw, a folder never made is not told, one folder under two paths
// is one folder.
TEST(StoreDecision, RulesByExample)
{
    {
        // Offered here under a name of its own; played on there under the
        // old name: that is newer progress, brought, not a copy gone apart.
        Facts f = TwoFolders();
        f.copies.push_back(Copy(0, "Anna (2)", "B", {{"f", 1}}, {{"hn", 1}}, 5));
        f.copies.push_back(Copy(1, "Anna", "B", {{"f", 2}}, {}, 6));
        const Plan plan = Decide(f);
        ASSERT_EQ(plan.identities.size(), 1u);
        EXPECT_EQ(plan.identities[0].action, Action::Bring);
        EXPECT_EQ(plan.identities[0].name, "Anna (2)");
        EXPECT_FALSE(Has(plan, Tell::KeptBoth));
    }
    {
        // The same progress under two names is one copy: nothing to do.
        Facts f = TwoFolders();
        f.copies.push_back(Copy(0, "Anna (2)", "B", {{"f", 2}}, {{"hn", 1}}, 6));
        f.copies.push_back(Copy(1, "Anna", "B", {{"f", 2}}, {}, 6));
        const Plan plan = Decide(f);
        ASSERT_EQ(plan.identities.size(), 1u);
        EXPECT_EQ(plan.identities[0].action, Action::Keep);
        EXPECT_TRUE(plan.messages.empty());
    }
    {
        // A record of an older copy (an earlier version's save count) does
        // not remove progress made after it.
        Facts f = TwoFolders();
        f.copies.push_back(Copy(0, "Anna", "A", {{"h", 4}}, {}, 9));
        RecordFacts r;
        r.folder = 1;
        r.id = "A";
        r.name = "Anna";
        r.seen = {{"0", 2}};
        f.records.push_back(r);
        const Plan plan = Decide(f);
        ASSERT_EQ(plan.identities.size(), 1u);
        EXPECT_EQ(plan.identities[0].action, Action::Keep);
        EXPECT_FALSE(plan.identities[0].deleteHere);
        r.seen = {{"h", 4}};
        r.body = 9;
        f.records = {r};
        EXPECT_EQ(Decide(f).identities[0].action, Action::Delete);
    }
    {
        const Plan missing = Decide(TwoFolders(FolderAccess::Missing));
        EXPECT_TRUE(missing.messages.empty());
        const Plan unreadable = Decide(TwoFolders(FolderAccess::Unreadable));
        EXPECT_TRUE(Has(unreadable, Tell::FolderUnreadable));
    }
    {
        // One folder under a second path: its files are the first's.
        Facts f = TwoFolders();
        f.folders[1].inode = 10;
        f.copies.push_back(Copy(0, "Anna", "A", {{"h", 1}}));
        CopyFacts unread;
        unread.folder = 1;
        unread.name = "Bo";
        unread.state = CopyState::Unreadable;
        f.copies.push_back(unread);
        const Plan plan = Decide(f);
        ASSERT_EQ(plan.identities.size(), 1u);
        EXPECT_EQ(plan.identities[0].action, Action::Keep);
        EXPECT_TRUE(plan.messages.empty());
    }
}
