#include "src/Base/ProfileStore/StoreExecute.h"

namespace profilestore {
namespace execute {

Rule RuleOf(Step step)
{
    switch (step) {
    case Step::SetAsideDamaged:
        // Nothing is brought over a file that cannot be kept first.
        return {Weaker::LeaveThere, Told::NotBrought};
    case Step::KeepOtherAside:
        // Neither copy may be hidden: the other stays there, and is named.
        return {Weaker::LeaveThere, Told::LeftApart};
    case Step::JoinHere:
        // The copy kept beside it is told; it may be told again next time.
        return {Weaker::KeepAsIs, Told::None};
    case Step::KeepOldAside:
        // Nothing replaced unkept: the newer copy is offered from there.
        return {Weaker::OfferFromThere, Told::StuckIn};
    case Step::MoveOldAside:
        return {Weaker::KeepNameHere, Told::None};
    case Step::Compose:
        return {Weaker::Drop, Told::None};
    case Step::LookBeforeWrite:
        // A file that lies there unseen is kept aside by the next save.
        return {Weaker::OfferFromThere, Told::None};
    case Step::MakeFolder:
    case Step::WriteCopy:
        return {Weaker::OfferFromThere, Told::StuckIn};
    case Step::Offer:
        break;
    }
    return {Weaker::KeepAsIs, Told::None};
}

namespace {

// The one order of the steps.
constexpr Step kOrder[] = {Step::SetAsideDamaged, Step::KeepOtherAside, Step::JoinHere,        Step::KeepOldAside,
                           Step::MoveOldAside,    Step::Compose,        Step::LookBeforeWrite, Step::MakeFolder,
                           Step::WriteCopy,       Step::Offer};

// Whether the course, as it stands now, takes the step.
bool Wanted(Step step, const Course& c)
{
    if (!c.go) return false;
    switch (step) {
    case Step::SetAsideDamaged:
        return c.setAsideDamaged;
    case Step::KeepOtherAside:
        return c.apart;
    case Step::JoinHere:
        return c.apart && c.keptOther;
    case Step::KeepOldAside:
        return !c.apart && c.keepOld;
    case Step::MoveOldAside:
        return !c.apart && c.moveOld;
    case Step::Compose:
        return !c.apart && c.compose;
    case Step::LookBeforeWrite:
    case Step::MakeFolder:
    case Step::WriteCopy:
        return !c.apart && c.write;
    case Step::Offer:
        return !c.apart; // a copy gone apart leaves the one here offered
    }
    return false;
}

void Done(Step step, Course* c)
{
    if (step == Step::KeepOtherAside) c->keptOther = true;
    if (step == Step::MoveOldAside) c->moved = true;
    if (step == Step::WriteCopy) c->written = true;
    if (step == Step::Compose && c->nameApart) c->told.push_back({Told::Renamed, c->name, c->target});
}

void Weaken(Step step, Course* c)
{
    const Rule rule = RuleOf(step);
    switch (rule.weaker) {
    case Weaker::LeaveThere:
    case Weaker::Drop:
        c->go = false;
        break;
    case Weaker::KeepAsIs:
        break;
    case Weaker::OfferFromThere:
        c->write = false;
        c->moveOld = false;
        break;
    case Weaker::KeepNameHere:
        c->moveOld = false;
        break;
    }
    // A name that does not carry (the copy here kept it) leaves the copy
    // under the one it has here.
    if (!c->moved && !c->moveOld && !c->ours.empty() && c->target != c->ours) {
        c->target = c->ours;
        c->compose = true;
    }
    if (rule.told != Told::None) c->told.push_back({rule.told, rule.told == Told::NotBrought ? c->name : c->ours, ""});
}

} // namespace

Course Execute(const CopyPlan& plan, Acts& acts)
{
    Course c;
    static_cast<CopyPlan&>(c) = plan;
    for (Step step : kOrder) {
        if (!Wanted(step, c)) continue;
        if (acts.Do(step, c)) Done(step, &c);
        else Weaken(step, &c);
    }
    if (!c.written) return c;
    if (!c.nameOnly) c.told.push_back({Told::Brought, c.target, ""});
    else if (c.ours != c.target) c.told.push_back({Told::Renamed, c.ours, c.target});
    return c;
}

} // namespace execute
} // namespace profilestore
