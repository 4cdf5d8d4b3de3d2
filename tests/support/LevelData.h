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
    int line = 0;       // where LevelDescription is defined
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

// A number field's value; false when the field is not a number.
bool LevelNumber(const std::string& field, double* out);

} // namespace ktest
