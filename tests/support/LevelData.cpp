/*
 * Reads level descriptions out of the game's Lua data for tests. Each read uses a fresh Lua state:
 * it runs the init script, then the level script, then a chunk that flattens LevelDescription()'s
 * table into tab-separated lines. ReadLevel parses those lines into LevelData and then searches
 * the script's text with regular expressions to give each object a source line. Failures never
 * throw; they land in the level's error, line and fix fields. ReadGameLevels takes the script list
 * from GAME_LEVELS in the init script and reads each one.
 */
#include "support/LevelData.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace ktest {

namespace {

// The description flattened into lines of tab-separated fields: "L" (the
// level), "T" (the tool), "O" (an object), "K" (a task with its object names)
// or "E" (why it cannot be read).
const char kFlatten[] = R"(
local function s(v) if v == nil then return "" end return tostring(v) end
local out = {}
local function add(...)
    local t = {}
    for i = 1, select("#", ...) do t[i] = s(select(i, ...)) end
    out[#out + 1] = table.concat(t, "\t")
end
if type(LevelDescription) ~= "function" then return "E\tthe script defines no function LevelDescription" end
local line = debug.getinfo(LevelDescription, "S").linedefined
local ok, d = pcall(LevelDescription)
if not ok then return "E\tLevelDescription() fails\t" .. line .. "\t" .. s(d) end
if type(d) ~= "table" then return "E\tLevelDescription() returns " .. type(d) .. ", not a table\t" .. line end
local ambient = type(d.ambient) == "table" and d.ambient.file or d.ambient
add("L", d.number, d.background, d.photo, ambient, line)
if type(d.tool) == "table" then add("T", d.tool.name, d.tool.picture, d.tool.target, d.tool.reveals, d.tool.needKey) end
for _, o in ipairs(type(d.objects) == "table" and d.objects or {}) do
    if type(o) == "table" then add("O", o.name, o.picture, o.x, o.y, o.z, o.angle, o.scale, o.hidden)
    else add("O") end
end
for _, t in ipairs(type(d.tasks) == "table" and d.tasks or {}) do
    if type(t) == "table" then
        add("K", t.key, t.plural, table.unpack(type(t.objects) == "table" and t.objects or {}))
    else add("K") end
end
return table.concat(out, "\n")
)";

// getline yields no empty field after a trailing tab, so one is appended: "O\tbox\t" gives "O",
// "box", "". An empty line gives no fields at all.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '\t');) out.push_back(f);
    if (!line.empty() && line.back() == '\t') out.emplace_back();
    return out;
}

// Missing fields read as "", so a bare "O" or "K" line (an entry that was not a table) still
// builds an entry with empty values.
std::string At(const std::vector<std::string>& f, size_t i)
{
    return i < f.size() ? f[i] : "";
}

// Runs a file of the data folder; the error text, or "". `loading` tells
// whether Lua could not read the file (rather than failed running it).
std::string RunFile(lua_State* L, const std::string& path, bool* loading = nullptr)
{
    // loading is true only when luaL_loadfile fails, so callers can tell a script Lua cannot parse
    // from one that fails while running.
    const bool loaded = luaL_loadfile(L, path.c_str()) == LUA_OK;
    if (loading) *loading = !loaded;
    if (!loaded || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        // A non-string error value is reported as "?". The value is popped so the stack stays
        // balanced for the next call.
        std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return e;
    }
    return "";
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The line (from 1) of the n-th match of `pattern` from line `from` on, or 0.
int FindLine(const std::vector<std::string>& lines, const std::string& pattern, int n, int from)
{
    const std::regex re(pattern);
    for (size_t i = size_t(std::max(from, 1)) - 1; i < lines.size(); ++i)
        if (std::regex_search(lines[i], re) && n-- == 0) return int(i) + 1;
    return 0;
}

std::string RegexQuote(const std::string& s)
{
    // Puts a backslash before each regex special character ($& is the whole match), so "L1.lua"
    // becomes "L1\.lua".
    return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The chunk must leave one value, whether a result or an error. A nil result gives "", and the
// value is popped in every case.
std::string Eval(lua_State* L, const char* chunk, bool* ok)
{
    *ok = luaL_loadstring(L, chunk) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK;
    std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return out;
}

// Owns one Lua state with the standard libraries and closes it once. It cannot be copied, so a
// level's globals never reach another read.
class State {
public:
    State() : L(luaL_newstate()) { luaL_openlibs(L); }
    ~State() { lua_close(L); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    lua_State* L;
};

const char kInit[] = "Lua/GameInit.lua";

} // namespace

// Returns a 1-based index, the first match when names repeat, or 0 when no object has the name.
int LevelData::ObjectIndex(const std::string& name) const
{
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].name == name) return int(i) + 1;
    return 0;
}

