// The progress store against the simulation (ProgressStoreSim.h): many seeds
// of random steps, each failure printed with its seed and its shortest
// steps. KV_STORE_SIM_SEEDS=<n> runs seeds 1..n (KV_STORE_SIM_FIRST=<m>:
// m..n), KV_STORE_SIM_SEED=<n> one seed, KV_STORE_SIM_STEPS=<n> longer runs;
// KV_STORE_SIM_ALL=1 goes on after a failure, KV_STORE_SIM_SURVEY=1 prints
// each failing seed's first failure without shortening it,
// KV_STORE_SIM_CALM=1 leaves out transient call failures. With a trace,
// KV_STORE_SIM_FILES=1 lists the save folders' files after each step and
// KV_STORE_SIM_LOG=<file> keeps the game's log.
#include "ProgressStoreSim.h"

#include "GameFixture.h"

#include <algorithm>
#include <cstdlib>

using namespace storesim;

namespace {

int EnvNumber(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v ? std::max(1, std::atoi(v)) : fallback;
}

} // namespace

using ProgressStoreSim = GameFixture;

// The seeds run in shards, each a test of its own: ctest runs them side by
// side, and on a machine loaded several times over each still ends well
// within its limit (the whole run is several minutes of one core there).
constexpr int kSimShards = 10;
class ProgressStoreSimSeeds : public GameFixture, public ::testing::WithParamInterface<int> {};

// A failure prints its seed and its shortest steps (KV_STORE_SIM_SEED=n
// replays one with a trace); each fault it found is a plain test below.
// KV_STORE_SIM_FIRST, _SEEDS and _SEED choose the seeds of the first shard;
// the others then run none.
TEST_P(ProgressStoreSimSeeds, EverySaveIsOfferedOrKeptAndToldUnderFaultsKillsAndSecondGames)
{
    const char* log = std::getenv("KV_STORE_SIM_LOG");
    KelmFramework::HtmlLog::Instance().SetFileName(log ? log : "/dev/null");
    if (log) {
        KelmFramework::HtmlLog::Instance().WriteHeader();
    }
    // About half a minute of one core in an optimised build; a sanitizer's
    // build is slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int seeds = 150;
#else
    const int seeds = 1000;
#endif
    const int shard = GetParam(), per = (seeds + kSimShards - 1) / kSimShards;
    int first = shard * per + 1, last = std::min(seeds, (shard + 1) * per);
    if (std::getenv("KV_STORE_SIM_FIRST") || std::getenv("KV_STORE_SIM_SEEDS") || std::getenv("KV_STORE_SIM_SEED")) {
        if (shard != 0) return;
        first = EnvNumber("KV_STORE_SIM_FIRST", 1);
        last = EnvNumber("KV_STORE_SIM_SEEDS", seeds);
    }
    if (std::getenv("KV_STORE_SIM_SEED")) first = last = EnvNumber("KV_STORE_SIM_SEED", 1);
    const int count = EnvNumber("KV_STORE_SIM_STEPS", 300);
    Stats stats;
    for (int seed = first; seed <= last; ++seed) {
        const std::vector<Step> steps = MakeSteps(uint64_t(seed), count);
        std::string broke = storesim::Run(steps, &stats);
        if (broke.empty()) continue;
        if (std::getenv("KV_STORE_SIM_SURVEY")) {
            std::printf("seed %d: %s\n", seed, broke.c_str());
            continue;
        }
        const std::vector<Step> shortest = Shorten(steps, &broke);
        std::string trace;
        Stats ignored;
        storesim::Run(shortest, &ignored, &trace);
        ADD_FAILURE() << "seed " << seed << ": " << broke << "\n"
                      << shortest.size() << " steps:\n"
                      << Describe(shortest) << "what they did:\n"
                      << trace;
        if (!std::getenv("KV_STORE_SIM_ALL")) break;
    }
    std::printf("progress store simulation: seeds %d-%d, %ld steps, %ld starts checked, %ld kills, %ld folder faults, "
                "%.1f s\n",
                first, last, stats.steps, stats.starts, stats.kills, stats.faults, double(stats.seconds) / 1000.0);
    // How often each place where the model lets the store off was what made a
    // check hold.
    for (int e = 0; e < kExcuses; ++e) std::printf("  excused %6ld: %s\n", stats.excused[e], kExcuseNames[e]);
}

INSTANTIATE_TEST_SUITE_P(Shards, ProgressStoreSimSeeds, ::testing::Range(0, kSimShards));

// For one test: the model narrows this excuse whatever the default is.
struct NarrowedExcuse {
    explicit NarrowedExcuse(Excuse e) { g_stillWide &= ~(1u << e); }
    ~NarrowedExcuse() { g_stillWide = kStillWide; }
    NarrowedExcuse(const NarrowedExcuse&) = delete;
    NarrowedExcuse& operator=(const NarrowedExcuse&) = delete;
};

// The shortest steps the simulation found for faults of an earlier store,
// each a plain case of its own: names folded over another profile's file,
// copies that went apart decided by count, a newer copy hidden when data/
// cannot be written, a second game without the lock, and a profile never
// saved called damaged.
static void ExpectTheRuleHolds(const std::vector<Step>& steps)
{
    KelmFramework::HtmlLog::Instance().SetFileName("/dev/null");
    Stats stats;
    std::string trace;
    const std::string broke = storesim::Run(steps, &stats, &trace);
    EXPECT_EQ("", broke) << trace;
    if (std::getenv("KV_STORE_SIM_TRACE")) std::printf("%s", trace.c_str());
}

TEST_F(ProgressStoreSim, ANameInAnotherLetterCaseNeverOverwritesAnotherProfile)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Make, 0, 3, 0, -1},  // Make "Bob"
        {Op::Fault, 0, 0, 1, -1}, // Fault usual unreadable
        {Op::Quit, 0, 4, 0, -1},  // Quit
        {Op::Start, 0, 0, 0, -1}, // Start (in the fallback)
        {Op::Make, 0, 4, 0, -1},  // Make "BOB"
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Quit, 0, 3, 0, -1},  // Quit
        {Op::Start, 0, 0, 0, -1}, // Start: BOB must not be merged over Bob_state.xml
    });
}

TEST_F(ProgressStoreSim, CopiesThatWentApartAreBothKept)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 3, -1}, // Fault usual missing
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Make, 0, 1, 0, -1},  // Make "anna"
        {Op::Make, 0, 4, 0, -1},  // Make "BOB"
        {Op::Quit, 0, 4, 0, -1},  // Quit
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Win, 0, 3, 0, -1},   // Win #3 (anna)
        {Op::Make, 0, 7, 0, -1},  // Make "Cy"
        {Op::Win, 0, 7, 0, -1},   // Win #7 (anna)
        {Op::Quit, 0, 1, 0, -1},  // Quit
        {Op::Fault, 0, 0, 1, -1}, // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1}, // Start (the fallback's older anna)
        {Op::Win, 0, 4, 0, -1},   // Win #4 (anna)
        {Op::Make, 0, 6, 0, -1},  // Make "Zoë"
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Crash, 0, 1, 0, -1}, // Crash
        {Op::Start, 0, 0, 0, -1}, // Start: both of anna's lines are kept
    });
}

TEST_F(ProgressStoreSim, AReadableNewerCopyIsOfferedWhenData_CannotBeWritten)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 2, -1}, // Fault usual read-only
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Make, 0, 4, 0, -1},  // Make "BOB"
        {Op::Quit, 0, 4, 0, -1},  // Quit
        {Op::Fault, 0, 0, 4, -1}, // Fault usual data/ read-only
        {Op::Start, 0, 0, 0, -1}, // Start: BOB from the fallback is offered
    });
}

TEST_F(ProgressStoreSim, ASecondGameWithoutTheLockErasesNoWin)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Quit, 0, 0, 0, -1},  // Quit
        {Op::Lock, 0, 0, 3, -1},  // Lock usual: the file system takes no locks
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Make, 0, 0, 0, -1},  // Make "Anna"
        {Op::Start, 0, 1, 0, -1}, // Start a second copy: it runs
        {Op::Win, 1, 0, 0, -1},   // second: Win #0
        {Op::Win, 0, 0, 0, -1},   // Win #0
        {Op::Save, 0, 0, 0, -1},  // Save
        {Op::Save, 1, 0, 0, -1},  // second: Save: the first game's win must stay
    });
}

TEST_F(ProgressStoreSim, AProfileNeverSavedIsNotCalledDamaged)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},    // Start
        {Op::Writes, 0, 5, 100, -1}, // Writes 100/1000 fail: the state file's, not the list's
        {Op::Make, 0, 1, 0, -1},     // Make "anna"
        {Op::Writes, 0, 0, 0, -1},   // Writes 0/1000 fail
        {Op::Crash, 0, 0, 0, -1},    // Crash
        {Op::Start, 0, 0, 0, -1},    // Start: anna is not called damaged
    });
}

TEST_F(ProgressStoreSim, ADeletedProfileStaysDeletedWhileTheFolderOfItsDeletionCannotBeRead)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Make, 0, 7, 0, -1},   // Make "Cy"
        {Op::Quit, 0, 0, 0, -1},   // Quit
        {Op::Fault, 0, 0, 2, -1},  // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},  // Start (in the fallback): Cy is brought there
        {Op::Quit, 0, 0, 0, -1},   // Quit
        {Op::Fault, 0, 0, 0, -1},  // Fault usual fine
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Delete, 0, 0, 0, -1}, // Delete Cy
        {Op::Quit, 0, 0, 0, -1},   // Quit
        {Op::Fault, 0, 0, 1, -1},  // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1},  // Start (in the fallback): Cy is not offered
    });
}

TEST_F(ProgressStoreSim, ASecondGameWithoutTheLockMakesNoProfileOverAnotherOfThatName)
{
    ExpectTheRuleHolds({
        {Op::Lock, 0, 1, 3, -1},  // Lock fallback: no locks
        {Op::Fault, 0, 0, 3, -1}, // Fault usual missing
        {Op::Start, 0, 1, 0, -1}, // Start a second copy
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Make, 0, 7, 0, -1},  // Make "Cy"
        {Op::Make, 1, 7, 0, -1},  // second: Make "Cy": the first game's Cy stays
        {Op::Crash, 0, 5, 0, -1}, // Crash
        {Op::Start, 0, 0, 0, -1}, // Start
    });
}

TEST_F(ProgressStoreSim, ASecondGameWithoutTheLockDoesNotLeaveItsListOverTheFirstsLaterSave)
{
    ExpectTheRuleHolds({
        {Op::Lock, 0, 1, 3, -1},    // Lock fallback: no locks
        {Op::Fault, 0, 0, 1, -1},   // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1},   // Start (in the fallback)
        {Op::Start, 0, 1, 0, -1},   // Start a second copy
        {Op::Make, 0, 1, 0, -1},    // Make "anna"
        {Op::Make, 0, 6, 0, -1},    // Make "Zoë"
        {Op::Current, 0, 0, 0, -1}, // Current anna
        {Op::Quit, 1, 0, 0, -1},    // second: Quit: its list is written
        {Op::Quit, 0, 0, 0, -1},    // Quit: anna current, the list as this game last wrote it
        {Op::Start, 0, 0, 0, -1},   // Start: anna is current
    });
}

