// One line of a level's task list: the localisation keys of its text (one
// object, several objects), the names of the scene objects still to find for
// it, and the names found whose flight to the phone still runs. A plain
// value: the level keeps copies.
#pragma once

#include <set>
#include <string>
#include <vector>

class Task {
public:
    // Both keys are checked against the localisation table (singular first).
    Task(const std::string& singularKey, const std::string& pluralKey);

    void AddObject(const std::string& name);
    bool HasObject(const std::string& name) const;
    // Names still to find, in the order added.
    const std::vector<std::string>& GetObjects() const { return m_names; }
    const std::string& GetTextSingular() const { return m_singular; }
    const std::string& GetTextPlural() const { return m_plural; }
    void SetTextSingular(const std::string& key);
    void SetTextPlural(const std::string& key);
    // Names still to find (repeats count).
    unsigned GetNumberOfObjects() const { return unsigned(m_names.size()); }
    // Names in flight (repeats count: two "coin"s in flight are two).
    unsigned GetNumberOfPendingObjects() const { return unsigned(m_flying.size()); }
    // One occurrence moves from the names to find into the flight. A name the
    // task does not list is logged and changes nothing.
    void OnObjectFound(const std::string& name);
    // One occurrence of the name leaves the flight.
    void OnObjectFindAnimationFinished(const std::string& name);
    bool IsUse() const { return m_use; }
    void SetUse(bool use) { m_use = use; }

    // Logs to the console (and shows it) a key the table lacks or has empty.
    static void CheckLocalizationKey(const std::string& key);

private:
    std::string m_singular;
    std::string m_plural;
    std::vector<std::string> m_names;
    std::multiset<std::string> m_flying;
    bool m_use = false;
};
