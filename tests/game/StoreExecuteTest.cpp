// The executor of a start's merge: each step that fails turns into its
// weaker action and is told, first over steps that fail on request, then
// with the file calls failed beneath the real store at each step, checking
// that no progress is lost or replaced unkept and that the player is told.
#include "src/Base/ProfileStore/StoreExecute.h"
#include "src/Base/GameManager/Player.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "src/Base/ProfileStore/ProfileStore.h"
#include "support/FailingCalls.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>

namespace fs = std::filesystem;
using namespace profilestore;
using execute::Step;
using execute::Told;

namespace {

// Steps carried out, the chosen one failing.
struct FakeActs : execute::Acts {
    // The step that fails when failAny is set; while failAny is false every step succeeds and this
    // value is never looked at.
    Step fails;
    bool failAny = false;
    std::vector<Step> done;
    // Records every step, the failing one included, so a case can check the exact order; it
    // returns false only for the chosen step, and only when failAny is set.
    bool Do(Step step, execute::Course&) override
    {
        done.push_back(step);
        return !failAny || step != fails;
    }
};

// One plan run against FakeActs: whether and where a step fails, then the steps expected in order,
// whether a copy is written, the target (checked only when the course goes on), and the kinds
// told, in order.
struct PlanCase {
    const char* what;
    execute::CopyPlan plan;
    bool fail;
    Step fails;
    std::vector<Step> steps;
    bool written;
    std::string target;
    std::vector<Told> told;
};

// A plan where a newer copy there replaces the copy here named `ours`; with move the old one is
// moved aside so the copy takes "Anna", e.g. Newer("Anna (2)", true) gives ours "Anna (2)", target
// "Anna"; without move the target stays `ours`.
execute::CopyPlan Newer(const std::string& ours = "Anna", bool move = false, bool nameOnly = false)
{
    execute::CopyPlan p;
    p.name = "Anna";
    p.ours = ours;
    p.target = move ? "Anna" : ours;
    p.keepOld = true;
    p.moveOld = move;
    p.nameOnly = nameOnly;
    return p;
}

// Starts from Newer but does not keep the old copy and marks the two copies apart, which the cases
// expect to run KeepOtherAside and JoinHere instead of a write.
execute::CopyPlan Apart()
{
    execute::CopyPlan p = Newer();
    p.keepOld = false;
    p.apart = true;
    return p;
}

// A plan with no older copy here to keep: damaged asks for the file here to be set aside first,
// and nameApart gives the target "Anna (2)" and asks for Compose.
execute::CopyPlan New(bool damaged, bool nameApart)
{
    execute::CopyPlan p;
    p.name = "Anna";
    p.target = nameApart ? "Anna (2)" : "Anna";
    p.setAsideDamaged = damaged;
    p.nameApart = p.compose = nameApart;
    return p;
}

} // namespace

