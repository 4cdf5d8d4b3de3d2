// Every function of the standard libraries that scripts keep, with the input
// that makes it work longest: each call ends within the frame's limit of
// processor time (plus a second for a slow build to notice), or is refused
// with a clear error. A
// function that is open and has no row fails the table, so a library opened
// later, or a function that a new Lua brings, is looked at before it ships.
#include "ScriptingFixture.h"

#include "src/Extended/Scripting/Limits/ScriptLimits.h"
#include "src/Extended/Scripting/LuaRegistration.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kFrameLimit = 0.2;
// The processor time past the limit a call may take to notice: an
// instrumented build, or one whose caches other processes share, works
// several times slower through the 30 MB strings of the rows.
constexpr double kNoticeWithin = 3.0;

struct Row {
    const char* function; // "print", "string.find", "file:read", "package.searchers[3]"
    const char* setup;    // run first, with the start-up time; fills the table R
    const char* call;     // the worst input, run as one frame's callback
    const char* outcome;  // "" for an end with no error, else part of the one report
};

constexpr const char* kTimeLimit = "script time limit exceeded";
// For work that a fast machine ends within the limit and a slow one does not.
constexpr const char* kEndsOrStops = "(ends, or stops at the limit)";

// Helpers for the rows: a function that never ends, an object whose every
// metamethod is that function, a table whose __len claims two billion values,
// and a chunk that takes seconds to parse (every name looked up among 199
// locals).
const char* const kPrelude = R"(
function Loop() while true do end end
local looping = {}
for _, event in ipairs{'__index', '__newindex', '__call', '__tostring', '__len', '__concat', '__eq', '__lt',
                       '__le', '__unm', '__add', '__pairs', '__ipairs'} do
    looping[event] = Loop
end
Looping = setmetatable({}, looping)
function HugeLength() return setmetatable({}, {__len = function() return 2^31 - 2 end}) end
function Chunk(statements)
    local names = {}
    for i = 1, 199 do names[i] = 'a' .. i end
    return 'local ' .. table.concat(names, ', ') .. '\n' .. ('zz = zz\n'):rep(statements)
end
function ChunkFile(statements)
    local name = os.tmpname()
    local f = assert(io.open(name, 'w'))
    f:write(Chunk(statements))
    f:close()
    return name
end
ManyPaths = ('/nonexistent/kv/?.lua;'):rep(3e6)
SavedPath = package.path
R = {}
)";

// Run after each row: its data goes, and so do the files it made.
const char* const kCleanup = R"(
if R.file then os.remove(R.file) end
if R.f then R.f:close() end
R = {}
package.path = SavedPath
kvm = nil
for name in pairs(package.loaded) do
    if type(name) == 'string' and name:sub(1, 3) == 'kvm' then package.loaded[name] = nil end
end
collectgarbage('setpause', 200)
collectgarbage('setstepmul', 200)
collectgarbage()
collectgarbage()
)";