TEST_F(ProgressStoreSim, TheSameProfileIsNeverOfferedTwice)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Make, 0, 0, 0, -1},   // Make "Anna"
        {Op::Make, 0, 3, 0, -1},   // Make "Bob"
        {Op::Quit, 0, 4, 0, -1},   // Quit
        {Op::Fault, 0, 0, 1, -1},  // Fault usual unreadable
        {Op::Lock, 0, 1, 3, -1},   // Lock fallback: no locks
        {Op::Start, 0, 1, 0, -1},  // Start a second copy
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Fault, 0, 0, 0, -1},  // Fault usual fine
        {Op::Make, 0, 7, 0, -1},   // Make "Cy"
        {Op::Quit, 0, 6, 0, -1},   // Quit
        {Op::Make, 1, 2, 0, -1},   // second: Make "ANNA"
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Make, 1, 0, 0, -1},   // second: Make "Anna"
        {Op::Quit, 0, 3, 0, -1},   // Quit
        {Op::Fault, 0, 0, 3, -1},  // Fault usual missing
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Win, 0, 0, 0, -1},    // Win #0
        {Op::Fault, 0, 0, 2, -1},  // Fault usual read-only
        {Op::Start, 0, 1, 0, -1},  // Start a second copy
        {Op::Delete, 0, 1, 0, -1}, // Delete #1
        {Op::Make, 1, 4, 0, -1},   // second: Make "BOB"
        {Op::Quit, 0, 5, 0, -1},   // Quit
        {Op::Start, 0, 0, 0, -1},  // Start: no profile twice
    });
}

TEST_F(ProgressStoreSim, AProfileDeletedInOneFolderStaysDeletedWhereItGotANameOfItsOwn)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Make, 0, 0, 0, -1},   // Make "Anna"
        {Op::Fault, 0, 0, 1, -1},  // Fault usual unreadable
        {Op::Lock, 0, 1, 3, -1},   // Lock fallback: no locks
        {Op::Start, 0, 1, 0, -1},  // Start a second copy
        {Op::Fault, 0, 0, 0, -1},  // Fault usual fine
        {Op::Quit, 0, 6, 0, -1},   // Quit
        {Op::Make, 1, 2, 0, -1},   // second: Make "ANNA"
        {Op::Start, 0, 0, 0, -1},  // Start: ANNA is brought as "ANNA (2)"
        {Op::Quit, 0, 3, 0, -1},   // Quit
        {Op::Fault, 0, 0, 3, -1},  // Fault usual missing
        {Op::Start, 0, 0, 0, -1},  // Start (in the fallback, ANNA)
        {Op::Delete, 0, 1, 0, -1}, // Delete ANNA
        {Op::Quit, 0, 0, 0, -1},   // Quit
        {Op::Fault, 0, 0, 2, -1},  // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},  // Start (in the fallback): "ANNA (2)" is not offered
    });
}

TEST_F(ProgressStoreSim, AProfileDeletedAfterAnotherOfItsNameWasBroughtIsNotCalledDamaged)
{
    ExpectTheRuleHolds({
        {Op::Lock, 0, 1, 3, -1},   // Lock fallback: no locks
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Make, 0, 2, 0, -1},   // Make "ANNA"
        {Op::Make, 0, 5, 0, -1},   // Make "Zoë"
        {Op::Make, 0, 3, 0, -1},   // Make "Bob"
        {Op::Delete, 0, 3, 0, -1}, // Delete #3
        {Op::Fault, 0, 0, 3, -1},  // Fault usual missing
        {Op::Start, 0, 1, 0, -1},  // Start a second copy
        {Op::Quit, 0, 1, 0, -1},   // Quit
        {Op::Make, 1, 3, 0, -1},   // second: Make "Bob"
        {Op::Fault, 0, 0, 0, -1},  // Fault usual fine
        {Op::Start, 0, 0, 0, -1},  // Start: the second's Bob as "Bob (2)"
        {Op::Make, 0, 7, 0, -1},   // Make "Cy"
        {Op::Delete, 0, 6, 0, -1}, // Delete #6 ("Bob (2)")
        {Op::Quit, 0, 5, 0, -1},   // Quit
        {Op::Fault, 0, 0, 1, -1},  // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1},  // Start: no Bob is called damaged
    });
}

TEST_F(ProgressStoreSim, CopiesThatWentApartAreBothKeptWhenData_CannotBeWritten)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 1, -1}, // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Make, 0, 2, 0, -1},  // Make "ANNA"
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Quit, 0, 4, 0, -1},  // Quit
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Win, 0, 3, 0, -1},   // Win #3
        {Op::Quit, 0, 2, 0, -1},  // Quit
        {Op::Fault, 0, 0, 1, -1}, // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1}, // Start (the fallback's older ANNA)
        {Op::Win, 0, 5, 0, -1},   // Win #5
        {Op::Quit, 0, 7, 0, -1},  // Quit
        {Op::Fault, 0, 0, 4, -1}, // Fault usual data/ read-only
        {Op::Start, 0, 0, 0, -1}, // Start: both of ANNA's lines are kept, and told
    });
}

TEST_F(ProgressStoreSim, ACopyKeptAsideIsNamedWhenAnotherIsReplacedAtTheSameStart)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 1, -1}, // Fault usual unreadable
        {Op::Start, 0, 1, 0, -1}, // Start a second copy
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Make, 1, 0, 0, -1},  // second: Make "Anna"
        {Op::Make, 1, 5, 0, -1},  // second: Make "Zoë"
        {Op::Quit, 1, 7, 0, -1},  // second: Quit
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Make, 0, 4, 0, -1},  // Make "BOB"
        {Op::Win, 0, 3, 0, -1},   // Win #3
        {Op::Save, 0, 7, 0, -1},  // Save
        {Op::Fault, 0, 0, 3, -1}, // Fault usual missing
        {Op::Quit, 0, 0, 0, -1},  // Quit
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Win, 0, 6, 0, -1},   // Win #6
        {Op::Win, 0, 7, 0, -1},   // Win #7
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Quit, 0, 4, 0, -1},  // Quit
        {Op::Start, 0, 0, 0, -1}, // Start: Anna's other copy is named, not Zoë's older one
        {Op::Quit, 0, 0, 0, -1},  // Quit
        {Op::Start, 0, 1, 0, -1}, // Start a second copy
    });
}

TEST_F(ProgressStoreSim, EveryProfileThatCannotBeReadIsNamed)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 6, 0, -1},       // Make "Zoë"
        {Op::Make, 0, 3, 0, -1},       // Make "Bob"
        {Op::Quit, 0, 5, 0, -1},       // Quit
        {Op::Writes, 0, 276, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start: neither file can be read; both are named
    });
}

TEST_F(ProgressStoreSim, AProfileThatCannotBeReadInTheOtherFolderIsNamed)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 6, 0, -1},       // Make "Zoë"
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Lock, 0, 1, 4, -1},       // Lock fallback: another user's
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Writes, 0, 959, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start: refused
        {Op::Quit, 1, 4, 0, -1},       // second: Quit
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback): Zoë in the usual folder is named
    });
}

TEST_F(ProgressStoreSim, NothingIsBroughtBesideAFileOfItsNameThatCannotBeReadNow)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Quit, 1, 0, 0, -1},       // second: Quit
        {Op::Lock, 0, 1, 2, -1},       // Lock fallback: a dangling link
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Lock, 0, 0, 1, -1},       // Lock usual: a folder
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 1, 0, -1},       // Make "anna"
        {Op::Make, 0, 4, 0, -1},       // Make "BOB"
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Quit, 0, 0, 0, -1},       // Quit
        {Op::Writes, 0, 855, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Save, 0, 3, 0, -1},       // Save
        {Op::Win, 0, 2, 0, -1},        // Win #2
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Start, 0, 1, 0, -1},      // Start a second copy: anna is offered once
    });
}

TEST_F(ProgressStoreSim, AProfileDeletedUnderANameOfItsOwnIsNotCalledDamagedInTheOtherFolder)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Make, 0, 5, 0, -1},   // Make "Zoë"
        {Op::Make, 0, 1, 0, -1},   // Make "anna"
        {Op::Make, 0, 3, 0, -1},   // Make "Bob"
        {Op::Delete, 0, 3, 0, -1}, // Delete #3 (Zoë)
        {Op::Fault, 0, 0, 3, -1},  // Fault usual missing
        {Op::Quit, 0, 6, 0, -1},   // Quit
        {Op::Start, 0, 1, 0, -1},  // Start a second copy (in the fallback)
        {Op::Make, 1, 4, 0, -1},   // second: Make "BOB"
        {Op::Quit, 1, 7, 0, -1},   // second: Quit
        {Op::Fault, 0, 0, 0, -1},  // Fault usual fine
        {Op::Start, 0, 0, 0, -1},  // Start: BOB is brought as "BOB (2)"
        {Op::Delete, 0, 2, 0, -1}, // Delete #2 ("BOB (2)")
        {Op::Fault, 0, 0, 3, -1},  // Fault usual missing
        {Op::Quit, 0, 3, 0, -1},   // Quit
        {Op::Start, 0, 1, 0, -1},  // Start a second copy (in the fallback): the deletion is finished there
        {Op::Fault, 0, 1, 4, -1},  // Fault fallback data/ read-only
        {Op::Quit, 1, 6, 0, -1},   // second: Quit (its list cannot be written)
        {Op::Start, 0, 0, 0, -1},  // Start (in the fallback): BOB is not called damaged
    });
}

TEST_F(ProgressStoreSim, AProfileOfAnotherGamesNameIsOfferedWhenItsNewNameCannotBeWritten)
{
    ExpectTheRuleHolds({
        {Op::Lock, 0, 1, 3, -1},  // Lock fallback: no locks
        {Op::Fault, 0, 0, 3, -1}, // Fault usual missing
        {Op::Start, 0, 1, 0, -1}, // Start a second copy
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Make, 1, 4, 0, -1},  // second: Make "BOB"
        {Op::Make, 0, 3, 0, -1},  // Make "Bob"
        {Op::Fault, 0, 1, 2, -1}, // Fault fallback read-only
        {Op::Crash, 0, 5, 0, -1}, // Crash
        {Op::Start, 0, 0, 0, -1}, // Start: BOB is offered under a name of its own
        {Op::Win, 0, 1, 0, -1},   // Win #1
        {Op::Fault, 0, 1, 0, -1}, // Fault fallback fine
        {Op::Quit, 0, 0, 0, -1},  // Quit
        {Op::Start, 0, 0, 0, -1}, // Start: both once, under their own names
        {Op::Win, 0, 0, 0, -1},   // Win #0
        {Op::Quit, 0, 0, 0, -1},  // Quit
        {Op::Start, 0, 0, 0, -1}, // Start
    });
}

TEST_F(ProgressStoreSim, ACopyBroughtAndSavedUnchangedStaysDeletedWhenDeletedInTheOtherFolder)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 3, -1},  // Fault usual missing
        {Op::Start, 0, 0, 0, -1},  // Start (in the fallback)
        {Op::Make, 0, 5, 0, -1},   // Make "Zoë"
        {Op::Quit, 0, 0, 0, -1},   // Quit
        {Op::Fault, 0, 1, 2, -1},  // Fault fallback read-only
        {Op::Fault, 0, 0, 4, -1},  // Fault usual data/ read-only
        {Op::Start, 0, 0, 0, -1},  // Start: Zoë cannot be brought, offered all the same
        {Op::Fault, 0, 0, 0, -1},  // Fault usual fine
        {Op::Quit, 0, 1, 0, -1},   // Quit: Zoë is written in the usual folder
        {Op::Fault, 0, 1, 0, -1},  // Fault fallback fine
        {Op::Fault, 0, 0, 1, -1},  // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1},  // Start (in the fallback)
        {Op::Win, 0, 6, 0, -1},    // Win #6
        {Op::Fault, 0, 0, 0, -1},  // Fault usual fine
        {Op::Save, 0, 5, 0, -1},   // Save
        {Op::Delete, 0, 7, 0, -1}, // Delete #7 (Zoë)
        {Op::Quit, 0, 6, 0, -1},   // Quit
        {Op::Start, 0, 1, 0, -1},  // Start a second copy: Zoë is not offered again
    });
}

TEST_F(ProgressStoreSim, TheTemporaryOfARefusedDeletionDeletesNothing)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},     // Start
        {Op::Make, 0, 0, 0, -1},      // Make "Anna"
        {Op::Make, 0, 7, 0, -1},      // Make "Cy"
        {Op::Make, 0, 4, 0, 2},       // Make "BOB" (killed after 2 calls)
        {Op::Writes, 0, 86, 100, -1}, // Writes 100/1000 fail
        {Op::Fault, 0, 0, 2, -1},     // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},     // Start (in the fallback)
        {Op::Fault, 0, 0, 0, -1},     // Fault usual fine
        {Op::Save, 0, 4, 0, -1},      // Save
        {Op::Delete, 0, 4, 0, -1},    // Delete #4 (Anna): refused, its record's temporary left behind
        {Op::Crash, 0, 0, 0, -1},     // Crash
        {Op::Start, 0, 0, 0, -1},     // Start: Anna is offered
    });
}

