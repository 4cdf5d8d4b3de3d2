#include "src/Extended/Scripting/ScriptManager.h"

#include "framework/EntityManager.h"
#include "framework/HtmlLog.h"
#include "platform/File.h"
#include "platform/FileErrors.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "src/Extended/Scripting/LuaGuards.h"
#include "src/Extended/Scripting/LuaLibraryLimits.h"
#include "src/Extended/Scripting/LuaRegistration.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include <luabind/class_info.hpp>
#include <luabind/error.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The manager's state while it is open.
static lua_State* g_openState = nullptr;

// luabind keeps 16-byte aligned storage inside its userdata, but Lua only
// aligns a userdata's payload to 8 bytes. The state's allocator therefore
// places every userdata so that its payload starts on a 16-byte boundary.
// Each block carries its offset from the real allocation in the byte before it.
namespace {

constexpr size_t kAlign = 16;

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

// A script that runs this long holds up the event loop: the window is asked
// this often whether the player wants to quit.
constexpr double kQuitLookEvery = 0.1;

// Seconds on the monotonic clock. The coarse clock costs a few nanoseconds,
// little enough to read at every function call a script makes; its few
// milliseconds of resolution are plenty for budgets of seconds.
double MonotonicSeconds()
{
    timespec ts;
#ifdef CLOCK_MONOTONIC_COARSE
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
    clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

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
    // The account of the outermost call under way: nested calls (Lua ->
    // program -> Lua) spend from it and never renew it, so a loop over a call
    // that re-enters Lua is held to the same limits as any other.
    struct Entry {
        unsigned long steps = 0;
        double start = 0;       // monotonic seconds
        double budget = 0;      // seconds; 0 is none
        double spentBefore = 0; // of the budget, by the frame's earlier callbacks
        bool startup = false;
        double nextCheck = 0;    // when a function call next looks at the limits
        double nextQuitLook = 0; // when the window is next asked for a quit
        bool failed = false;
        char why[80] = {};
    } entry;
};

namespace {

constexpr int kHookEvery = 1000;

// The hook also runs at every function call, so a loop over a slow call of
// the program's (a few instructions and 50 ms each) is still looked at in
// time; it reads the clock there and looks at the limits this often.
constexpr double kCheckEvery = 0.01;
constexpr int kHookMask = LUA_MASKCOUNT | LUA_MASKCALL;

// 0: none; otherwise the QuitReason.
volatile std::sig_atomic_t g_quitRequested = 0;

size_t LiveEntities()
{
    KelmFramework::EntityManager* manager = KelmFramework::EntityManager::GetCurrent();
    return manager ? manager->GetEntities().size() + manager->GetPending().size() : 0;
}

void* LuaAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    auto* limits = static_cast<CScriptManager::Limits*>(ud);
    size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        if (ptr) FreeBlock(ptr);
        limits->used -= old;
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

int Panic(lua_State* L)
{
    std::fprintf(stderr, "Lua panic: %s\n", CScriptManager::ErrorText(L, -1).c_str());
    return 0;
}

} // namespace

CScriptManager::CScriptManager() : m_limits(new Limits)
{
    if (!g_userdataHeader) g_userdataHeader = ProbeUserdataHeader();
    L_ = lua_newstate(&LuaAlloc, m_limits.get());
    g_openState = L_;
    lua_atpanic(L_, &Panic);
    // Opening the libraries and the binding layer may fail only for memory,
    // which a fresh state has.
    luaL_openlibs(L_);
    luabind::open(L_);
    // "class_info" and "class_names" let the console and tests look at the
    // bound classes.
    luabind::bind_class_info(L_);
    luabind::set_pcall_callback(&CScriptManager::OnPcallError);
    Protected([](lua_State* L) {
        InstallTextOnlyLoaders(L);
        GuardBindingEntryPoints(L);
        LimitScriptLibraries(L);
    });
}

CScriptManager::~CScriptManager()
{
    Close();
}

bool CScriptManager::IsStateOpen(lua_State* L)
{
    return L && L == g_openState;
}

void CScriptManager::Close()
{
    if (L_) {
        g_openState = nullptr;
        // Closing runs the finalizers scripts set: together they get one
        // frame's time (none once the program is quitting), so a finalizer
        // that loops cannot keep the program from ending.
        Limits& limits = *m_limits;
        if (limits.depth == 0) {
            const double now = MonotonicSeconds();
            limits.entry = Limits::Entry();
            limits.entry.start = now;
            limits.entry.budget = limits.frameSeconds > 0 ? limits.frameSeconds : kFrameSeconds;
            limits.entry.nextCheck = now + kCheckEvery;
            limits.entry.nextQuitLook = now + kQuitLookEvery;
            ArmHook();
        }
        ++limits.depth;
        lua_close(L_);
        --limits.depth;
    }
    L_ = nullptr;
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

void CScriptManager::RequestQuit()
{
    g_quitRequested = int(QuitReason::Signal);
}

CScriptManager::QuitReason CScriptManager::GetQuitReason()
{
    return QuitReason(g_quitRequested);
}

bool CScriptManager::QuitRequested()
{
    return g_quitRequested != 0;
}

void CScriptManager::ClearQuitRequest()
{
    g_quitRequested = 0;
}

void CScriptManager::ArmHook()
{
    if (L_) lua_sethook(L_, &StepHook, kHookMask, kHookEvery);
}

namespace {

CScriptManager::Limits* LimitsOf(lua_State* L)
{
    void* ud = nullptr;
    if (lua_getallocf(L, &ud) != &LuaAlloc) return nullptr;
    return static_cast<CScriptManager::Limits*>(ud);
}

// Whether the entry under way has run out of what it may use (or the program
// is quitting); records why and that it failed. The window is asked for a
// quit now and then.
bool RunOut(CScriptManager::Limits& limits, double now)
{
    CScriptManager::Limits::Entry& e = limits.entry;
    if (e.failed) return true;
    if (!g_quitRequested && now >= e.nextQuitLook) {
        e.nextQuitLook = now + kQuitLookEvery;
        // The request stays queued: the frame loop ends the game with it.
        if (platform::Current().QuitPending()) g_quitRequested = int(CScriptManager::QuitReason::Window);
    }
    if (g_quitRequested) std::snprintf(e.why, sizeof e.why, "script stopped: the program is quitting");
    else if (limits.stepLimit && e.steps > limits.stepLimit)
        std::snprintf(e.why, sizeof e.why, "script step limit exceeded");
    else if (e.budget > 0 && now - e.start + e.spentBefore > e.budget)
        std::snprintf(e.why, sizeof e.why,
                      e.spentBefore > 0 ? "script time limit exceeded (%g s for a frame's scripts)"
                                        : "script time limit exceeded (%g s)",
                      e.budget);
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

} // namespace

void CScriptManager::StepHook(lua_State* L, lua_Debug* ar)
{
    Limits* limits = LimitsOf(L);
    // Lua run outside every protected call has no account, and an error
    // raised there would end the process.
    if (!limits || limits->depth == 0) return;
    Limits::Entry& e = limits->entry;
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

CScriptManager::WaitScope::WaitScope(CScriptManager& manager) : m_manager(manager), m_start(MonotonicSeconds()) {}

CScriptManager::WaitScope::~WaitScope()
{
    Limits& limits = *m_manager.m_limits;
    if (limits.depth == 0) return;
    const double waited = MonotonicSeconds() - m_start;
    limits.entry.start += waited;
    limits.entry.nextQuitLook += waited;
}

// ---- protected entry ----

int CScriptManager::Trampoline(lua_State* L)
{
    auto* body = static_cast<BodyBase*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    // A C++ exception becomes a Lua error here; the message is copied out of
    // the exception before Lua may jump out of this frame.
    char message[512];
    bool failed = false;
    try {
        body->Run(L);
    } catch (const std::exception& e) {
        std::snprintf(message, sizeof message, "%s", e.what());
        failed = true;
    } catch (...) {
        std::snprintf(message, sizeof message, "unknown C++ exception");
        failed = true;
    }
    if (failed) return luaL_error(L, "%s", message);
    return lua_gettop(L);
}

bool CScriptManager::RunProtected(BodyBase& body)
{
    lua_State* L = L_;
    Limits& limits = *m_limits;
    Limits::Entry& entry = limits.entry;
    const bool outermost = limits.depth == 0;
    if (outermost) {
        const double now = MonotonicSeconds();
        entry = Limits::Entry();
        entry.start = now;
        entry.startup = limits.startupScopes > 0;
        entry.budget = entry.startup ? limits.startupSeconds : limits.frameSeconds;
        // The callbacks of one frame share its time; a load or a screen's
        // set-up has its own.
        if (!entry.startup && limits.inFrame) entry.spentBefore = limits.frameSpent;
        entry.nextCheck = now + kCheckEvery;
        entry.nextQuitLook = now + kQuitLookEvery;
        // Only here: setting the hook restarts its count, which a nested
        // call must not do.
        ArmHook();
    } else if (limits.startupScopes > 0 && !entry.startup) {
        // A screen set up from a callback (a button that opens a level) may
        // take the start-up time, still counted from the outermost start.
        entry.startup = true;
        entry.spentBefore = 0;
        if (entry.budget > 0)
            entry.budget = limits.startupSeconds > 0 ? std::max(entry.budget, limits.startupSeconds) : 0;
    }
    ++limits.depth;
    int handler = lua_gettop(L) + 1;
    // Light C functions and light user data: these pushes allocate nothing.
    lua_pushcfunction(L, &CScriptManager::MessageHandler);
    lua_pushcfunction(L, &CScriptManager::Trampoline);
    lua_pushlightuserdata(L, &body);
    int status = lua_pcall(L, 1, LUA_MULTRET, handler);
    --limits.depth;
    if (outermost) {
        // A stopped call left the hook running at every instruction.
        ArmHook();
        if (limits.inFrame && !entry.startup) limits.frameSpent += MonotonicSeconds() - entry.start;
    }
    if (status != LUA_OK) {
        // A nested call stopped with the outermost one fails; the outermost
        // call reports the stop once, at its own script line.
        if (outermost || !entry.failed) ReportError();
        lua_settop(L, handler - 1);
        return false;
    }
    if (outermost && entry.failed) {
        // The stop ended a nested call and no script line of this one ran
        // after it (the outermost function is one of the program's).
        ReportErrorText(entry.why);
        lua_settop(L, handler - 1);
        return false;
    }
    lua_remove(L, handler);
    return true;
}

static CScriptManager* g_instance = nullptr;

struct ScriptManagerSlot {
    CScriptManager* instance = nullptr;
    ~ScriptManagerSlot()
    {
        g_instance = nullptr;
        delete instance;
        instance = nullptr;
    }
};

static void CloseAtExit()
{
    if (g_instance) g_instance->Close();
}

void CScriptManager::CloseBeforeExitOf()
{
    // Handlers and destructors of process-wide objects run in reverse order
    // of their registration, so this one runs before the destructors of the
    // objects that exist now.
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::atexit(&CloseAtExit);
}

CScriptManager& GetScriptManager()
{
    static ScriptManagerSlot slot;
    if (!slot.instance) {
        slot.instance = new CScriptManager();
        g_instance = slot.instance;
        // Every bound class is known before the first script runs; the
        // registrars reach the state through this accessor again.
        RegisterLuaApi();
    }
    return *slot.instance;
}

// ---- loading script files ----

namespace {

// The most a script file may hold: no more than the state may allocate in
// all (the manager's own state), else the file module's bound.
uint64_t ScriptFileLimit(lua_State* L)
{
    void* ud = nullptr;
    if (lua_getallocf(L, &ud) == &LuaAlloc) {
        size_t limit = static_cast<const CScriptManager::Limits*>(ud)->memoryLimit;
        if (limit && limit < platform::kMaxFileBytes) return limit;
    }
    return platform::kMaxFileBytes;
}

// Skips what Lua skips at the start of a file: a UTF-8 byte order mark, and
// a first line starting with '#' (its line break stays, so line numbers hold).
size_t ScriptStart(const std::string& text)
{
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (at < text.size() && text[at] == '#') {
        size_t eol = text.find('\n', at);
        at = eol == std::string::npos ? text.size() : eol;
    }
    return at;
}

// A chunk's text handed to Lua's parser a piece at a time, looking at the
// limits before each: parsing a long text takes seconds in one call.
struct ChunkText {
    const char* data;
    size_t size;
    size_t at;
};

const char* ReadChunkPiece(lua_State* L, void* ud, size_t* size)
{
    constexpr size_t kPiece = size_t(64) << 10;
    auto* text = static_cast<ChunkText*>(ud);
    if (text->at >= text->size) {
        *size = 0;
        return nullptr;
    }
    // A short chunk runs to its end even when the program is quitting.
    if (text->at > 0) CScriptManager::CheckLimits(L);
    const char* piece = text->data + text->at;
    *size = std::min(kPiece, text->size - text->at);
    text->at += *size;
    return piece;
}

// Loads text only, in pieces; like luaL_loadbufferx otherwise.
int LoadChunkText(lua_State* L, const char* data, size_t size, const char* name)
{
    ChunkText text = {data, size, 0};
    return lua_load(L, &ReadChunkPiece, &text, name, "t");
}

// Loads a script file as text through the file module: regular files only,
// never waiting on a FIFO, and bounded.
int LoadScriptFile(lua_State* L, const char* name)
{
    char why[128] = {};
    {
        std::string text;
        int error = 0;
        platform::FileStatus status = platform::ReadFile(name, &text, ScriptFileLimit(L), &error);
        if (status == platform::FileStatus::Ok) {
            // Named as Lua names a file chunk, so messages name the file and
            // line. The load is protected: it reports failures by its result.
            const std::string chunkName = std::string("@") + name;
            const size_t start = ScriptStart(text);
            return LoadChunkText(L, text.data() + start, text.size() - start, chunkName.c_str());
        }
        bool system = error && (status == platform::FileStatus::Missing || status == platform::FileStatus::ReadError);
        std::snprintf(why, sizeof why, "%s",
                      system ? platform::ErrorText(error).c_str() : platform::FileStatusText(status));
    }
    // The text Lua gives when it cannot open a file itself; pushed once no
    // string of ours is alive, as a failing push does not return.
    lua_pushfstring(L, "cannot open %s: %s", name, why);
    return LUA_ERRFILE;
}

// The next template of a search path on the stack, and where the rest starts;
// null when none is left.
const char* PushNextTemplate(lua_State* L, const char* path)
{
    while (*path == ';') ++path;
    if (*path == '\0') return nullptr;
    const char* end = std::strchr(path, ';');
    if (!end) end = path + std::strlen(path);
    lua_pushlstring(L, path, size_t(end - path));
    return end;
}

// package.searchpath(name, path [, sep [, rep]]) taking only regular files:
// Lua's own opens each candidate, which waits forever on a FIFO.
int SearchPath(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* path = luaL_checkstring(L, 2);
    const char* sep = luaL_optstring(L, 3, ".");
    const char* dirsep = luaL_optstring(L, 4, "/");
    luaL_Buffer msg;
    luaL_buffinit(L, &msg);
    if (*sep != '\0') name = luaL_gsub(L, name, sep, dirsep);
    for (unsigned tried = 1; (path = PushNextTemplate(L, path)) != nullptr; ++tried) {
        // A path may hold millions of templates, each a look at the disk.
        if (tried % 64 == 0) CScriptManager::CheckLimits(L);
        const char* file = luaL_gsub(L, lua_tostring(L, -1), "?", name);
        lua_remove(L, -2);
        if (platform::IsRegularFile(file)) return 1;
        lua_pushfstring(L, "\n\tno file '%s'", file);
        lua_remove(L, -2);
        luaL_addvalue(&msg);
    }
    luaL_pushresult(&msg);
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2; // nil and the names tried
}

} // namespace

// ---- running chunks ----

void CScriptManager::DoFile(const std::string& path)
{
    if (!L_) return;
    StackKeeper keep(L_);
    // Data paths may use "\\" and a letter case that differs from the disk's.
    std::string resolved = path;
    platform::ResolvePath(platform::DataPath(path), &resolved);
    const char* file = resolved.c_str();
    StartupScope startup(*this);
    Protected([file](lua_State* L) {
        if (LoadScriptFile(L, file) != LUA_OK) lua_error(L);
        lua_call(L, 0, 0);
    });
}

void CScriptManager::DoString(const std::string& text)
{
    if (!L_) return;
    StackKeeper keep(L_);
    // The text up to its first zero byte is the chunk and also its name, so
    // messages quote the beginning of the text.
    const char* chunk = text.c_str();
    Protected([chunk](lua_State* L) {
        if (LoadChunkText(L, chunk, std::strlen(chunk), chunk) != LUA_OK) lua_error(L);
        lua_call(L, 0, 0);
    });
}

// ---- text-only loading for scripts ----

namespace {

// load(chunk [, name [, mode [, env]]]) and loadstring with the mode forced
// to "t"; a text is parsed in pieces that look at the limits.
int TextOnlyLoad(lua_State* L)
{
    if (!lua_isstring(L, 1)) {
        if (lua_gettop(L) < 3) lua_settop(L, 3);
        lua_pushliteral(L, "t");
        lua_replace(L, 3);
        int n = lua_gettop(L);
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, n, LUA_MULTRET);
        return lua_gettop(L);
    }
    const int top = lua_gettop(L);
    size_t size = 0;
    const char* text = lua_tolstring(L, 1, &size);
    const char* name = luaL_optstring(L, 2, text);
    const int status = LoadChunkText(L, text, size, name);
    if (status != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2; // nil and the message
    }
    if (top >= 4) {
        lua_pushvalue(L, 4);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
}

// A named file through the file module. Lua reads standard input for none,
// the process's own, which may wait for a terminal for good: refused.
int LoadFileOrInput(lua_State* L, const char* name)
{
    if (name) return LoadScriptFile(L, name);
    lua_pushliteral(L, "standard input is not open to scripts: name a file");
    return LUA_ERRFILE;
}

// loadfile([name [, mode [, env]]]) with the mode forced to "t".
int TextOnlyLoadFile(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, nullptr);
    const int env = lua_isnone(L, 3) ? 0 : 3;
    if (LoadFileOrInput(L, name) != LUA_OK) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2; // nil and the message
    }
    if (env) {
        lua_pushvalue(L, env);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
}

int TextOnlyDoFile(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (LoadFileOrInput(L, name) != LUA_OK) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// The searcher of Lua modules on package.path, text only.
int TextOnlySearcher(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) return 0;
    lua_getfield(L, -1, "searchpath");
    lua_pushstring(L, name);
    lua_getfield(L, -3, "path");
    if (!lua_isstring(L, -1)) return luaL_error(L, "'package.path' must be a string");
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2)) return 1; // the message of the paths tried
    const char* file = lua_tostring(L, -2);
    if (LoadScriptFile(L, file) != LUA_OK)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
    lua_pushstring(L, file);
    return 2;
}

} // namespace

void CScriptManager::InstallTextOnlyLoaders(lua_State* L)
{
    // Precompiled chunks are not checked by the VM: a damaged one crashes
    // it. Scripts and data load text only, and files are read by the file
    // module, which never waits on a FIFO.
    lua_getglobal(L, "load");
    lua_pushcclosure(L, &TextOnlyLoad, 1);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "load");
    lua_getglobal(L, "loadstring");
    const bool loadstring = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (loadstring) lua_setglobal(L, "loadstring");
    else lua_pop(L, 1);
    lua_pushcfunction(L, &TextOnlyLoadFile);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, &TextOnlyDoFile);
    lua_setglobal(L, "dofile");
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, &SearchPath);
        lua_setfield(L, -2, "searchpath");
        lua_getfield(L, -1, "searchers");
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, &TextOnlySearcher);
            lua_rawseti(L, -2, 2);
        }
    }
}

