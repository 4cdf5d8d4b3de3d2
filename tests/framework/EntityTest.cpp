/*
 * Tests CEntity mostly on its own, with no manager. It covers how position, scale, angle, opacity
 * and depth combine down a parent chain into screen values, and how positions are set back from
 * them. It also covers layer inheritance, the depth limit and other attach rules, deletion and
 * id-based references. Render-list membership needs an EntityManager to hold the list, so those
 * tests use the Membership fixture. Entities live on the stack or are made with new and deleted
 * explicitly.
 */
#include "EntityTestUtil.h"

#include "framework/EntityRef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace KelmFramework;
using ktest::Journal;
using ktest::Probe;

namespace {

// Angles are in radians, so kPi / 2 is a quarter turn.
constexpr float kPi = 3.14159265f;

// Local placement of one entity: offset, uniform scale and angle.
struct Node {
    float x, y, scale, angle;
};

// A three-level chain root -> mid -> leaf, each from a Node.
struct Chain {
    // Declared root first, so destruction runs leaf, mid, root and each child goes before its
    // parent.
    CEntity root, mid, leaf;
    Chain(Node r, Node m, Node l)
    {
        Set(root, r);
        Set(mid, m);
        Set(leaf, l);
        mid.AttachTo(&root);
        leaf.AttachTo(&mid);
    }
    static void Set(CEntity& e, Node n)
    {
        e.SetXY(n.x, n.y);
        e.SetScale(n.scale);
        e.SetAngle(n.angle);
    }
};

struct PositionCase {
    const char* what;
    Node root, mid, leaf;
    // Expected screen position of the leaf.
    float scrX, scrY;
};

// Worked examples: with parent scale 2, 100 + 2·10 = 120 and 50 + 2·5 = 60. A quarter turn maps
// the leaf's (10, 0) to (0, 10), as does π/4 + π/4. The leaf's own scale 3 and angle 1 leave it at
// mid's (5, 5) plus (10, 0).
const PositionCase kPositions[] = {
    {"plain offsets", {100, 50, 1, 0}, {0, 0, 1, 0}, {10, 5, 1, 0}, 110, 55},
    {"parent scale 2", {0, 0, 1, 0}, {100, 50, 2, 0}, {10, 5, 1, 0}, 120, 60},
    {"parent turned a quarter", {0, 0, 1, 0}, {0, 0, 1, kPi / 2}, {10, 0, 1, 0}, 0, 10},
    {"grandparent scale reaches the leaf", {0, 0, 2, 0}, {0, 0, 1, 0}, {10, 0, 1, 0}, 20, 0},
    {"angles add up", {0, 0, 1, kPi / 4}, {0, 0, 1, kPi / 4}, {10, 0, 1, 0}, 0, 10},
    {"own scale and angle do not move the entity", {0, 0, 1, 0}, {5, 5, 1, 0}, {10, 0, 3, 1}, 15, 5},
};

class ScreenPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ScreenPosition, IsComputedAndSetBackThroughTheChain)
{
    const PositionCase& c = GetParam();
    Chain ch(c.root, c.mid, c.leaf);
    EXPECT_NEAR(ch.leaf.GetScrX(), c.scrX, 1e-4) << c.what;
    EXPECT_NEAR(ch.leaf.GetScrY(), c.scrY, 1e-4) << c.what;

