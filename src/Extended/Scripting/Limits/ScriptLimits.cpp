#include "src/Extended/Scripting/Limits/ScriptLimits.h"

#include "framework/EntityManager.h"
#include "platform/QuitRequest.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace ScriptLimits;

// Seconds on the monotonic clock. The coarse clock costs a few nanoseconds,
// little enough to read at every function call a script makes; its few
// milliseconds of resolution are plenty for budgets of seconds.
double ScriptLimits::MonotonicSeconds()
{
    timespec ts;
#ifdef CLOCK_MONOTONIC_COARSE
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
    clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Seconds of processor time this thread has used: what a script's time limit
// counts, so that a busy machine, where the script gets a share of a core,
// or a slow disk, where it waits, does not stop it for time it did not use.
double ScriptLimits::ThreadCpuSeconds()
{
    timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return MonotonicSeconds();
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// ---- the allocator: bytes ----

namespace {

// luabind keeps 16-byte aligned storage inside its userdata, but Lua only
// aligns a userdata's payload to 8 bytes. The state's allocator therefore
// places every userdata so that its payload starts on a 16-byte boundary.
// Each block carries its offset from the real allocation in the byte before it.
constexpr size_t kAlign = 16;

// The most one string of a capped state may hold ("not enough memory" past
// it), whatever the cap: a comparison, hash or copy of one string is one step
// that no hook interrupts.
constexpr size_t kMaxStringBytes = size_t(96) << 20;

size_t g_userdataHeader = 0; // bytes from a userdata block to its payload

void* AllocBlock(size_t size, size_t offset)
{
    void* base = nullptr;
    if (posix_memalign(&base, kAlign, size + offset) != 0) return nullptr;
    unsigned char* p = static_cast<unsigned char*>(base) + offset;
    p[-1] = static_cast<unsigned char>(offset);
    return p;
}

void FreeBlock(void* ptr)
{
    unsigned char* p = static_cast<unsigned char*>(ptr);
    std::free(p - p[-1]);
}

void* LuaAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    auto* limits = static_cast<CScriptManager::Limits*>(ud);
    size_t old = ptr ? osize : 0;
    // One string far below the cap: every comparison, hash or copy of one
    // is a single step no hook interrupts. (A new object's block comes with
    // its type in osize; long strings are a variant of the string type.)
    if (!ptr && (osize & 0x0F) == LUA_TSTRING && nsize > kMaxStringBytes && limits->memoryLimit) return nullptr;
    if (nsize == 0) {
        if (ptr) FreeBlock(ptr);
        limits->used -= old;
        if (limits->closing) platform::NoteEndProgress();
        return nullptr;
    }
    if (nsize > old && limits->memoryLimit &&
        nsize - old > limits->memoryLimit - std::min(limits->used, limits->memoryLimit))
        return nullptr; // Lua collects and tries again, then raises "not enough memory"
    void* fresh = nullptr;
    if (!ptr) {
        size_t offset = kAlign;
        if (osize == LUA_TUSERDATA) offset += (kAlign - g_userdataHeader % kAlign) % kAlign;
        fresh = AllocBlock(nsize, offset);
    } else {
        fresh = AllocBlock(nsize, static_cast<unsigned char*>(ptr)[-1]);
        if (!fresh) return nsize <= old ? ptr : nullptr; // a shrink must not fail; the old block is big enough
        std::memcpy(fresh, ptr, old < nsize ? old : nsize);
        FreeBlock(ptr);
    }
    if (fresh) limits->used = limits->used - old + nsize;
    return fresh;
}

// Finds how far Lua puts a userdata's payload behind the block it allocates.
void* ProbeAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    if (!ptr && nsize && osize == LUA_TUSERDATA) {
        void* block = std::malloc(nsize);
        *static_cast<void**>(ud) = block;
        return block;
    }
    if (nsize == 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, nsize);
}

size_t ProbeUserdataHeader()
{
    void* last = nullptr;
    lua_State* L = lua_newstate(&ProbeAlloc, &last);
    if (!L) return 0;
    unsigned char* payload = static_cast<unsigned char*>(lua_newuserdata(L, 1));
    size_t header = last ? size_t(payload - static_cast<unsigned char*>(last)) : 0;
    lua_close(L);
    return header;
}

} // namespace

