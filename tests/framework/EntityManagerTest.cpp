/*
 * Tests EntityManager with Probe entities that log each event into a shared Journal. It covers
 * when pending entities are admitted, pause and the active flag, deferred deletion of destroyed
 * subtrees, lookup by dotted full name, render order by layer then depth, and the screen stack
 * with its focus gain and lost calls. Every entity is made through the fixture, which hands
 * ownership to the manager. TearDown then destroys the manager and compares the live-object count,
 * so any leaked or doubly deleted entity fails the test. Most checks compare just the journal
 * entries of one kind, as picked by Only.
 */
#include "EntityTestUtil.h"

#include "framework/EntityRef.h"
#include "platform/Heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using namespace KelmFramework;
using ktest::Journal;
using ktest::Names;
using ktest::Only;
using ktest::Probe;

namespace {

// The liveBefore snapshot is taken when the fixture is built, before any Probe exists, so TearDown
// can demand that every entity made in the test is gone.
struct ManagerTest : ::testing::Test {
    Journal journal;
    std::unique_ptr<EntityManager> manager = std::make_unique<EntityManager>();
    int liveBefore = LiveObjectCount;

    // The new Probe stays pending until the next Update admits it: it is not found by name and not
    // updated before then.
    Probe* Make(const std::string& name)
    {
        auto* p = new Probe(&journal, name);
        manager->AddEntity(p);
        return p;
    }
    void TearDown() override
    {
        // Resetting first makes the manager delete everything it still owns, pending entities
        // included, so the count must be back to its starting value.
        manager.reset();
        EXPECT_EQ(LiveObjectCount, liveBefore);
    }
};

// Admission happens at the end of a pass, and the admitting pass does not update. An entity made
// inside onUpdate is therefore first updated one pass after the one that made it.
TEST_F(ManagerTest, AnEntityAddedDuringAPassIsUpdatedFromTheNextOne)
{
    Probe* spawner = Make("spawner");
    Probe* child = nullptr;
    spawner->onUpdate = [&](Probe*) {
        if (!child) child = Make("child");
    };
    manager->Update(0.1f); // admits the spawner
    // The pass that admitted the spawner did not run its onUpdate.
    EXPECT_EQ(spawner->updates, 0);
    EXPECT_EQ(manager->FindEntity("spawner"), spawner);

    manager->Update(0.1f); // spawner runs and makes the child
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->updates, 0);
    EXPECT_EQ(manager->FindEntity("child"), child); // admitted at the end of the pass

    // The child's first update gets this pass's dt of 0.25, which lastDt records.
    manager->Update(0.25f);
    EXPECT_EQ(child->updates, 1);
    EXPECT_FLOAT_EQ(child->lastDt, 0.25f);
    // Each entity logs added once, in the order it was admitted.
    EXPECT_EQ(Only(journal, "added"), (Journal{"spawner:added", "child:added"}));
}

// Stop on a parent freezes updates of its whole subtree while Render still draws it. An inactive
// entity stays un-updated even after Resume.
TEST_F(ManagerTest, PauseFreezesUpdatesButNotDrawing)
{
    Probe* screen = Make("screen");
    Probe* child = Make("child");
    child->AttachTo(screen);
    Probe* idle = Make("idle");
    idle->SetActive(false);
    // Update(0) admits all three before the pause is applied.
    manager->Update(0);

    screen->Stop();
    manager->Update(0.1f);
    manager->Render();
    // Screen and child are paused and idle is inactive, so none of them ran.
    EXPECT_EQ(screen->updates + child->updates + idle->updates, 0);
    EXPECT_EQ(screen->renders, 1);
    EXPECT_EQ(child->renders, 1);

    screen->Resume();
    manager->Update(0.1f);
    EXPECT_EQ(child->updates, 1);
    EXPECT_EQ(idle->updates, 0);
}

