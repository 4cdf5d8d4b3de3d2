// A player's progress: named state values, each an ordered list of texts,
// bound to the player's state file. Game code and scripts store whatever they
// need here; the levels keep the coin count in "Coins".
#pragma once

#include "src/Base/GameManager/LifeHandle.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CGameStateRecord {
public:
    static constexpr const char* kLuaName = "game state record";

    void AddValue(const std::string& value) { m_values.push_back(value); }
    bool HasValue(const std::string& value) const;
    int GetSize() const { return int(m_values.size()); }
    // A copy of the value at the index; an index outside 0..GetSize()-1
    // throws std::out_of_range (a Lua error for scripts).
    std::string Get(int index) const;
    // Removes the first equal value; nothing when there is none.
    void RemoveValue(const std::string& value);
    const std::vector<std::string>& GetValues() const { return m_values; }

    std::weak_ptr<void> GetLifeToken() const { return m_life.Get(); }

private:
    std::vector<std::string> m_values;
    LifeToken m_life;
};

class CGameState {
public:
    static constexpr const char* kLuaName = "game state";
    using Records = std::map<std::string, CGameStateRecord>;

    // An empty store bound to no file.
    CGameState() = default;
    // Loads the file's "Data"/"State" values. A missing file gets an empty
    // state file at once; a file that cannot be read as a state file leaves
    // the store empty and is not touched.
    explicit CGameState(const std::string& path);

    // Writes the store to its file (the "Data" block only). False when the
    // store has no file or the write fails.
    bool Save() const;

    // Appends to the record of that name, making the record when missing.
    void AddState(const std::string& name, const std::string& value);
    // Replaces the only value of an existing record; a record with more or
    // fewer values stays unchanged and an error is logged.
    void SetState(const std::string& name, const std::string& value);
    bool HasState(const std::string& name) const { return m_records.count(name) != 0; }
    // The store's own record, or null.
    CGameStateRecord* GetState(const std::string& name);
    void RemoveState(const std::string& name) { m_records.erase(name); }
    // Removes the first equal value; erases the record when it is left empty.
    void RemoveState(const std::string& name, const std::string& value);
    void Clear() { m_records.clear(); }

    const Records& GetRecords() const { return m_records; }
    // Every value as (name, value), records in name order (bytewise).
    std::vector<std::pair<std::string, std::string>> GetStateList() const;
    const std::string& GetPath() const { return m_path; }
    void SetPath(const std::string& path) { m_path = path; }

    std::weak_ptr<void> GetLifeToken() const { return m_life.Get(); }

private:
    Records m_records;
    std::string m_path;
    LifeToken m_life;
};

KV_LUA_LIFE_HANDLE(CGameStateRecord)
KV_LUA_LIFE_HANDLE(CGameState)
