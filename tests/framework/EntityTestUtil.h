// Entities that write what happens to them into a shared journal.
#pragma once

#include "framework/Entity.h"
#include "framework/EntityManager.h"

#include <functional>
#include <string>
#include <vector>

namespace ktest {

using Journal = std::vector<std::string>;

// Probe records each lifecycle call as "name:event" in the journal it was given and counts updates
// and renders; the onUpdate, onRender and onDelete hooks let a test act from inside those calls.
class Probe : public KelmFramework::CEntity {
public:
    Probe(Journal* journal, const std::string& name) : m_journal(journal) { SetName(name); }
    ~Probe() override
    {
        // The hook runs before "delete" is noted, while the probe is still whole.
        if (onDelete) onDelete(this);
        Note("delete");
    }

    void Update(float dt) override
    {
        ++updates;
        lastDt = dt;
        Note("update");
        if (onUpdate) onUpdate(this);
    }
    void Render() override
    {
        ++renders;
        Note("render");
        if (onRender) onRender(this);
    }
    void OnGainFocus() override { Note("gain"); }
    void OnLostFocus() override { Note("lost"); }
    void OnAdded() override { Note("added"); }
    void OnAttached() override { Note("attached"); }

    int updates = 0;
    int renders = 0;
    float lastDt = 0;
    std::function<void(Probe*)> onUpdate, onRender, onDelete;

private:
    void Note(const char* what)
    {
        // With a null journal nothing is recorded, but the counters and hooks still work.
        if (m_journal) m_journal->push_back(GetName() + ":" + what);
    }
    Journal* m_journal;
};

// Entries of the journal that end with ":what".
inline Journal Only(const Journal& j, const std::string& what)
{
    Journal out;
    // The colon check keeps partial matches out: for "update", "P:update" is kept but "P:xupdate"
    // is not.
    for (const auto& s : j)
        if (s.size() > what.size() && s.compare(s.size() - what.size(), what.size(), what) == 0 &&
            s[s.size() - what.size() - 1] == ':')
            out.push_back(s);
    return out;
}

inline std::vector<std::string> Names(const std::vector<KelmFramework::CEntity*>& list)
{
    std::vector<std::string> out;
    // Null entries show as "<null>", so a list with holes still compares as strings.
    for (auto* e : list) out.push_back(e ? e->GetName() : "<null>");
    return out;
}

} // namespace ktest