TEST_F(ManagerTest, DestroyedEntitiesAreSkippedThenDeletedWithTheirSubtree)
{
    Probe* parent = Make("parent");
    Probe* child = Make("child");
    child->AttachTo(parent);
    Probe* other = Make("other");
    manager->Update(0);
    // The ref is taken now so that, after deletion, it can show that the id no longer resolves.
    EntityRef childRef(child);

    // Destroy marks parent and child at once but deletes nothing. Both stay in the render list and
    // reachable by id until the next Update, while Render already skips them.
    parent->Destroy();
    manager->Render();
    EXPECT_EQ(parent->renders, 0);
    EXPECT_EQ(other->renders, 1);
    EXPECT_EQ(manager->GetRenderList().size(), 3u); // still listed until the next update
    EXPECT_TRUE(manager->IsEntityAlive(other->GetId()));
    // The destroyed child is no longer alive even though GetEntity still returns its pointer.
    EXPECT_FALSE(manager->IsEntityAlive(child->GetId()));
    EXPECT_EQ(manager->GetEntity(child->GetId()), child);

    manager->Update(0);
    // Parent is deleted before its child.
    EXPECT_EQ(Only(journal, "delete"), (Journal{"parent:delete", "child:delete"}));
    EXPECT_EQ(Names(manager->GetEntities()), (std::vector<std::string>{"other"}));
    EXPECT_EQ(Names(manager->GetRenderList()), (std::vector<std::string>{"other"}));
    EXPECT_EQ(childRef.Get(), nullptr);
    EXPECT_EQ(manager->GetEntity(childRef.GetId()), nullptr);
    // Of the three probes only other remains.
    EXPECT_EQ(LiveObjectCount, liveBefore + 1);
}

// FindEntity matches the full dotted name from the root, so b attached to a is found only as a.b.
// An empty name never matches, and destroying by it does nothing.
TEST_F(ManagerTest, FindAndDestroyByName)
{
    Probe* a = Make("a");
    Probe* b = Make("b");
    Probe* nameless = Make("");
    b->AttachTo(a);
    EXPECT_EQ(manager->FindEntity("a"), nullptr); // pending entities are not found
    manager->Update(0);
    EXPECT_EQ(manager->FindEntity("a.b"), b);
    EXPECT_EQ(manager->FindEntity("b"), nullptr);
    EXPECT_EQ(manager->FindEntity(""), nullptr);
    manager->DestroyEntityByName("");
    EXPECT_TRUE(nameless->IsAlive());
    manager->DestroyEntityByName("a.b");
    EXPECT_FALSE(b->IsAlive());
    EXPECT_TRUE(a->IsAlive());
    manager->DestroyEntity(a);
    EXPECT_FALSE(a->IsAlive());
}

TEST_F(ManagerTest, AddingTwiceOrNullIsIgnoredAndRemovePendingHandsBack)
{
    Probe* a = Make("a");
    manager->AddEntity(a);
    manager->AddEntity(nullptr);
    // Once only: the second add of a and the null add were both ignored.
    EXPECT_EQ(manager->GetPending().size(), 1u);

    auto* kept = new Probe(&journal, "kept");
    manager->AddEntity(kept);
    // Taken back out before admission, so the Update below never admits it.
    manager->RemovePending(kept);
    manager->Update(0);
    EXPECT_EQ(Names(manager->GetEntities()), (std::vector<std::string>{"a"}));
    delete kept; // the caller owns it again
}

// ---- render order ----

TEST_F(ManagerTest, RenderOrderIsLayerThenDepthAndStableForEqualKeys)
{
    // Expected order is layer 2 first, then layer 3 by rising z (shallow 5 before deep 10), then
    // layer 4. In layer 4, tie1, tie2 and nan all count as depth 0 and so keep the order they were
    // made in.
    Probe* deep = Make("deep");
    Probe* shallow = Make("shallow");
    Probe* low = Make("low");
    Probe* tie1 = Make("tie1");
    Probe* tie2 = Make("tie2");
    Probe* nan = Make("nan");
    deep->SetLayer(3);
    deep->SetZ(10);
    shallow->SetLayer(3);
    shallow->SetZ(5);
    low->SetLayer(2);
    low->SetZ(100);
    tie1->SetLayer(4);
    tie2->SetLayer(4);
    nan->SetLayer(4);
    nan->SetZ(NAN); // counts as depth 0, between nothing and everything
    manager->Update(0);
    manager->Render();
    EXPECT_EQ(Only(journal, "render"),
              (Journal{"low:render", "shallow:render", "deep:render", "tie1:render", "tie2:render", "nan:render"}));

    // Equal keys keep their order over any number of re-sorts.
    for (int i = 0; i < 20; ++i) {
        // With i % 3, deep moves among depths 0, 1 and 2 inside layer 3, forcing a real re-sort
        // each time while tie1 and tie2 in layer 4 must keep their relative order.
        deep->SetZ(float(i % 3));
        manager->SortRenderList();
        auto names = Names(manager->GetRenderList());
        auto t1 = std::find(names.begin(), names.end(), "tie1");
        auto t2 = std::find(names.begin(), names.end(), "tie2");
        EXPECT_LT(t1, t2);
    }
}

