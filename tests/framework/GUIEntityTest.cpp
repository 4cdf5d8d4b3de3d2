/*
 * Checks how GUI entities receive mouse hover and button edges through EntityManager, and how
 * sprite and animation entities draw through a fake engine. Buttons write "name:event" into a
 * journal. Each Frame call clears the journal, sets the mouse position and button edges, runs one
 * manager update and returns that frame's events. The mouse tests first run a frame away from
 * every button, so the checked frame starts with nothing hovered. The drawing tests render single
 * entities and read the quads the fake collected.
 */
#include "support/FakeGX.h"

#include "framework/AnimEntity.h"
#include "framework/EntityManager.h"
#include "framework/GUIEntity.h"
#include "framework/SpriteEntity.h"

#include "engine/gxAnimation.h"
#include "engine/gxSprite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KelmFramework;

namespace {

// Button journals only its three mouse callbacks, so the journal shows which button heard which
// edge and in what order.
class Button : public CGUIEntity {
public:
    Button(std::vector<std::string>* journalTo, const char* name) : journal(journalTo) { SetName(name); }
    void OnMouseOver(bool over) override { Note(over ? "over" : "out"); }
    void OnMouseLeftButton(bool down) override { Note(down ? "ldown" : "lup"); }
    void OnMouseRightButton(bool down) override { Note(down ? "rdown" : "rup"); }
    void Note(const char* what) { journal->push_back(GetName() + ":" + what); }
    std::vector<std::string>* journal;
};

struct GUITest : ::testing::Test {
    FakeGX fake;
    // Members are built in declaration order, so the scope is in place before the manager is made
    // and is still in place when the manager is destroyed.
    FakeGX::Scope scope{fake};
    EntityManager manager;
    std::vector<std::string> journal;