TEST(StoreExecute, AFailedStepTurnsIntoItsWeakerActionAndIsTold)
{
    using S = Step;
    // The tail shared by every plan that reaches a write; as the cases show, a failure at any of
    // its first three steps skips straight to Offer.
    const std::vector<S> write{S::LookBeforeWrite, S::MakeFolder, S::WriteCopy, S::Offer};
    // Joins two step lists; `a` is taken by value so the same tail can follow different prefixes.
    auto then = [](std::vector<S> a, const std::vector<S>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // For example "name cannot move": MoveOldAside fails, so Compose is added before the write,
    // the target stays "Anna (2)" and the copy is still written and Brought; in "older not kept:
    // not replaced" the failed KeepOldAside skips to Offer with nothing written and StuckIn told.
    const PlanCase cases[] = {
        {"newer there", Newer(), false, S::Offer, then({S::KeepOldAside}, write), true, "Anna", {Told::Brought}},
        {"older not kept: not replaced",
         Newer(),
         true,
         S::KeepOldAside,
         {S::KeepOldAside, S::Offer},
         false,
         "Anna",
         {Told::StuckIn}},
        {"unseen file: not written",
         Newer(),
         true,
         S::LookBeforeWrite,
         {S::KeepOldAside, S::LookBeforeWrite, S::Offer},
         false,
         "Anna",
         {}},
        {"no folder",
         Newer(),
         true,
         S::MakeFolder,
         {S::KeepOldAside, S::LookBeforeWrite, S::MakeFolder, S::Offer},
         false,
         "Anna",
         {Told::StuckIn}},
        {"write fails", Newer(), true, S::WriteCopy, then({S::KeepOldAside}, write), false, "Anna", {Told::StuckIn}},
        {"name carries",
         Newer("Anna (2)", true),
         false,
         S::Offer,
         then({S::KeepOldAside, S::MoveOldAside}, write),
         true,
         "Anna",
         {Told::Brought}},
        {"name cannot move",
         Newer("Anna (2)", true),
         true,
         S::MoveOldAside,
         then({S::KeepOldAside, S::MoveOldAside, S::Compose}, write),
         true,
         "Anna (2)",
         {Told::Brought}},
        {"older not kept: name stays",
         Newer("Anna (2)", true),
         true,
         S::KeepOldAside,
         {S::KeepOldAside, S::Compose, S::Offer},
         false,
         "Anna (2)",
         {Told::StuckIn}},
        {"moved, write fails",
         Newer("Anna (2)", true),
         true,
         S::WriteCopy,
         then({S::KeepOldAside, S::MoveOldAside}, write),
         false,
         "Anna",
         {Told::StuckIn}},
        {"a newer name only",
         Newer("Anna (2)", true, true),
         false,
         S::Offer,
         then({S::KeepOldAside, S::MoveOldAside}, write),
         true,
         "Anna",
         {Told::Renamed}},
        {"apart", Apart(), false, S::Offer, {S::KeepOtherAside, S::JoinHere}, false, "Anna", {}},
        {"apart, not kept", Apart(), true, S::KeepOtherAside, {S::KeepOtherAside}, false, "Anna", {Told::LeftApart}},
        {"apart, not joined", Apart(), true, S::JoinHere, {S::KeepOtherAside, S::JoinHere}, false, "Anna", {}},
        {"damaged here",
         New(true, false),
         false,
         S::Offer,
         then({S::SetAsideDamaged}, write),
         true,
         "Anna",
         {Told::Brought}},
        {"damaged here, not kept",
         New(true, false),
         true,
         S::SetAsideDamaged,
         {S::SetAsideDamaged},
         false,
         "Anna",
         {Told::NotBrought}},
        {"name of its own",
         New(false, true),
         false,
         S::Offer,
         then({S::Compose}, write),
         true,
         "Anna (2)",
         {Told::Renamed, Told::Brought}},
        {"name of its own, not composed", New(false, true), true, S::Compose, {S::Compose}, false, "Anna (2)", {}},
    };
    // A fresh FakeActs per case, so `done` starts empty and no failure carries over.
    for (const PlanCase& c : cases) {
        FakeActs acts;
        acts.failAny = c.fail;
        acts.fails = c.fails;
        const execute::Course done = execute::Execute(c.plan, acts);
        EXPECT_EQ(c.steps, acts.done) << c.what;
        EXPECT_EQ(c.written, done.written) << c.what;
        // The target is compared only when the course goes on; a stopped course is not checked for
        // it.
        if (done.go) {
            EXPECT_EQ(c.target, done.target) << c.what;
        }
        std::vector<Told> told;
        // Only the kind of each Tell is compared, in order.
        for (const execute::Tell& t : done.told) told.push_back(t.kind);
        EXPECT_EQ(c.told, told) << c.what;
        // Nothing offered is ever written unkept: an older copy here is
        // kept aside before its write, or the write is not made.
        const auto written = std::find(acts.done.begin(), acts.done.end(), S::WriteCopy);
        // Only plans that keep the old copy are checked; if KeepOldAside was never done, find
        // returns end, which is not less than the write's position, so the check fails.
        if (c.plan.keepOld && written != acts.done.end()) {
            EXPECT_LT(std::find(acts.done.begin(), acts.done.end(), S::KeepOldAside), written) << c.what;
        }
    }
}

namespace {

using Wins = std::set<std::string>;

// The values of the "Won" record as a sorted set, or an empty set when the state has no such
// record.
Wins WinsOf(const CGameState& st)
{
    const auto r = st.GetRecords().find("Won");
    if (r == st.GetRecords().end()) return {};
    return Wins(r->second.GetValues().begin(), r->second.GetValues().end());
}

// Text that does not load or has no root yields no levels, so a damaged file counts as holding
// none.
Wins WinsIn(const std::string& text)
{
    XMLDocument doc("GameState");
    if (!doc.LoadFromText(text) || !doc.GetRoot()) return {};
    CGameState st;
    ReadGameStates(*doc.GetRoot(), st);
    return WinsOf(st);
}

// True when `a` holds every level of `b`; std::includes needs both sorted, which std::set gives,
// and an empty `b` is always covered.
bool Covers(const Wins& a, const Wins& b)
{
    return std::includes(a.begin(), a.end(), b.begin(), b.end());
}

// Every file below a folder, by path.
std::map<std::string, std::string> FilesIn(const std::string& folder)
{
    // A missing folder gives an empty map; keys are full path strings, so files in both folders
    // stay apart.
    std::map<std::string, std::string> all;
    if (!fs::is_directory(folder)) return all;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) all[e.path().string()] = ktest::ReadFile(e.path().string());
    return all;
}

// Each test gets its own temporary folder; `here` and `there` end in a slash so prefix checks on
// paths match only files below them.
class StoreFaults : public ::testing::Test {
public:
    ktest::TempDir dir;
    std::string here = dir / "here/";
    std::string there = dir / "there/";

    // A state file of the profile `name`: its identity, writes per place
    // ("h" here, "t" there, "hn" a name given here) and the levels won.
    void Put(const std::string& folder, const std::string& name, const std::map<std::string, uint64_t>& versions,
             const std::vector<std::string>& wins)
    {
        // Each level won becomes a value of the "Won" record, which WinsOf reads back.
        CGameState st;
        for (const std::string& w : wins) st.AddState("Won", w);
        ProfileMark mark;
        mark.name = name;
        // Every file carries the same id, so the copies in both folders belong to one profile.
        mark.id = "idanna";
        mark.versions = versions;
        // saves is the sum of the writes per place, e.g. {{"h", 1}, {"t", 1}} gives 2.
        for (const auto& v : versions) mark.saves += v.second;
        // The token joins the folder, name and save count, so files in the two folders never share
        // one.
        mark.token = folder + name + std::to_string(mark.saves);
        const std::string path = ProfileStore::StatePathIn(folder, name);
        // The state path may lie in a folder that does not yet exist.
        fs::create_directories(fs::path(path).parent_path());
        ktest::WriteFile(path, ProfileStore::StateFileText(st, PlayerPreferences(), mark));
    }
};

// What lies in both folders before, and what the player must be able to
// find after: every level ever won in either folder.
struct Scenario {
    const char* what;
    std::function<void(StoreFaults&)> put;
};

// One fault run: `scenario` indexes `scenarios`, and `call` with the path prefix picks which file
// calls fail.
struct FaultCase {
    const char* what;
    int scenario;
    ktest::Call call;
    std::string file; // below here/data/: the call fails on names beginning so (Open: nothing fails)
    // What must be offered (name -> levels), and what must be told.
    std::map<std::string, Wins> offered;
    std::function<bool(const StoreOutcome&, const std::string& from)> told;
};

} // namespace

