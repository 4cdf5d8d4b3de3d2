#include "src/Extended/Scripting/Limits/ScriptLimits.h"

#include "platform/File.h"
#include "platform/FileErrors.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using namespace ScriptLimits;

// ---- loading script files ----

namespace {

// The most a script file may hold: no more than the state may allocate in
// all (the manager's own state), else the file module's bound.
uint64_t ScriptFileLimit(lua_State* L)
{
    if (const CScriptManager::Limits* limits = LimitsOf(L)) {
        const size_t limit = limits->memoryLimit;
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

// The next template of a search path on the stack, and where the rest starts;
// null when none is left.
const char* PushNextTemplate(lua_State* L, const char* path, const char* pathEnd)
{
    while (path < pathEnd && *path == ';') ++path;
    if (path == pathEnd) return nullptr;
    const void* semicolon = std::memchr(path, ';', size_t(pathEnd - path));
    const char* end = semicolon ? static_cast<const char*>(semicolon) : pathEnd;
    lua_pushlstring(L, path, size_t(end - path));
    return end;
}

// package.searchpath(name, path [, sep [, rep]]) taking only regular files:
// Lua's own opens each candidate, which waits forever on a FIFO.
int SearchPath(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const char* path = luaL_checkstring(L, 2);
    const char* const pathEnd = path + std::strlen(path);
    const char* sep = luaL_optstring(L, 3, ".");
    const char* dirsep = luaL_optstring(L, 4, "/");
    luaL_Buffer msg;
    luaL_buffinit(L, &msg);
    if (*sep != '\0') name = luaL_gsub(L, name, sep, dirsep);
    for (unsigned tried = 1; (path = PushNextTemplate(L, path, pathEnd)) != nullptr; ++tried) {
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

int ScriptLimits::LoadChunkText(lua_State* L, const char* data, size_t size, const char* name)
{
    ChunkText text = {data, size, 0};
    return lua_load(L, &ReadChunkPiece, &text, name, "t");
}

int ScriptLimits::LoadScriptFile(lua_State* L, const char* name)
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

// ---- text-only loading for scripts ----

namespace {

// The pieces a script's reader function gives, handed to the parser a
// part at a time with a look at the limits before each: one piece may be a
// whole long text. The piece being parsed is kept alive in a stack slot.
struct ReaderText {
    int slot;
    const char* data;
    size_t size;
    size_t at;
};

const char* ReadReaderPiece(lua_State* L, void* ud, size_t* size)
{
    constexpr size_t kPart = size_t(64) << 10;
    auto* r = static_cast<ReaderText*>(ud);
    if (r->at >= r->size) {
        luaL_checkstack(L, 2, "too many nested functions");
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            *size = 0;
            return nullptr;
        }
        if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
        lua_replace(L, r->slot);
        r->data = lua_tolstring(L, r->slot, &r->size);
        r->at = 0;
    } else {
        CScriptManager::CheckLimits(L);
    }
    *size = std::min(kPart, r->size - r->at);
    const char* part = r->data + r->at;
    r->at += *size;
    return part;
}

// load(chunk [, name [, mode [, env]]]) and loadstring with the mode forced
// to "t"; a text, or what a reader function gives, is parsed in pieces that
// look at the limits.
int TextOnlyLoad(lua_State* L)
{
    const int top = lua_gettop(L);
    int status = LUA_OK;
    if (!lua_isstring(L, 1)) {
        luaL_checktype(L, 1, LUA_TFUNCTION);
        const char* name = luaL_optstring(L, 2, "=(load)");
        lua_settop(L, std::max(top, 4));
        lua_pushnil(L);
        ReaderText reader = {lua_gettop(L), nullptr, 0, 0};
        status = lua_load(L, &ReadReaderPiece, &reader, name, "t");
    } else {
        size_t size = 0;
        const char* text = lua_tolstring(L, 1, &size);
        const char* name = luaL_optstring(L, 2, text);
        status = LoadChunkText(L, text, size, name);
    }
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

void ScriptLimits::InstallTextOnlyLoaders(lua_State* L)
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
