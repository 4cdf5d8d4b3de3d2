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

void Weaken(Step step, Course* c)
{
    const Rule rule = RuleOf(step);
    switch (rule.weaker) {
    case Weaker::LeaveThere:
        c->offer = false;
        c->write = false;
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
    case Weaker::Drop:
        c->offer = false;
        c->write = false;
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
    auto step = [&](Step s) {
        if (acts.Do(s, c)) return true;
        Weaken(s, &c);
        return false;
    };
    if (c.setAsideDamaged && !step(Step::SetAsideDamaged)) return c;
    if (c.apart) {
        if (step(Step::KeepOtherAside)) step(Step::JoinHere);
        c.offer = false; // the copy here stays offered as it is
        return c;
    }
    if (c.keepOld) step(Step::KeepOldAside);
    if (c.moveOld) c.moved = step(Step::MoveOldAside);
    if (c.compose && !step(Step::Compose)) return c;
    if (c.nameApart) c.told.push_back({Told::Renamed, c.name, c.target});
    if (c.write) c.written = step(Step::LookBeforeWrite) && step(Step::MakeFolder) && step(Step::WriteCopy);
    acts.Do(Step::Offer, c);
    if (!c.written) return c;
    if (!c.nameOnly) c.told.push_back({Told::Brought, c.target, ""});
    else if (c.ours != c.target) c.told.push_back({Told::Renamed, c.ours, c.target});
    return c;
}

} // namespace execute
} // namespace profilestore
