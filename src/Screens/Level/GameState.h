// A player's progress: named state values, each an ordered list of texts,
// bound to the player's state file. Game code and scripts store whatever they
// need here; the levels keep the coin count in "Coins".
#pragma once

#include "src/Base/GameManager/LifeHandle.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The most one state may take of its file, counting each value as its text
// and the name and markup of its element: a script that grows a state
// further gets an error, so the file stays well below what is read back.
constexpr std::size_t kMaxStateBytes = std::size_t(1) << 20;
// The markup around one value in the file, besides the state's name.
constexpr std::size_t kStateValueMarkupBytes = 32;

class CGameStateRecord {
public:
    static constexpr const char* kLuaName = "game state record";

    void AddValue(const std::string& value)
    {
        m_values.push_back(value);
        m_valueBytes += value.size();
    }
    bool HasValue(const std::string& value) const;
    int GetSize() const { return int(m_values.size()); }
    // A copy of the value at the index; an index outside 0..GetSize()-1
    // throws std::out_of_range (a Lua error for scripts).
    std::string Get(int index) const;
    // Removes the first equal value; nothing when there is none.
    void RemoveValue(const std::string& value);
    const std::vector<std::string>& GetValues() const { return m_values; }
    // What the state takes of its file under a name of that length.
    std::size_t FileBytes(std::size_t nameBytes) const
    {
        return m_valueBytes + m_values.size() * (nameBytes + kStateValueMarkupBytes);
    }

    std::weak_ptr<void> GetLifeToken() const { return m_life.Get(); }

private:
    std::vector<std::string> m_values;
    std::size_t m_valueBytes = 0;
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