TEST_F(StoreFaults, AFailureAtEachStepOfAMergeKeepsThePromisesAndIsTold)
{
    // Writes per place set the relation: in "newer there" the copy there has seen the single write
    // here plus one of its own, while in "apart" each folder has writes the other lacks.
    const Scenario scenarios[] = {
        {"newer there",
         [](StoreFaults& t) {
             t.Put(t.here, "Anna", {{"h", 1}}, {"1"});
             t.Put(t.there, "Anna", {{"h", 1}, {"t", 1}}, {"1", "2"});
         }},
        {"apart",
         [](StoreFaults& t) {
             t.Put(t.here, "Anna", {{"h", 2}}, {"1", "3"});
             t.Put(t.there, "Anna", {{"h", 1}, {"t", 1}}, {"1", "2"});
         }},
        {"new here",
         [](StoreFaults& t) {
             t.Put(t.there, "Anna", {{"t", 1}}, {"2"});
         }},
        {"damaged here",
         [](StoreFaults& t) {
             t.Put(t.there, "Anna", {{"t", 1}}, {"2"});
             fs::create_directories(t.here + "data");
             ktest::WriteFile(ProfileStore::StatePathIn(t.here, "Anna"), "<GameState>damaged");
         }},
        {"renamed here",
         [](StoreFaults& t) {
             t.Put(t.here, "Anna (2)", {{"h", 1}, {"hn", 1}}, {"1"});
             t.Put(t.there, "Anna", {{"h", 1}, {"t", 1}}, {"1", "2"});
         }},
    };
    using C = ktest::Call;
    const std::string anna = "Anna_state.xml";
    // Taken from StatePathIn, so it matches whatever file name the store gives "Anna (2)".
    const std::string anna2 = fs::path(ProfileStore::StatePathIn("/", "Anna (2)")).filename().string();
    // Exactly "Anna" brought, from the folder given, and nothing stuck.
    auto brought = [](const StoreOutcome& o, const std::string& from) {
        return o.brought == std::vector<std::string>{"Anna"} && o.broughtFrom == from && o.stuckIn.empty();
    };
    // Stuck in the folder given, with a reason, and nothing brought.
    auto stuck = [](const StoreOutcome& o, const std::string& from) {
        return o.stuckIn == from && !o.stuckWhy.empty() && o.brought.empty();
    };
    // `file` is a prefix below here/data/, e.g. anna + ".old-" fails Mkostemp only on paths
    // beginning here/data/Anna_state.xml.old-, leaving every other call to succeed.
    const FaultCase cases[] = {
        {"brought", 0, C::Open, "", {{"Anna", {"1", "2"}}}, brought},
        {"older not kept aside: offered from there", 0, C::Mkostemp, anna + ".old-", {{"Anna", {"1", "2"}}}, stuck},
        {"not written: offered from there", 0, C::Mkostemp, anna + ".~tmp", {{"Anna", {"1", "2"}}}, stuck},
        {"apart: both kept",
         1,
         C::Open,
         "",
         {{"Anna", {"1", "3"}}},
         [](const StoreOutcome& o, const std::string&) {
             // A join with both copies kept: one conflict named and one file kept aside.
             return o.conflicts == std::vector<std::string>{"Anna"} && o.keptAside.size() == 1;
         }},
        {"apart, not kept aside: left there, named",
         1,
         C::Mkostemp,
         anna + ".other-",
         {{"Anna", {"1", "3"}}},
         [](const StoreOutcome& o, const std::string& from) {
             return o.leftApart == std::vector<std::pair<std::string, std::string>>{{"Anna", from}} &&
                    o.stuckIn == from && o.conflicts.empty();
         }},
        {"apart, not joined: told",
         1,
         C::Mkostemp,
         anna + ".~tmp",
         {{"Anna", {"1", "3"}}},
         [](const StoreOutcome& o, const std::string&) {
             return o.conflicts == std::vector<std::string>{"Anna"} && !o.problem.empty();
         }},
        {"new here, no folder: offered from there", 2, C::Mkdir, "", {{"Anna", {"2"}}}, stuck},
        {"new here, not written: offered from there", 2, C::Mkostemp, anna + ".~tmp", {{"Anna", {"2"}}}, stuck},
        {"damaged here, kept aside",
         3,
         C::Open,
         "",
         {{"Anna", {"2"}}},
         [&](const StoreOutcome& o, const std::string& from) { return brought(o, from) && o.keptAside.size() == 1; }},
        {"damaged here, not kept aside: not brought, named",
         3,
         C::Rename,
         anna + ".corrupt-",
         {},
         [](const StoreOutcome& o, const std::string& from) {
             return o.notBrought == std::vector<std::pair<std::string, std::string>>{{"Anna", from}} &&
                    o.brought.empty();
         }},
        {"renamed here: the name carries", 4, C::Open, "", {{"Anna", {"1", "2"}}}, brought},
        {"renamed here, not moved: the name stays",
         4,
         C::Rename,
         anna2 + ".old-2",
         {{"Anna (2)", {"1", "2"}}},
         [](const StoreOutcome& o, const std::string& from) {
             return o.brought == std::vector<std::string>{"Anna (2)"} && o.broughtFrom == from;
         }},
        {"renamed here, older not kept: offered from there",
         4,
         C::Mkostemp,
         anna2 + ".old-",
         {{"Anna (2)", {"1", "2"}}},
         stuck},
    };
    // Each case starts from empty folders, lays down its scenario and takes a snapshot of every
    // file before the store runs.
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(here);
        fs::remove_all(there);
        scenarios[c.scenario].put(*this);
        const auto before = FilesIn(dir.Path());
        // Mkdir fails on the folder here and anything below it.
        const std::string target = c.call == C::Mkdir ? here.substr(0, here.size() - 1) : here + "data/" + c.file;
        StoreOutcome outcome;
        ProfileStore::Players players;
        {
            const ktest::FailingCalls fault([&](ktest::Call call, const std::string& path) {
                // A prefix test on the path: EIO for the chosen call on a matching path, 0
                // otherwise; Open cases fail nothing, since an empty file would match every path.
                return call == c.call && c.call != C::Open && path.rfind(target, 0) == 0 ? EIO : 0;
            });
            // The store is built and loaded inside the block, so the fault covers both and is gone
            // before the files are read back.
            ProfileStore store(RealStoreFiles(), here, "data/users.xml");
            outcome = store.Load({there}, players);
        }
        std::map<std::string, Wins> offered;
        // Players are keyed by name, so a copy offered under "Anna (2)" is told apart from "Anna".
        for (const auto& p : players) offered[p->GetName()] = WinsOf(p->GetState());
        EXPECT_EQ(c.offered, offered);
        // The message prints counts so a failing case shows what was told.
        EXPECT_TRUE(c.told(outcome, there)) << "told: brought " << outcome.brought.size() << ", stuck in \""
                                            << outcome.stuckIn << "\", kept " << outcome.keptAside.size();
        // No progress lost, nothing replaced unkept: every file's levels are
        // offered or lie in a file of either folder still.
        const auto after = FilesIn(dir.Path());
        for (const auto& [path, text] : before) {
            // Levels the file held before; a file that would not parse holds none.
            const Wins was = WinsIn(text);
            bool kept =
                std::any_of(offered.begin(), offered.end(), [&](const auto& o) { return Covers(o.second, was); }) ||
                std::any_of(after.begin(), after.end(), [&](const auto& f) { return Covers(WinsIn(f.second), was); });
            // A file with no levels is covered by anything, so it must instead survive byte for
            // byte, e.g. the damaged "<GameState>damaged" text set aside.
            if (was.empty())
                kept = std::any_of(after.begin(), after.end(), [&](const auto& f) { return f.second == text; });
            EXPECT_TRUE(kept) << path;
            // Nor is a file here replaced by other progress unless its bytes
            // are kept aside (a copy written again with the same progress
            // and a joined mark is the same save).
            const bool same = after.count(path) && WinsIn(after.at(path)) == was && !was.empty();
            EXPECT_TRUE(same ||
                        std::any_of(after.begin(), after.end(), [&](const auto& f) { return f.second == text; }))
                << "replaced unkept: " << path;
            // The other folder is never written.
            if (path.rfind(there, 0) == 0) {
                // A file there that is gone compares against an empty string and fails.
                EXPECT_EQ(text, after.count(path) ? after.at(path) : "") << path;
            }
        }
    }
}