// A deletion record that cannot be read now says nothing of what it deleted:
// progress saved after the deletion stays, and a copy it may cover is named
// as unreadable, neither offered nor deleted.
TEST_F(ProgressStoreSim, ADeletionRecordThatCannotBeReadNowDeletesNothingAndHidesNothingUntold)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 7, 0, -1},       // second: Make "Cy"
        {Op::Win, 1, 2, 0, -1},        // second: Win #2
        {Op::Lock, 0, 0, 3, -1},       // Lock usual: no locks
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Delete, 0, 4, 0, -1},     // Delete #4 (Cy without the win)
        {Op::Save, 1, 6, 0, -1},       // second: Save (Cy with the win)
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Writes, 0, 364, 100, -1}, // Writes 100/1000 fail
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Start, 0, 0, 0, 4},       // Start (killed after 4 calls)
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Start, 0, 0, 0, -1},      // Start: the record in the usual folder cannot be read
    });
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 3, 0, -1},       // second: Make "Bob"
        {Op::Quit, 1, 0, 0, -1},       // second: Quit
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Delete, 0, 6, 0, -1},     // Delete #6 (Bob, recorded in the fallback only)
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Writes, 0, 796, 100, -1}, // Writes 100/1000 fail
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start: the fallback's record cannot be read; Bob is not offered
    });
}

TEST_F(ProgressStoreSim, AProfileNoListNamesIsToldOfWhenTheSaveFolderCannotBeListed)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 1, 0, -1},       // Make "anna"
        {Op::Quit, 0, 5, 0, -1},       // Quit
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Win, 1, 5, 0, -1},        // second: Win #5
        {Op::Writes, 0, 874, 100, -1}, // Writes 100/1000 fail
        {Op::Fault, 0, 0, 4, -1},      // Fault usual data/ read-only
        {Op::Make, 1, 3, 0, -1},       // second: Make "Bob"
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Quit, 1, 6, 0, -1},       // second: Quit (Bob saved, the list not)
        {Op::Start, 0, 0, 0, -1},      // Start: Bob found, the list cannot be read
        {Op::Win, 0, 3, 0, -1},        // Win #3
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start: data/ cannot be listed; Bob is in no list
    });
}

// A file in another folder that cannot be read now, beside a profile of its
// name here: the name alone would not say which is meant, so the folder is
// named.
TEST_F(ProgressStoreSim, AnUnreadableCopyBesideAProfileOfItsNameIsToldByItsFolder)
{
    ExpectTheRuleHolds({
        {Op::Lock, 0, 1, 2, -1},       // Lock fallback: a dangling link
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 0, 0, -1},       // Make "Anna"
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 0, 0, -1},       // second: Make "Anna" (another Anna)
        {Op::Quit, 1, 7, 0, -1},       // second: Quit
        {Op::Writes, 0, 405, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, 41},      // Start (killed after 41 calls)
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Start, 0, 1, 0, -1},      // Start a second copy: the usual folder's Anna cannot be read now
    });
}

// A deletion whose record was made in one folder and failed in the other,
// and whose record could not be taken back either, may be finished by a
// later start: the profile leaves the menu and the player is told.
TEST_F(ProgressStoreSim, ADeletionThatCanNeitherBeDoneNorUndoneIsTold)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 0, 0, -1},       // second: Make "Anna"
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Lock, 0, 1, 3, -1},       // Lock fallback: no locks
        {Op::Quit, 1, 1, 0, -1},       // second: Quit
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Writes, 0, 918, 100, -1}, // Writes 100/1000 fail
        {Op::Win, 0, 5, 0, -1},        // Win #5
        {Op::Save, 0, 2, 0, -1},       // Save
        {Op::Win, 0, 2, 0, -1},        // Win #2
        {Op::Save, 0, 7, 0, -1},       // Save
        {Op::Quit, 0, 5, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Quit, 0, 5, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 7, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, 40},      // Start (killed after 40 calls)
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Crash, 0, 7, 0, -1},      // Crash
        {Op::Fault, 0, 1, 2, -1},      // Fault fallback read-only
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Delete, 0, 5, 0, -1},     // Delete #5 (Anna): its record in the usual folder cannot be taken back
        {Op::Crash, 0, 6, 0, -1},      // Crash
        {Op::Writes, 0, 95, 0, -1},    // Writes 0/1000 fail
        {Op::Start, 0, 1, 0, -1},      // Start a second copy: Anna is not offered, and that was told
    });
}

// A file that cannot be read is named by the name on disk: a second copy of
// the game offered the profile under a new name it never managed to write.
TEST_F(ProgressStoreSim, AProfileThatCannotBeReadIsNamedByItsFileWhenAnotherCopyGaveItANewName)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 5, 0, -1},       // Make "Zoë"
        {Op::Crash, 0, 6, 0, -1},      // Crash
        {Op::Lock, 0, 1, 3, -1},       // Lock fallback: no locks
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 0, 0, -1},       // Make "Anna"
        {Op::Make, 0, 6, 0, -1},       // Make "Zoë": the second Zoë
        {Op::Make, 0, 3, 0, -1},       // Make "Bob"
        {Op::Fault, 0, 1, 4, -1},      // Fault fallback data/ read-only
        {Op::Fault, 0, 0, 4, -1},      // Fault usual data/ read-only
        {Op::Start, 0, 1, 0, -1},      // Start a second copy: Zoë (2), never written
        {Op::Fault, 0, 1, 0, -1},      // Fault fallback fine
        {Op::Delete, 0, 5, 0, -1},     // Delete #5
        {Op::Quit, 0, 0, 0, -1},       // Quit
        {Op::Delete, 1, 2, 0, -1},     // second: Delete #2
        {Op::Crash, 1, 7, 0, -1},      // second: Crash
        {Op::Writes, 0, 339, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 0, 0, -1},       // Quit
        {Op::Start, 0, 1, 0, -1},      // Start a second copy: Zoë cannot be read, named
    });
}

// Making a profile over a file of its name keeps that file aside only when it
// is known to be no profile's: one that cannot be read now, or whose deletion
// record cannot be read now, is left alone and the name refused.
TEST_F(ProgressStoreSim, NoProfileIsMadeOverAFileOfItsNameWhoseDeletionRecordCannotBeRead)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 0, 0, -1},       // second: Make "Anna"
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Quit, 1, 1, 0, -1},       // second: Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Win, 0, 4, 0, -1},        // Win #4
        {Op::Writes, 0, 160, 100, -1}, // Writes 100/1000 fail
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, 14},      // Start (killed after 14 calls)
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 3, 0, -1},       // Make "Bob": Bob #2
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Delete, 0, 5, 0, -1},     // Delete #5
        {Op::Win, 0, 5, 0, -1},        // Win #5
        {Op::Delete, 0, 0, 0, -1},     // Delete #0
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Current, 0, 0, 0, -1},    // Current #0
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 4, 0, -1},       // Make "BOB"
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Crash, 0, 3, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 7, 0, -1},       // Quit
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Save, 0, 2, 0, -1},       // Save
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Save, 0, 7, 0, -1},       // Save
        {Op::Crash, 0, 6, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 3, 0, -1},       // Make "Bob": over Bob #2, its record unreadable
        {Op::Crash, 0, 2, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start: Bob #2 is offered or told
    });
}

// A start that cannot list its own folder's state files (nor read its list)
// reads a file before it brings another folder's copy of that name: an older
// copy once went over a reported save, whose bytes lay only in the temporary
// of an earlier failed write.
TEST_F(ProgressStoreSim, NothingIsBroughtOverAFileThatASaveFolderThatCannotBeListedHides)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Lock, 0, 0, 1, -1},       // Lock usual: a folder
        {Op::Lock, 0, 1, 2, -1},       // Lock fallback: a dangling link
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA"
        {Op::Make, 0, 7, 0, -1},       // Make "Cy": Cy, in the fallback
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Win, 1, 1, 0, -1},        // second: Win #1
        {Op::Writes, 0, 897, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Current, 1, 1, 0, -1},    // second: Current #1: a save of Cy fails, its temporary left
        {Op::Quit, 1, 0, 0, -1},       // second: Quit: Cy with the win, saved in the usual folder
        {Op::Start, 0, 1, 0, -1},      // Start a second copy: data/ cannot be listed nor the list read
    });
}

// One copy of the game deletes a profile (the deletion may stand, told); the
// other copy's deletion of it is refused. What the first deletion saw stays
// owed to nobody: the other copy, saving the profile unchanged, saves nothing
// new.
TEST_F(ProgressStoreSim, ARefusedDeletionLeavesWhatAnotherGamesDeletionSawDeleted)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Writes, 0, 208, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 0, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 6, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Save, 0, 1, 0, -1},       // Save
        {Op::Save, 0, 0, 0, -1},       // Save
        {Op::Save, 0, 1, 0, -1},       // Save
        {Op::Save, 0, 3, 0, -1},       // Save
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 3, 0, -1},       // Make "Bob"
        {Op::Quit, 0, 0, 0, 1},        // Quit (killed after 1 calls)
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Save, 0, 0, 0, -1},       // Save
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Win, 0, 2, 0, -1},        // Win #2
        {Op::Save, 0, 0, 0, -1},       // Save
        {Op::Fault, 0, 1, 2, -1},      // Fault fallback read-only
        {Op::Delete, 0, 2, 0, -1},     // Delete #2: the first game's, told it may stand
        {Op::Delete, 1, 6, 0, -1},     // second: Delete #6
        {Op::Fault, 0, 1, 0, -1},      // Fault fallback fine
        {Op::Delete, 1, 2, 0, -1},     // second: Delete #2: the second game's, refused
        {Op::Make, 1, 3, 0, -1},       // second: Make "Bob": the second game saves Cy unchanged
        {Op::Writes, 0, 297, 0, -1},   // Writes 0/1000 fail
        {Op::Crash, 1, 5, 0, -1},      // second: Crash
        {Op::Quit, 0, 0, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
    });
}

TEST_F(ProgressStoreSim, ACopyThatWentApartIsNamedWhereItLiesWhenNeitherData_CanBeWritten)
{
    ExpectTheRuleHolds({
        {Op::Lock, 0, 1, 3, -1},  // Lock fallback: no locks
        {Op::Fault, 0, 0, 1, -1}, // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1}, // Start (in the fallback)
        {Op::Make, 0, 1, 0, -1},  // Make "anna"
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Start, 0, 1, 0, -1}, // Start a second copy: anna is brought to the usual folder
        {Op::Win, 1, 6, 0, -1},   // second: Win #6
        {Op::Quit, 1, 5, 0, -1},  // second: Quit
        {Op::Win, 0, 5, 0, -1},   // Win #5
        {Op::Save, 0, 2, 0, -1},  // Save: anna's copies went apart
        {Op::Fault, 0, 0, 4, -1}, // Fault usual data/ read-only
        {Op::Fault, 0, 1, 4, -1}, // Fault fallback data/ read-only
        {Op::Start, 0, 1, 0, -1}, // Start a second copy: the copy not offered is named, with its folder
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Fault, 0, 1, 0, -1}, // Fault fallback fine
        {Op::Win, 1, 3, 0, -1},   // second: Win #3
        {Op::Quit, 1, 0, 0, -1},  // second: Quit
        {Op::Quit, 0, 0, 0, -1},  // Quit
        {Op::Start, 0, 0, 0, -1}, // Start: the other copy is kept beside the one offered now
        {Op::Quit, 0, 0, 0, -1},  // Quit
        {Op::Fault, 0, 0, 2, -1}, // Fault usual read-only
        {Op::Start, 0, 0, 0, -1}, // Start (in the fallback): the copy left there is kept before it is replaced
    });
}

