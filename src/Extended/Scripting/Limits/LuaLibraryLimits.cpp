#include "src/Extended/Scripting/Limits/ScriptLimits.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <luabind/detail/object_rep.hpp>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Registry keys (their addresses): the table that ties a script's object to
// the sentinel that finalizes it, and the sentinels' metatable.
char kTies = 0;
char kSentinelMeta = 0;

lua_CFunction g_traceback = nullptr;

// ---- running script code where the hook is on ----

// Runs the function below the nargs values on top in a thread of its own and
// pops them. A new thread has its hooks on even where this one has them off
// (in a finalizer, in a message handler) and gets this one's hook, so the
// limits hold in it. On failure the error value is left on top.
int RunInOwnThread(lua_State* L, int nargs)
{
    lua_State* T = lua_newthread(L);
    lua_insert(L, -(nargs + 2));
    lua_xmove(L, T, nargs + 1);
    int status = lua_resume(T, L, nargs);
    if (status == LUA_OK) {
        lua_pop(L, 1);
        return LUA_OK;
    }
    if (status == LUA_YIELD) {
        lua_pop(L, 1);
        lua_pushliteral(L, "attempt to yield from a finalizer");
        return LUA_ERRRUN;
    }
    lua_xmove(T, L, 1);
    lua_remove(L, -2); // the thread
    return status;
}

// ---- finalizers ----

// The sentinel's finalizer: the script's object it stands for is finalized
// by the __gc its metatable holds now, as Lua would.
int FinalizeTied(lua_State* L)
{
    lua_getuservalue(L, 1);
    if (!lua_istable(L, -1)) return 0;
    lua_rawgeti(L, -1, 1); // the object
    const int object = lua_gettop(L);
    // Untied, so a new metatable with a __gc ties it again.
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kTies);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, object);
        lua_rawget(L, -2);
        if (lua_rawequal(L, -1, 1)) {
            lua_pushvalue(L, object);
            lua_pushnil(L);
            lua_rawset(L, -4);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (CScriptManager::Stopped(L) || !lua_getmetatable(L, object)) return 0;
    lua_pushliteral(L, "__gc");
    lua_rawget(L, -2);
    if (!lua_isfunction(L, -1)) return 0;
    lua_pushvalue(L, object);
    if (RunInOwnThread(L, 1) != LUA_OK) return lua_error(L);
    return 0;
}

// Ties the table at index to a sentinel whose finalizer finalizes it. The
// object itself is never marked for finalization, so whatever a script later
// stores under its metatable's __gc is run by the sentinel, in a thread of
// its own, never by Lua with the hooks off.
void TieToSentinel(lua_State* L, int object)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kTies);
    lua_pushvalue(L, object);
    lua_rawget(L, -2);
    const bool tied = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!tied) {
        lua_pushvalue(L, object);
        lua_newuserdata(L, 0);
        lua_createtable(L, 1, 0);
        lua_pushvalue(L, object);
        lua_rawseti(L, -2, 1);
        lua_setuservalue(L, -2);
        lua_rawgetp(L, LUA_REGISTRYINDEX, &kSentinelMeta);
        lua_setmetatable(L, -2);
        // The ties are weak: the sentinel lives as long as the object.
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// Sets the metatable at index mt on the table at index object with its __gc
// hidden while it is set, then ties the table to a sentinel when it has one.
void SetTableMetatable(lua_State* L, int object, int mt)
{
    bool finalized = false;
    if (lua_istable(L, mt)) {
        lua_pushliteral(L, "__gc");
        lua_rawget(L, mt);
        finalized = !lua_isnil(L, -1);
        if (finalized) {
            lua_pushliteral(L, "__gc");
            lua_pushnil(L);
            lua_rawset(L, mt);
        }
    }
    lua_pushvalue(L, mt);
    lua_setmetatable(L, object);
    if (finalized) {
        lua_pushliteral(L, "__gc");
        lua_insert(L, -2);
        lua_rawset(L, mt);
        TieToSentinel(L, object);
    }
}

void CheckMetatableArgument(lua_State* L)
{
    const int t = lua_type(L, 2);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
}

int SetMetatable(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    CheckMetatableArgument(L);
    if (luaL_getmetafield(L, 1, "__metatable")) return luaL_error(L, "cannot change a protected metatable");
    lua_settop(L, 2);
    SetTableMetatable(L, 1, 2);
    lua_settop(L, 1);
    return 1;
}

int DebugSetMetatable(lua_State* L)
{
    CheckMetatableArgument(L);
    lua_settop(L, 2);
    if (lua_type(L, 1) == LUA_TUSERDATA) return luaL_error(L, "a program object's metatable cannot be changed");
    if (lua_istable(L, 1)) {
        SetTableMetatable(L, 1, 2);
    } else {
        lua_pushvalue(L, 2);
        lua_setmetatable(L, 1);
    }
    lua_settop(L, 1);
    return 1;
}

// A program object's metatable shows only as its __metatable field.
int PushMetatable(lua_State* L, bool honourProtection)
{
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    if (honourProtection || lua_type(L, 1) == LUA_TUSERDATA) {
        lua_pushliteral(L, "__metatable");
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1) || lua_type(L, 1) == LUA_TUSERDATA) return 1;
        lua_pop(L, 1);
    }
    return 1;
}