// ---- calls by name ----

bool CScriptManager::HasFunction(const std::string& name)
{
    if (!L_) return false;
    StackKeeper keep(L_);
    bool found = false;
    Protected([&](lua_State* L) {
        lua_getglobal(L, name.c_str());
        found = lua_isfunction(L, -1) != 0;
    });
    return found;
}

void CScriptManager::CallFunction(const std::string& name)
{
    CallVoid(name, [](lua_State*) { return 0; });
}

bool CScriptManager::CallBoolFunction(const std::string& name)
{
    return CallTyped<bool>(name, false, [](lua_State*) { return 0; });
}

void CScriptManager::CallFunctionWithFloat(const std::string& name, float value)
{
    CallVoid(name, [&](lua_State* L) {
        lua_pushnumber(L, value);
        return 1;
    });
}

void CScriptManager::CallFunctionWithString(const std::string& name, const std::string& text)
{
    CallVoid(name, [&](lua_State* L) {
        PushValue(L, text);
        return 1;
    });
}

void CScriptManager::CallFunctionWithTwoStrings(const std::string& name, const std::string& a, const std::string& b)
{
    CallVoid(name, [&](lua_State* L) {
        PushValue(L, a);
        PushValue(L, b);
        return 2;
    });
}

void CScriptManager::CallFunctionWithInt(const std::string& name, unsigned value)
{
    CallVoid(name, [&](lua_State* L) {
        lua_pushnumber(L, lua_Number(value));
        return 1;
    });
}