const Row kRows[] = {
    // ---- base ----
    {"assert", "", "assert(false, Looping)", "bad argument #2 to 'assert'"},
    {"collectgarbage", "", "setmetatable({}, {__gc = Loop}) collectgarbage()", kTimeLimit},
    {"collectgarbage",
     "for i = 1, 100 do setmetatable({}, {__gc = function() local t = os.clock() while os.clock() - t < 0.01 do end "
     "end}) end",
     "collectgarbage()", kTimeLimit},
    {"collectgarbage", "R.t = {} for i = 1, 1e6 do R.t[i] = {} end", "for i = 1, 1e9 do collectgarbage() end",
     kTimeLimit},
    {"collectgarbage", "", "collectgarbage('step', 2^30) collectgarbage('setpause', 0) collectgarbage('restart')", ""},
    {"dofile", "", "dofile()", "standard input is not open to scripts"},
    {"dofile", "R.file = ChunkFile(3e6)", "dofile(R.file)", kTimeLimit},
    {"error", "", "error(Looping)", "error object is a table value"},
    {"getmetatable", "", "getmetatable(Looping)", ""},
    {"ipairs", "", "ipairs(Looping)", kTimeLimit},
    {"load", "R.chunk = Chunk(3e6)", "load(R.chunk)", kTimeLimit},
    {"load", "", "load(function() return 'x = 1 ' end)", kTimeLimit},
    {"load", "", "load(coroutine.wrap(function() while true do coroutine.yield('x = 1 ') end end))", kTimeLimit},
    {"load", "", "assert(load(string.dump(function() end)))", "binary chunk"},
    {"loadfile", "", "assert(loadfile())", "standard input is not open to scripts"},
    {"loadfile", "R.file = ChunkFile(3e6)", "loadfile(R.file)", kTimeLimit},
    {"loadstring", "R.chunk = Chunk(3e6)", "loadstring(R.chunk)", kTimeLimit},
    {"loadstring", "", "assert(loadstring(string.dump(function() end)))", "binary chunk"},
    {"module", "", "module('kvm' .. ('.m'):rep(1e4))", ""},
    {"next", "", "next(Looping)", ""},
    {"pairs", "", "pairs(Looping)", kTimeLimit},
    {"pcall", "", "pcall(Loop)", kTimeLimit},
    {"print", "", "print(Looping)", kTimeLimit},
    {"rawequal", "", "rawequal(Looping, Looping)", ""},
    {"rawget", "", "rawget(Looping, 1)", ""},
    {"rawlen", "", "rawlen(Looping)", ""},
    {"rawset", "", "rawset(Looping, 'kv', 1)", ""},
    {"require", "package.path = ManyPaths", "require('kv_nothing')", kTimeLimit},
    {"require", "package.path = ''", "require('kv_native')", "native modules are not available"},
    {"select", "R.s = ('a'):rep(9e5)", "select('#', R.s:byte(1, -1))", ""},
    {"setmetatable", "", "setmetatable({}, {__gc = Loop}) collectgarbage()", kTimeLimit},
    {"tonumber", "R.s = ('1'):rep(3e7)", "tonumber(R.s, 36)", ""},
    {"tostring", "", "tostring(Looping)", kTimeLimit},
    {"type", "", "type(Looping)", ""},
    {"unpack", "", "unpack({}, 1, 2^31 - 1)", "too many results to unpack"},
    {"xpcall", "", "xpcall(error, Loop)", kTimeLimit},
    // ---- string ----
    {"string.byte", "R.s = ('a'):rep(3e7)", "R.s:byte(1, -1)", "string slice too long"},
    {"string.char", "R.s = ('a'):rep(9e5)", "string.char(R.s:byte(1, -1))", ""},
    {"string.dump", "R.fn = load(Chunk(2e5))", "string.dump(R.fn)", ""},
    {"string.find", "R.s = ('a'):rep(3e7) R.p = ('a'):rep(1.5e7) .. 'b'", "string.find(R.s, R.p, 1, true)", ""},
    {"string.find", "R.s = ('a'):rep(3e7) R.p = ('a'):rep(1.5e7) .. 'b'", "string.find(R.s, R.p)", ""},
    {"string.find", "R.s = ('('):rep(1e7)", "string.find(R.s, '%b()')", kTimeLimit},
    {"string.find", "R.s = ('a'):rep(500)", "string.find(R.s, ('.-'):rep(3) .. 'b')", kTimeLimit},
    {"string.find", "R.s = ('a'):rep(1e7)", "string.find(R.s, '(' .. ('.'):rep(2e5) .. ')%1b')", kTimeLimit},
    {"string.find", "R.s = ('a'):rep(1e6) R.p = '[' .. ('b'):rep(1e7) .. ']'", "string.find(R.s, R.p)", kTimeLimit},
    {"string.match", "R.s = ('a'):rep(1e6) R.p = '[' .. ('b'):rep(1e7) .. ']*c'", "R.s:match(R.p)", kTimeLimit},
    {"string.format", "", "string.format('%s', Looping)", kTimeLimit},
    {"string.format", "", "string.format('%99.99f', -1e308)", ""},
    {"string.format", "R.s = ('\\0'):rep(3e7)", "string.format('%q', R.s)", kEndsOrStops},
    {"string.format", "", "string.format('%5q|%-3q|%q', 'a\\0001', '\\n', 5)", ""},
    {"string.gmatch", "R.s = ('('):rep(1e7)", "for m in R.s:gmatch('%b()') do end", kTimeLimit},
    {"string.gsub", "R.s = ('('):rep(1e7)", "R.s:gsub('%b()', '')", kTimeLimit},
    {"string.gsub", "R.s = ('a'):rep(1e6)", "R.s:gsub('a', Loop)", kTimeLimit},
    {"string.gsub", "R.s = ('a'):rep(1e6)", "R.s:gsub('a', Looping)", kTimeLimit},
    {"string.gsub", "R.s = ('a'):rep(3e7)", "R.s:gsub('a*$', '%0%0')", kEndsOrStops},
    {"string.gsub", "R.s = ('x'):rep(1e6) R.r = ('%1'):rep(5e6)", "R.s:gsub('()', R.r)", kTimeLimit},
    {"string.len", "R.s = ('a'):rep(3e7)", "R.s:len()", ""},
    {"string.lower", "R.s = ('A'):rep(3e7)", "R.s:lower()", ""},
    {"string.match", "R.s = ('('):rep(1e7)", "R.s:match('%b()')", kTimeLimit},
    {"string.match", "R.s = ('a'):rep(3e7)", "R.s:match('a*b')", kTimeLimit},
    {"string.rep", "", "string.rep('', 2^31 - 1)", ""},
    {"string.rep", "", "string.rep('', 2^31 - 1, '')", ""},
    {"string.rep", "", "string.rep('x', 2^31 - 1)", "not enough memory"},
    {"string.rep", "", "string.rep('abc', 2e7, ',')", ""},
    {"string.reverse", "R.s = ('ab'):rep(1.5e7)", "R.s:reverse()", ""},
    {"string.sub", "R.s = ('a'):rep(3e7)", "R.s:sub(2, -2)", ""},
    {"string.upper", "R.s = ('a'):rep(3e7)", "R.s:upper()", ""},
    // ---- table ----
    {"table.concat", "", "table.concat(HugeLength())", "invalid value (nil) at index 1 in table for 'concat'"},
    {"table.concat", "R.t = {} for i = 1, 1e6 do R.t[i] = 'x' end", "table.concat(R.t, ('y'):rep(40))", kEndsOrStops},
    {"table.concat", "R.t = {} for i = 1, 1e6 do R.t[i] = '' end", "table.concat(R.t, '', 1, 2^31 - 2)",
     "invalid value (nil) at index 1000001"},
    {"table.insert", "", "table.insert(HugeLength(), 1, 'x')", kTimeLimit},
    {"table.insert", "", "table.insert(HugeLength(), 'x')", ""},
    {"table.maxn", "R.t = {} for i = 1, 3e6 do R.t[i] = 'x' end", "table.maxn(R.t)", ""},
    {"table.pack", "R.s = ('a'):rep(9e5)", "table.pack(R.s:byte(1, -1))", ""},
    {"table.remove", "", "table.remove(HugeLength(), 1)", kTimeLimit},
    {"table.remove", "", "table.remove(HugeLength())", ""},
    {"table.sort", "", "table.sort(HugeLength(), function() return false end)", kTimeLimit},
    {"table.sort", "R.t = {} for i = 1, 3e6 do R.t[i] = (i * 7919) % 3000017 end", "table.sort(R.t)", kTimeLimit},
    {"table.sort", "R.t = {} for i = 1, 1e3 do R.t[i] = Looping end", "table.sort(R.t)", kTimeLimit},
    {"table.unpack", "", "table.unpack({}, 1, 2^31 - 1)", "too many results to unpack"},
    {"table.unpack", "", "table.unpack(HugeLength())", "too many results to unpack"},
    // ---- math: constant time, or one pass over the arguments ----
    {"math.abs", "", "math.abs(-1)", ""},
    {"math.acos", "", "math.acos(2)", ""},
    {"math.asin", "", "math.asin(2)", ""},
    {"math.atan", "", "math.atan(1e308)", ""},
    {"math.atan2", "", "math.atan2(0, 0)", ""},
    {"math.ceil", "", "math.ceil(-0.5)", ""},
    {"math.cos", "", "math.cos(1e308)", ""},
    {"math.cosh", "", "math.cosh(1e308)", ""},
    {"math.deg", "", "math.deg(1e308)", ""},
    {"math.exp", "", "math.exp(1e308)", ""},
    {"math.floor", "", "math.floor(-1e308)", ""},
    {"math.fmod", "", "math.fmod(1e308, 1e-308)", ""},
    {"math.frexp", "", "math.frexp(0 / 0)", ""},
    {"math.ldexp", "", "math.ldexp(1, 2^31 - 1)", ""},
    {"math.log", "", "math.log(0, 0)", ""},
    {"math.log10", "", "math.log10(-1)", ""},
    {"math.max", "R.s = ('a'):rep(9e5)", "math.max(R.s:byte(1, -1))", ""},
    {"math.min", "R.s = ('a'):rep(9e5)", "math.min(R.s:byte(1, -1))", ""},
    {"math.modf", "", "math.modf(1 / 0)", ""},
    {"math.pow", "", "math.pow(1e308, 1e308)", ""},
    {"math.rad", "", "math.rad(1e308)", ""},
    {"math.random", "", "math.random(1, 2^31 - 1)", ""},
    {"math.randomseed", "", "math.randomseed(1e308)", ""},
    {"math.sin", "", "math.sin(1e308)", ""},
    {"math.sinh", "", "math.sinh(1e308)", ""},
    {"math.sqrt", "", "math.sqrt(-1)", ""},
    {"math.tan", "", "math.tan(1e308)", ""},
    {"math.tanh", "", "math.tanh(1e308)", ""},
    // ---- bit32: one pass over the arguments ----
    {"bit32.arshift", "", "bit32.arshift(-1, 2^31 - 1)", ""},
    {"bit32.band", "R.s = ('a'):rep(9e5)", "bit32.band(R.s:byte(1, -1))", ""},
    {"bit32.bnot", "", "bit32.bnot(1e308)", ""},
    {"bit32.bor", "R.s = ('a'):rep(9e5)", "bit32.bor(R.s:byte(1, -1))", ""},
    {"bit32.btest", "R.s = ('a'):rep(9e5)", "bit32.btest(R.s:byte(1, -1))", ""},
    {"bit32.bxor", "R.s = ('a'):rep(9e5)", "bit32.bxor(R.s:byte(1, -1))", ""},
    {"bit32.extract", "", "bit32.extract(-1, 0, 32)", ""},
    {"bit32.lrotate", "", "bit32.lrotate(1, 2^31 - 1)", ""},
    {"bit32.lshift", "", "bit32.lshift(1, 2^31 - 1)", ""},
    {"bit32.replace", "", "bit32.replace(-1, 0, 0, 32)", ""},
    {"bit32.rrotate", "", "bit32.rrotate(1, 2^31 - 1)", ""},
    {"bit32.rshift", "", "bit32.rshift(1, 2^31 - 1)", ""},
    // ---- os ----
    {"os.clock", "", "os.clock()", ""},
    {"os.date", "", "os.date(('%c'):rep(1e5))", ""},
    {"os.date", "", "os.date('*t', 2^53)", ""},
    {"os.difftime", "", "os.difftime(2^53, -2^53)", ""},
    {"os.execute", "", "os.execute('sleep 100')", kTimeLimit},
    {"os.exit", "", "os.exit(3)", "os.exit is not available"},
    {"os.getenv", "", "os.getenv('PATH')", ""},
    {"os.remove", "", "os.remove('/nonexistent/kv')", ""},
    {"os.rename", "", "os.rename('/nonexistent/kv', '/nonexistent/kv2')", ""},
    {"os.setlocale", "", "os.setlocale()", ""},
    {"os.setlocale", "", "os.setlocale('de_DE.UTF-8')", "os.setlocale can only ask"},
    {"os.time", "", "os.time(Looping)", kTimeLimit},
    {"os.tmpname", "", "os.remove(os.tmpname())", ""},
    // ---- io ----
    {"io.close", "", "io.close()", ""},
    {"io.flush", "", "io.flush()", ""},
    {"io.input", "", "io.input('/dev/zero')", "not a regular file"},
    {"io.lines", "", "for l in io.lines() do end", ""},
    {"io.lines", "", "for l in io.lines('/dev/zero') do end", "not a regular file"},
    {"io.open", "", "assert(io.open('/dev/zero')):read(2^30)", "not a regular file"},
    {"io.output", "", "io.output('/dev/null')", "not a regular file"},
    {"io.popen", "", "io.popen('cat /dev/zero')", "io.popen is not available"},
    {"io.read", "", "io.read('*a', '*n', '*l', 2^30)", ""},
    {"io.tmpfile", "", "io.tmpfile():close()", ""},
    {"io.type", "", "io.type(io.stdout)", ""},
    {"io.write", "", "io.write('')", ""},
    {"file:close", "R.f = io.tmpfile()", "R.f:close() R.f = nil", ""},
    {"file:flush", "R.f = io.tmpfile() R.f:setvbuf('full') R.f:write(('x'):rep(3e7))", "R.f:flush()", ""},
    {"file:lines", "R.f = io.tmpfile() R.f:write(('x'):rep(3e7)) R.f:seek('set')", "for l in R.f:lines() do end", ""},
    {"file:read", "R.f = io.tmpfile() R.f:write(('1'):rep(3e7)) R.f:seek('set')", "R.f:read('*n')", ""},
    {"file:read", "R.f = io.tmpfile() R.f:write(('x'):rep(3e7)) R.f:seek('set')", "R.f:read('*a')", ""},
    {"file:seek", "R.f = io.tmpfile()", "R.f:seek('set', 2^53)", ""},
    {"file:setvbuf", "R.f = io.tmpfile()", "R.f:setvbuf('full', 2^31 - 1)", ""},
    {"file:write", "R.f = io.tmpfile()", "R.f:write(('x'):rep(3e7))", ""},
    {"file:__gc", "", "for i = 1, 100 do io.tmpfile() end collectgarbage()", ""},
    {"file:__tostring", "", "tostring(io.stdout)", ""},
    // ---- coroutine ----
    {"coroutine.create", "", "coroutine.create(Loop)", ""},
    {"coroutine.resume", "", "coroutine.resume(coroutine.create(Loop))", kTimeLimit},
    {"coroutine.running", "", "coroutine.running()", ""},
    {"coroutine.status", "", "coroutine.status(coroutine.create(Loop))", ""},
    {"coroutine.wrap", "", "coroutine.wrap(Loop)()", kTimeLimit},
    {"coroutine.yield", "", "coroutine.yield()", "attempt to yield from outside a coroutine"},
    // ---- debug ----
    {"debug.debug", "", "debug.debug()", "debug.debug is not available"},
    {"debug.gethook", "", "debug.gethook()", ""},
    {"debug.getinfo", "R.fn = load(Chunk(1e6))", "debug.getinfo(R.fn, 'SlnL')", ""},
    {"debug.getlocal", "", "local x = 1 debug.getlocal(1, 1)", ""},
    {"debug.getmetatable", "", "debug.getmetatable(io.stdout)", ""},
    {"debug.getregistry", "", "debug.getregistry()", "debug.getregistry is not available"},
    {"debug.getupvalue", "", "debug.getupvalue(print, 1)", ""},
    {"debug.getuservalue", "", "debug.getuservalue(io.stdout)", ""},
    {"debug.sethook", "", "debug.sethook(Loop, 'l')", "debug.sethook is not available"},
    {"debug.setlocal", "", "local x = 1 debug.setlocal(1, 1, Looping)", ""},
    {"debug.setmetatable", "", "debug.setmetatable({}, {__gc = Loop}) collectgarbage()", kTimeLimit},
    {"debug.setmetatable", "", "debug.setmetatable(io.stdout, {__gc = Loop})",
     "a program object's metatable cannot be changed"},
    {"debug.setupvalue", "", "local u local function f() return u end debug.setupvalue(f, 1, Looping)", ""},
    {"debug.setuservalue", "R.f = io.tmpfile()", "debug.setuservalue(R.f, {})", ""},
    {"debug.traceback", "", "debug.traceback(('x'):rep(3e7), 1)", ""},
    {"debug.upvalueid", "", "local u local function f() return u end debug.upvalueid(f, 1)", ""},
    {"debug.upvaluejoin", "",
     "local a, b local function f() return a end local function g() return b end debug.upvaluejoin(f, 1, g, 1)", ""},
    // ---- package ----
    {"package.loadlib", "", "assert(package.loadlib('libm.so.6', 'cos'))", "package.loadlib is not available"},
    {"package.searchpath", "", "package.searchpath('kv', ManyPaths)", kTimeLimit},
    {"package.seeall", "", "package.seeall({})", ""},
    {"package.searchers[1]", "", "package.searchers[1]('kv_nothing')", ""},
    {"package.searchers[2]", "package.path = ManyPaths", "package.searchers[2]('kv_nothing')", kTimeLimit},
    {"package.searchers[3]", "", "assert(not package.searchers[3]('kv_nothing'):find('no file'))", ""},
    {"package.searchers[4]", "", "assert(not package.searchers[4]('kv.nothing'):find('no file'))", ""},
};

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time of this thread (the script's): the work a call did,
// whatever else the machine runs.
double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class LibraryLimitsTableTest : public ScriptingFixture {
protected:
    ~LibraryLimitsTableTest() override
    {
        sm().SetTimeLimits(CScriptManager::kStartupSeconds, CScriptManager::kFrameSeconds);
        Run("Loop, Looping, HugeLength, Chunk, ChunkFile, ManyPaths, R = nil");
    }

    // The functions of the standard libraries that the game's scripts see:
    // the base library's globals, the functions of each library table (the
    // game's, so a function added there counts too), package's searchers,
    // and the methods of file handles. Named as the rows name them.
    std::set<std::string> OpenLibraryFunctions()
    {
        std::set<std::string> names;
        std::vector<std::string> libraries;
        lua_State* plain = luaL_newstate();
        luaL_openlibs(plain);
        lua_pushglobaltable(plain);
        lua_pushnil(plain);
        std::vector<std::string> base;
        while (lua_next(plain, -2)) {
            if (lua_type(plain, -2) == LUA_TSTRING) {
                const std::string key = lua_tostring(plain, -2);
                if (lua_isfunction(plain, -1)) base.push_back(key);
                else if (lua_istable(plain, -1) && key != "_G") libraries.push_back(key);
            }
            lua_pop(plain, 1);
        }
        lua_close(plain);

        CScriptManager::StackKeeper keep(sm().GetLuaState());
        sm().Protected([&](lua_State* L) {
            lua_pushglobaltable(L);
            const int globals = lua_gettop(L);
            for (const std::string& name : base) {
                lua_getfield(L, globals, name.c_str());
                if (lua_isfunction(L, -1)) names.insert(name);
                lua_pop(L, 1);
            }
            auto functionsOf = [&](int table, const std::string& prefix) {
                lua_pushnil(L);
                while (lua_next(L, table)) {
                    if (lua_isfunction(L, -1)) {
                        lua_pushvalue(L, -2);
                        names.insert(prefix + (lua_type(L, -1) == LUA_TSTRING
                                                   ? std::string(lua_tostring(L, -1))
                                                   : "[" + std::string(lua_tostring(L, -1)) + "]"));
                        lua_pop(L, 1);
                    }
                    lua_pop(L, 1);
                }
            };
            for (const std::string& library : libraries) {
                lua_getfield(L, globals, library.c_str());
                if (lua_istable(L, -1)) functionsOf(lua_gettop(L), library + ".");
                lua_pop(L, 1);
            }
            lua_getfield(L, globals, "package");
            if (lua_istable(L, -1)) {
                lua_getfield(L, -1, "searchers");
                if (lua_istable(L, -1)) functionsOf(lua_gettop(L), "package.searchers");
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
            // A file handle's metatable and what it indexes: its methods,
            // and the metamethods Lua calls (collection, tostring).
            luaL_getmetatable(L, LUA_FILEHANDLE);
            if (lua_istable(L, -1)) {
                functionsOf(lua_gettop(L), "file:");
                lua_getfield(L, -1, "__index");
                if (lua_istable(L, -1)) functionsOf(lua_gettop(L), "file:");
                lua_pop(L, 1);
            }
        });
        // The file handles' own index function is not a library call.
        names.erase("file:__index");
        return names;
    }
};

TEST_F(LibraryLimitsTableTest, EveryOpenLibraryFunctionHasARow)
{
    std::set<std::string> rows;
    for (const Row& row : kRows) rows.insert(row.function);
    const std::set<std::string> open = OpenLibraryFunctions();
    ASSERT_GT(open.size(), 100u) << "the enumeration found too little to be right";
    std::vector<std::string> missing;
    std::set_difference(open.begin(), open.end(), rows.begin(), rows.end(), std::back_inserter(missing));
    std::string list;
    for (const std::string& name : missing) list += " " + name;
    EXPECT_TRUE(missing.empty()) << "open library functions with no row in the table:" << list;
    // A function added to a library is seen, and it has no row.
    Run("string.kv_added = function() end");
    EXPECT_EQ(1u, OpenLibraryFunctions().count("string.kv_added"));
    EXPECT_EQ(0u, rows.count("string.kv_added"));
    Run("string.kv_added = nil");
}

TEST_F(LibraryLimitsTableTest, EachRowEndsWithinTheFrameLimitOrIsRefused)
{
    sm().SetTimeLimits(10, kFrameLimit);
    Run(kPrelude);
    ASSERT_TRUE(reports.empty()) << reports[0];
    const auto tableStart = std::chrono::steady_clock::now();
    double slowest = 0;
    std::string slowestRow;
    int stoppedEarly = 0;
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.function) + ": " + row.call);
        reports.clear();
        if (*row.setup) {
            CScriptManager::StartupScope startup(sm());
            Run(row.setup);
            ASSERT_TRUE(reports.empty()) << "setup: " << reports[0];
        }
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadSeconds();
        Run(row.call);
        // The work the call did, not the time the machine gave it.
        const double worked = ThreadSeconds() - cpuStart;
        const double took = SecondsSince(start);
        if (worked > slowest) {
            slowest = worked;
            slowestRow = std::string(row.function) + ": " + row.call;
        }
        EXPECT_LT(worked, kFrameLimit + kNoticeWithin);
        // Work that ends within the limit on one machine may reach it on a
        // slower one: a stop at the time limit is as sound as the row's own
        // outcome once the call has used the time (or waited ten times as
        // long on the clock).
        const bool limitReached = worked > kFrameLimit || took > kFrameLimit * ScriptLimits::kWaitFactor;
        const bool stoppedInTime = reports.size() == 1 && reports[0].find(kTimeLimit) != std::string::npos;
        if (row.outcome != kTimeLimit && limitReached && stoppedInTime) {
            ++stoppedEarly;
        } else if (row.outcome == kEndsOrStops) {
            EXPECT_LE(reports.size(), 1u);
            if (!reports.empty()) {
                EXPECT_NE(std::string::npos, reports[0].find(kTimeLimit)) << reports[0];
            }
        } else if (*row.outcome) {
            ASSERT_EQ(1u, reports.size());
            EXPECT_NE(std::string::npos, reports[0].find(row.outcome)) << reports[0];
        } else {
            EXPECT_TRUE(reports.empty()) << reports[0];
        }
        // The state works as before, whatever the row left behind (the
        // finalizers that a stop left pending run in later calls).
        for (int i = 0; i < 50; ++i) {
            reports.clear();
            Run(kCleanup);
            if (reports.empty()) break;
        }
        Run("after = 'fine'");
        EXPECT_EQ("fine", Global("after"));
        EXPECT_TRUE(reports.empty()) << "after the row: " << reports[0];
    }
    std::printf("%zu rows in %.1f s; the slowest worked %.2f s (%s); %d stopped at the time limit before their "
                "own outcome\n",
                sizeof kRows / sizeof kRows[0], SecondsSince(tableStart), slowest, slowestRow.substr(0, 80).c_str(),
                stoppedEarly);
}