int GetMetatable(lua_State* L)
{
    return PushMetatable(L, true);
}

int DebugGetMetatable(lua_State* L)
{
    return PushMetatable(L, false);
}

// ---- debug ----

int RefuseSetHook(lua_State* L)
{
    return luaL_error(L, "debug.sethook is not available: the game's script limits use the hook");
}

// No script hook is ever set.
int GetHook(lua_State* L)
{
    lua_pushnil(L);
    lua_pushliteral(L, "");
    lua_pushinteger(L, 0);
    return 3;
}

int RefuseGetRegistry(lua_State* L)
{
    return luaL_error(L, "debug.getregistry is not available: the registry holds the program's objects");
}

lua_State* ThreadArgument(lua_State* L, int* arg)
{
    if (lua_isthread(L, 1)) {
        *arg = 1;
        return lua_tothread(L, 1);
    }
    *arg = 0;
    return L;
}

bool IsProgramFrame(lua_State* L1, lua_Debug* ar)
{
    return lua_getinfo(L1, "S", ar) && ar->what && ar->what[0] == 'C';
}

int GetLocal(lua_State* L)
{
    int arg = 0;
    lua_State* L1 = ThreadArgument(L, &arg);
    const int n = luaL_checkint(L, arg + 2);
    if (lua_isfunction(L, arg + 1)) {
        lua_pushvalue(L, arg + 1);
        lua_pushstring(L, lua_getlocal(L, nullptr, n));
        return 1;
    }
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar)) return luaL_argerror(L, arg + 1, "level out of range");
    if (IsProgramFrame(L1, &ar) || (L != L1 && !lua_checkstack(L1, 1))) {
        lua_pushnil(L);
        return 1;
    }
    const char* name = lua_getlocal(L1, &ar, n);
    if (!name) {
        lua_pushnil(L);
        return 1;
    }
    lua_xmove(L1, L, 1);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    return 2;
}

int SetLocal(lua_State* L)
{
    int arg = 0;
    lua_State* L1 = ThreadArgument(L, &arg);
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar)) return luaL_argerror(L, arg + 1, "level out of range");
    const int n = luaL_checkint(L, arg + 2);
    luaL_checkany(L, arg + 3);
    lua_settop(L, arg + 3);
    if (IsProgramFrame(L1, &ar) || (L != L1 && !lua_checkstack(L1, 1))) {
        lua_pushnil(L);
        return 1;
    }
    lua_xmove(L, L1, 1);
    lua_pushstring(L, lua_setlocal(L1, &ar, n));
    return 1;
}