TEST_F(ProgressStoreSim, AProfileDeletedAfterItsCopyGotANameOfItsOwnElsewhereStaysDeleted)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Lock, 0, 1, 3, -1},   // Lock fallback: no locks
        {Op::Make, 0, 1, 0, -1},   // Make "anna"
        {Op::Crash, 0, 4, 0, -1},  // Crash
        {Op::Fault, 0, 0, 3, -1},  // Fault usual missing
        {Op::Start, 0, 0, 0, -1},  // Start (in the fallback)
        {Op::Make, 0, 0, 0, -1},   // Make "Anna"
        {Op::Fault, 0, 0, 0, -1},  // Fault usual fine
        {Op::Make, 0, 5, 0, -1},   // Make "Zoë"
        {Op::Make, 0, 4, 0, -1},   // Make "BOB"
        {Op::Start, 0, 1, 0, -1},  // Start a second copy: Anna is brought as "Anna (2)"
        {Op::Win, 0, 6, 0, -1},    // Win #6 (Anna)
        {Op::Make, 1, 6, 0, -1},   // second: Make "Zoë"
        {Op::Delete, 0, 4, 0, -1}, // Delete #4 (Zoë)
        {Op::Delete, 0, 4, 0, -1}, // Delete #4 (Anna, with the win)
        {Op::Start, 0, 1, 0, -1},  // Start a second copy: "Anna (2)" is not offered
    });
}

TEST_F(ProgressStoreSim, NoCopyIsBroughtOverASaveThatTheFoldersListingCouldNotShow)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Lock, 0, 0, 1, -1},       // Lock usual: a folder
        {Op::Lock, 0, 1, 2, -1},       // Lock fallback: a dangling link
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA"
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 1, 0, -1},      // Start a second copy: both are brought to the usual folder
        {Op::Win, 1, 1, 0, -1},        // second: Win #1
        {Op::Writes, 0, 897, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Current, 1, 1, 0, -1},    // second: Current #1
        {Op::Quit, 1, 0, 0, -1},       // second: Quit: Cy is saved with its win
        {Op::Start, 0, 1, 0, -1},      // Start a second copy: the usual list and data/ cannot be read now
    });
}

TEST_F(ProgressStoreSim, AFolderWhoseCopyOfAProfileCannotBeReadNowIsNamed)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 3, 0, -1},       // Make "Bob"
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 1, 0, -1},       // second: Make "anna"
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Crash, 1, 7, 0, -1},      // second: Crash
        {Op::Start, 0, 1, 0, -1},      // Start a second copy (in the fallback)
        {Op::Writes, 0, 144, 100, -1}, // Writes 100/1000 fail
        {Op::Quit, 1, 2, 0, -1},       // second: Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Crash, 0, 4, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Win, 0, 4, 0, -1},        // Win #4
        {Op::Delete, 0, 1, 0, -1},     // Delete #1
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Save, 0, 4, 0, -1},       // Save
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 6, 0, -1},       // Make "Zoë"
        {Op::Fault, 0, 0, 4, -1},      // Fault usual data/ read-only
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Delete, 0, 2, 0, -1},     // Delete #2
        {Op::Win, 0, 4, 0, -1},        // Win #4
        {Op::Make, 0, 7, 0, -1},       // Make "Cy": Bob is saved with its win in the fallback
        {Op::Crash, 0, 5, 0, -1},      // Crash
        {Op::Fault, 0, 1, 4, -1},      // Fault fallback data/ read-only
        {Op::Start, 0, 0, 0, -1},      // Start: Bob's copy in the fallback cannot be read now, and that is told
    });
}

TEST_F(ProgressStoreSim, ADeletionWhoseRecordCannotBeTakenBackGoesOnAndIsTold)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA"
        {Op::Make, 0, 6, 0, 16},       // Make "Zoë" (killed after 16 calls)
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Writes, 0, 696, 100, -1}, // Writes 100/1000 fail
        {Op::Quit, 1, 7, 0, -1},       // second: Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Save, 0, 5, 0, -1},       // Save
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Crash, 0, 4, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Delete, 0, 7, 0, -1},     // Delete #7
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Quit, 0, 0, 0, -1},       // Quit
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Delete, 0, 3, 0, -1},     // Delete #3: recorded in the usual folder, not here, and not taken back
        {Op::Current, 0, 3, 0, -1},    // Current #3
        {Op::Win, 0, 3, 0, -1},        // Win #3
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Save, 0, 1, 0, -1},       // Save
        {Op::Save, 0, 4, 0, -1},       // Save
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
    });
}

TEST_F(ProgressStoreSim, ACopyThatWentApartAndCannotBeKeptBesideIsNamedWithItsFolder)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 1, -1}, // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1}, // Start (in the fallback)
        {Op::Make, 0, 7, 0, -1},  // Make "Cy"
        {Op::Quit, 0, 2, 0, -1},  // Quit
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Win, 0, 7, 0, -1},   // Win #7
        {Op::Quit, 0, 5, 0, -1},  // Quit
        {Op::Fault, 0, 0, 1, -1}, // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1}, // Start (in the fallback)
        {Op::Win, 0, 3, 0, -1},   // Win #3
        {Op::Save, 0, 2, 0, -1},  // Save: Cy's copies went apart
        {Op::Fault, 0, 1, 2, -1}, // Fault fallback read-only
        {Op::Fault, 0, 0, 2, -1}, // Fault usual read-only
        {Op::Crash, 0, 6, 0, -1}, // Crash
        {Op::Start, 0, 1, 0, -1}, // Start a second copy: the usual folder's copy stays there, named
    });
}

TEST_F(ProgressStoreSim, AnEarlierDeletionCutShortMayBeFinishedAfterAnotherWasAsked)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 3, -1},  // Fault usual missing
        {Op::Start, 0, 1, 0, -1},  // Start a second copy (in the fallback)
        {Op::Make, 1, 7, 0, -1},   // second: Make "Cy"
        {Op::Fault, 0, 0, 0, -1},  // Fault usual fine
        {Op::Crash, 1, 6, 0, -1},  // second: Crash
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Win, 0, 6, 0, -1},    // Win #6
        {Op::Save, 0, 3, 0, -1},   // Save
        {Op::Fault, 0, 0, 1, -1},  // Fault usual unreadable
        {Op::Quit, 0, 0, 0, -1},   // Quit
        {Op::Start, 0, 0, 0, -1},  // Start (in the fallback)
        {Op::Win, 0, 3, 0, -1},    // Win #3
        {Op::Save, 0, 4, 0, -1},   // Save: Cy's copies went apart
        {Op::Fault, 0, 0, 0, -1},  // Fault usual fine
        {Op::Delete, 0, 5, 0, 15}, // Delete #5 (killed after 15 calls): recorded in the usual folder
        {Op::Start, 0, 1, 0, -1},  // Start a second copy
        {Op::Delete, 1, 5, 0, 8},  // second: Delete #5 (killed after 8 calls): recorded in the fallback
        {Op::Fault, 0, 0, 2, -1},  // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},  // Start (in the fallback): the first deletion is finished there
    });
}

TEST_F(ProgressStoreSim, TheNewerOfTwoFilesOfOneProfileInAnotherFolderIsOffered)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 4, 0, -1},       // Make "BOB"
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 6, 0, -1},       // second: Make "Zoë"
        {Op::Quit, 1, 4, 0, -1},       // second: Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 1, 0, -1},       // Make "anna"
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Writes, 0, 897, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start: the list cannot be read
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA"
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, 25},      // Start (killed after 25 calls)
        {Op::Start, 0, 0, 0, 29},      // Start (killed after 29 calls)
        {Op::Start, 0, 0, 0, -1},      // Start: ANNA is renamed "ANNA (2)", its old file stays
        {Op::Writes, 0, 134, 0, -1},   // Writes 0/1000 fail
        {Op::Fault, 0, 1, 4, -1},      // Fault fallback data/ read-only
        {Op::Win, 0, 5, 0, -1},        // Win #5
        {Op::Save, 0, 7, 0, -1},       // Save
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Crash, 0, 7, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback): ANNA is offered with its win
    });
}

TEST_F(ProgressStoreSim, AnOlderFileOfAProfileThatCannotBeKeptAsideIsNotTakenForIt)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 4, 0, -1},       // Make "BOB"
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Lock, 0, 1, 2, -1},       // Lock fallback: a dangling link
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 6, 0, -1},       // second: Make "Zoë"
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Quit, 1, 4, 0, -1},       // second: Quit
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Make, 0, 1, 0, -1},       // Make "anna"
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Writes, 0, 897, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA"
        {Op::Fault, 0, 1, 4, -1},      // Fault fallback data/ read-only
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, 25},      // Start (killed after 25 calls)
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, 29},      // Start (killed after 29 calls)
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 1, 0, 0, -1},       // second: Make "Anna"
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Writes, 0, 134, 0, -1},   // Writes 0/1000 fail
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Fault, 0, 1, 0, -1},      // Fault fallback fine
        {Op::Quit, 1, 0, 0, -1},       // second: Quit: ANNA is "ANNA (2)" in the fallback, its old file stays
        {Op::Fault, 0, 1, 4, -1},      // Fault fallback data/ read-only
        {Op::Win, 0, 5, 0, -1},        // Win #5
        {Op::Save, 0, 7, 0, -1},       // Save: ANNA's win in the usual folder
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Crash, 0, 7, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback): ANNA's win is brought, not matched to the old file
    });
}

TEST_F(ProgressStoreSim, TheTemporaryOfADeletionRecordCutShortDeletesNothing)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Quit, 0, 6, 0, -1},       // Quit
        {Op::Lock, 0, 0, 1, -1},       // Lock usual: a folder
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Lock, 0, 1, 3, -1},       // Lock fallback: no locks
        {Op::Fault, 0, 1, 2, -1},      // Fault fallback read-only
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Lock, 0, 0, 3, -1},       // Lock usual: no locks
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Writes, 0, 994, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA"
        {Op::Save, 0, 4, 0, -1},       // Save
        {Op::Save, 0, 7, 0, -1},       // Save
        {Op::Save, 0, 0, 0, -1},       // Save
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Quit, 0, 6, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 5, 0, -1},       // Make "Zoë"
        {Op::Delete, 0, 1, 0, -1},     // Delete #1
        {Op::Fault, 0, 1, 0, -1},      // Fault fallback fine
        {Op::Win, 0, 7, 0, -1},        // Win #7
        {Op::Win, 0, 0, 0, -1},        // Win #0
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Delete, 0, 7, 0, -1},     // Delete #7: its record in the fallback is cut short, a temporary stays
        {Op::Start, 0, 1, 0, -1},      // Start a second copy: Zoë stays
    });
}

TEST_F(ProgressStoreSim, AProfileMadeCurrentAtAFailedSaveMayBeCurrentAgain)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 6, 0, -1},       // Make "Zoë"
        {Op::Quit, 0, 5, 0, -1},       // Quit
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 3, 0, -1},       // Make "Bob"
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Fault, 0, 0, 4, -1},      // Fault usual data/ read-only
        {Op::Make, 0, 0, 0, -1},       // Make "Anna"
        {Op::Delete, 0, 2, 0, -1},     // Delete #2
        {Op::Fault, 0, 1, 4, -1},      // Fault fallback data/ read-only
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Writes, 0, 117, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Save, 0, 3, 0, -1},       // Save
        {Op::Win, 0, 1, 0, -1},        // Win #1
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA"
        {Op::Save, 0, 5, 0, -1},       // Save
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Fault, 0, 1, 0, -1},      // Fault fallback fine
        {Op::Current, 0, 1, 0, -1},    // Current #1: the save fails, told
        {Op::Crash, 0, 5, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start: Bob current
    });
}