// The functions remade to look at the limits answer as Lua's own do, errors
// included, on everyday and odd input alike.
TEST_F(LibraryLimitsTableTest, TheRemadeFunctionsAnswerAsLuasOwn)
{
    const char* const cases[] = {
        "return table.insert({}, 5, 1)",
        "return table.insert({}, 1, 2, 3)",
        "return table.insert({})",
        "local t = {1, 2, 3} table.insert(t, 2, 'x') table.insert(t, 'y') return table.concat(t, ',')",
        "local t = {1, 2} table.insert(t, 2.5, 'x') return table.concat(t, ',')",
        "local t = setmetatable({}, {__len = function() return 2^40 end}) table.insert(t, 1, 'x') return t[1]",
        "return table.insert(setmetatable({}, {__len = function() return 'x' end}), 1)",
        "return table.remove({}, 5)",
        "return table.remove({1, 2, 3}, 7)",
        "return table.remove({}, 0)",
        "return table.remove({})",
        "local t = {1, 2, 3, 4} return table.remove(t, 2), table.remove(t), table.concat(t, ',')",
        "local t = {1, 2, 3} return table.remove(t, 4), #t",
        "return table.concat({}, 1)",
        "return table.concat({1, {}, 3})",
        "return table.concat({1, 2, 3}, ', ', 2.5, 3)",
        "return table.concat({1, 2, 3}, ', ', 3, 1)",
        "return table.concat({1, 2, 3}, 5, -1, 2)",
        "return table.concat({'a', 'b'}, nil, 1, 3)",
        "return string.rep('x', 2^40)",
        "return string.rep('x', 3, 5)",
        "return string.rep('ab', 3, '-')",
        "return string.rep('x', 2.7)",
        "return string.rep('x', 0, '-')",
        "return string.rep('', 5, '')",
        "return string.rep('', 3, 'ab')",
        "return string.rep('ab', 1, '-')",
        "return ('xy'):rep(-3)",
        "return string.format('%q', 'a\\0001\\r\\n\"\\\\\\127\\200\\0')",
        "return string.format('%5q|%-3q|%10.1q|%%q', 'a', 'b', 'c')",
        "return string.format('%q %s %d %q', 'x', 'y', 3, 'z')",
        "return string.format('%q')",
        "return string.format('%q', {})",
        "return string.format('%123q', 'a')",
        "return string.format('%q', 5)",
        "return string.find('hello', 'll', 1, true)",
        "return string.find('hello', '')",
        "return string.find('hello', 'lo', -2)",
        "return string.find('a.b', '.', 1, true)",
        "return string.find('ab', 'abc', 1, true)",
        "return string.find('x\\0y', '\\0y')",
        "return string.find('((a)(b))', '%b()', 2)",
        "return string.match('key = value', '(%w+)%s*=%s*(%w+)')",
        "return string.gsub('abc abc', '(a)(b)%2', '%1')",
        "return string.match('aaab', 'a-b'), string.match('aaab', 'a*'), string.match('xyz', '()y()')",
        "return string.match('((x)', '%b()')",
        "return load('return 1 + 1')()",
        "return load('syntax error here', '=named')",
        "return load('return ...', 'chunk', 't', {})(7)",
        "return load(5)",
        "return (loadstring or load)('return 2')()",
    };
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    // Every value the chunk returns, or its error, as text.
    auto answer = [](lua_State* L, const char* chunk) {
        lua_getglobal(L, "load");
        lua_pushstring(L, chunk);
        lua_pushliteral(L, "=case");
        lua_call(L, 2, 2);
        if (lua_isnil(L, -2)) return "load: " + std::string(lua_tostring(L, -1));
        lua_pop(L, 1);
        const int base = lua_gettop(L) - 1;
        std::string text;
        if (lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            text = "error: " + std::string(luaL_tolstring(L, -1, nullptr));
        } else {
            for (int i = base + 1; i <= lua_gettop(L); ++i) {
                size_t len = 0;
                const char* s = luaL_tolstring(L, i, &len);
                text += std::string(s, len) + "|";
                lua_pop(L, 1);
            }
        }
        lua_settop(L, base);
        return text;
    };
    for (const char* chunk : cases) {
        SCOPED_TRACE(chunk);
        const std::string lua = answer(plain, chunk);
        std::string ours;
        CScriptManager::StackKeeper keep(sm().GetLuaState());
        ASSERT_TRUE(sm().Protected([&](lua_State* L) { ours = answer(L, chunk); }));
        // A table's address differs from state to state.
        if (lua.find("table: 0x") == std::string::npos) {
            EXPECT_EQ(lua, ours);
        }
    }
    lua_close(plain);
}