// debug.getupvalue and debug.setupvalue (the original as upvalue): a program
// function shows no upvalues.
int UpvalueOfScriptFunction(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    if (lua_iscfunction(L, 1)) return 0;
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

// ---- xpcall ----

// The message handler of a script's xpcall (its own as upvalue): it runs as
// any script code, under the limits; for a stop it is not run at all (Lua
// calls it from the hook then, with the hooks off).
int GuardedHandler(lua_State* L)
{
    if (CScriptManager::Stopped(L)) {
        lua_settop(L, 1);
        return 1;
    }
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    if (g_traceback && lua_tocfunction(L, -1) == g_traceback && n == 1) {
        // The traceback starts where the error came up, below this handler.
        lua_pushvalue(L, 1);
        lua_pushinteger(L, 2);
        lua_call(L, 2, 1);
        return 1;
    }
    lua_insert(L, 1);
    lua_call(L, n, 1);
    return 1;
}

int FinishPcall(lua_State* L, int ok)
{
    if (!lua_checkstack(L, 1)) {
        lua_settop(L, 0);
        lua_pushboolean(L, 0);
        lua_pushliteral(L, "stack overflow");
        return 2;
    }
    lua_pushboolean(L, ok);
    lua_replace(L, 1);
    return lua_gettop(L);
}

int XpcallContinued(lua_State* L)
{
    return FinishPcall(L, lua_getctx(L, nullptr) == LUA_YIELD);
}

int Xpcall(lua_State* L)
{
    const int n = lua_gettop(L);
    luaL_argcheck(L, n >= 2, 2, "value expected");
    lua_pushvalue(L, 1); // the function, then the guarded handler below it
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, &GuardedHandler, 1);
    lua_replace(L, 1);
    lua_replace(L, 2);
    const int status = lua_pcallk(L, n - 2, LUA_MULTRET, 1, 0, &XpcallContinued);
    return FinishPcall(L, status == LUA_OK);
}

// ---- io and os ----

// Whether the named file is there and not a regular file: opening a FIFO
// waits for its other end, and reading a device or a terminal may never end.
bool NotARegularFile(const char* name)
{
    struct stat st;
    return ::stat(name, &st) == 0 && !S_ISREG(st.st_mode);
}

int RefuseNonRegular(lua_State* L, const char* name)
{
    lua_pushnil(L);
    lua_pushfstring(L, "%s: not a regular file", name);
    return 2;
}

// io.open (the original as upvalue).
int OpenRegular(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    if (NotARegularFile(name)) return RefuseNonRegular(L, name);
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

// io.lines, io.input and io.output (the original as upvalue): a file name
// must name a regular file.
int NamedRegular(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING) {
        const char* name = lua_tostring(L, 1);
        if (NotARegularFile(name)) return luaL_error(L, "%s: not a regular file", name);
    }
    const int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
}

int RefusePopen(lua_State* L)
{
    return luaL_error(L, "io.popen is not available: reading a command's output may keep the game waiting");
}

// os.execute: the command runs in a process group of its own, which is
// killed when the calling script must stop (its time is spent, or the
// program is quitting).
int Execute(lua_State* L)
{
    const char* command = luaL_optstring(L, 1, nullptr);
    if (!command) {
        lua_pushboolean(L, 1); // a shell is there
        return 1;
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    char sh[] = "sh", dashC[] = "-c";
    char* argv[] = {sh, dashC, const_cast<char*>(command), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        errno = spawned;
        return luaL_fileresult(L, 0, nullptr);
    }
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return luaL_fileresult(L, 0, nullptr);
        if (CScriptManager::MustStop(L)) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            CScriptManager::CheckLimits(L);
        }
        const timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
    }
    return luaL_execresult(L, status);
}

// Standard input reads as empty: nothing a script reads there may keep the
// game waiting for a terminal or a pipe.
void EmptyStandardInput(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "_IO_input");
    auto* stream = static_cast<luaL_Stream*>(luaL_testudata(L, -1, LUA_FILEHANDLE));
    if (stream && stream->f == stdin) {
        if (FILE* empty = std::fopen("/dev/null", "r")) stream->f = empty;
    }
    lua_pop(L, 1);
}

// The file handles' metatable has itself as __index in Lua's io library, so
// any handle reaches it ("io.stdout.__index") and a __gc stored there would
// run, with the hooks off, for every handle collected. The handles index a
// table of their methods instead.
void HideFileMetatable(lua_State* L)
{
    luaL_getmetatable(L, LUA_FILEHANDLE);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_newtable(L);
    lua_pushnil(L);
    while (lua_next(L, -3)) {
        const bool method = lua_type(L, -2) == LUA_TSTRING && std::strncmp(lua_tostring(L, -2), "__", 2) != 0;
        if (method) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -4);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

int Refuse(lua_State* L)
{
    return luaL_error(L, "%s", lua_tostring(L, lua_upvalueindex(1)));
}

void RefuseWith(lua_State* L, const char* field, const char* why)
{
    lua_pushstring(L, why);
    lua_pushcclosure(L, &Refuse, 1);
    lua_setfield(L, -2, field);
}

// A searcher of package.searchers that finds no native module: loading one
// runs its code outside every limit.
int NoNativeModules(lua_State* L)
{
    lua_pushfstring(L, "\n\tno native module '%s' (native modules are not available)", luaL_checkstring(L, 1));
    return 1;
}

// os.setlocale: only asked, never changed. The program's own readers and
// writers of numbers, and Lua's, depend on the C locale.
int QueryLocale(lua_State* L)
{
    const char* wanted = luaL_optstring(L, 1, nullptr);
    if (wanted && std::strcmp(wanted, "C") != 0 && std::strcmp(wanted, "POSIX") != 0)
        return luaL_error(L, "os.setlocale can only ask: the program's numbers need the C locale");
    lua_pushstring(L, std::setlocale(LC_ALL, nullptr));
    return 1;
}

void Replace(lua_State* L, const char* field, lua_CFunction f, bool originalAsUpvalue)
{
    if (originalAsUpvalue) {
        lua_getfield(L, -1, field);
        lua_pushcclosure(L, f, 1);
    } else {
        lua_pushcfunction(L, f);
    }
    lua_setfield(L, -2, field);
}

} // namespace