void CScriptManager::CallFunctionWithArgument(const std::string& name, const std::string& text)
{
    CallFunctionWithString(name, text);
}

void CScriptManager::CallFunctionWithArgument(const std::string& name, int value)
{
    CallVoid(name, [&](lua_State* L) {
        lua_pushnumber(L, lua_Number(value));
        return 1;
    });
}

void CScriptManager::CallFunctionWithArgument(const std::string& name, std::vector<std::string>& out)
{
    CallVoid(name, [&](lua_State* L) {
        luabind::detail::convert_to_lua(L, boost::ref(out));
        return 1;
    });
}

void CScriptManager::CallFunctionWithArgument(const std::string& name, std::vector<std::string> in,
                                              std::vector<std::string>& out)
{
    CallVoid(name, [&](lua_State* L) {
        luabind::detail::convert_to_lua(L, in);
        luabind::detail::convert_to_lua(L, boost::ref(out));
        return 2;
    });
}

// Results are taken strictly by their Lua type: no number is read as a
// boolean or a string.
bool CScriptManager::ReadResult(lua_State* L, bool& out)
{
    if (lua_type(L, -1) != LUA_TBOOLEAN) return false;
    out = lua_toboolean(L, -1) != 0;
    return true;
}

bool CScriptManager::ReadResult(lua_State* L, float& out)
{
    if (lua_type(L, -1) != LUA_TNUMBER) return false;
    out = float(lua_tonumber(L, -1));
    return true;
}

