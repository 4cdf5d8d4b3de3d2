// The localisation table: user-visible texts by key, from a "[GXSTRINGTABLE]"
// file. A missing key is never an error: its text is "$ NO STRING $" followed
// by the key, so a missing translation shows on the screen.
//
// The global instance (Instance) is what every caller uses; the game loads
// its language file into it with LoadWithDefaults, which also adds four
// built-in texts that win over the file's. The engine object keeps a second
// instance of its own, loaded with the plain Load.
#pragma once

#include <string>

class gxTextTable;

namespace KelmFramework {

extern const std::string kNoStringText; // "$ NO STRING $"

class StringManager {
public:
    StringManager();
    ~StringManager();
    StringManager(const StringManager&) = delete;
    StringManager& operator=(const StringManager&) = delete;

    // The global instance, made (without a table) on first use and deleted at
    // program exit unless DestroyInstance came first.
    static StringManager* Instance();
    // Deletes the global instance; the next Instance call makes a fresh one.
    static void DestroyInstance();

    // Replaces the table by the file's entries.
    void Load(const std::string& fileName);
    // The same, then the built-in texts on top.
    void LoadWithDefaults(const std::string& fileName);

    // The text of the key, "$ NO STRING $" + key when the table lacks it, or
    // "$ NO STRING $" alone before the first load.
    std::string GetString(const std::string& key) const;
    bool HasString(const std::string& key) const;
    // Direct lookups without the fallback text (null before the first load).
    gxTextTable* GetTable() const { return m_table; }

private:
    gxTextTable* m_table = nullptr;
};

} // namespace KelmFramework
