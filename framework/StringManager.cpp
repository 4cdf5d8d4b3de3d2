/*
 * Holds the localisation table behind a lazily made global instance. Load or LoadWithDefaults
 * builds and owns a gxTextTable read from a file, and GetString and HasString read it. When no
 * table is loaded or the key is absent, GetString falls back to kNoStringText.
 */
#include "framework/StringManager.h"

#include "engine/gxTextTable.h"

#include <memory>

namespace KelmFramework {

const std::string kNoStringText = "$ NO STRING $";

namespace {

struct BuiltIn {
    const char* key;
    const char* text;
};

// In this order: each added entry goes to the head of the table.
const BuiltIn kBuiltIn[] = {
    {"NO_SOUND_CARD", "Sound card not detected. The game will continue without audio."},
    {"WARNING", "Warning!"},
    {"FORCING_FULLSCREEN", "Your screen resolution is not supported for windowed game mode.\nGame will be "
                           "automatically switched to full screen."},
    {"CANNOT_SWITCH_WINDOWED",
     "The game cannot be switched to windowed mode\nbecause your screen resolution is not supported."},
};

// A function-local static, so the holder exists from the first call on, and its instance is
// deleted at program exit unless DestroyInstance reset it earlier.
std::unique_ptr<StringManager>& Global()
{
    static std::unique_ptr<StringManager> global;
    return global;
}

} // namespace

StringManager::StringManager() = default;

StringManager::~StringManager()
{
    delete m_table;
}

StringManager* StringManager::Instance()
{
    auto& global = Global();
    if (!global) global.reset(new StringManager());
    return global.get();
}

void StringManager::DestroyInstance()
{
    Global().reset();
}

void StringManager::Load(const std::string& fileName)
{
    delete m_table;
    // Null before constructing, so a throwing gxTextTable constructor leaves no pointer to the
    // deleted table.
    m_table = nullptr;
    m_table = new gxTextTable(fileName.c_str());
}

void StringManager::LoadWithDefaults(const std::string& fileName)
{
    Load(fileName);
    for (const BuiltIn& b : kBuiltIn) m_table->Add(b.key, b.text);
}

std::string StringManager::GetString(const std::string& key) const
{
    if (!m_table) return kNoStringText;
    const char* text = m_table->Lookup(key.c_str());
    // A missing key "WARNING" gives "$ NO STRING $WARNING", with no space between the two.
    return text ? std::string(text) : kNoStringText + key;
}

bool StringManager::HasString(const std::string& key) const
{
    return m_table && m_table->Lookup(key.c_str()) != nullptr;
}

} // namespace KelmFramework