bool CScriptManager::ReadResult(lua_State* L, std::string& out)
{
    if (lua_type(L, -1) != LUA_TSTRING) return false;
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    out.assign(s, len);
    return true;
}

// ---- errors ----

std::string CScriptManager::ErrorText(lua_State* L, int index)
{
    int t = lua_type(L, index);
    if (t == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        return std::string(s, len);
    }
    if (t == LUA_TNUMBER) {
        // Formatted here: Lua's own conversion would allocate in the state,
        // which may fail outside a protected call.
        char number[64];
        std::snprintf(number, sizeof number, "%.14g", lua_tonumber(L, index));
        return number;
    }
    return std::string("(error object is a ") + lua_typename(L, t) + " value)";
}

namespace {

// The script line that was running when an error came up in program code
// (a bound function or an object's method), which names no place itself:
// "file:line: ", or nothing when no script was running.
std::string ScriptPlaceOfProgramError(lua_State* L)
{
    lua_Debug ar;
    // Level 0 is the message handler, level 1 the function that raised.
    if (!lua_getstack(L, 1, &ar) || !lua_getinfo(L, "S", &ar) || std::strcmp(ar.what, "C") != 0) return {};
    for (int level = 2; level < 40 && lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0) continue;
        return std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
    }
    return {};
}

} // namespace