int CollectBoundObject(lua_State* L)
{
    luabind::detail::object_rep* rep = luabind::detail::get_instance(L, 1);
    if (!rep) return 0;
    bool failed = false;
    if (!CScriptManager::Stopped(L)) {
        lua_pushcfunction(L, [](lua_State* T) {
            lua_pushliteral(T, "__finalize");
            lua_gettable(T, 1);
            if (lua_isnil(T, -1)) return 0;
            lua_pushvalue(T, 1);
            lua_call(T, 1, 0);
            return 0;
        });
        lua_pushvalue(L, 1);
        failed = RunInOwnThread(L, 1) != LUA_OK;
    }
    rep->release_dependency_refs(L);
    rep->~object_rep();
    lua_pushnil(L);
    lua_setmetatable(L, 1);
    if (failed) return lua_error(L);
    return 0;
}

void ScriptLimits::LimitScriptLibraries(lua_State* L)
{
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kTies);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &FinalizeTied);
    lua_setfield(L, -2, "__gc");
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kSentinelMeta);

    lua_pushglobaltable(L);
    Replace(L, "setmetatable", &SetMetatable, false);
    Replace(L, "getmetatable", &GetMetatable, false);
    Replace(L, "xpcall", &Xpcall, false);
    lua_pop(L, 1);

    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "traceback");
        g_traceback = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        Replace(L, "sethook", &RefuseSetHook, false);
        Replace(L, "gethook", &GetHook, false);
        Replace(L, "getregistry", &RefuseGetRegistry, false);
        Replace(L, "setmetatable", &DebugSetMetatable, false);
        Replace(L, "getmetatable", &DebugGetMetatable, false);
        Replace(L, "getlocal", &GetLocal, false);
        Replace(L, "setlocal", &SetLocal, false);
        Replace(L, "getupvalue", &UpvalueOfScriptFunction, true);
        Replace(L, "setupvalue", &UpvalueOfScriptFunction, true);
    }
    lua_pop(L, 1);

    lua_getglobal(L, "io");
    if (lua_istable(L, -1)) {
        Replace(L, "open", &OpenRegular, true);
        Replace(L, "lines", &NamedRegular, true);
        Replace(L, "input", &NamedRegular, true);
        Replace(L, "output", &NamedRegular, true);
        Replace(L, "popen", &RefusePopen, false);
        EmptyStandardInput(L);
        HideFileMetatable(L);
    }
    lua_pop(L, 1);

    lua_getglobal(L, "os");
    if (lua_istable(L, -1)) {
        Replace(L, "execute", &Execute, false);
        Replace(L, "setlocale", &QueryLocale, false);
        RefuseWith(L, "exit", "os.exit is not available: the game ends through its own quit, which saves");
    }
    lua_pop(L, 1);

    lua_getglobal(L, "debug");
    if (lua_istable(L, -1))
        RefuseWith(L, "debug", "debug.debug is not available: it waits for lines typed at the terminal");
    lua_pop(L, 1);

    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        RefuseWith(L, "loadlib", "package.loadlib is not available: native code runs outside the script limits");
        lua_getfield(L, -1, "searchers");
        if (lua_istable(L, -1)) {
            for (int i = 3; i <= 4; ++i) {
                lua_pushcfunction(L, &NoNativeModules);
                lua_rawseti(L, -2, i);
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    InstallLimitedLibraryCalls(L);
}