TEST_F(ProgressStoreSim, NoCurrentProfileIsOwedWhenTheStartToldItCannotBeRead)
{
    ExpectTheRuleHolds({
        {Op::Lock, 0, 1, 1, -1},       // Lock fallback: a folder
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 5, 0, -1},       // Make "Zoë"
        {Op::Make, 0, 4, 0, -1},       // Make "BOB"
        {Op::Delete, 0, 5, 0, -1},     // Delete #5
        {Op::Quit, 0, 0, 0, -1},       // Quit
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 5, 0, -1},       // Make "Zoë"
        {Op::Current, 0, 6, 0, -1},    // Current #6
        {Op::Lock, 0, 0, 3, -1},       // Lock usual: no locks
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Crash, 0, 0, 0, -1},      // Crash
        {Op::Fault, 0, 1, 4, -1},      // Fault fallback data/ read-only
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Writes, 0, 485, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start: Zoë cannot be read
    });
}

TEST_F(ProgressStoreSim, AnOlderCopyThatCannotBeKeptAsideIsNotOfferedBesideTheNewer)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},    // Start
        {Op::Make, 0, 2, 0, -1},     // Make "ANNA"
        {Op::Fault, 0, 0, 1, -1},    // Fault usual unreadable
        {Op::Crash, 0, 3, 0, -1},    // Crash
        {Op::Start, 0, 0, 0, -1},    // Start
        {Op::Make, 0, 7, 0, -1},     // Make "Cy"
        {Op::Script, 0, 1, 0, -1},   // Script
        {Op::Make, 0, 3, 0, -1},     // Make "Bob"
        {Op::Quit, 0, 5, 0, -1},     // Quit
        {Op::Fault, 0, 0, 4, -1},    // Fault usual data/ read-only
        {Op::Start, 0, 0, 0, -1},    // Start
        {Op::Delete, 0, 7, 0, -1},   // Delete #7
        {Op::Fault, 0, 0, 3, -1},    // Fault usual missing
        {Op::Delete, 0, 7, 0, -1},   // Delete #7
        {Op::Win, 0, 1, 0, -1},      // Win #1
        {Op::Fault, 0, 0, 0, -1},    // Fault usual fine
        {Op::Make, 0, 4, 0, 20},     // Make "BOB" (killed after 20 calls)
        {Op::Start, 0, 0, 0, -1},    // Start
        {Op::Make, 0, 1, 0, -1},     // Make "anna"
        {Op::Fault, 0, 1, 4, -1},    // Fault fallback data/ read-only
        {Op::Make, 0, 3, 0, -1},     // Make "Bob"
        {Op::Quit, 0, 2, 0, -1},     // Quit
        {Op::Writes, 0, 9, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},    // Start
        {Op::Make, 0, 2, 0, -1},     // Make "ANNA"
        {Op::Quit, 0, 5, 0, -1},     // Quit
        {Op::Lock, 0, 0, 3, -1},     // Lock usual: no locks
        {Op::Start, 0, 0, 0, -1},    // Start
        {Op::Delete, 0, 0, 0, -1},   // Delete #0
        {Op::Quit, 0, 2, 0, -1},     // Quit
        {Op::Start, 0, 0, 0, -1},    // Start: ANNA (2) once
    });
}

TEST_F(ProgressStoreSim, CopiesThatWentApartAreOfferedOnceWhenTheOtherCannotBeKeptAside)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 6, 0, -1},       // Make "Zoë"
        {Op::Crash, 0, 0, 0, -1},      // Crash
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 6, 0, -1},       // Make "Zoë"
        {Op::Make, 0, 3, 0, -1},       // Make "Bob"
        {Op::Quit, 0, 6, 0, -1},       // Quit
        {Op::Fault, 0, 0, 4, -1},      // Fault usual data/ read-only
        {Op::Lock, 0, 1, 2, -1},       // Lock fallback: a dangling link
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 0, 0, -1},       // Make "Anna"
        {Op::Delete, 0, 5, 0, -1},     // Delete #5
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Delete, 0, 5, 0, -1},     // Delete #5
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Fault, 0, 1, 4, -1},      // Fault fallback data/ read-only
        {Op::Writes, 0, 649, 100, -1}, // Writes 100/1000 fail
        {Op::Save, 0, 6, 0, -1},       // Save
        {Op::Save, 0, 2, 0, -1},       // Save
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, 12},      // Start (killed after 12 calls)
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Win, 0, 4, 0, -1},        // Win #4
        {Op::Current, 0, 3, 0, -1},    // Current #3
        {Op::Save, 0, 0, 0, -1},       // Save
        {Op::Save, 0, 7, 0, -1},       // Save
        {Op::Quit, 0, 0, 0, -1},       // Quit
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Crash, 1, 6, 0, -1},      // second: Crash
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 7, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 7, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start: Zoë (2) once
    });
}

TEST_F(ProgressStoreSim, AProfileGivenANameOfItsOwnIsNotCalledDamagedUnderItsOldName)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 4, 0, -1},       // Make "BOB"
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 4, 0, -1},       // second: Make "BOB"
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Quit, 1, 6, 0, -1},       // second: Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Writes, 0, 272, 100, -1}, // Writes 100/1000 fail
        {Op::Lock, 0, 0, 2, -1},       // Lock usual: a dangling link
        {Op::Lock, 0, 0, 3, -1},       // Lock usual: no locks
        {Op::Start, 0, 1, 0, -1},      // Start a second copy: BOB is offered as BOB (2), the list cannot be written
        {Op::Lock, 0, 0, 4, -1},       // Lock usual: another user's
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Quit, 1, 2, 0, -1},       // second: Quit
        {Op::Writes, 0, 311, 100, -1}, // Writes 100/1000 fail
        {Op::Lock, 0, 1, 1, -1},       // Lock fallback: a folder
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 7, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start: the list still names BOB
    });
}

TEST_F(ProgressStoreSim, AListedNameWhoseCopyWentApartAndWasKeptAsideIsNotCalledDamaged)
{
    ExpectTheRuleHolds({
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 5, 0, -1},       // Make "Zoë"
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Crash, 0, 0, 0, -1},      // Crash
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Make, 1, 4, 0, -1},       // second: Make "BOB"
        {Op::Make, 1, 0, 0, -1},       // second: Make "Anna"
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA"
        {Op::Quit, 1, 6, 0, -1},       // second: Quit
        {Op::Quit, 0, 7, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Writes, 0, 309, 100, -1}, // Writes 100/1000 fail
        {Op::Lock, 0, 0, 3, -1},       // Lock usual: no locks
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 7, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, 47},      // Start (killed after 47 calls)
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 2, 0, -1},       // second: Make "ANNA"
        {Op::Writes, 0, 574, 0, -1},   // Writes 0/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start: ANNA (3) is no damaged profile
    });
}

TEST_F(ProgressStoreSim, ASaveWritesTheListWhenItCannotBeReadBack)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Lock, 0, 1, 3, -1},       // Lock fallback: no locks
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Writes, 0, 947, 100, -1}, // Writes 100/1000 fail
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Save, 0, 1, 0, -1},       // Save
        {Op::Make, 0, 6, 0, -1},       // Make "Zoë"
        {Op::Save, 0, 2, 0, -1},       // Save
        {Op::Win, 0, 0, 0, -1},        // Win #0
        {Op::Make, 0, 4, 0, -1},       // Make "BOB"
        {Op::Win, 0, 4, 0, -1},        // Win #4
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Win, 1, 6, 0, -1},        // second: Win #6
        {Op::Save, 0, 5, 0, -1},       // Save
        {Op::Fault, 0, 1, 4, -1},      // Fault fallback data/ read-only
        {Op::Lock, 0, 1, 4, -1},       // Lock fallback: another user's
        {Op::Crash, 0, 5, 0, -1},      // Crash
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Lock, 0, 1, 2, -1},       // Lock fallback: a dangling link
        {Op::Win, 0, 3, 0, -1},        // Win #3
        {Op::Quit, 0, 5, 0, -1},       // Quit
        {Op::Lock, 0, 0, 4, -1},       // Lock usual: another user's
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Make, 1, 2, 0, -1},       // second: Make "ANNA"
        {Op::Make, 1, 7, 0, -1},       // second: Make "Cy"
        {Op::Start, 0, 0, 0, 36},      // Start (killed after 36 calls)
        {Op::Fault, 0, 1, 2, -1},      // Fault fallback read-only
        {Op::Start, 0, 0, 0, 24},      // Start (killed after 24 calls)
        {Op::Fault, 0, 1, 0, -1},      // Fault fallback fine
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Crash, 0, 7, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Save, 1, 7, 0, -1},       // second: Save
        {Op::Win, 0, 7, 0, -1},        // Win #7
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start: BOB is current again
    });
}

TEST_F(ProgressStoreSim, TheProfilePlayedLastIsCurrentAgainAfterAStartThatCouldNotReadIt)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},
        {Op::Make, 0, 7, 0, -1},
        {Op::Make, 0, 5, 0, -1},
        {Op::Current, 0, 0, 0, -1},
        {Op::Quit, 0, 0, 0, -1},
        {Op::Writes, 0, 8, 100, -1},
        {Op::Start, 0, 0, 0, -1}, // : Cy cannot be read, Zoë is offered
        {Op::Writes, 0, 0, 0, -1},
        {Op::Crash, 0, 0, 0, -1},
        {Op::Start, 0, 0, 0, -1}, // : Cy is current again
    });
}

TEST_F(ProgressStoreSim, NoCurrentProfileIsOwedWhenTheOneMadeCurrentAtAFailedSaveCannotBeRead)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 6, 0, -1},       // Make "Zoë"
        {Op::Quit, 0, 5, 0, -1},       // Quit
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 3, 0, -1},       // Make "Bob"
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Win, 0, 1, 0, -1},        // Win #1
        {Op::Quit, 0, 6, 0, -1},       // Quit
        {Op::Lock, 0, 0, 2, -1},       // Lock usual: a dangling link
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 0, 0, -1},       // Make "Anna"
        {Op::Delete, 0, 2, 0, -1},     // Delete #2
        {Op::Fault, 0, 1, 4, -1},      // Fault fallback data/ read-only
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Writes, 0, 117, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Save, 0, 3, 0, -1},       // Save
        {Op::Win, 0, 1, 0, -1},        // Win #1
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA"
        {Op::Save, 0, 5, 0, -1},       // Save
        {Op::Crash, 0, 2, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, 13},      // Start (killed after 13 calls)
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Fault, 0, 1, 0, -1},      // Fault fallback fine
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Save, 1, 4, 0, -1},       // second: Save
        {Op::Make, 1, 6, 0, -1},       // second: Make "Zoë"
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Current, 0, 1, 0, -1},    // Current #1
        {Op::Lock, 0, 1, 3, -1},       // Lock fallback: no locks
        {Op::Delete, 0, 6, 0, -1},     // Delete #6
        {Op::Fault, 0, 1, 2, -1},      // Fault fallback read-only
        {Op::Quit, 0, 4, 0, -1},       // Quit: the save fails, told, with Bob current
        {Op::Start, 0, 0, 0, -1},      // Start: Bob cannot be read, none is current
    });
}

TEST_F(ProgressStoreSim, ADeletedProfileStaysDeletedWhenData_CannotBeListed)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Make, 0, 3, 0, -1},       // Make "Bob"
        {Op::Quit, 0, 5, 0, -1},       // Quit
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Delete, 1, 6, 0, -1},     // second: Delete #6
        {Op::Writes, 0, 860, 100, -1}, // Writes 100/1000 fail
        {Op::Fault, 0, 1, 2, -1},      // Fault fallback read-only
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Crash, 1, 3, 0, -1},      // second: Crash
        {Op::Start, 0, 0, 0, 25},      // Start (killed after 25 calls)
        {Op::Start, 0, 0, 0, -1},      // Start: Bob is not offered
    });
}