    // Each button gets a 100 by 100 rect at the origin, so (50, 50) hits every button that has not
    // been moved. The button is handed to the manager and is not deleted here.
    Button* Make(const char* name, float layer = 0, float z = 0)
    {
        auto* b = new Button(&journal, name);
        b->SetRect(0, 0, 100, 100);
        b->SetLayer(layer);
        b->SetZ(z);
        manager.AddEntity(b);
        return b;
    }
    // One frame with the mouse at (x, y) and these button edges.
    std::vector<std::string> Frame(float x, float y, std::set<int> pressed = {}, std::set<int> released = {})
    {
        journal.clear();
        manager.SetMousePosition(x, y);
        fake.pressed = pressed;
        fake.released = released;
        manager.Update(0.016f);
        // Edges are cleared after the update so that edges given to one frame do not carry into
        // the next.
        fake.ClearFrameInput();
        return journal;
    }
};

using Events = std::vector<std::string>;

struct CoverCase {
    const char* what;
    float aLayer, aZ, bLayer, bZ;
    // bState is applied to B only, before any frame runs; A stays plain.
    enum { NONE, HIDE, STOP, INVISIBLE, INACTIVE } bState;
    Events events;
};

// events is what the pressed frame at (50, 50) must produce, with A's events first when both hear.
// Layer decides first and depth only breaks a tie, so A at layer 1 and depth 100 still loses to B
// at layer 2 and depth 0.
const CoverCase kCovers[] = {
    {"higher layer wins", 2, 0, 3, 0, CoverCase::NONE, {"B:over", "B:ldown"}},
    {"a hidden coverer does not cover, but still hears",
     2,
     0,
     3,
     0,
     CoverCase::HIDE,
     {"A:over", "A:ldown", "B:over", "B:ldown"}},
    {"a paused coverer neither covers nor hears", 2, 0, 3, 0, CoverCase::STOP, {"A:over", "A:ldown"}},
    {"an invisible coverer does not cover",
     2,
     0,
     3,
     0,
     CoverCase::INVISIBLE,
     {"A:over", "A:ldown", "B:over", "B:ldown"}},
    {"an inactive coverer still covers", 2, 0, 3, 0, CoverCase::INACTIVE, {}},
    {"same layer, deeper wins", 1, 5, 1, 7, CoverCase::NONE, {"B:over", "B:ldown"}},
    {"lower layer loses whatever its depth", 1, 100, 2, 0, CoverCase::NONE, {"B:over", "B:ldown"}},
    {"equal layer and depth: both", 1, 5, 1, 5, CoverCase::NONE, {"A:over", "A:ldown", "B:over", "B:ldown"}},
};

class Covering : public GUITest, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(Covering, DecidesWhoHearsTheMouse)
{
    const CoverCase& c = GetParam();
    Make("A", c.aLayer, c.aZ);
    Button* b = Make("B", c.bLayer, c.bZ);
    switch (c.bState) {
    case CoverCase::HIDE:
        b->Hide();
        break;
    case CoverCase::STOP:
        b->Stop();
        break;
    case CoverCase::INVISIBLE:
        b->SetVisible(false);
        break;
    case CoverCase::INACTIVE:
        b->SetActive(false);
        break;
    default:
        break;
    }
    Frame(500, 500); // admission
    EXPECT_EQ(Frame(50, 50, {GXK_LBUTTON}), c.events) << c.what;
}

// Each case is named by its index because the descriptions contain spaces, which gtest does not
// allow in test names.
INSTANTIATE_TEST_SUITE_P(GUIEntity, Covering, ::testing::ValuesIn(kCovers),
                         [](const ::testing::TestParamInfo<CoverCase>& p) { return std::to_string(p.index); });

TEST_F(GUITest, ButtonEdgeSequences)
{
    Button* a = Make("A", 1);
    Button* top = Make("T", 2);
    // T sits beside A at x 200, so only A is under the mouse at (50, 50).
    top->SetRect(200, 0, 100, 100);
    Frame(500, 500);

    EXPECT_EQ(Frame(50, 50, {GXK_LBUTTON, GXK_RBUTTON}), (Events{"A:over", "A:ldown", "A:rdown"}));
    // Released far away: still delivered, in the frame of the release.
    EXPECT_EQ(Frame(600, 600), (Events{"A:out"}));
    EXPECT_EQ(Frame(600, 600, {}, {GXK_LBUTTON}), (Events{"A:lup"}));
    EXPECT_TRUE(a->IsRightDown());

    // Released over A where T covers it: not delivered, right down stays.
    top->SetRect(0, 0, 100, 100);
    EXPECT_EQ(Frame(50, 50, {}, {GXK_RBUTTON}), (Events{"T:over"}));
    EXPECT_TRUE(a->IsRightDown());
    top->SetRect(200, 0, 100, 100);
    // With T moved aside, A is hovered again and hears the repeated right release, while T, no
    // longer under the mouse, gets out.
    EXPECT_EQ(Frame(50, 50, {}, {GXK_RBUTTON}), (Events{"A:over", "A:rup", "T:out"}));

    // Press and release in one frame.
    EXPECT_EQ(Frame(50, 50, {GXK_LBUTTON}, {GXK_LBUTTON}), (Events{"A:ldown", "A:lup"}));
    // Becoming covered while hovered, then uncovered again.
    top->SetRect(0, 0, 100, 100);
    // Once covered, A gets out in the same frame that T gets over.
    EXPECT_EQ(Frame(50, 50), (Events{"A:out", "T:over"}));
    top->Hide();
    // Hiding T lifts its cover, so A is hovered again.
    EXPECT_EQ(Frame(50, 50), (Events{"A:over"}));
}

TEST_F(GUITest, HandlersMayMakeAndDestroyGUIEntities)
{
    struct Spawner : Button {
        using Button::Button;
        GUITest* test = nullptr;
        void OnMouseLeftButton(bool down) override
        {
            Button::OnMouseLeftButton(down);
            // The child is added and the spawner is destroyed from inside the manager's dispatch
            // of this very event.
            test->Make("child", 5);
            Destroy();
        }
    };
    auto* s = new Spawner(&journal, "S");
    s->test = this;
    s->SetRect(0, 0, 10, 10);
    manager.AddEntity(s);
    size_t before = CGUIEntity::GetGUIEntityList().size();
    Frame(500, 500);
    Frame(5, 5, {GXK_LBUTTON});
    // An extra frame lets the changes made in the handler take effect before the list is counted.
    Frame(5, 5);
    EXPECT_EQ(CGUIEntity::GetGUIEntityList().size(), before); // S gone, child there
}

TEST_F(GUITest, MovingRecentresTheRect)
{
    Button* b = Make("B");
    b->SetRect(0, 0, 40, 20);
    // The position is the rect's centre: 40 by 20 around (100, 100) gives x from 80 to 120 and y
    // from 90 to 110.
    b->SetXY(100, 100);
    EXPECT_EQ(b->GetRect().x1, 80);
    EXPECT_EQ(b->GetRect().y1, 90);
    EXPECT_EQ(b->GetRect().x2, 120);
    EXPECT_EQ(b->GetRect().y2, 110);
    // Outer right and bottom edges lie outside.
    EXPECT_TRUE(b->HitTest(80, 90));
    EXPECT_FALSE(b->HitTest(120, 100));
    EXPECT_FALSE(b->HitTest(100, 110));
    // A child follows its parent's move.
    CEntity parent;
    b->AttachTo(&parent);
    parent.SetX(10);
    // The parent at x 10 puts the child's centre at 110, so x1 moves from 80 to 90.
    EXPECT_EQ(b->GetRect().x1, 90);
    // b is detached before parent leaves scope, because the manager still owns b after this point.
    b->Detach();
}

// ---- drawing ----

struct DrawTest : ::testing::Test {
    FakeGX fake;
    FakeGX::Scope scope{fake};
    EntityManager manager;
};

TEST_F(DrawTest, OpacityScalesTheAlphaByTruncation)
{
    // Only the top byte is scaled and then truncated: 0xFF times 0.999 is about 254.7, which is
    // kept as 0xFE. The low three bytes pass through unchanged.
    EXPECT_EQ(FadeColor(0x80123456, 0.5f), 0x40123456u);
    EXPECT_EQ(FadeColor(0xFFABCDEF, 0.999f), 0xFEABCDEFu);
    EXPECT_EQ(FadeColor(0xFF000000, 0.0f), 0x00000000u);
    EXPECT_EQ(FadeColor(0x7F000001, 1.0f), 0x7F000001u);
}

TEST_F(DrawTest, ASharedSpriteIsDrawnFadedAndLeftWhite)
{
    gxSprite shared(0, 0, 0, 32, 16);
    shared.SetTint(0x80FF0000);
    CEntity parent;
    parent.SetOpacity(0.5f);
    CSpriteEntity e;
    e.AttachTo(&parent);
    e.SetSpriteObject(&shared);
    EXPECT_EQ(e.GetColor(), 0x80FF0000u);
    EXPECT_FALSE(e.GetActiveFlag()); // sprite entities are not updated
    e.SetXY(100, 50);
    e.Render();
    ASSERT_EQ(fake.quads.size(), 1u);
    // The tint's alpha 0x80 times the parent's opacity 0.5 gives 0x40 on every vertex, and
    // afterwards the shared sprite is set back to white.
    for (const auto& v : fake.quads[0].v) EXPECT_EQ(v.col, 0x40FF0000u);
    EXPECT_EQ(shared.GetColor(0), 0xFFFFFFFFu);

    // An owned copy keeps its tint.
    e.SetSpriteCopy(shared);
    e.SetColor(0xFF00FF00);
    e.Render();
    // The colour's alpha 0xFF times the inherited 0.5 is 127.5, truncated to 0x7F, and the owned
    // copy keeps it after drawing.
    EXPECT_EQ(e.GetSprite()->GetColor(2), 0x7F00FF00u);

    e.SetSpriteObject(nullptr);
    e.Render(); // nothing to draw, no crash
    EXPECT_EQ(fake.quads.size(), 2u);
}

TEST_F(DrawTest, SpritesFromTextureNames)
{
    gxTexture tex = fake.AddTexture(128, 64, 100, 50);
    (void)tex;
    CSpriteEntity e;
    e.SetSprite("");
    ASSERT_NE(e.GetSprite(), nullptr);
    EXPECT_EQ(e.GetSprite()->GetWidth(), 1);
    EXPECT_EQ(e.GetSprite()->GetTexture(), 0u);
    float hx, hy;
    e.GetSprite()->GetHotSpot(&hx, &hy);
    EXPECT_EQ(hx + hy, 0);

    e.SetSpriteRect("", 0, 0, 40, 20);
    e.GetSprite()->GetHotSpot(&hx, &hy);
    // A 40 by 20 rect puts the hot spot at its centre.
    EXPECT_EQ(hx, 20);
    EXPECT_EQ(hy, 10);
    EXPECT_TRUE(e.OwnsSprite());
    // Replacing an owned sprite by a copy of itself is safe.
    e.SetSpriteCopy(*e.GetSprite());
    EXPECT_EQ(e.GetSprite()->GetWidth(), 40);
}

TEST_F(DrawTest, AnimationEntitiesAdvanceAndDraw)
{
    gxAnimation anim(0, 4, 10, 0, 0, 8, 8);
    anim.SetTint(0xFF112233);
    CAnimEntity e;
    e.SetAnimation(&anim);
    EXPECT_EQ(e.GetColor(), 0xFF112233u);
    anim.Play();
    e.Update(0.0f);
    // Playing and then updating by a quarter second moves the animation off frame 0.
    e.Update(0.25f);
    EXPECT_NE(anim.GetFrame(), 0);
    e.SetOpacity(0.5f);
    e.Render();
    ASSERT_EQ(fake.quads.size(), 1u);
    EXPECT_EQ(fake.quads[0].v[0].col, 0x7F112233u);

    e.CreateAnimation("", 3, 5, 0, 0, 10, 10);
    EXPECT_TRUE(e.OwnsAnimation());
    EXPECT_EQ(e.GetAnimation()->GetFrames(), 3);
    e.SetAnimation(nullptr);
    e.Update(1);
    e.Render();
    // With no animation, Update and Render add nothing to the quad count.
    EXPECT_EQ(fake.quads.size(), 1u);
}

TEST_F(DrawTest, AZeroScaleDrawsNothing)
{
    CSpriteEntity e;
    e.SetSpriteRect("", 0, 0, 10, 10);
    // A zero vertical scale is enough for Render to emit no quad.
    e.SetScaleY(0);
    e.Render();
    EXPECT_TRUE(fake.quads.empty());
}

} // namespace
