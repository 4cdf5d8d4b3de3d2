// The game's levels as their data describes them: GAME_LEVELS of the
// start-up script and each level's LevelDescription(), read by running the
// scripts as plain Lua (they only define functions and tables). The data
// tests check them; the playthrough plays what they hold.
#pragma once

#include <string>
#include <vector>

namespace ktest {

// A field as the script wrote it, as text ("" when it is not there).
struct LevelObject {
    std::string name, picture, x, y, z, angle, scale, hidden;
    int line = 0; // the script's line that names it (the description's line when it cannot be told)
};

struct LevelTask {
    std::string key, plural;
    std::vector<std::string> objects;
};

struct LevelTool {
    std::string name, picture, target, reveals, needKey;
};

struct LevelData {
    std::string script; // as GAME_LEVELS names it: "data/Lua/Levels/Level1.lua"
    std::string error;  // why the description could not be read; nothing else is set then
    std::string fix;    // with `error`: what to change
    int line = 0;       // where LevelDescription is defined (with `error`: where the script fails)
    std::string number, background, photo, ambient;
    bool hasTool = false;
    LevelTool tool;
    std::vector<LevelObject> objects;
    std::vector<LevelTask> tasks;

    // The place (from 1) of the first object of that name, or 0.
    int ObjectIndex(const std::string& name) const;
    bool InTask(const std::string& name) const;
};

// The file below `dataDir` (a data folder with its trailing '/') that a game
// path names when the path is in the one form the sample data writes:
// "data/" and the file's own spelling. "" for any other path.
std::string DataFileOf(const std::string& dataDir, const std::string& gamePath);

// The levels of dataDir + "Lua/GameInit.lua", in order; `error` says why the
// list could not be read.
std::vector<LevelData> ReadGameLevels(const std::string& dataDir, std::string* error);

// One level script (a game path) read after the start-up script.
LevelData ReadLevel(const std::string& dataDir, const std::string& script);

// Lua's message about a script without the file's name in front; `line`
// gets the line of the file `fileName` ("Level3.lua") it names, or 0.
std::string LuaMessage(const std::string& fileName, const std::string& error, int* line);

// Lua's message about a script that fails, as the data tests tell it: what
// goes wrong (with Lua's own words, less the file's name) and, in `fix`,
// what to change; `line` gets the line of the file `fileName` (its last
// part, "Level3.lua") that Lua names, or 0. `loading` tells a script Lua
// cannot read (a slip of the language) from one that fails as it runs.
std::string LuaProblem(const std::string& fileName, const std::string& error, bool loading, int* line,
                       std::string* fix);

// A number field's value; false when the field is not a number.
bool LevelNumber(const std::string& field, double* out);

} // namespace ktest