// What a script can reach, walked as a script walks: from the globals (and
// the strings' metatable), through keys and values, metatables as scripts see
// them, upvalues and user values, and the fields a program object answers
// for; each bound class is made once. The reached tables and functions are
// the keys of the global Reached.
const char* const kWalk = R"(
local seen, queue = {}, {}
local function visit(v)
    local t = type(v)
    if (t == 'table' or t == 'userdata' or t == 'function' or t == 'thread') and not seen[v] then
        seen[v] = true
        queue[#queue + 1] = v
    end
end
visit(_G)
visit(getmetatable(''))
visit(debug.getmetatable(''))
for _, name in ipairs(class_names()) do
    local ok, object = pcall(_G[name])
    if ok then visit(object) end
end
local fields = {'__index', '__newindex', '__gc', '__call', '__tostring', '__metatable', '__init', '__finalize',
                '__eq', '__len', '__mode', '__name', '__le', '__lt', '__concat', '__unm', '__add'}
local i = 1
while i <= #queue do
    local v = queue[i]
    i = i + 1
    local t = type(v)
    visit(getmetatable(v))
    visit(debug.getmetatable(v))
    if t == 'table' then
        for key, value in next, v do
            visit(key)
            visit(value)
        end
    elseif t == 'userdata' then
        visit(debug.getuservalue(v))
        for _, field in ipairs(fields) do
            local ok, value = pcall(function() return v[field] end)
            if ok then visit(value) end
        end
    elseif t == 'function' then
        for n = 1, 255 do
            local name, value = debug.getupvalue(v, n)
            if not name then break end
            visit(value)
        end
    end
end
Reached = {}
for v in pairs(seen) do
    if type(v) == 'table' or type(v) == 'function' then Reached[v] = true end
end
)";