    // Moves the leaf away first, so SetScrXY has to compute the local position rather than find it
    // already there.
    ch.leaf.SetXY(-7, 3);
    ch.leaf.SetScrXY(c.scrX, c.scrY);
    // The inverse divides by the parent's own scale: exact only when the
    // grandparent's scale is 1.
    if (c.root.scale == 1) {
        EXPECT_NEAR(ch.leaf.GetX(), c.leaf.x, 1e-4) << c.what;
        EXPECT_NEAR(ch.leaf.GetY(), c.leaf.y, 1e-4) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Entity, ScreenPosition, ::testing::ValuesIn(kPositions),
                         [](const ::testing::TestParamInfo<PositionCase>& p) { return std::to_string(p.index); });

// Under a grandparent of scale 2 the screen x is 20, yet setting screen x to 20 gives local 20,
// not 10, because only mid's scale of 1 is divided out. With parent scale 2 at (100, 50), screen
// (120, 60) maps back to (10, 5).
TEST(Entity, SetScrDividesByTheParentsOwnScale)
{
    Chain ch({0, 0, 2, 0}, {0, 0, 1, 0}, {10, 0, 1, 0});
    EXPECT_FLOAT_EQ(ch.leaf.GetScrX(), 20);
    ch.leaf.SetScrX(20);
    EXPECT_FLOAT_EQ(ch.leaf.GetX(), 20);

    Chain p({0, 0, 1, 0}, {100, 50, 2, 0}, {0, 0, 1, 0});
    p.leaf.SetScrX(120);
    p.leaf.SetScrY(60);
    EXPECT_FLOAT_EQ(p.leaf.GetX(), 10);
    EXPECT_FLOAT_EQ(p.leaf.GetY(), 5);
    p.leaf.SetScrZ(7);
    // With no parent depth, the screen depth is just the set value.
    EXPECT_FLOAT_EQ(p.leaf.GetScrPosZ(), 7);
}

// Dividing by a zero parent scale would blow up, so that axis keeps its local value. X stays 3
// while y still follows to 60, and once both scales are 0 neither setter changes anything.
TEST(Entity, SetScrUnderAZeroScaleParentKeepsThatCoordinate)
{
    CEntity parent, child;
    child.AttachTo(&parent);
    child.SetXY(3, 4);
    parent.SetScaleX(0);
    child.SetScrX(50);
    child.SetScrXY(50, 60);
    EXPECT_FLOAT_EQ(child.GetX(), 3);
    EXPECT_FLOAT_EQ(child.GetY(), 60);
    parent.SetScale(0);
    child.SetScrY(10);
    child.SetScrXY(1, 2);
    EXPECT_FLOAT_EQ(child.GetX(), 3);
    EXPECT_FLOAT_EQ(child.GetY(), 60);
    // The forward computation through a zero scale still yields a finite value.
    EXPECT_TRUE(std::isfinite(child.GetScrX()));
}

TEST(Entity, AbsoluteValuesCombineDownTheChain)
{
    CEntity a, b, c;
    b.AttachTo(&a);
    c.AttachTo(&b);
    a.SetOpacity(0.5f);
    b.SetOpacity(0.5f);
    c.SetOpacity(0.8f);
    a.SetScaleX(2);
    b.SetScaleY(3);
    c.SetScale(0.5f);
    a.SetAngle(0.25f);
    c.SetAngle(0.5f);
    a.SetZ(10);
    b.SetZ(-4);
    c.SetZ(1);
    // Opacity multiplies: 0.5·0.5·0.8 = 0.2. Scale goes per axis: x 2·1·0.5 = 1, y 1·3·0.5 = 1.5,
    // and GetScrScale gives the larger. Angles add to 0.25 + 0.5, and depths to 10 − 4 + 1 = 7.
    EXPECT_FLOAT_EQ(c.GetScrOpacity(), 0.2f);
    EXPECT_FLOAT_EQ(c.GetScrScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(c.GetScrScaleY(), 1.5f);
    EXPECT_FLOAT_EQ(c.GetScrScale(), 1.5f);
    EXPECT_FLOAT_EQ(c.GetScrAngle(), 0.75f);
    EXPECT_FLOAT_EQ(c.GetScrPosZ(), 7);
    // Without rotation: x scaled by the parents' absolute scale.
    c.SetXY(10, 10);
    // Only the parents' scales apply, not c's own 0.5: 10·2·1 = 20 and 10·1·3 = 30.
    EXPECT_FLOAT_EQ(c.GetAbsX(), 20);
    EXPECT_FLOAT_EQ(c.GetAbsY(), 30);

    CEntity s;
    s.SetScaleX(2);
    s.SetScaleY(3);
    // GetScale reports the larger axis; opacity is clamped to [0, 1], with NaN becoming 0.
    EXPECT_FLOAT_EQ(s.GetScale(), 3);
    s.SetOpacity(1.5f);
    EXPECT_FLOAT_EQ(s.GetOpacity(), 1);
    s.SetOpacity(-2);
    EXPECT_FLOAT_EQ(s.GetOpacity(), 0);
    s.SetOpacity(NAN);
    EXPECT_FLOAT_EQ(s.GetOpacity(), 0);
}

// Layer 0 means unset. Grandchild, with itself and child at 0, takes root's 5, while own's 3
// overrides inheritance.
TEST(Entity, LayerIsInheritedFromTheNearestNonZeroAncestor)
{
    CEntity root, child, grandchild, own;
    child.AttachTo(&root);
    grandchild.AttachTo(&child);
    own.AttachTo(&child);
    EXPECT_EQ(root.GetLayer(), 0);
    root.SetLayer(5);
    own.SetLayer(3);
    EXPECT_EQ(grandchild.GetLayer(), 5);
    EXPECT_EQ(own.GetLayer(), 3);
}

TEST(Entity, TreesStopAtTheirMaximumDepth)
{
    // Each new entity attached to the previous one: past the limit every
    // attach is refused, so walks stay short and the stack holds.
    const int count = 20000;
    std::vector<std::unique_ptr<CEntity>> chain;
    for (int i = 0; i < count; ++i) {
        chain.emplace_back(new CEntity);
        if (i > 0) chain[size_t(i)]->AttachTo(chain[size_t(i) - 1].get());
    }
    // Entity i has i ancestors, so index limit is the deepest one allowed and limit + 1 is
    // refused.
    const size_t limit = size_t(CEntity::kMaxTreeDepth);
    EXPECT_EQ(chain[limit - 1].get(), chain[limit]->GetParent());
    EXPECT_EQ(nullptr, chain[limit + 1]->GetParent()) << "refused: it starts a tree of its own";
    int deepest = 0;
    for (auto& e : chain) {
        int level = 0;
        // Counts ancestors, the depth the limit applies to.
        for (CEntity* p = e->GetParent(); p; p = p->GetParent()) ++level;
        deepest = std::max(deepest, level);
    }
    EXPECT_EQ(CEntity::kMaxTreeDepth, deepest);
    chain[0]->SetX(5.0f);
    // The screen position of the deepest entity walks every ancestor up to chain[0].
    EXPECT_FLOAT_EQ(5.0f, chain[limit]->GetScrX());

    // A subtree counts with its height: two chains of 200 cannot be joined.
    CEntity a, b;
    std::vector<std::unique_ptr<CEntity>> below;
    CEntity* last = &b;
    for (int i = 0; i < 200; ++i) {
        below.emplace_back(new CEntity);
        ASSERT_TRUE(below.back()->AttachTo(last));
        last = below.back().get();
    }
    // The check adds b's own height, 200 levels below it, to the new parent's depth; under the
    // root a that still fits.
    EXPECT_FALSE(b.WouldBeTooDeepUnder(&a));
    EXPECT_TRUE(b.AttachTo(&a));
    b.Detach();
    // chain[100] already has 100 ancestors, and adding b's height passes the limit.
    EXPECT_TRUE(b.WouldBeTooDeepUnder(chain[100].get()));
    EXPECT_FALSE(b.AttachTo(chain[100].get()));
    EXPECT_EQ(nullptr, b.GetParent());
    below.clear();
}

TEST(Entity, FullNameAndAttachRules)
{
    CEntity screen, button, icon;
    screen.SetName("screen");
    button.SetName("button");
    icon.SetName("icon");
    button.AttachTo(&screen);
    icon.AttachTo(&button);
    EXPECT_EQ(icon.GetFullName(), "screen.button.icon");

    // A cycle is refused, as is null; the old link stays.
    screen.AttachTo(&icon);
    screen.AttachTo(&screen);
    icon.AttachTo(nullptr);
    EXPECT_EQ(screen.GetParent(), nullptr);
    EXPECT_EQ(icon.GetParent(), &button);

    CEntity other;
    other.AttachTo(&screen);
    button.AttachTo(&screen); // again: moves to the end
    ASSERT_EQ(screen.GetChildren().size(), 2u);
    EXPECT_EQ(screen.GetChildren()[0], &other);
    EXPECT_EQ(screen.GetChildren()[1], &button);

    button.Detach();
    // Once detached, the full name is its own name alone.
    EXPECT_EQ(button.GetFullName(), "button");
    EXPECT_EQ(screen.GetChildren().size(), 1u);
}

// Destroy marks the existing subtree, but an entity attached to a destroyed parent later is not
// marked. Deleting an entity unlinks it both ways: its children become roots and its parent drops
// it.
TEST(Entity, DeletionUnlinksParentAndChildrenAndCountsDown)
{
    int before = LiveObjectCount;
    auto* parent = new CEntity;
    auto* child = new CEntity;
    auto* grandchild = new CEntity;
    child->AttachTo(parent);
    grandchild->AttachTo(child);
    EXPECT_EQ(LiveObjectCount, before + 3);

    parent->Destroy();
    EXPECT_TRUE(child->IsDestroyed());
    EXPECT_TRUE(grandchild->IsDestroyed());
    auto* late = new CEntity;
    late->AttachTo(parent);
    EXPECT_FALSE(late->IsDestroyed());

    delete child; // detaches from parent, grandchild becomes a root
    EXPECT_EQ(grandchild->GetParent(), nullptr);
    EXPECT_EQ(parent->GetChildren().size(), 1u);
    delete parent;
    EXPECT_EQ(late->GetParent(), nullptr);
    delete late;
    delete grandchild;
    EXPECT_EQ(LiveObjectCount, before);
}

// After Destroy a ref still resolves while GetAlive already returns null; Get returns null only
// after delete.
TEST(Entity, RefsResolveUntilDeletionAndIdsAreNeverReused)
{
    auto* e = new CEntity;
    EntityRef ref(e);
    TEntityRef<CEntity> typed(e);
    EntityId id = e->GetId();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(ref.Get(), e);
    EXPECT_EQ(typed.Get(), e);

    e->Destroy();
    EXPECT_EQ(ref.Get(), e);
    EXPECT_EQ(ref.GetAlive(), nullptr);
    delete e;
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_FALSE(ref);
    EXPECT_EQ(typed.Get(), nullptr);

    // A new entity, even at the same address, gets a new id.
    CEntity fresh;
    // Ids increase, so a ref to an old id never resolves to a new entity at the same address.
    EXPECT_GT(fresh.GetId(), id);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(EntityRef().Get(), nullptr);
    // A null ref carries id 0, which no real entity has, as the nonzero check above shows.
    EXPECT_EQ(EntityRef(nullptr).GetId(), 0u);
}

// Render membership needs a manager to keep the list.
struct Membership : ::testing::Test {
    // The manager is a plain member, so it and the probes it owns are deleted with the fixture.
    EntityManager manager;
    Probe* Make(const char* name)
    {
        auto* p = new Probe(nullptr, name);
        manager.AddEntity(p);
        return p;
    }
    // Also asserts that the entity's own flag agrees with the list on every query.
    bool Listed(CEntity* e)
    {
        const auto& r = manager.GetRenderList();
        bool inList = std::find(r.begin(), r.end(), e) != r.end();
        EXPECT_EQ(inList, e->IsInRenderList());
        return inList;
    }
};

TEST_F(Membership, FollowsHideShowAndTheOwnVisibleFlag)
{
    Probe* parent = Make("parent");
    Probe* child = Make("child");
    Probe* grandchild = Make("grandchild");
    child->AttachTo(parent);
    grandchild->AttachTo(child);
    // Attaching already evaluates membership, before admission.
    EXPECT_TRUE(Listed(child));
    manager.Update(0);
    EXPECT_TRUE(Listed(parent));

    // SetVisible(false) removes only that entity; its children stay listed.
    parent->SetVisible(false);
    EXPECT_FALSE(Listed(parent));
    EXPECT_TRUE(Listed(child));
    EXPECT_TRUE(Listed(grandchild));

    parent->SetVisible(true);
    // Hide removes the whole subtree, and child reports hidden because its parent is.
    grandchild->Hide();
    parent->Hide();
    EXPECT_FALSE(Listed(parent));
    EXPECT_FALSE(Listed(child));
    EXPECT_FALSE(Listed(grandchild));
    EXPECT_TRUE(child->IsHidden());

    // Show brings back every descendant that is not hidden itself.
    parent->Show();
    EXPECT_TRUE(Listed(parent));
    EXPECT_TRUE(Listed(child));
    EXPECT_FALSE(Listed(grandchild));

    // Pause and the active flag play no part.
    parent->Stop();
    child->SetActive(false);
    // Forces a re-evaluation after the pause and active changes; membership stays as it was.
    parent->UpdateRenderMembership();
    EXPECT_TRUE(Listed(child));
    EXPECT_TRUE(child->IsPaused());
    EXPECT_FALSE(child->IsActive());
}

TEST_F(Membership, ADirectlyDeletedEntityLeavesTheList)
{
    // Never added to the manager, yet evaluating membership lists it there; deleting it directly
    // must leave the list empty.
    auto* loose = new CEntity;
    loose->UpdateRenderMembership();
    EXPECT_TRUE(Listed(loose));
    delete loose;
    EXPECT_TRUE(manager.GetRenderList().empty());
}

// When the manager is destroyed first, the entity's manager link and listed flag are cleared, so
// the later SetZ and Hide reach no manager.
TEST(Entity, EntitiesOutlivingTheirManagerForgetIt)
{
    auto manager = std::make_unique<EntityManager>();
    CEntity loose;
    loose.UpdateRenderMembership();
    EXPECT_TRUE(loose.IsInRenderList());
    manager.reset();
    EXPECT_EQ(loose.GetManager(), nullptr);
    EXPECT_FALSE(loose.IsInRenderList());
    loose.SetZ(3); // no manager to mark
    loose.Hide();
}

} // namespace
