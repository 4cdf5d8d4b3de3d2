// A table of named texts read from a "[GXSTRINGTABLE]" file: entries of a
// name and a quoted value, looked up by exact name (the newest entry wins).
#pragma once

#include "GX.h"

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

class gxTextTable {
public:
    // Longest name and value an entry may have, in bytes.
    static constexpr size_t kMaxName = 63;
    static constexpr size_t kMaxValue = 8191;

    // Reads the file through the engine's loader; a missing or malformed file
    // leaves the table empty (or with the entries before the fault).
    explicit gxTextTable(const char* filename);
    ~gxTextTable();
    gxTextTable(const gxTextTable&) = delete;
    gxTextTable& operator=(const gxTextTable&) = delete;

    // The value of the newest entry of exactly that name, or null. The pointer
    // stays valid as long as the table lives.
    const char* Lookup(const char* name) const;
    // A new entry with a copy of the value; a longer name keeps its first
    // kMaxName bytes.
    void Add(const char* name, const char* value);

    size_t GetCount() const { return entries_.size(); }

private:
    struct Entry {
        std::string name;
        std::string value;
    };
    void Parse(const char* data, size_t size, const char* filename);

    gxEngineRef gx_;
    // Entries in reading order; a deque keeps earlier values where they are.
    std::deque<Entry> entries_;
    std::unordered_map<std::string, size_t> index_; // name -> newest entry
};