// A second game without the lock saves a win of a profile the first one
// deleted meanwhile; the deletion record then cannot be read at a start. It
// is no record of an earlier version (which would remove every copy): the
// profile is left as it is and named.
TEST_F(ProgressStoreSim, ADeletionRecordThatCannotBeReadNowRemovesNoProgressItNeverSaw)
{
    ExpectTheRuleHolds({
        {Op::Lock, 0, 0, 3, -1},      // Lock usual: no locks
        {Op::Start, 0, 0, 0, -1},     // Start
        {Op::Make, 0, 0, 0, -1},      // Make "Anna"
        {Op::Save, 0, 0, 0, -1},      // Save
        {Op::Start, 0, 1, 0, -1},     // Start a second copy
        {Op::Win, 1, 0, 0, -1},       // second: Win #0
        {Op::Delete, 0, 0, 0, -1},    // Delete #0: the deletion never saw the win
        {Op::Save, 1, 0, 0, -1},      // second: Save: Anna with the win is saved
        {Op::Quit, 1, 0, 0, -1},      // second: Quit
        {Op::Quit, 0, 0, 0, -1},      // Quit
        {Op::Writes, 0, 15, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},     // Start: the record cannot be read; Anna stays
    });
}

TEST_F(ProgressStoreSim, ADeletionRecordThatCannotBeReadNowLeavesTheCopyInTheOtherFolderUnoffered)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 3, 0, -1},       // second: Make "Bob"
        {Op::Quit, 1, 0, 0, -1},       // second: Quit
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Delete, 0, 6, 0, -1},     // Delete #6: Bob is deleted while the usual folder is missing
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Writes, 0, 796, 100, -1}, // Writes 100/1000 fail
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start: Bob is not offered
    });
}

TEST_F(ProgressStoreSim, NothingIsWrittenOverAFileAStartCannotSeeWhereData_CannotBeListed)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 3, 0, -1},       // second: Make "Bob"
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Make, 1, 0, 0, -1},       // second: Make "Anna"
        {Op::Make, 1, 4, 0, -1},       // second: Make "BOB"
        {Op::Lock, 0, 0, 1, -1},       // Lock usual: a folder
        {Op::Lock, 0, 1, 3, -1},       // Lock fallback: no locks
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 6, 0, -1},       // second: Make "Zoë"
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Win, 0, 0, 0, -1},        // Win #0
        {Op::Quit, 0, 5, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Win, 0, 1, 0, -1},        // Win #1
        {Op::Writes, 0, 818, 100, -1}, // Writes 100/1000 fail
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Win, 0, 6, 0, -1},        // Win #6
        {Op::Win, 0, 1, 0, -1},        // Win #1
        {Op::Quit, 0, 0, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start: Anna is not written over
    });
}

TEST_F(ProgressStoreSim, ADeletionMayTakeTheOriginalOfACopyKeptAsideInAnotherFolder)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 0, 0, -1},       // Make "Anna"
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Win, 1, 6, 0, -1},        // second: Win #6
        {Op::Quit, 1, 6, 0, -1},       // second: Quit
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Win, 0, 3, 0, -1},        // Win #3: the copies go apart
        {Op::Quit, 0, 6, 0, -1},       // Quit
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},      // Start: the usual folder's copy is kept aside in the fallback
        {Op::Writes, 0, 111, 100, -1}, // Writes 100/1000 fail
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Delete, 0, 3, 0, -1},     // Delete #3
        {Op::Writes, 0, 678, 0, -1},   // Writes 0/1000 fail
        {Op::Quit, 0, 7, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start: the copy kept aside stays
    });
}

TEST_F(ProgressStoreSim, TheCopyThatStaysOfTwoFilesOfOneProfileIsCurrentWhenTheOtherWas)
{
    ExpectTheRuleHolds({
        {Op::Writes, 0, 377, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 4, -1},      // Fault usual data/ read-only
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Lock, 0, 0, 4, -1},       // Lock usual: another user's
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Writes, 0, 374, 100, -1}, // Writes 100/1000 fail
        {Op::Save, 0, 3, 0, -1},       // Save
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA"
        {Op::Quit, 0, 5, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Save, 0, 5, 0, -1},       // Save
        {Op::Make, 0, 1, 0, -1},       // Make "anna"
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Save, 0, 2, 0, -1},       // Save
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Current, 0, 0, 0, -1},    // Current #0
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Lock, 0, 1, 3, -1},       // Lock fallback: no locks
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Writes, 0, 101, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Lock, 0, 1, 0, -1},       // Lock fallback: a file
        {Op::Start, 0, 0, 0, -1},      // Start: "anna (2)" stays current
    });
}

TEST_F(ProgressStoreSim, NoProfileIsMadeOverProgressSavedAfterItsNameWasDeleted)
{
    ExpectTheRuleHolds({
        {Op::Lock, 0, 0, 4, -1},       // Lock usual: another user's
        {Op::Writes, 0, 414, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 1, 0, -1},       // Make "anna"
        {Op::Make, 0, 5, 0, -1},       // Make "Zoë"
        {Op::Writes, 0, 543, 0, -1},   // Writes 0/1000 fail
        {Op::Save, 0, 5, 0, -1},       // Save
        {Op::Crash, 0, 1, 0, -1},      // Crash
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Writes, 0, 912, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Writes, 0, 215, 0, -1},   // Writes 0/1000 fail
        {Op::Win, 0, 6, 0, -1},        // Win #6
        {Op::Delete, 1, 1, 0, -1},     // second: Delete #1
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Make, 1, 1, 0, 12},       // second: Make "anna" (killed after 12 calls)
        {Op::Start, 0, 0, 0, -1},      // Start: anna is offered with its win
    });
}

TEST_F(ProgressStoreSim, AProfileWhoseDeletionAStartFinishedUnderAnotherNameIsNotCalledDamaged)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 4, 0, -1},       // Make "BOB"
        {Op::Make, 0, 1, 0, -1},       // Make "anna"
        {Op::Current, 0, 1, 0, 5},     // Current #1 (killed after 5 calls)
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 1, 0, -1},       // Make "anna"
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Quit, 1, 3, 0, -1},       // second: Quit
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Writes, 0, 837, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 1, 2, -1},      // Fault fallback read-only
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Lock, 0, 1, 4, -1},       // Lock fallback: another user's
        {Op::Quit, 1, 0, 0, -1},       // second: Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Fault, 0, 1, 0, -1},      // Fault fallback fine
        {Op::Delete, 0, 4, 0, -1},     // Delete #4
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Crash, 1, 4, 0, -1},      // second: Crash
        {Op::Writes, 0, 565, 0, -1},   // Writes 0/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start: "anna (2)" is not called damaged
    });
}

TEST_F(ProgressStoreSim, ADeletionThatFailsTakesBackNoRecordAnotherGameMade)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 2, -1},  // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},  // Start: the game saves in the fallback folder
        {Op::Make, 0, 4, 0, -1},   // Make "BOB"
        {Op::Lock, 0, 1, 3, -1},   // Lock fallback: no locks
        {Op::Fault, 0, 0, 0, -1},  // Fault usual fine
        {Op::Start, 0, 1, 0, -1},  // Start a second copy: BOB is brought to the usual folder
        {Op::Fault, 0, 0, 3, -1},  // Fault usual missing
        {Op::Delete, 0, 6, 0, -1}, // Delete #6: BOB is deleted, its record left in the fallback folder
        {Op::Delete, 1, 1, 0, -1}, // second: Delete #1: fails, and must not take that record back
        {Op::Crash, 0, 7, 0, -1},  // Crash
        {Op::Fault, 0, 0, 4, -1},  // Fault usual data/ read-only
        {Op::Quit, 1, 4, 0, -1},   // second: Quit
        {Op::Start, 0, 0, 0, -1},  // Start: BOB is not offered
    });
}

TEST_F(ProgressStoreSim, ProgressADeletionNeverSawIsOfferedWhenALaterDeletionIsCutShort)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Make, 0, 7, 0, -1},   // Make "Cy"
        {Op::Make, 0, 0, 0, -1},   // Make "Anna"
        {Op::Delete, 0, 7, 0, -1}, // Delete #7
        {Op::Lock, 0, 0, 3, -1},   // Lock usual: no locks
        {Op::Start, 0, 1, 0, -1},  // Start a second copy
        {Op::Win, 0, 6, 0, -1},    // Win #6
        {Op::Make, 0, 2, 0, -1},   // Make "ANNA": Cy with the win is saved
        {Op::Delete, 1, 2, 0, -1}, // second: Delete #2: Cy is deleted, the win never seen
        {Op::Delete, 0, 0, 0, 9},  // Delete #0 (killed after 9 calls): Cy with the win
        {Op::Start, 0, 0, 0, -1},  // Start: Cy with the win may be offered
    });
}

TEST_F(ProgressStoreSim, ADeletedProfileIsNotBroughtBackFromAnotherFolderWhenData_CannotBeListed)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 1, 0, -1},       // second: Make "anna"
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Quit, 1, 6, 0, -1},       // second: Quit
        {Op::Start, 0, 0, 0, -1},      // Start: anna is brought to the usual folder
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Delete, 0, 4, 0, -1},     // Delete #4: anna is deleted in the fallback folder only
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Writes, 0, 987, 100, -1}, // Writes 100/1000 fail
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Lock, 0, 0, 4, -1},       // Lock usual: another user's
        {Op::Start, 0, 0, 0, -1},      // Start: the fallback folder cannot be listed; anna is not offered
    });
}

TEST_F(ProgressStoreSim, ADeletionWhileTheUsualFolderIsMissingIsToldAsDoneOnlyInPart)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 1, 0, -1},       // second: Make "anna"
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Quit, 1, 6, 0, -1},       // second: Quit
        {Op::Start, 0, 0, 0, -1},      // Start: anna is brought to the usual folder
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Delete, 0, 4, 0, -1},     // Delete #4: the copy in the missing usual folder is out of reach
        {Op::Fault, 0, 0, 4, -1},      // Fault usual data/ read-only
        {Op::Quit, 0, 6, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 5, 0, -1},       // Make "Zoë"
        {Op::Make, 0, 4, 0, -1},       // Make "BOB"
        {Op::Writes, 0, 987, 100, -1}, // Writes 100/1000 fail
        {Op::Current, 0, 5, 0, -1},    // Current #5
        {Op::Delete, 0, 7, 0, -1},     // Delete #7
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Lock, 0, 0, 4, -1},       // Lock usual: another user's
        {Op::Lock, 0, 1, 4, -1},       // Lock fallback: another user's
        {Op::Start, 0, 0, 0, -1},      // Start: the fallback folder cannot be read; anna may be offered
    });
}

TEST_F(ProgressStoreSim, ADeletedProfileStaysDeletedWhenTheFallbackData_CannotBeListed)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 3, 0, -1},       // Make "Bob"
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Crash, 0, 7, 0, -1},      // Crash
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 1, 0, -1},       // second: Make "anna"
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Quit, 1, 3, 0, -1},       // second: Quit
        {Op::Lock, 0, 1, 1, -1},       // Lock fallback: a folder
        {Op::Start, 0, 0, 0, -1},      // Start: anna is brought to the usual folder
        {Op::Quit, 0, 7, 0, -1},       // Quit
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Delete, 0, 2, 0, -1},     // Delete #2: anna, recorded in the fallback folder
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Writes, 0, 835, 100, -1}, // Writes 100/1000 fail
        {Op::Lock, 0, 0, 3, -1},       // Lock usual: no locks
        {Op::Start, 0, 0, 0, -1},      // Start: the fallback data/ cannot be listed; anna is not offered
    });
}

