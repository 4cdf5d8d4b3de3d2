// A seeded simulation of a player's life with the game's saves: starts in
// whichever save folder the game picks, new profiles (names reused, in other
// letter cases and Unicode forms), won levels, saves, deletions, quits,
// crashes, a second copy of the game with and without the folder lock, clock
// jumps and folder faults. The real game manager, store, lock and file
// writer run; the faults are injected beneath them, in the system calls of
// platform/ (platform/SystemCalls.h): failed calls, folders unreadable,
// read-only or missing, the "process" killed between any two calls.
//
// The model is written from what the player may count on, not from how the
// store works: it records every save the game reported done (each profile
// carries the identity it was made with and the set of levels it won, so a
// copy that contains a save's levels descends from it), every deletion
// reported and everything the player was told, and after every start checks
// that each reported save no later one contains is offered, or kept aside in
// a file the player was told of; that no deleted profile and nothing the
// game did not make is offered; that every failed save was told; that a
// damaged profile told of is really damaged. After every step it checks that
// no profile's file was replaced by an older or other version without the
// older bytes kept aside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace storesim {

enum class Op {
    Start,   // the game starts (a = 0) or a second copy of it (a = 1)
    Make,    // a new profile, name a of the pool
    Win,     // profile a (index, modulo the count) wins a level
    Save,    // the game saves
    Current, // profile a is made current
    Delete,  // profile a is deleted
    Quit,    // the game saves and ends
    Crash,   // the game ends without saving
    Fault,   // folder a (0 usual, 1 fallback) becomes Mode b
    Writes,  // transient faults: b per mille of the calls fail (a: which)
    Clock,   // the clock jumps by a hours (b = 1: back)
    Lock,    // folder a: game.lock becomes b (0 a file, 1 a folder, 2 a
             // dangling link) or (3) the file system has no locks or (4)
             // game.lock is another user's
    Script,  // a script's own store (never a profile) appears in folder a
};

enum class Mode { Fine, Unreadable, ReadOnly, Missing, DataReadOnly };

struct Step {
    Op op;
    int game = 0; // 0 the first game, 1 the second copy
    int a = 0;
    int b = 0;
    int kill = -1; // calls into the step before the process dies; -1 never
};

// The places where the model lets the store off, each counted when a check
// held only because of it.
enum Excuse {
    EarlierFailureMessage, // an untold failed save: the same failure was told before
    FailureMessageNow,     // a failed save: a message about it came during the call
    DamagedFile,           // damage told: a file of that name cannot be read
    CurrentElsewhere,      // the current profile: the start is in another folder
    CurrentListProblem,    // the current profile: the start told its list is lost
    FolderOutOfReach,      // a save not offered: it lies in a folder told out of reach
    KeptCopies,            // rule 2: a kept copy (checked only when named to the player)
    CurrentKilled,         // the current profile: a kill made it unknown
    kExcuses
};
extern const char* const kExcuseNames[kExcuses];
// The excuses kept as wide as the model of earlier rounds had them (a bit
// 1 << Excuse each): none. KV_STORE_SIM_WIDE widens them again, to tell
// whether a failing seed stands on one.
// Bit 8: the current profile is the one the game reports at a save, not the
// one the player chose or played last.
constexpr unsigned kReportedCurrent = 1u << 8;
constexpr unsigned kStillWide = 0;
// The excuses a run keeps wide (KV_STORE_SIM_WIDE=<mask> overrides it); a
// test of a mended fault narrows its own.
extern unsigned g_stillWide;

struct Stats {
    long steps = 0, starts = 0, kills = 0, faults = 0, seconds = 0;
    long excused[kExcuses] = {};
};

// Runs the steps in a fresh folder; empty when every rule held, else what
// broke ("step <n>: ..."). `trace` (when given) receives one line per step.
std::string Run(const std::vector<Step>& steps, Stats* stats, std::string* trace = nullptr);
// The steps of a seed.
std::vector<Step> MakeSteps(uint64_t seed, int count);
// Fewest steps that still fail (the steps after the failing one go, then
// steps are dropped one at a time while it still fails).
std::vector<Step> Shorten(std::vector<Step> steps, std::string* broke);
// The steps as C++ text (for a regression test).
std::string Describe(const std::vector<Step>& steps);

} // namespace storesim
