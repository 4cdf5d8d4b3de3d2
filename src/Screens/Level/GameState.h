// A player's progress: named state values, each an ordered list of texts,
// bound to the player's state file. Game code and scripts store whatever they
// need here; the levels keep the coin count in "Coins".
#pragma once

#include "framework/Utility.h"
#include "src/Base/GameManager/LifeHandle.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The most the reader takes of a state file.
constexpr std::size_t kMaxStateFileBytes = std::size_t(4) << 20;
// What a state file holds besides its "State" elements (the root, "Data",
// the preferences and the checksum) takes no more than this.
constexpr std::size_t kStateFileFrameBytes = 1024;
// The most one state may take of its file: the "State" elements of its
// values as written, escapes and the state's name included.
constexpr std::size_t kMaxStateBytes = std::size_t(1) << 20;
// The most all states of one store may take of its file, so that the whole
// file stays within what the reader takes.
constexpr std::size_t kMaxStoreBytes = kMaxStateFileBytes - kStateFileFrameBytes;

// The bytes one value's "State" element takes in the state file (indented
// inside "Data", with its line end), from the escaped sizes of the state's
// name and of the value (EscapedMarkupBytes). A script's growth is checked
// with it against the bounds above.
constexpr std::size_t StateElementBytes(std::size_t nameTextBytes, std::size_t valueTextBytes)
{
    // 8 blanks, <State Name=" ... " Value=" ... "/> and the line end.
    return 8 + 13 + nameTextBytes + 9 + valueTextBytes + 3 + 1;
}
// The same for the texts themselves.
inline std::size_t StateElementBytes(const std::string& name, const std::string& value)
{
    return StateElementBytes(KelmFramework::EscapedMarkupBytes(name), KelmFramework::EscapedMarkupBytes(value));
}

// What the records of one store share: the bytes all its states take of the
// file, and the store's change stamp (see CGameState::ChangeStamp).
struct GameStateTally {
    std::size_t bytes = 0;
    uint64_t stamp = 0;
};

class CGameStateRecord {
public:
    static constexpr const char* kLuaName = "game state record";

    CGameStateRecord() = default;
    // A copy belongs to no store: it counts its bytes for itself.
    CGameStateRecord(const CGameStateRecord& other);
    CGameStateRecord& operator=(const CGameStateRecord& other) = delete;
    ~CGameStateRecord() = default;

    void AddValue(const std::string& value);
    bool HasValue(const std::string& value) const;
    int GetSize() const { return int(m_values.size()); }
    // A copy of the value at the index; an index outside 0..GetSize()-1
    // throws std::out_of_range (a Lua error for scripts).
    std::string Get(int index) const;
    // Removes the first equal value; nothing when there is none.
    void RemoveValue(const std::string& value);
    const std::vector<std::string>& GetValues() const { return m_values; }
    // What the state takes of its file under a name whose escaped text has
    // that many bytes: the "State" elements of its values as written.
    std::size_t FileBytes(std::size_t nameTextBytes) const
    {
        return m_valueTextBytes + m_values.size() * StateElementBytes(nameTextBytes, 0);
    }
    // What it takes under its own name in its store (no name: 0 bytes).
    std::size_t OwnFileBytes() const { return FileBytes(m_nameTextBytes); }
    // What one more value would add to that.
    std::size_t ValueFileBytes(const std::string& value) const
    {
        return StateElementBytes(m_nameTextBytes, KelmFramework::EscapedMarkupBytes(value));
    }
    // What all states of the store it belongs to take; its own bytes when
    // it belongs to none.
    std::size_t StoreFileBytes() const { return m_tally ? m_tally->bytes : OwnFileBytes(); }

    std::weak_ptr<void> GetLifeToken() const { return m_life.Get(); }

private:
    friend class CGameState;
    // Adds (or takes off) bytes to the store's count; the store has changed.
    void Tally(std::size_t add, std::size_t remove) const;

    std::vector<std::string> m_values;
    // The escaped bytes of all values.
    std::size_t m_valueTextBytes = 0;
    // Set by the store that holds the record: the escaped bytes of its name
    // and the store's count of the bytes of all its states.
    std::size_t m_nameTextBytes = 0;
    std::shared_ptr<GameStateTally> m_tally;
    LifeToken m_life;
};

class CGameState {
public:
    static constexpr const char* kLuaName = "game state";
    using Records = std::map<std::string, CGameStateRecord>;

    // An empty store bound to no file.
    CGameState() = default;
    CGameState(const CGameState& other);
    CGameState(CGameState&& other) noexcept;
    CGameState& operator=(const CGameState& other);
    CGameState& operator=(CGameState&& other) noexcept;
    ~CGameState() = default;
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
    void RemoveState(const std::string& name);
    // Removes the first equal value; erases the record when it is left empty.
    void RemoveState(const std::string& name, const std::string& value);
    void Clear();

    const Records& GetRecords() const { return m_records; }
    // What all states take of the state file, as written (the "State"
    // elements); the file adds at most kStateFileFrameBytes.
    std::size_t FileBytes() const { return m_tally ? m_tally->bytes : 0; }
    // A number no other store had at any moment, and that this one had since
    // its last change: every change (here or through one of its records),
    // copy and move gives the store a new one (a store moved from, which
    // holds nothing, has 0). So whoever wrote the store down knows, by one
    // comparison, whether it changed since.
    uint64_t ChangeStamp() const { return m_tally ? m_tally->stamp : 0; }
    // The stamp given last to any store: it moves with every change of any
    // store. Safe from any thread.
    static uint64_t LastStamp();
    // Every value as (name, value), records in name order (bytewise).
    std::vector<std::pair<std::string, std::string>> GetStateList() const;
    const std::string& GetPath() const { return m_path; }
    void SetPath(const std::string& path) { m_path = path; }

    std::weak_ptr<void> GetLifeToken() const { return m_life.Get(); }

private:
    // The record of that name, made (and counted in this store) when missing.
    CGameStateRecord& Record(const std::string& name);
    // Every record counts into this store's own count again.
    void Recount();

    // A new tally with a new stamp.
    static std::shared_ptr<GameStateTally> NewTally();

    Records m_records;
    std::shared_ptr<GameStateTally> m_tally = NewTally();
    std::string m_path;
    LifeToken m_life;
};

KV_LUA_LIFE_HANDLE(CGameStateRecord)
KV_LUA_LIFE_HANDLE(CGameState)