TEST_F(ManagerTest, SetZAndInheritedDepthTriggerAResort)
{
    Probe* a = Make("a");
    Probe* b = Make("b");
    Probe* parent = Make("parent");
    parent->SetZ(-100);
    b->AttachTo(parent);
    a->SetZ(1);
    // With parent back at 0, b's inherited depth is 0 too, so b and parent tie and a, at depth 1,
    // comes last.
    parent->SetZ(0);
    manager->Update(0);
    manager->Render();
    // b joined the list first, when it was attached; equal depths keep that.
    EXPECT_EQ(Names(manager->GetRenderList()), (std::vector<std::string>{"b", "parent", "a"}));
    // Render sorted the list and cleared the flag; a later depth change sets it again.
    EXPECT_FALSE(manager->IsSortNeeded());

    parent->SetZ(5); // carries its child b in front of a
    EXPECT_TRUE(manager->IsSortNeeded());
    manager->Render();
    EXPECT_EQ(Names(manager->GetRenderList()), (std::vector<std::string>{"a", "b", "parent"}));
    // Ordering is strict: a at depth 1 comes before b at inherited depth 5, but not the reverse.
    EXPECT_TRUE(EntityManager::CompareRenderOrder(a, b));
    EXPECT_FALSE(EntityManager::CompareRenderOrder(b, a));
}

// ---- screens and focus ----

struct Step {
    const char* what;
    // Acts on the fixture and the shared screen array, and may null an entry once that screen is
    // deleted so later steps do not use it.
    std::function<void(ManagerTest&, Probe**)> act;
    // Expected gain and lost entries for this step, in order.
    Journal focus; // the gain/lost entries the step produces
};

// Steps run in sequence on one stack, each checked only for its focus entries. The new top gains
// and the covered one loses, removing a screen below the top tells only that screen, and removing
// one not on the stack does nothing.
TEST_F(ManagerTest, FocusTableForPushRemoveAndDestroy)
{
    Probe* s[3] = {Make("A"), Make("B"), Make("C")};
    manager->Update(0);
    const Step steps[] = {
        {"push on empty", [](ManagerTest& t, Probe** p) { t.manager->PushScreen(p[0]); }, {"A:gain"}},
        {"push covers", [](ManagerTest& t, Probe** p) { t.manager->PushScreen(p[1]); }, {"A:lost", "B:gain"}},
        {"push third", [](ManagerTest& t, Probe** p) { t.manager->PushScreen(p[2]); }, {"B:lost", "C:gain"}},
        {"remove below top", [](ManagerTest& t, Probe** p) { t.manager->RemoveScreen(p[1]); }, {"B:lost"}},
        {"remove not on stack", [](ManagerTest& t, Probe** p) { t.manager->RemoveScreen(p[1]); }, {}},
        {"push B again", [](ManagerTest& t, Probe** p) { t.manager->PushScreen(p[1]); }, {"C:lost", "B:gain"}},
        {"remove top", [](ManagerTest& t, Probe** p) { t.manager->RemoveScreen(p[1]); }, {"B:lost", "C:gain"}},
        {"destroy top: popped next pass, no lost call",
         [](ManagerTest& t, Probe** p) {
             // A destroyed top gets no lost call. The next Update pops it, and A, the screen
             // below, gains because B was removed earlier.
             p[2]->Destroy();
             t.manager->Update(0);
             // The Update deleted C, so the array must not keep its pointer.
             p[2] = nullptr;
         },
         {"A:gain"}},
        {"remove last", [](ManagerTest& t, Probe** p) { t.manager->RemoveScreen(p[0]); }, {"A:lost"}},
        {"remove on empty", [](ManagerTest& t, Probe** p) { t.manager->RemoveScreen(p[0]); }, {}},
    };
    for (const Step& step : steps) {
        journal.clear();
        step.act(*this, s);
        Journal focus;
        for (auto& e : journal)
            if (e.find(":gain") != std::string::npos || e.find(":lost") != std::string::npos) focus.push_back(e);
        EXPECT_EQ(focus, step.focus) << step.what;
    }
}