bool LevelData::InTask(const std::string& name) const
{
    for (const LevelTask& t : tasks)
        for (const std::string& o : t.objects)
            if (o == name) return true;
    return false;
}

// Only paths starting with "data/" are accepted. "data/Lua/L1.lua" gives "Lua/L1.lua" when dataDir
// + that names a regular file, so dataDir must end with a separator.
std::string DataFileOf(const std::string& dataDir, const std::string& gamePath)
{
    if (gamePath.rfind("data/", 0) != 0) return "";
    const std::string rel = gamePath.substr(5);
    return std::filesystem::is_regular_file(dataDir + rel) ? rel : "";
}

std::string LuaMessage(const std::string& fileName, const std::string& error, int* line)
{
    // Lua writes "<path>:<line>: <message>", the path cut at its front
    // when it is long; the message is what matters to the author.
    *line = 0;
    std::smatch m;
    if (!std::regex_search(error, m, std::regex(RegexQuote(fileName) + ":([0-9]+): "))) return error;
    *line = std::atoi(m[1].str().c_str());
    return m.suffix().str();
}

std::string LuaProblem(const std::string& fileName, const std::string& error, bool loading, int* line, std::string* fix)
{
    // loading picks the advice for a script Lua cannot parse; otherwise the advice is for a script
    // that fails while running.
    const std::string message = "\"" + LuaMessage(fileName, error, line) + "\"";
    if (loading) {
        *fix = "correct the script there: most often a comma is missing at the end of the line before (between "
               "two fields or two objects), or a bracket, a quote or an `end` is left open or is one too many; "
               "until then the game loads nothing of the file";
        return "Lua cannot read the script: it says " + message;
    }
    *fix = "correct or remove the code there: the file only calls Level_UseStandardCallbacks() or "
           "Screen_UseStandardCallbacks() and defines functions";
    return "the script fails as it runs: Lua says " + message;
}

bool LevelNumber(const std::string& field, double* out)
{
    char* end = nullptr;
    *out = std::strtod(field.c_str(), &end);
    // The whole field must parse: "3" and "2.5" pass, "3a" and "" fail. out is written either way.
    return !field.empty() && end && *end == '\0';
}