int CScriptManager::MessageHandler(lua_State* L)
{
    std::string text = ErrorText(L, 1);
    const std::string place = lua_type(L, 1) == LUA_TSTRING ? ScriptPlaceOfProgramError(L) : std::string();
    if (!place.empty() && text.compare(0, place.size(), place) != 0) text = place + text;
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int CScriptManager::OnPcallError(lua_State* L)
{
    std::string text = ErrorText(L, 1);
    GetScriptManager().ReportErrorText(text);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

void CScriptManager::ReportError()
{
    if (!L_) return;
    ReportErrorText(ErrorText(L_, -1));
}

void CScriptManager::ReportErrorText(const std::string& text)
{
    ++m_errorCount;
    try {
        KelmFramework::HtmlLog::Instance().Error("Lua error: " + text);
    } catch (...) {
    }
    if (m_sinks.empty()) {
        std::fprintf(stderr, "Lua error: %s\n", text.c_str());
        return;
    }
    // A sink may add or remove sinks; walk a copy. Nothing may escape into
    // Lua's C frames, which this can be called from.
    auto sinks = m_sinks;
    for (auto& s : sinks) {
        try {
            s.second(text);
        } catch (...) {
        }
    }
}

int CScriptManager::AddErrorSink(ErrorSink sink)
{
    int id = m_nextSinkId++;
    m_sinks.emplace_back(id, std::move(sink));
    return id;
}

void CScriptManager::RemoveErrorSink(int id)
{
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
        if (it->first == id) {
            m_sinks.erase(it);
            return;
        }
}

// ---- bound calls ----

std::function<void()> BindScriptManagerCall(CScriptManager::TextOperation op, CScriptManager* manager,
                                            const std::string& text)
{
    return [op, manager, text]() { (manager->*op)(text); };
}

std::function<void()> BindScriptFunctionCall(const std::string& name)
{
    return BindScriptManagerCall(&CScriptManager::CallFunction, &GetScriptManager(), name);
}