lua_State* ScriptLimits::NewLimitedState(CScriptManager::Limits& limits)
{
    if (!g_userdataHeader) g_userdataHeader = ProbeUserdataHeader();
    return lua_newstate(&LuaAlloc, &limits);
}

CScriptManager::Limits* ScriptLimits::LimitsOf(lua_State* L)
{
    void* ud = nullptr;
    if (lua_getallocf(L, &ud) != &LuaAlloc) return nullptr;
    return static_cast<CScriptManager::Limits*>(ud);
}

void CScriptManager::SetMemoryLimit(size_t bytes)
{
    m_limits->memoryLimit = bytes;
}

size_t CScriptManager::GetMemoryLimit() const
{
    return m_limits->memoryLimit;
}

size_t CScriptManager::GetMemoryInUse() const
{
    return m_limits->used;
}

void CScriptManager::SetStepLimit(unsigned long steps)
{
    m_limits->stepLimit = steps;
}

void CScriptManager::SetEntityLimit(size_t entities)
{
    m_limits->entityLimit = entities;
}

void CScriptManager::SetTimeLimits(double startupSeconds, double frameSeconds)
{
    m_limits->startupSeconds = startupSeconds > 0 ? startupSeconds : 0;
    m_limits->frameSeconds = frameSeconds > 0 ? frameSeconds : 0;
}

CScriptManager::StartupScope::StartupScope(CScriptManager& manager) : m_manager(manager)
{
    ++m_manager.m_limits->startupScopes;
}

CScriptManager::StartupScope::~StartupScope()
{
    --m_manager.m_limits->startupScopes;
}

// ---- the hook: instructions, time, entities, a quit ----

