/*
 * Tests the element tree and the drawing helpers. Node is an element that writes its name into a
 * journal each time it renders and counts its own deletion, which lets tests see which elements
 * were visited and freed; Root is a tree root that is not an element. Attaching hands a reference
 * to the root and detaching gives it back, so tests follow ownership through reference counts.
 * Drawing is checked through a FakeGX scope that records the quads, lines and releases it
 * receives.
 */
#include "support/FakeGX.h"

#include "framework/Cursor.h"
#include "framework/Element.h"

#include "engine/gxAnimation.h"
#include "engine/gxRect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KelmFramework;

namespace {

// Either pointer may be null, in which case the journal or the deletion count is skipped.
class Node : public CElement {
public:
    Node(std::vector<std::string>* journalTo, const char* name, int* deletionsTo = nullptr)
        : journal(journalTo), deletions(deletionsTo)
    {
        SetName(name);
    }
    ~Node() override
    {
        if (deletions) ++*deletions;
    }
    // Writes its name before rendering its children, so the journal lists elements in visiting
    // order.
    void Render(int frame) override
    {
        if (journal) journal->push_back(GetName());
        CElement::Render(frame);
    }
    std::vector<std::string>* journal;
    int* deletions;
};

// A root that is no element, like the application.
class Root : public CTreeRoot<CElement> {};

// Reads the children's names in their current list order.
std::vector<std::string> Order(const CTreeRoot<CElement>& root)
{
    std::vector<std::string> names;
    for (auto& c : root.GetChildren()) names.push_back(c->GetName());
    return names;
}

TEST(Element, ChildrenSortStablyByOrder)
{
    CPointer<Root> root(new Root);
    Node* a = new Node(nullptr, "A");
    Node* b = new Node(nullptr, "B");
    Node* c = new Node(nullptr, "C");
    a->SetOrder(5);
    b->SetOrder(5);
    c->SetOrder(1);
    root->AttachChild(a);
    root->AttachChild(b);
    root->AttachChild(c);
    EXPECT_TRUE(root->NeedsResort());
    root->SortChildrenIfNeeded();
    // C (order 1) comes first, and A and B, both at order 5, keep the order they were attached in.
    EXPECT_EQ(Order(*root), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_FALSE(root->NeedsResort());
    a->SetOrder(0);
    // Changing the order of an attached child marks its root for a resort.
    EXPECT_TRUE(root->NeedsResort());
}

TEST(Element, TheTreeHoldsAndReleasesItsChildren)
{
    int deletions = 0;
    auto* parent = new Node(nullptr, "P", &deletions);
    CPointer<CElement> holdParent(parent);
    auto* kept = new Node(nullptr, "kept", &deletions);
    CPointer<CElement> holdKept(kept);
    parent->AttachChild(kept);
    parent->AttachChild(new Node(nullptr, "owned", &deletions));
    // Two references: one held by holdKept and one by the parent it is attached to.
    EXPECT_EQ(kept->GetRefCount(), 2);
    EXPECT_EQ(kept->GetParentElement(), parent);

    // Detaching gives the root's reference back.
    kept->DetachFromRoot();
    EXPECT_EQ(kept->GetRefCount(), 1);
    EXPECT_EQ(kept->GetRoot(), nullptr);
    parent->AttachChild(kept);
    // Moving to another root leaves the first.
    CPointer<Root> other(new Root);
    other->AttachChild(kept);
    // Kept left the parent when it was attached to the other root, so only "owned" is left there.
    EXPECT_EQ(parent->GetChildren().size(), 1u);
    EXPECT_EQ(kept->GetRefCount(), 2);

    // The parent goes: the child it alone held goes with it.
    holdParent.Reset();
    // P and "owned" are deleted; kept survives because the other root and holdKept still hold it.
    EXPECT_EQ(deletions, 2);
    other.Reset();
    // Releasing the other root detaches kept and drops its reference.
    EXPECT_EQ(kept->GetRoot(), nullptr);
    EXPECT_EQ(kept->GetRefCount(), 1);
    holdKept.Reset();
    EXPECT_EQ(deletions, 3);

    // Deleted by hand while attached: it leaves the list.
    CPointer<Root> root(new Root);
    auto* loose = new Node(nullptr, "loose", &deletions);
    root->AttachChild(loose);
    // Deleting an attached element by hand also removes it from its root's list.
    delete loose;
    EXPECT_TRUE(root->GetChildren().empty());
}

TEST(Element, TransformAppliesPivotScaleRotationAndPosition)
{
    CPointer<Root> root(new Root);
    auto* e = new Node(nullptr, "E");
    root->AttachChild(e);
    e->SetPivot(10, 10);
    e->SetScale(2, 2);
    e->SetPosition(100, 100);
    e->Render(1);
    gxVector p = e->GetTransform().TransformPoint(gxVector(10, 10));
    // The pivot point (10,10) lands on the position (100,100).
    EXPECT_FLOAT_EQ(p.x, 100);
    EXPECT_FLOAT_EQ(p.y, 100);
    p = e->GetTransform().TransformPoint(gxVector(20, 10));
    // A point 10 to the right of the pivot lands 20 to the right after the scale of 2, at 120.
    EXPECT_FLOAT_EQ(p.x, 120);
    EXPECT_FLOAT_EQ(p.y, 100);
}

TEST(Element, AMirroredParentTurnsItsChildrenTheOtherWay)
{
    CPointer<CElement> parent(new Node(nullptr, "P"));
    auto* child = new Node(nullptr, "C");
    parent->AttachChild(child);
    parent->SetScale(-1, 1);
    child->SetRotation(0.5f);
    parent->Render(1);
    // Expected: the turn reversed to -0.5, then combined with the mirror.
    gxTransform2D expected;
    expected.Turn(-0.5f);
    gxTransform2D mirror;
    mirror.Scale(-1, 1);
    expected.Combine(mirror);
    const gxTransform2D& t = child->GetTransform();
    EXPECT_NEAR(t.a, expected.a, 1e-6);
    EXPECT_NEAR(t.b, expected.b, 1e-6);
    EXPECT_NEAR(t.c, expected.c, 1e-6);
    EXPECT_NEAR(t.d, expected.d, 1e-6);
}

TEST(Element, OnlyMarkedElementsAndTheirDescendantsRecompute)
{
    std::vector<std::string> journal;
    CPointer<CElement> top(new Node(&journal, "top"));
    auto* mid = new Node(&journal, "mid");
    auto* leaf = new Node(&journal, "leaf");
    auto* hidden = new Node(&journal, "hidden");
    auto* underHidden = new Node(&journal, "underHidden");
    top->AttachChild(mid);
    mid->AttachChild(leaf);
    top->AttachChild(hidden);
    hidden->AttachChild(underHidden);
    hidden->SetVisible(false);

    top->Render(1);
    // The hidden element and its subtree are not rendered.
    EXPECT_EQ(journal, (std::vector<std::string>{"top", "mid", "leaf"}));
    EXPECT_EQ(leaf->GetTransformFrame(), 1);
    EXPECT_EQ(hidden->GetTransformFrame(), 0);
    // Their transforms were never computed, so their frame stays 0.
    EXPECT_EQ(underHidden->GetTransformFrame(), 0);

    mid->SetPosition(5, 0);
    top->Render(2);
    // Only the moved element and its descendants are recomputed on frame 2; top keeps frame 1.
    EXPECT_EQ(top->GetTransformFrame(), 1);
    EXPECT_EQ(mid->GetTransformFrame(), 2);
    EXPECT_EQ(leaf->GetTransformFrame(), 2);
    // The leaf takes its parent's move of 5.
    EXPECT_FLOAT_EQ(leaf->GetTransform().tx, 5);

    leaf->SetScale(2, 2);
    top->Render(3);
    EXPECT_EQ(mid->GetTransformFrame(), 2);
    // A change to the leaf alone recomputes only the leaf.
    EXPECT_EQ(leaf->GetTransformFrame(), 3);
}

TEST(Element, RectangleDrawingAids)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    DrawTranslucentRect(10, 20, 30, 40);
    ASSERT_EQ(fake.quads.size(), 1u);
    EXPECT_EQ(fake.quads[0].blend, 3);
    // The corner lands at (10 + 30, 20 + 40), so the arguments are a corner followed by a width
    // and a height.
    EXPECT_EQ(fake.quads[0].v[2].x, 40);
    EXPECT_EQ(fake.quads[0].v[2].y, 60);
    EXPECT_EQ(fake.quads[0].v[3].col, 0xAA00000Fu);

    DrawRectOutline(0, 0, 10, 5, 0xFF00FF00);
    DrawCross(50, 50, 1);
    gxTransform2D shift;
    shift.Translate(100, 0);
    DrawTransformedRectOutline(shift, gxRect(10, 10, 0, 0), 2);
    // Four lines from the outline, two from the cross and four from the transformed outline.
    ASSERT_EQ(fake.lines.size(), 10u);
    EXPECT_EQ(fake.lines[1].y1, 5);   // bottom edge
    EXPECT_EQ(fake.lines[4].x1, 40);  // cross
    // The rect is given with its corners swapped, and the outline still begins at the smaller
    // corner.
    EXPECT_EQ(fake.lines[6].x1, 100); // transformed top-left, from the smaller corner
    EXPECT_EQ(fake.lines[6].x2, 110);
    EXPECT_EQ(fake.lines[9].z, 0.5f);
    EXPECT_EQ(fake.releases, 4);
}

TEST(Cursor, DrawsByModeAndOnlyWithAnAnimation)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    CPointer<CCursor> cursor(new CCursor);
    // With no handle and no animation, drawing does nothing, and a null cursor is accepted too.
    EXPECT_EQ(cursor->GetHandle(), nullptr); // the standard arrow
    DrawCursorAnimation(1, cursor.Get(), 10, 10);
    DrawCursorAnimation(1, nullptr, 10, 10);
    EXPECT_TRUE(fake.quads.empty());

