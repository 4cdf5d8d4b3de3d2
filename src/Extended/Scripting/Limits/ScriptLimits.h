// The script limits, in one piece: what one entry from the program into Lua
// may use (bytes, instructions, processor time, live entities) and how it is
// held to it. The rules, the state's allocator and the hook are in
// ScriptLimits.cpp; the libraries as scripts get them in LuaLibraryLimits.cpp
// and LuaLoaders.cpp; the matcher and the other library calls remade to look
// at the limits in LuaPatterns.cpp. The table of every open library function
// with its worst input (tests/scripting/LibraryLimitsTableTest.cpp) holds
// them to it.
//
// Scripts are the game's own content (every standard library is open, even
// os.execute): these limits guard the player's progress and control against
// a careless script, not a hostile one, which no limit could stop.
//
// Lua runs finalizers and message handlers with its hooks off and never looks
// at the limits inside a library call, so the libraries are open to scripts
// without the roads around the limits:
// - the limits' hook is the program's: debug.sethook refuses, debug.gethook
//   shows no hook, and debug.getregistry refuses;
// - the metatables of program objects (userdata) are out of scripts' reach:
//   getmetatable shows only their __metatable field, debug.setmetatable
//   refuses them, file handles index a table of their methods (not their
//   metatable), and debug.getlocal, debug.setlocal, debug.getupvalue and
//   debug.setupvalue see nothing of the program's C functions;
// - a script's __gc runs in a thread of its own, under the limits of the
//   call during which the collector runs (and, when the state closes, under
//   one frame's time for all of them); after a stop none runs;
// - an xpcall message handler runs under the limits, and not at all for the
//   stop itself;
// - every library call whose work grows with its input either looks at the
//   limits while it works (the pattern functions, a plain find is linear,
//   string.rep, the "%q" of string.format, table.sort, insert, remove and
//   concat, the parsing of chunks, package.searchpath) or is bounded by the
//   memory cap;
// - os.execute waits no longer than the caller may run (the command is
//   killed), io.popen refuses, standard input reads as empty, io.open,
//   io.lines, io.input and io.output refuse anything but a regular file, and
//   dofile and loadfile need a file name;
// - what would end the program or run native code is refused: os.exit,
//   debug.debug (it reads the terminal), package.loadlib and native modules;
//   os.setlocale only asks (the program's numbers need the C locale).
#pragma once

#include "src/Extended/Scripting/ScriptManager.h"

#include <cstddef>

struct lua_State;

// What the state may use: bytes (the allocator's count), and steps and time
// (the hook's). The allocator gets it as its user data.
struct CScriptManager::Limits {
    size_t used = 0;
    size_t memoryLimit = kDefaultMemoryLimit;
    unsigned long stepLimit = 0;
    double startupSeconds = kStartupSeconds;
    double frameSeconds = kFrameSeconds;
    int startupScopes = 0;
    size_t entityLimit = kDefaultEntityLimit;
    // Between BeginFrame and EndFrame, what the frame's callbacks have spent
    // so far: they share one frame's time.
    bool inFrame = false;
    double frameSpent = 0;
    // Protected calls under way, nested ones included.
    int depth = 0;
    // The state is being closed: each block it frees is a step of the end.
    bool closing = false;
    // The account of the outermost call under way: nested calls (Lua ->
    // program -> Lua) spend from it and never renew it, so a loop over a call
    // that re-enters Lua is held to the same limits as any other.
    struct Entry {
        unsigned long steps = 0;
        double start = 0;       // monotonic seconds
        double cpuStart = 0;    // the thread's processor seconds
        double cpuSpent = 0;    // since cpuStart, as last looked at
        double budget = 0;      // seconds of processor time; 0 is none
        double spentBefore = 0; // of the budget, by the frame's earlier callbacks
        bool startup = false;
        // Begun once the program was already quitting (the end's own
        // scripts): stopped for the quit only past kQuitGrace of work.
        bool afterQuit = false;
        double nextCheck = 0;    // when a function call next looks at the limits
        double nextQuitLook = 0; // when the window is next asked for a quit
        double nextCpuLook = 0;  // when the processor clock is next read
        bool failed = false;
        char why[80] = {};
    } entry;
};

namespace ScriptLimits {

// A script that runs this long holds up the event loop: the window is asked
// this often whether the player wants to quit.
constexpr double kQuitLookEvery = 0.1;

// An entry's budget is processor time; one that waits (on a command, a slow
// disk, a call of the program's that blocks) is stopped when this many times
// its budget has passed on the clock, so no wait holds up the game for good.
constexpr double kWaitFactor = 10.0;

// A script that begins once the program is quitting may still finish short
// work (its end's handlers): it is stopped for the quit only after this much
// processor time, or this many times kWaitFactor on the clock. Its work, not
// the clock, says it is short: a busy machine may hold it off for a while.
constexpr double kQuitGrace = 0.05;

// Seconds on the monotonic clock.
double MonotonicSeconds();
// Seconds of processor time the calling thread has used.
double ThreadCpuSeconds();

// A new state whose allocator counts its bytes into limits and holds them
// under the memory limit.
lua_State* NewLimitedState(CScriptManager::Limits& limits);
// The limits of L when it is a state made by NewLimitedState, else null.
CScriptManager::Limits* LimitsOf(lua_State* L);

// A protected call into L begins: an outermost one opens a fresh account
// (the start-up budget or the frame's) and arms the hook. Returns whether it
// is the outermost; Leave takes that back when the call has ended.
bool Enter(CScriptManager::Limits& limits, lua_State* L);
// Closing the state runs the finalizers scripts left: together they get one
// frame's time (a short grace once the program is quitting), so a finalizer that
// loops cannot keep the program from ending.
bool EnterClose(CScriptManager::Limits& limits, lua_State* L);
void Leave(CScriptManager::Limits& limits, lua_State* L, bool outermost);

// Whether the program is quitting; asks the window now and then (kept beside
// the quit request, in the script manager).
bool QuitNoticed(CScriptManager::Limits::Entry& entry, double now);

// While one exists, the collector takes no step, and so runs no script's
// finalizer: for the program's own work in the state outside a protected
// call (binding classes after the start-up script ran), where a finalizer
// would run with no limit and an error in it would end the process.
class CollectorPause {
public:
    explicit CollectorPause(lua_State* L);
    ~CollectorPause();
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    lua_State* L_;
    bool m_wasRunning;
};

// ---- the libraries as scripts get them ----
void LimitScriptLibraries(lua_State* L);
// The pattern functions of the string library, string.rep, string.format
// and the table functions that loop, looking at the limits.
void InstallLimitedLibraryCalls(lua_State* L);
// load, loadstring, loadfile, dofile and the package searchers: text only,
// files through the file module, parsed in pieces that look at the limits.
void InstallTextOnlyLoaders(lua_State* L);
// Loads a text chunk in pieces; like luaL_loadbufferx otherwise.
int LoadChunkText(lua_State* L, const char* data, size_t size, const char* name);
// Loads a script file as text through the file module: regular files only,
// never waiting on a FIFO, and bounded.
int LoadScriptFile(lua_State* L, const char* name);

} // namespace ScriptLimits

// The C++ half of a bound object, freed by its collection: its script
// "__finalize" runs in a thread of its own under the limits (not after a
// stop); the C++ object goes whatever the script does.
int CollectBoundObject(lua_State* L);
