/*
 * Checks each text key against the localisation table as it is set, and moves object names between
 * two collections: a find takes one name out of the ordered list still to find and into the
 * multiset of flights, and a finished flight takes it out again, so OnObjectFound must come before
 * OnObjectFindAnimationFinished for a name.
 */
#include "src/Screens/Level/Task.h"

#include "framework/StringManager.h"
#include "src/Extended/Console.h"
#include "src/Extended/Scripting/ScriptLog.h"

#include <algorithm>

using KelmFramework::StringManager;

Task::Task(const std::string& singularKey, const std::string& pluralKey) : m_singular(singularKey), m_plural(pluralKey)
{
    CheckLocalizationKey(m_singular);
    CheckLocalizationKey(m_plural);
}

void Task::SetTextSingular(const std::string& key)
{
    m_singular = key;
    CheckLocalizationKey(key);
}

void Task::SetTextPlural(const std::string& key)
{
    m_plural = key;
    CheckLocalizationKey(key);
}

void Task::CheckLocalizationKey(const std::string& key)
{
    // An empty key is skipped without a lookup or a console line.
    if (key.empty()) return;
    const StringManager* strings = StringManager::Instance();
    if (!strings->HasString(key)) {
        ConsoleLog("ERROR: String \"" + key + "\" was not found in localization");
        ConsoleShow();
    } else if (strings->GetString(key).empty()) {
        ConsoleLog("WARNING: String \"" + key + "\" has empty localization");
        ConsoleShow();
    }
}

void Task::AddObject(const std::string& name)
{
    m_names.push_back(name);
}

bool Task::HasObject(const std::string& name) const
{
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

void Task::OnObjectFound(const std::string& name)
{
    // Only the first match is erased, so a name added twice needs two finds.
    auto it = std::find(m_names.begin(), m_names.end(), name);
    if (it == m_names.end()) {
        ScriptLogError("Task \"" + m_singular + "\" does not list the object \"" + name + "\"");
        return;
    }
    m_names.erase(it);
    m_flying.insert(name);
}

void Task::OnObjectFindAnimationFinished(const std::string& name)
{
    auto it = m_flying.find(name);
    // Erasing by iterator drops one copy; erasing by key would drop every copy of the name.
    if (it != m_flying.end()) m_flying.erase(it);
}