// The metatables whose __gc Lua runs for an object of the program's (a
// userdata, or a table the program made), and those __gc functions: walked
// from the registry, as the program holds them.
void FinalizingMetatables(lua_State* L, std::set<const void*>* metatables, std::set<const void*>* finalizers)
{
    std::set<const void*> seen;
    lua_newtable(L);
    const int queue = lua_gettop(L);
    int queued = 0;
    auto enqueue = [&](int index) {
        const int t = lua_type(L, index);
        if (t != LUA_TTABLE && t != LUA_TUSERDATA && t != LUA_TFUNCTION) return;
        if (!seen.insert(lua_topointer(L, index)).second) return;
        lua_pushvalue(L, index);
        lua_rawseti(L, queue, ++queued);
    };
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    enqueue(-1);
    lua_pop(L, 1);
    for (int i = 1; i <= queued; ++i) {
        lua_rawgeti(L, queue, i);
        const int v = lua_gettop(L);
        if (lua_getmetatable(L, v)) {
            lua_pushliteral(L, "__gc");
            lua_rawget(L, -2);
            const bool userdata = lua_type(L, v) == LUA_TUSERDATA;
            if (!lua_isnil(L, -1) && (userdata || lua_iscfunction(L, -1))) {
                metatables->insert(lua_topointer(L, -2));
                if (lua_iscfunction(L, -1)) finalizers->insert(lua_topointer(L, -1));
            }
            lua_pop(L, 1);
            enqueue(-1);
            lua_pop(L, 1);
        }
        switch (lua_type(L, v)) {
        case LUA_TTABLE:
            lua_pushnil(L);
            while (lua_next(L, v)) {
                enqueue(-2);
                enqueue(-1);
                lua_pop(L, 1);
            }
            break;
        case LUA_TUSERDATA:
            lua_getuservalue(L, v);
            enqueue(-1);
            lua_pop(L, 1);
            break;
        case LUA_TFUNCTION:
            for (int n = 1; lua_getupvalue(L, v, n); ++n) {
                enqueue(-1);
                lua_pop(L, 1);
            }
            break;
        default:
            break;
        }
        lua_settop(L, v - 1);
    }
    lua_pop(L, 1);
}