namespace {

constexpr int kHookEvery = 1000;

// The hook also runs at every function call, so a loop over a slow call of
// the program's (a few instructions and 50 ms each) is still looked at in
// time; it reads the clock there and looks at the limits this often.
constexpr double kCheckEvery = 0.01;
constexpr int kHookMask = LUA_MASKCOUNT | LUA_MASKCALL;

size_t LiveEntities()
{
    KelmFramework::EntityManager* manager = KelmFramework::EntityManager::GetCurrent();
    return manager ? manager->GetEntities().size() + manager->GetPending().size() : 0;
}

// The processor time the entry has used. The processor clock is a system
// call: read at most once per check interval (the thread cannot use more
// processor time than passes).
void LookAtProcessor(CScriptManager::Limits::Entry& e, double now)
{
    if (now < e.nextCpuLook) return;
    e.nextCpuLook = now + kCheckEvery;
    e.cpuSpent = ThreadCpuSeconds() - e.cpuStart;
}

// Whether a quit stops the entry now: the one under way when it came at
// once, one begun after it past its grace.
bool QuitStops(CScriptManager::Limits::Entry& e, double now)
{
    if (!e.afterQuit) return true;
    if (now - e.start >= kQuitGrace * kWaitFactor) return true;
    LookAtProcessor(e, now);
    return e.cpuSpent >= kQuitGrace;
}

// Whether the entry under way has run out of what it may use (or the program
// is quitting); records why and that it failed. The window is asked for a
// quit now and then.
bool RunOut(CScriptManager::Limits& limits, double now)
{
    CScriptManager::Limits::Entry& e = limits.entry;
    if (e.failed) return true;
    if (e.budget > 0) LookAtProcessor(e, now);
    if (QuitNoticed(e, now) && QuitStops(e, now))
        std::snprintf(e.why, sizeof e.why, "script stopped: the program is quitting");
    else if (limits.stepLimit && e.steps > limits.stepLimit)
        std::snprintf(e.why, sizeof e.why, "script step limit exceeded");
    else if (e.budget > 0 && e.cpuSpent + e.spentBefore > e.budget)
        std::snprintf(e.why, sizeof e.why,
                      e.spentBefore > 0 ? "script time limit exceeded (%g s for a frame's scripts)"
                                        : "script time limit exceeded (%g s)",
                      e.budget);
    else if (e.budget > 0 && now - e.start > e.budget * kWaitFactor)
        std::snprintf(e.why, sizeof e.why, "script time limit exceeded (%g s on the clock, most of it waiting)",
                      e.budget * kWaitFactor);
    else if (size_t live = LiveEntities(); limits.entityLimit && live > limits.entityLimit)
        std::snprintf(e.why, sizeof e.why, "too many entities: %zu live, the most is %zu", live, limits.entityLimit);
    else return false;
    e.failed = true;
    return true;
}

// Raises the stop of the entry under way at the innermost script line
// (luaL_error would name the caller's: a hook has no frame of its own, and
// at a call the running function may be one of the program's).
[[noreturn]] void RaiseStop(lua_State* L, const CScriptManager::Limits::Entry& e)
{
    lua_Debug at;
    for (int level = 0; level < 40 && lua_getstack(L, level, &at); ++level) {
        if (!lua_getinfo(L, "Sl", &at) || at.currentline <= 0) continue;
        lua_pushfstring(L, "%s:%d: %s", at.short_src, at.currentline, e.why);
        lua_error(L);
    }
    lua_pushstring(L, e.why);
    lua_error(L);
    std::abort(); // lua_error does not return
}

void StepHook(lua_State* L, lua_Debug* ar)
{
    CScriptManager::Limits* limits = LimitsOf(L);
    // Lua run outside every protected call has no account, and an error
    // raised there would end the process.
    if (!limits || limits->depth == 0) return;
    // At the end, each finalizer that starts (a call with no caller: the
    // collector makes it) is a step of the end's work, as each block freed
    // is; one that never returns still leaves the quit's backstop to act.
    lua_Debug caller;
    if (limits->closing && ar->event == LUA_HOOKCALL && !lua_getstack(L, 1, &caller)) platform::NoteEndProgress();
    CScriptManager::Limits::Entry& e = limits->entry;
    const double now = MonotonicSeconds();
    if (ar->event == LUA_HOOKCOUNT) {
        const int every = lua_gethookcount(L);
        e.steps += unsigned(every);
        // A coroutine keeps the pace it had when a stopped call left it.
        if (!e.failed && every != kHookEvery) lua_sethook(L, &StepHook, kHookMask, kHookEvery);
    } else if (!e.failed && now < e.nextCheck) {
        return;
    }
    e.nextCheck = now + kCheckEvery;
    if (!e.failed) {
        if (!RunOut(*limits, now)) return;
        // From now on every instruction fails, so a script that catches the
        // error with pcall (in this call or a nested one) cannot go on.
        lua_sethook(L, &StepHook, kHookMask, 1);
    }
    RaiseStop(L, e);
}

void ArmHook(lua_State* L)
{
    lua_sethook(L, &StepHook, kHookMask, kHookEvery);
}

} // namespace

bool CScriptManager::MustStop(lua_State* L)
{
    Limits* limits = LimitsOf(L);
    if (!limits || limits->depth == 0) return false;
    const bool was = limits->entry.failed;
    if (!RunOut(*limits, MonotonicSeconds())) return false;
    if (!was) lua_sethook(L, &StepHook, kHookMask, 1);
    return true;
}

void CScriptManager::CheckLimits(lua_State* L)
{
    if (MustStop(L)) RaiseStop(L, LimitsOf(L)->entry);
}

bool CScriptManager::Stopped(lua_State* L)
{
    Limits* limits = LimitsOf(L);
    return limits && limits->depth > 0 && limits->entry.failed;
}

void CScriptManager::BeginFrame()
{
    m_limits->inFrame = true;
    m_limits->frameSpent = 0;
}

void CScriptManager::EndFrame()
{
    m_limits->inFrame = false;
    m_limits->frameSpent = 0;
}