TEST_F(ProgressStoreSim, BothCopiesOfOneProfileUnderTwoNamesAreOfferedOrTheOneKeptAsideIsNamed)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 7, 0, -1},       // second: Make "Cy"
        {Op::Quit, 1, 2, 0, -1},       // second: Quit
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Current, 0, 2, 0, -1},    // Current #2
        {Op::Make, 0, 6, 0, -1},       // Make "Zoë"
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Lock, 0, 0, 4, -1},       // Lock usual: another user's
        {Op::Fault, 0, 1, 2, -1},      // Fault fallback read-only
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Writes, 0, 993, 100, -1}, // Writes 100/1000 fail
        {Op::Crash, 0, 0, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Crash, 0, 7, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Win, 0, 2, 0, -1},        // Win #2
        {Op::Win, 0, 7, 0, -1},        // Win #7
        {Op::Save, 0, 6, 0, -1},       // Save
        {Op::Make, 0, 1, 0, -1},       // Make "anna"
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Delete, 0, 6, 0, -1},     // Delete #6
        {Op::Quit, 0, 4, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start: "Cy (2)" cannot be read; its older copy is brought as "Cy (3)"
        {Op::Writes, 0, 17, 0, -1},    // Writes 0/1000 fail
        {Op::Win, 0, 3, 0, -1},        // Win #3
        {Op::Save, 0, 5, 0, -1},       // Save: "Cy (3)" goes apart from "Cy (2)"
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Fault, 0, 1, 0, -1},      // Fault fallback fine
        {Op::Crash, 0, 5, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Win, 0, 0, 0, -1},        // Win #0
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Quit, 0, 6, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start: the copy kept aside is named
    });
}

TEST_F(ProgressStoreSim, AnotherGamesCopyKeptAsideByASaveCutShortIsNamedAtTheNextStart)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 1, 0, -1},  // Start a second copy
        {Op::Make, 1, 0, 0, -1},   // second: Make "Anna"
        {Op::Make, 1, 7, 0, -1},   // second: Make "Cy"
        {Op::Lock, 0, 0, 3, -1},   // Lock usual: no locks
        {Op::Start, 0, 0, 0, -1},  // Start
        {Op::Delete, 0, 1, 0, -1}, // Delete #1
        {Op::Quit, 1, 1, 0, -1},   // second: Quit
        {Op::Start, 0, 1, 0, -1},  // Start a second copy
        {Op::Win, 0, 6, 0, -1},    // Win #6
        {Op::Win, 1, 0, 0, -1},    // second: Win #0
        {Op::Make, 1, 7, 0, -1},   // second: Make "Cy"
        {Op::Save, 0, 4, 0, 28},   // Save (killed after 28 calls): the other game's Anna is kept aside, untold
        {Op::Start, 0, 0, 0, -1},  // Start: the copy kept aside is named
    });
}

TEST_F(ProgressStoreSim, ASaveOverAnotherGamesCopyIsNotTakenForOlderThanACopyBroughtFromThatOne)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Make, 0, 2, 0, -1},  // Make "ANNA"
        {Op::Quit, 0, 7, 0, -1},  // Quit
        {Op::Fault, 0, 0, 1, -1}, // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1}, // Start (in the fallback)
        {Op::Make, 0, 1, 0, -1},  // Make "anna"
        {Op::Lock, 0, 1, 3, -1},  // Lock fallback: no locks
        {Op::Win, 0, 7, 0, -1},   // Win #7
        {Op::Start, 0, 1, 0, -1}, // Start a second copy
        {Op::Make, 0, 6, 0, -1},  // Make "Zoë": anna's win saved too
        {Op::Make, 0, 3, 0, 5},   // Make "Bob" (killed after 5 calls)
        {Op::Win, 1, 4, 0, -1},   // second: Win #4
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Start, 0, 0, 0, -1}, // Start: anna brought as "anna (2)"
        {Op::Save, 1, 4, 0, -1},  // second: Save over the first's anna, kept aside
        {Op::Crash, 0, 2, 0, -1}, // Crash
        {Op::Start, 0, 0, 0, -1}, // Start: the second's anna is offered or kept and told
    });
}

TEST_F(ProgressStoreSim, AnotherGamesCopyKeptAsideIsToldAgainWhenTheGameIsKilledBeforeItsBoxShows)
{
    ExpectTheRuleHolds({
        {Op::Lock, 0, 1, 3, -1},       // Lock fallback: no locks
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Writes, 0, 705, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Writes, 0, 976, 0, -1},   // Writes 0/1000 fail
        {Op::Make, 0, 7, 0, 14},       // Make "Cy" (killed after 14 calls)
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Quit, 1, 7, 0, -1},       // second: Quit
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Win, 0, 4, 0, -1},        // Win #4
        {Op::Win, 1, 2, 0, -1},        // second: Win #2
        {Op::Quit, 0, 7, 0, -1},       // Quit
        {Op::Quit, 1, 4, 0, 49},  // second: Quit (killed after 49 calls): the first's Cy kept aside, its box unseen
        {Op::Start, 0, 0, 0, -1}, // Start: the copy kept aside is named
    });
}

TEST_F(ProgressStoreSim, AProfileWhoseDeletionRecordCannotBeReadNowIsNotBroughtBack)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 3, 0, -1},       // Make "Bob"
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Crash, 0, 7, 0, -1},      // Crash
        {Op::Start, 0, 1, 0, -1},      // Start a second copy (in the fallback)
        {Op::Make, 1, 1, 0, -1},       // second: Make "anna"
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Quit, 1, 3, 0, -1},       // second: Quit
        {Op::Fault, 0, 1, 2, -1},      // Fault fallback read-only
        {Op::Lock, 0, 1, 1, -1},       // Lock fallback: a folder
        {Op::Start, 0, 0, 0, -1},      // Start: anna is brought to the usual folder
        {Op::Quit, 0, 7, 0, -1},       // Quit
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Fault, 0, 1, 0, -1},      // Fault fallback fine
        {Op::Delete, 0, 2, 0, -1},     // Delete #2 (anna, in the fallback only)
        {Op::Quit, 0, 2, 0, -1},       // Quit
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Writes, 0, 835, 100, -1}, // Writes 100/1000 fail: anna's deletion record cannot be read
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback): anna is not offered again
    });
}

TEST_F(ProgressStoreSim, TheCurrentProfileStaysCurrentUnderANameOfItsOwnTheListWasNotWrittenWith)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA"
        {Op::Make, 0, 6, 0, -1},       // Make "Zoë"
        {Op::Win, 0, 4, 0, -1},        // Win #4
        {Op::Win, 0, 5, 0, -1},        // Win #5
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Writes, 0, 581, 100, -1}, // Writes 100/1000 fail
        {Op::Save, 0, 0, 0, -1},       // Save
        {Op::Delete, 0, 2, 0, -1},     // Delete #2
        {Op::Current, 0, 4, 0, -1},    // Current #4
        {Op::Quit, 0, 7, 0, -1},       // Quit
        {Op::Lock, 0, 0, 4, -1},       // Lock usual: another user's
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Save, 0, 5, 0, -1},       // Save
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA"
        {Op::Make, 0, 4, 0, -1},       // Make "BOB"
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, 24},      // Start (killed after 24 calls)
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Lock, 0, 1, 2, -1},       // Lock fallback: a dangling link
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 2, 0, -1},       // Make "ANNA" (a second ANNA, in the fallback)
        {Op::Save, 0, 3, 0, -1},       // Save
        {Op::Current, 0, 7, 0, -1},    // Current #7
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Crash, 0, 2, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start: the current ANNA becomes "ANNA (2)"; the list cannot be written
        {Op::Quit, 0, 5, 0, -1},       // Quit: nor now
        {Op::Start, 0, 0, 0, -1},      // Start: "ANNA (2)" is current, not the other ANNA brought under its old name
    });
}

// A deletion cut short leaves its record and the list that still names the
// profile; when the record cannot be read at the next start, the profile is
// not told damaged: its file went with the deletion.
TEST_F(ProgressStoreSim, ADeletionWhoseRecordCannotBeReadNowIsNoDamagedProfile)
{
    // Damage told needs a damaged file: a deletion record is none.
    const NarrowedExcuse narrow(DamagedFile);
    ExpectTheRuleHolds({
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Lock, 0, 1, 4, -1},       // Lock fallback: another user's
        {Op::Crash, 1, 5, 0, -1},      // second: Crash
        {Op::Fault, 0, 0, 2, -1},      // Fault usual read-only
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Make, 0, 0, 0, -1},       // Make "Anna"
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Lock, 0, 0, 2, -1},       // Lock usual: a dangling link
        {Op::Script, 0, 0, 0, -1},     // Script
        {Op::Start, 0, 0, 0, -1},      // Start: Anna is brought to the usual folder
        {Op::Delete, 0, 1, 0, 51},     // Delete #1 (killed after 51 calls): records written, the list not
        {Op::Script, 0, 1, 0, -1},     // Script
        {Op::Writes, 0, 368, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Lock, 0, 0, 3, -1},       // Lock usual: no locks
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start: the record cannot be read; Anna is not "damaged"
    });
}

// The usual folder on a drive not mounted while the fallback cannot be
// written either: the profiles there are out of reach, and the start says
// so by name, not only that no folder can be written.
TEST_F(ProgressStoreSim, AnUnmountedUsualFolderIsToldOutOfReachWhenNoFolderCanBeWritten)
{
    // A save not offered is excused only by a message naming its folder.
    const NarrowedExcuse narrow(FolderOutOfReach);
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Make, 0, 6, 0, -1},  // Make "Zoë"
        {Op::Crash, 0, 2, 0, -1}, // Crash
        {Op::Fault, 0, 0, 3, -1}, // Fault usual missing
        {Op::Fault, 0, 1, 2, -1}, // Fault fallback read-only
        {Op::Start, 0, 0, 0, -1}, // Start: Zoë lies in the usual folder, told out of reach
    });
}

// A profile chosen in the usual folder while a second copy of the game,
// started when the usual drive was away, plays another in the fallback and
// saves after it: the one the second copy played is current at the next
// start in the usual folder, whose own list still names the choice.
TEST_F(ProgressStoreSim, TheProfilePlayedLastInTheOtherFolderIsCurrentAgain)
{
    // The current profile is checked at a start in any folder.
    const NarrowedExcuse narrow(CurrentElsewhere);
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},   // Start
        {Op::Make, 0, 0, 0, -1},    // Make "Anna"
        {Op::Crash, 0, 1, 0, -1},   // Crash
        {Op::Fault, 0, 0, 2, -1},   // Fault usual read-only
        {Op::Start, 0, 1, 0, -1},   // Start a second copy (in the fallback)
        {Op::Quit, 1, 1, 0, -1},    // second: Quit
        {Op::Fault, 0, 0, 3, -1},   // Fault usual missing
        {Op::Lock, 0, 1, 3, -1},    // Lock fallback: no locks
        {Op::Start, 0, 0, 0, -1},   // Start (in the fallback)
        {Op::Make, 0, 7, 0, -1},    // Make "Cy"
        {Op::Delete, 0, 6, 0, -1},  // Delete #6
        {Op::Make, 0, 4, 0, -1},    // Make "BOB"
        {Op::Delete, 0, 7, 0, -1},  // Delete #7
        {Op::Make, 0, 5, 0, -1},    // Make "Zoë"
        {Op::Crash, 0, 1, 0, -1},   // Crash
        {Op::Fault, 0, 0, 0, -1},   // Fault usual fine
        {Op::Start, 0, 0, 0, -1},   // Start: Cy and Zoë brought home, Cy current
        {Op::Fault, 0, 0, 3, -1},   // Fault usual missing
        {Op::Start, 0, 1, 0, -1},   // Start a second copy (in the fallback, Cy current)
        {Op::Fault, 0, 0, 0, -1},   // Fault usual fine
        {Op::Current, 0, 1, 0, -1}, // Current #1: Zoë chosen in the usual folder
        {Op::Make, 1, 3, 0, -1},    // second: Make "Bob", saved with Cy current
        {Op::Crash, 0, 6, 0, -1},   // Crash
        {Op::Start, 0, 0, 0, -1},   // Start: Cy is current
    });
}