// Lua runs an object's __gc with its hooks off, where no limit holds: a
// script that can write into the metatable of an object that Lua finalizes
// could run there for good. The metatables of the program's objects (file
// handles, bound objects, the program's tables) are out of every script's
// reach, and so are their finalizers (which free C++ objects).
TEST_F(LibraryLimitsTableTest, NoScriptReachesTheMetatableOrFinalizerOfAProgramObject)
{
    Run(kWalk);
    ASSERT_TRUE(reports.empty()) << reports[0];
    std::set<const void*> metatables, finalizers, reached;
    size_t reachedTables = 0;
    CScriptManager::StackKeeper keep(sm().GetLuaState());
    sm().Protected([&](lua_State* L) {
        FinalizingMetatables(L, &metatables, &finalizers);
        lua_getglobal(L, "Reached");
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            if (lua_istable(L, -2)) ++reachedTables;
            reached.insert(lua_topointer(L, -2));
            lua_pop(L, 1);
        }
    });
    Run("Reached = nil");
    EXPECT_GT(metatables.size(), 5u) << "the walk of the registry found too little to be right";
    EXPECT_GT(reachedTables, 10u) << "the script's walk found too little to be right";
    size_t reachedMetatables = 0, reachedFinalizers = 0;
    for (const void* p : reached) {
        reachedMetatables += metatables.count(p);
        reachedFinalizers += finalizers.count(p);
    }
    EXPECT_EQ(0u, reachedMetatables) << "metatables of finalized program objects that scripts reach";
    EXPECT_EQ(0u, reachedFinalizers) << "finalizers of program objects that scripts reach";
}