// Focus after the deletion pass goes only to a screen that is both live and on top.
TEST_F(ManagerTest, OnlyALiveNewTopGetsFocusAfterDeletion)
{
    Probe* a = Make("A");
    Probe* b = Make("B");
    Probe* c = Make("C");
    manager->Update(0);
    manager->PushScreen(a);
    manager->PushScreen(b);
    manager->PushScreen(c);
    journal.clear();
    // Both upper screens are destroyed before one Update. B is destroyed, so it never gains, and
    // A, the live screen left on top, does.
    c->Destroy();
    b->Destroy();
    manager->Update(0);
    EXPECT_EQ(Only(journal, "gain"), (Journal{"A:gain"}));
    EXPECT_EQ(manager->GetTopScreen(), a);

    // A destroyed screen below the top leaves without touching the focus.
    Probe* d = Make("D");
    manager->Update(0);
    manager->PushScreen(d);
    journal.clear();
    // A sits below D, so its deletion leaves D on top and sends no gain.
    a->Destroy();
    manager->Update(0);
    EXPECT_TRUE(Only(journal, "gain").empty());
    // Only D is left on the stack.
    EXPECT_EQ(manager->GetScreenStack().size(), 1u);
}

// Leaving a screen frees much at once: the pass that deletes an entity that
// was ever a screen (on the stack or already taken off it) gives the free
// heap back, once; other deletions do not.
TEST_F(ManagerTest, DeletingAScreenGivesTheFreeHeapBack)
{
    Probe* a = Make("A");
    Probe* b = Make("B");
    Probe* c = Make("C");
    Probe* plain = Make("plain");
    manager->Update(0);
    manager->PushScreen(a);
    manager->PushScreen(b);
    manager->PushScreen(c);
    manager->RemoveScreen(c);
    // Counted from after c was taken off the stack, yet c still counts as having been a screen.
    const int before = platform::FreedHeapReturnRequests();
    plain->Destroy();
    manager->Update(0);
    // Deleting an entity that was never a screen asks nothing.
    EXPECT_EQ(platform::FreedHeapReturnRequests(), before);
    c->Destroy();
    manager->Update(0);
    EXPECT_EQ(platform::FreedHeapReturnRequests(), before + 1);
    a->Destroy();
    b->Destroy();
    manager->Update(0);
    // Two screens deleted in one pass still make a single request.
    EXPECT_EQ(platform::FreedHeapReturnRequests(), before + 2);
}

TEST_F(ManagerTest, DeletedScreensLeaveNoStackEntryBehind)
{
    Probe* a = Make("A");
    Probe* b = Make("B");
    manager->Update(0);
    manager->PushScreen(a);
    manager->PushScreen(b);
    // B is on the stack twice, and its deletion must remove both entries.
    manager->PushScreen(b);
    b->Destroy();
    manager->Update(0);
    EXPECT_EQ(Names(manager->GetScreenStack()), (std::vector<std::string>{"A"}));

    // Even an entity deleted behind the manager's back.
    auto* loose = new Probe(&journal, "loose");
    // Pushed without ever being added to the manager, and deleted with no Update in between. The
    // delete alone must take it off the stack.
    manager->PushScreen(loose);
    delete loose;
    EXPECT_EQ(manager->GetTopScreen(), a);
}

// Screens that take themselves off the stack when deleted, as real screens do.
class SelfRemovingScreen : public Probe {
public:
    using Probe::Probe;
    // Runs during manager shutdown in the test below. GetManager is checked because an entity can
    // outlive its manager, which then reads as null.
    ~SelfRemovingScreen() override
    {
        if (GetManager()) GetManager()->RemoveScreen(this);
    }
};

// Screens that remove themselves from inside their destructors during shutdown must cause no gain
// or lost calls, and both are still deleted.
TEST_F(ManagerTest, ShutdownMakesNoFocusCalls)
{
    auto* a = new SelfRemovingScreen(&journal, "A");
    auto* b = new SelfRemovingScreen(&journal, "B");
    manager->AddEntity(a);
    manager->AddEntity(b);
    manager->Update(0);
    manager->PushScreen(a);
    manager->PushScreen(b);
    journal.clear();
    manager.reset();
    EXPECT_TRUE(Only(journal, "gain").empty());
    EXPECT_TRUE(Only(journal, "lost").empty());
    EXPECT_EQ(Only(journal, "delete").size(), 2u);
}