    gxAnimation anim(0, 2, 1, 0, 0, 10, 10);
    cursor->SetAnimation(&anim);
    DrawCursorAnimation(4, cursor.Get(), 100, 100);
    DrawCursorAnimation(2, cursor.Get(), 100, 100);
    // Modes 4 and 2 draw nothing while small drawing is off; mode 1 draws at the pointer.
    EXPECT_TRUE(fake.quads.empty());
    DrawCursorAnimation(1, cursor.Get(), 100, 100);
    ASSERT_EQ(fake.quads.size(), 1u);
    EXPECT_FLOAT_EQ(fake.quads[0].v[0].x, 100);
    // The quad spans the animation's width of 10.
    EXPECT_FLOAT_EQ(fake.quads[0].v[2].x, 110);

    cursor->SetSmallDrawing(true);
    DrawCursorAnimation(4, cursor.Get(), 100, 100);
    ASSERT_EQ(fake.quads.size(), 2u);
    // With small drawing on, mode 4 draws at a shifted place and at a smaller size.
    EXPECT_FLOAT_EQ(fake.quads[1].v[0].x, 120);
    EXPECT_FLOAT_EQ(fake.quads[1].v[0].y, 115);
    EXPECT_FLOAT_EQ(fake.quads[1].v[2].x, 127);

    // A stopped animation keeps its frame.
    anim.SetFrame(1);
    cursor->AdvanceAnimation(5);
    EXPECT_EQ(anim.GetFrame(), 1);
    anim.Play();
    cursor->AdvanceAnimation(0);
    cursor->AdvanceAnimation(1.5f);
    EXPECT_EQ(anim.GetFrame(), 1);
}

} // namespace
