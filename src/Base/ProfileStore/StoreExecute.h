// Carries out what a start decided for one copy of a profile found in
// another save folder, step by step in one fixed order: what would be
// written over is kept aside before anything replaces it, the copy is
// written last. The steps themselves (the file calls) are the store's; a
// step that fails turns the rest into a weaker action by one stated rule
// (RuleOf), so the promises of ProfileStore.h hold after any failure, and
// the player is told what became of the copy.
#pragma once

#include <string>
#include <vector>

namespace profilestore {
namespace execute {

// The steps, in the order they are carried out.
enum class Step {
    SetAsideDamaged, // a damaged file of the copy's name here is kept aside
    KeepOtherAside,  // a copy that went apart is kept aside beside the one here
    JoinHere,        // the copy here is written again, descending from both
    KeepOldAside,    // the older copy here is kept aside before it is replaced
    MoveOldAside,    // the copy here gives up its name for the newer one's
    Compose,         // the text written: its name and marks
    LookBeforeWrite, // no file lies unseen where it goes
    MakeFolder,      // the folder of the state files
    WriteCopy,       // the copy is written here
    Offer,           // it is offered (never fails)
};

// What a failed step leaves of the plan.
enum class Weaker {
    LeaveThere,     // nothing here changes; the copy stays where it lies
    KeepAsIs,       // the step is left undone, the rest stands
    OfferFromThere, // offered as it is there, not written here: saved here when it can be
    KeepNameHere,   // written under the name it has here, the marks of both joined
    Drop,           // nothing of it at this start: merged again at the next
};

// What the player is told of a copy.
enum class Told {
    None,
    KeptAside,  // `name` is the path of a file kept aside
    Replaced,   // `name` is the path of an older copy kept aside as replaced
    Conflict,   // `name` went apart from the copy there, kept aside as `other`
    LeftApart,  // `name`'s copy there went apart and could not be kept here
    NotBrought, // `name`'s copy there could not be brought or kept here
    StuckIn,    // newer progress there could not be written here
    Brought,    // newer progress of `name` was brought
    Renamed,    // `name` is offered as `other`
};

struct Tell {
    Told kind = Told::None;
    std::string name;
    std::string other;
    bool operator==(const Tell& t) const { return kind == t.kind && name == t.name && other == t.other; }
};

struct Rule {
    Weaker weaker;
    Told told;
};
// The weaker action a failed step turns into, and what is told of it.
Rule RuleOf(Step step);

// What was decided for one copy there.
struct CopyPlan {
    std::string name;   // its file's name there
    std::string ours;   // the profile's name here; "" when it is new here
    std::string target; // the name it is written and offered under
    bool setAsideDamaged = false;
    bool apart = false;     // both stay: it is kept aside here, the copy here joined
    bool keepOld = false;   // the copy here is on disk and is replaced
    bool moveOld = false;   // the name it has there carries: the copy here moves aside
    bool compose = false;   // written with another name or mark than it has there
    bool nameApart = false; // new here, under a name of its own (told)
    bool nameOnly = false;  // newer by its name only: no progress is told
    bool write = true;
};

// The plan as it is carried out: weakened where a step failed.
struct Course : CopyPlan {
    bool go = true;         // false: nothing more of it is done at this start
    bool keptOther = false; // the copy gone apart is kept aside here
    bool moved = false;     // the copy here gave up its name
    bool written = false;
    std::vector<Tell> told;
};

class Acts {
public:
    virtual ~Acts() = default;
    // Carries out the step as the course now stands; false when it failed.
    virtual bool Do(Step step, Course& course) = 0;
};

// The plan carried out through `acts`; what became of it and what to tell.
Course Execute(const CopyPlan& plan, Acts& acts);

} // namespace execute
} // namespace profilestore