// Shutdown deletes admitted entities, then pending ones, then any entities that those deletions
// add.
TEST_F(ManagerTest, ShutdownDeletesPendingEntitiesAndThoseTheirDestructorsAdd)
{
    Probe* admitted = Make("admitted");
    manager->Update(0);
    // A raw pointer is kept because unique_ptr::reset clears the stored pointer before deleting
    // the manager, so the hook cannot reach it through manager.
    EntityManager* m = manager.get();
    // The admitted probe's delete hook adds a new entity to the manager being torn down, and the
    // expected journal shows it deleted last.
    admitted->onDelete = [this, m](Probe*) { m->AddEntity(new Probe(&journal, "late")); };
    Make("pending");
    manager.reset();
    EXPECT_EQ(Only(journal, "delete"), (Journal{"admitted:delete", "pending:delete", "late:delete"}));
}

// Handlers that make, destroy, hide and re-parent entities in the middle of
// the update and render passes; run under AddressSanitizer this shows that no
// pass touches a deleted entity.
TEST_F(ManagerTest, SurvivesHandlersThatChangeTheWorldDuringThePass)
{
    // The fixed seed makes the sequence of actions, and so each run, repeatable.
    std::mt19937 rng(12345);
    // Refs rather than raw pointers, so that an entity deleted by the manager resolves to null
    // instead of dangling.
    std::vector<EntityRef> refs;
    auto pick = [&]() -> CEntity* {
        if (refs.empty()) return nullptr;
        // Can return null for an entity deleted since the last clean-up, or a destroyed one not
        // yet deleted, which is why every caller checks the result.
        return refs[rng() % refs.size()].Get();
    };
    std::function<void(Probe*)> chaos = [&](Probe* self) {
        // Spawning has weight 2 of 9; each other action has 1 of 9.
        switch (rng() % 9) {
        case 0:
        case 1: {
            // Spawned probes get no journal and inherit the same chaos handler, so they keep
            // spawning and mutating.
            auto* p = new Probe(nullptr, "spawn");
            manager->AddEntity(p);
            p->onUpdate = chaos;
            // Depth changes made from inside the render pass itself.
            p->onRender = [&](Probe*) {
                if (CEntity* e = pick()) e->SetZ(float(rng() % 7));
            };
            if (rng() % 2)
                if (CEntity* parent = pick()) p->AttachTo(parent);
            refs.emplace_back(p);
            break;
        }
        case 2:
            if (CEntity* e = pick()) e->Destroy();
            break;
        case 3:
            self->Destroy();
            break;
        case 4:
            if (CEntity* e = pick()) e->Hide();
            break;
        case 5:
            if (CEntity* e = pick()) e->Show();
            break;
        case 6:
            if (CEntity* e = pick()) manager->PushScreen(e);
            break;
        case 7:
            if (CEntity* e = pick()) manager->RemoveScreen(e);
            break;
        case 8:
            if (CEntity* e = pick()) e->Detach();
            break;
        }
    };
    // Eight seed entities run chaos on every update they receive.
    for (int i = 0; i < 8; ++i) {
        Probe* p = Make("seed");
        p->onUpdate = chaos;
        refs.emplace_back(p);
    }
    for (int frame = 0; frame < 300; ++frame) {
        manager->Update(0.016f);
        manager->Render();
        // Drop references that no longer resolve.
        refs.erase(std::remove_if(refs.begin(), refs.end(), [](const EntityRef& r) { return !r.Get(); }), refs.end());
        // Bounds growth: past 400 refs, every second one is destroyed.
        if (refs.size() > 400) {
            for (size_t i = 0; i < refs.size(); i += 2)
                if (CEntity* e = refs[i].Get()) e->Destroy();
        }
        // After each frame the list and each listed entity's own flag must agree.
        for (CEntity* e : manager->GetRenderList()) ASSERT_TRUE(e->IsInRenderList());
    }
    journal.clear();
}

} // namespace