struct RegistrarProbe {
    int value = 0;
};

bool RegisterRegistrarProbe()
{
    using namespace luabind;
    module(GetScriptManager().GetLuaState())[class_<RegistrarProbe>("KvRegistrarProbe")
                                                 .def(constructor<>())
                                                 .def_readwrite("value", &RegistrarProbe::value)];
    return true;
}

// Binding classes after scripts ran is the program's own work in the state,
// outside a protected call: a collector step there would run a script's
// finalizer with no limit (and an error in it would end the process).
TEST_F(LibraryLimitsTableTest, BindingAClassRunsNoFinalizerOutsideTheLimits)
{
    sm().SetTimeLimits(kFrameLimit, kFrameLimit);
    // With these settings every step of the collector is a whole cycle.
    Run("collectgarbage('setpause', 0) collectgarbage('setstepmul', 1000000) collectgarbage() "
        "keep = setmetatable({}, {__gc = function() local t = os.clock() while os.clock() - t < 1.5 do end end})");
    sm().Protected([](lua_State* L) {
        lua_pushnil(L);
        lua_setglobal(L, "keep");
    });
    std::size_t count = 0;
    const LuaRegistrar* game = GetLuaRegistrars(&count);
    const LuaRegistrar probe[] = {{"KvRegistrarProbe", &RegisterRegistrarProbe}};
    reports.clear();
    const double start = ThreadSeconds();
    SetLuaRegistrars(probe, 1);
    const double took = ThreadSeconds() - start;
    SetLuaRegistrars(game, count);
    Run("collectgarbage('setpause', 200) collectgarbage('setstepmul', 200) collectgarbage() "
        "made = KvRegistrarProbe().value == 0");
    EXPECT_LT(took, kFrameLimit + kNoticeWithin);
    EXPECT_EQ("true", Global("made"));
    // The finalizer ran in a protected call after the binding, under the
    // limits.
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("time limit exceeded")) << reports[0];
}

// The escape the walk above rules out, as a script writes it.
TEST_F(LibraryLimitsTableTest, AFinalizerSetThroughAFileHandleIsOutOfReach)
{
    sm().SetTimeLimits(kFrameLimit, kFrameLimit);
    const double start = ThreadSeconds();
    Run("io.stdout.__index.__gc = function() while true do end end");
    Run("for i = 1, 20 do io.tmpfile() end collectgarbage() collectgarbage() done = true");
    EXPECT_LT(ThreadSeconds() - start, 2 * kFrameLimit + kNoticeWithin);
    EXPECT_EQ("true", Global("done"));
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("attempt to index")) << reports[0];
    Run("io.stdout:write('') methods = io.stdout.write ~= nil");
    EXPECT_EQ("true", Global("methods")) << "the handles keep their methods";
}

} // namespace