CScriptManager::WaitScope::WaitScope(CScriptManager& manager)
    : m_manager(manager), m_start(MonotonicSeconds()), m_cpuStart(ThreadCpuSeconds())
{
}

CScriptManager::WaitScope::~WaitScope()
{
    Limits& limits = *m_manager.m_limits;
    if (limits.depth == 0) return;
    const double waited = MonotonicSeconds() - m_start;
    limits.entry.start += waited;
    limits.entry.nextQuitLook += waited;
    // The nested frames drew and ran on this thread: not the script's work.
    limits.entry.cpuStart += ThreadCpuSeconds() - m_cpuStart;
}

ScriptLimits::CollectorPause::CollectorPause(lua_State* L)
    : L_(L), m_wasRunning(L && lua_gc(L, LUA_GCISRUNNING, 0) != 0)
{
    if (m_wasRunning) lua_gc(L_, LUA_GCSTOP, 0);
}

ScriptLimits::CollectorPause::~CollectorPause()
{
    if (m_wasRunning) lua_gc(L_, LUA_GCRESTART, 0);
}

// ---- entries ----

bool ScriptLimits::Enter(CScriptManager::Limits& limits, lua_State* L)
{
    CScriptManager::Limits::Entry& entry = limits.entry;
    const bool outermost = limits.depth == 0;
    if (outermost) {
        const double now = MonotonicSeconds();
        entry = CScriptManager::Limits::Entry();
        entry.start = now;
        entry.cpuStart = ThreadCpuSeconds();
        entry.startup = limits.startupScopes > 0;
        entry.budget = entry.startup ? limits.startupSeconds : limits.frameSeconds;
        entry.afterQuit = platform::QuitRequestNoted();
        // The callbacks of one frame share its time; a load or a screen's
        // set-up has its own.
        if (!entry.startup && limits.inFrame) entry.spentBefore = limits.frameSpent;
        entry.nextCheck = now + kCheckEvery;
        entry.nextQuitLook = now + kQuitLookEvery;
        // A collector a script stopped is running again at each entry: a
        // state filled with garbage it cannot collect would refuse every
        // later call ("not enough memory") for good.
        if (!lua_gc(L, LUA_GCISRUNNING, 0)) lua_gc(L, LUA_GCRESTART, 0);
        // Only here: setting the hook restarts its count, which a nested
        // call must not do.
        ArmHook(L);
    } else if (limits.startupScopes > 0 && !entry.startup) {
        // A screen set up from a callback (a button that opens a level) may
        // take the start-up time, still counted from the outermost start.
        entry.startup = true;
        entry.spentBefore = 0;
        if (entry.budget > 0)
            entry.budget = limits.startupSeconds > 0 ? std::max(entry.budget, limits.startupSeconds) : 0;
    }
    ++limits.depth;
    return outermost;
}

bool ScriptLimits::EnterClose(CScriptManager::Limits& limits, lua_State* L)
{
    const bool outermost = limits.depth == 0;
    if (outermost) {
        const double now = MonotonicSeconds();
        limits.entry = CScriptManager::Limits::Entry();
        limits.entry.start = now;
        limits.entry.cpuStart = ThreadCpuSeconds();
        limits.entry.budget = limits.frameSeconds > 0 ? limits.frameSeconds : CScriptManager::kFrameSeconds;
        limits.entry.afterQuit = platform::QuitRequestNoted();
        limits.entry.nextCheck = now + kCheckEvery;
        limits.entry.nextQuitLook = now + kQuitLookEvery;
        ArmHook(L);
    }
    ++limits.depth;
    return outermost;
}

void ScriptLimits::Leave(CScriptManager::Limits& limits, lua_State* L, bool outermost)
{
    --limits.depth;
    if (!outermost) return;
    // A stopped call left the hook running at every instruction.
    ArmHook(L);
    if (limits.inFrame && !limits.entry.startup) limits.frameSpent += ThreadCpuSeconds() - limits.entry.cpuStart;
}