LevelData ReadLevel(const std::string& dataDir, const std::string& script)
{
    LevelData level;
    level.script = script;
    State lua;
    const std::string file = DataFileOf(dataDir, script);
    if (file.empty()) {
        level.error = "no file below data/ has the path \"" + script + "\"";
        return level;
    }
    // The init script runs first, so the globals it defines exist when the level script runs.
    std::string e = RunFile(lua.L, dataDir + kInit);
    if (!e.empty()) {
        level.error = "data/" + std::string(kInit) + " does not run: " + e;
        return level;
    }
    bool loading = false;
    e = RunFile(lua.L, dataDir + file, &loading);
    if (!e.empty()) {
        // Only the file name is matched, because Lua may cut the front off a long path.
        level.error = LuaProblem(std::filesystem::path(file).filename().string(), e, loading, &level.line, &level.fix);
        return level;
    }
    bool ok = false;
    // kFlatten catches LevelDescription's own failures and reports them as an "E" line, so ok is
    // false only when the chunk itself breaks.
    std::stringstream flat(Eval(lua.L, kFlatten, &ok));
    if (!ok) {
        level.error = "the description cannot be read: " + flat.str();
        return level;
    }
    for (std::string line; std::getline(flat, line);) {
        const std::vector<std::string> f = Fields(line);
        const std::string kind = At(f, 0);
        // The fields of an "E" line are the message, the line where LevelDescription is defined,
        // and Lua's own text if any. A line number found in that text replaces the definition
        // line.
        if (kind == "E") {
            level.error = At(f, 1);
            level.line = std::atoi(At(f, 2).c_str());
            const std::string said = At(f, 3);
            if (!said.empty()) {
                int at = 0;
                level.error = level.error + ": Lua says \"" +
                              LuaMessage(std::filesystem::path(file).filename().string(), said, &at) + "\"";
                level.fix = "correct the code there: LevelDescription() only builds the level's table and returns it";
                if (at > 0) level.line = at;
            }
        } else if (kind == "L") {
            level.number = At(f, 1);
            level.background = At(f, 2);
            level.photo = At(f, 3);
            level.ambient = At(f, 4);
            // This is the line where LevelDescription is defined; the object search below starts
            // there.
            level.line = std::atoi(At(f, 5).c_str());
        } else if (kind == "T") {
            level.hasTool = true;
            level.tool = {At(f, 1), At(f, 2), At(f, 3), At(f, 4), At(f, 5)};
        } else if (kind == "O") {
            // The final 0 is the object's line, filled in after parsing.
            level.objects.push_back(
                {At(f, 1), At(f, 2), At(f, 3), At(f, 4), At(f, 5), At(f, 6), At(f, 7), At(f, 8), 0});
        } else if (kind == "K") {
            LevelTask task{At(f, 1), At(f, 2), {}};
            // Every field from the fourth on is an object name of the task.
            for (size_t i = 3; i < f.size(); ++i) task.objects.push_back(f[i]);
            level.tasks.push_back(task);
        }
    }
    // Each object's line: the n-th `name = "..."` of its name after `objects =`.
    std::vector<std::string> lines;
    std::stringstream text(ReadText(dataDir + file));
    for (std::string l; std::getline(text, l);) lines.push_back(l);
    // objects = is searched from LevelDescription's line, so an earlier table elsewhere in the
    // file is not taken.
    const int objectsLine = FindLine(lines, R"(\bobjects\s*=)", 0, level.line);
    // Counts uses per name so that duplicates map to successive matches: the first "box" gets the
    // first name = "box" after objects =, the second gets the next.
    std::map<std::string, int> seen;
    for (LevelObject& o : level.objects) {
        o.line = FindLine(lines, "\\bname\\s*=\\s*\"" + RegexQuote(o.name) + "\"", seen[o.name]++, objectsLine);
        // An object whose name is not found in the text falls back to LevelDescription's line.
        if (o.line == 0) o.line = level.line;
    }
    return level;
}

std::vector<LevelData> ReadGameLevels(const std::string& dataDir, std::string* error)
{
    std::vector<std::string> scripts;
    {
        State lua;
        std::string e = RunFile(lua.L, dataDir + kInit);
        bool ok = e.empty();
        // When the init script fails, list holds its error, and both failures are reported below.
        // A GAME_LEVELS that is not a table yields an empty list.
        const std::string list =
            ok ? Eval(lua.L,
                      "local t = {} for i, p in ipairs(type(GAME_LEVELS) == 'table' and GAME_LEVELS or {}) do "
                      "t[i] = tostring(p) end return table.concat(t, '\\n')",
                      &ok)
               : e;
        if (!ok) {
            *error = "data/" + std::string(kInit) + " does not run: " + list;
            return {};
        }
        std::stringstream s(list);
        for (std::string line; std::getline(s, line);) scripts.push_back(line);
    }
    // Errors in single levels stay in their LevelData; this one reports only a list that is empty,
    // in which case the returned vector is empty too.
    error->clear();
    if (scripts.empty()) *error = "GAME_LEVELS in data/" + std::string(kInit) + " names no level";
    std::vector<LevelData> out;
    for (const std::string& script : scripts) out.push_back(ReadLevel(dataDir, script));
    return out;
}

} // namespace ktest