// Profiles made in each folder while the other could not be read: the list
// written in the fallback while the usual drive was away says nothing of
// the usual folder's list, which it never saw. The profile played last in
// the fallback stays current there once the usual folder can be read.
TEST_F(ProgressStoreSim, AListWrittenWhileTheOtherDriveWasAwayIsNotTakenForOlderThanIt)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Make, 0, 2, 0, -1},  // Make "ANNA"
        {Op::Crash, 0, 0, 0, -1}, // Crash
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Quit, 0, 3, 0, -1},  // Quit
        {Op::Fault, 0, 0, 3, -1}, // Fault usual missing
        {Op::Start, 0, 0, 0, -1}, // Start (in the fallback)
        {Op::Make, 0, 0, 0, -1},  // Make "Anna"
        {Op::Quit, 0, 5, 0, -1},  // Quit
        {Op::Start, 0, 0, 0, -1}, // Start (in the fallback): Anna current
        {Op::Save, 0, 0, 0, -1},  // Save: Anna played
        {Op::Fault, 0, 0, 4, -1}, // Fault usual data/ read-only
        {Op::Crash, 0, 4, 0, -1}, // Crash
        {Op::Start, 0, 0, 0, -1}, // Start (in the fallback): Anna, not ANNA
    });
}

// A profile played in the fallback after a start that found it current
// there: the save counts as played even though the list names the same
// profile as before, so the usual folder's older choice is not current
// again.
TEST_F(ProgressStoreSim, APlayedProfileTheListAlreadyNamedIsCurrentOverAnOlderChoiceElsewhere)
{
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 1, -1},   // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1},   // Start (in the fallback)
        {Op::Make, 0, 0, 0, -1},    // Make "Anna"
        {Op::Quit, 0, 5, 0, -1},    // Quit
        {Op::Start, 0, 0, 0, -1},   // Start (in the fallback)
        {Op::Quit, 0, 3, 0, -1},    // Quit
        {Op::Fault, 0, 0, 0, -1},   // Fault usual fine
        {Op::Start, 0, 0, 0, -1},   // Start: Anna brought home
        {Op::Make, 0, 6, 0, -1},    // Make "Zoë"
        {Op::Current, 0, 5, 0, -1}, // Current: Zoë chosen at home
        {Op::Fault, 0, 0, 3, -1},   // Fault usual missing
        {Op::Quit, 0, 0, 0, -1},    // Quit (fails, told)
        {Op::Start, 0, 0, 0, -1},   // Start (in the fallback): Anna current
        {Op::Quit, 0, 5, 0, -1},    // Quit: Anna played
        {Op::Fault, 0, 0, 2, -1},   // Fault usual read-only
        {Op::Start, 0, 1, 0, -1},   // Start a second copy (in the fallback): Anna, not Zoë
    });
}

// A profile made in the fallback, brought to the usual folder and deleted
// there; the usual folder is away again and the fallback cannot be listed:
// its list still names the profile, whose file went with the deletion. That
// is no damaged profile.
TEST_F(ProgressStoreSim, AProfileDeletedInTheOtherFolderIsNotCalledDamagedWhenTheFallbackCannotBeListed)
{
    // Damage told needs a damaged file: a deletion record is none.
    const NarrowedExcuse narrow(DamagedFile);
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Crash, 0, 0, 0, -1},      // Crash
        {Op::Start, 0, 0, 0, -1},      // Start: Cy is brought to the usual folder
        {Op::Delete, 0, 1, 0, -1},     // Delete Cy
        {Op::Crash, 0, 0, 0, -1},      // Crash
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Crash, 0, 2, 0, -1},      // Crash
        {Op::Writes, 0, 614, 100, -1}, // Writes 100/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start: the fallback cannot be listed; Cy is not "damaged"
    });
}

// Two copies of the game in one folder without the lock: the second's
// player plays Zoë and quits; the first, whose player chose no profile,
// saves after it. Its list must not take back Zoë's place as current.
TEST_F(ProgressStoreSim, AGameWhosePlayerChoseNoProfileKeepsTheOtherCopysChoice)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Make, 0, 5, 0, -1},       // Make "Zoë"
        {Op::Fault, 0, 0, 1, -1},      // Fault usual unreadable
        {Op::Quit, 0, 0, 0, -1},       // Quit
        {Op::Lock, 0, 1, 3, -1},       // Lock fallback: no locks
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback, no profile current)
        {Op::Make, 0, 0, 0, -1},       // Make "Anna"
        {Op::Make, 0, 5, 0, -1},       // Make "Zoë"
        {Op::Win, 0, 2, 0, -1},        // Win #2
        {Op::Writes, 0, 110, 100, -1}, // Writes 100/1000 fail
        {Op::Win, 0, 5, 0, -1},        // Win #5
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Delete, 0, 6, 0, -1},     // Delete #6
        {Op::Make, 0, 3, 0, -1},       // Make "Bob"
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 1, 0, -1},      // Start a second copy (in the fallback, Zoë current)
        {Op::Win, 0, 5, 0, -1},        // Win #5
        {Op::Quit, 1, 4, 0, -1},       // second: Quit (Zoë current)
        {Op::Quit, 0, 7, 0, -1},       // Quit (no profile current; the save fails)
        {Op::Start, 0, 0, 0, 44},      // Start (killed after 44 calls)
        {Op::Start, 0, 0, 0, -1},      // Start: Zoë is current
    });
}

// A profile chosen in the fallback, whose list cannot be read at the start
// back home: the choice there cannot be known, and the player is told so.
TEST_F(ProgressStoreSim, AChoiceInAFolderWhoseListCannotBeReadNowIsToldAsUnknown)
{
    const NarrowedExcuse narrow(CurrentElsewhere);
    ExpectTheRuleHolds({
        {Op::Start, 0, 1, 0, -1},      // Start a second copy
        {Op::Make, 1, 7, 0, -1},       // second: Make "Cy"
        {Op::Quit, 1, 2, 0, -1},       // second: Quit
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Make, 0, 7, 0, -1},       // Make "Cy"
        {Op::Win, 0, 3, 0, -1},        // Win #3
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Writes, 0, 879, 100, -1}, // Writes 100/1000 fail
        {Op::Current, 0, 2, 0, -1},    // Current #2: the fallback's Cy
        {Op::Quit, 0, 3, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start: the fallback's list cannot be read
    });
}

// A start killed after it brought the fallback's profile home, before it
// wrote a list there: the next start home finds no list of its own, and the
// profile played in the fallback since is the only choice known.
TEST_F(ProgressStoreSim, AChoiceInTheOtherFolderIsCurrentWhereNoListNamesOne)
{
    const NarrowedExcuse narrow(CurrentElsewhere);
    ExpectTheRuleHolds({
        {Op::Fault, 0, 0, 1, -1}, // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1}, // Start (in the fallback)
        {Op::Make, 0, 1, 0, -1},  // Make "anna"
        {Op::Quit, 0, 5, 0, -1},  // Quit
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Start, 0, 0, 0, 57}, // Start (killed after 57 calls: anna brought home, no list)
        {Op::Lock, 0, 1, 3, -1},  // Lock fallback: no locks
        {Op::Fault, 0, 0, 1, -1}, // Fault usual unreadable
        {Op::Start, 0, 1, 0, -1}, // Start a second copy (in the fallback, anna current)
        {Op::Make, 1, 5, 0, -1},  // second: Make "Zoë", saved with anna current
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Start, 0, 0, 0, -1}, // Start: anna is current
    });
}

// A start home brings the fallback's profiles and writes its own list, no
// choice of the player's. The profile the player then chooses in the
// fallback, while the usual drive is away, is newer than that list: the
// start's list notes which of the fallback's lists it weighed.
TEST_F(ProgressStoreSim, AChoiceInTheOtherFolderIsNewerThanTheListAStartWroteBeforeIt)
{
    const NarrowedExcuse narrow(CurrentElsewhere);
    ExpectTheRuleHolds({
        {Op::Lock, 0, 1, 3, -1},  // Lock fallback: no locks
        {Op::Fault, 0, 0, 1, -1}, // Fault usual unreadable
        {Op::Start, 0, 0, 0, -1}, // Start (in the fallback)
        {Op::Start, 0, 1, 0, -1}, // Start a second copy
        {Op::Make, 1, 2, 0, -1},  // second: Make "ANNA"
        {Op::Make, 0, 6, 0, -1},  // Make "Zoë"
        {Op::Crash, 0, 3, 0, -1}, // Crash
        {Op::Start, 0, 0, 0, -1}, // Start
        {Op::Quit, 0, 4, 0, -1},  // Quit (Zoë current)
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Start, 0, 0, 0, -1}, // Start: both brought home, the start's list written
        {Op::Quit, 1, 0, 0, -1},  // second: Quit
        {Op::Fault, 0, 0, 3, -1}, // Fault usual missing
        {Op::Quit, 0, 1, 0, -1},  // Quit
        {Op::Start, 0, 0, 0, -1}, // Start (in the fallback)
        {Op::Quit, 0, 7, 0, -1},  // Quit (ANNA current)
        {Op::Fault, 0, 0, 0, -1}, // Fault usual fine
        {Op::Start, 0, 0, 0, -1}, // Start: ANNA is current
    });
}

// The usual folder's list is written while the fallback cannot be read, and
// the fallback's while the usual drive is away: neither saw the other, so
// which choice came last cannot be known. The start keeps its own folder's
// and says that the other folder's choice may be the later one.
TEST_F(ProgressStoreSim, AChoiceWhoseOrderCannotBeKnownIsTold)
{
    const NarrowedExcuse narrow(CurrentElsewhere);
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Make, 0, 0, 0, -1},       // Make "Anna"
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Start, 0, 0, 0, -1},      // Start
        {Op::Win, 0, 6, 0, -1},        // Win #6
        {Op::Writes, 0, 301, 100, -1}, // Writes 100/1000 fail
        {Op::Quit, 0, 6, 0, -1},       // Quit: the list written, the fallback not seen
        {Op::Fault, 0, 0, 3, -1},      // Fault usual missing
        {Op::Writes, 0, 907, 0, -1},   // Writes 0/1000 fail
        {Op::Start, 0, 0, 0, -1},      // Start (in the fallback)
        {Op::Make, 0, 0, 0, -1},       // Make "Anna"
        {Op::Quit, 0, 1, 0, -1},       // Quit
        {Op::Start, 0, 1, 0, -1},      // Start a second copy (in the fallback)
        {Op::Quit, 1, 3, 0, -1},       // second: Quit (the fallback's Anna current)
        {Op::Fault, 0, 0, 0, -1},      // Fault usual fine
        {Op::Start, 0, 0, 0, -1},      // Start: the usual Anna current, and told
    });
}

// The usual folder's list, seen at a start in the fallback, cannot be read
// at a save there; at the next save its drive is away. The fallback's list
// must not say the usual folder had none: it is newer than the usual one,
// and its choice stays current.
TEST_F(ProgressStoreSim, AFolderSeenWithAListAndAwayAtASaveIsNotTakenForOneWithout)
{
    ExpectTheRuleHolds({
        {Op::Start, 0, 0, 0, -1},   // Start
        {Op::Make, 0, 2, 0, -1},    // Make "ANNA"
        {Op::Current, 0, 4, 0, -1}, // Current #4
        {Op::Quit, 0, 6, 0, -1},    // Quit (ANNA current)
        {Op::Fault, 0, 0, 3, -1},   // Fault usual missing
        {Op::Start, 0, 0, 0, -1},   // Start (in the fallback)
        {Op::Make, 0, 5, 0, -1},    // Make "Zoë"
        {Op::Quit, 0, 0, 0, -1},    // Quit
        {Op::Start, 0, 0, 0, -1},   // Start (in the fallback, Zoë current)
        {Op::Make, 0, 7, 0, -1},    // Make "Cy"
        {Op::Fault, 0, 0, 4, -1},   // Fault usual data/ read-only
        {Op::Make, 0, 2, 0, 3},     // Make "ANNA" (killed after 3 calls)
        {Op::Start, 0, 0, 0, -1},   // Start (in the fallback, the usual list seen)
        {Op::Fault, 0, 0, 1, -1},   // Fault usual unreadable
        {Op::Save, 0, 5, 0, -1},    // Save
        {Op::Fault, 0, 0, 3, -1},   // Fault usual missing
        {Op::Quit, 0, 6, 0, -1},    // Quit (Zoë current)
        {Op::Fault, 0, 0, 2, -1},   // Fault usual read-only
        {Op::Start, 0, 1, 0, -1},   // Start a second copy (in the fallback): Zoë is current
    });
}
