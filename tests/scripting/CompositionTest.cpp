/*
 * Tests composition sequences and elements on the fake engine. They cover when a sequence ends and
 * what its end action sees, cyclic rewind, draw order and the opacity cutoff, and parent links
 * between elements. They also check which of the manager or a sequence owns each element, and how
 * nested clip rectangles combine. The fixture gives every test a root entity, shared with scripts
 * as root, and a default render context. Draw renders one frame after clearing the recorded quads,
 * so only that frame's quads are inspected.
 */
#include "ScriptingFixture.h"

#include "framework/RenderContext.h"
#include "src/Extended/Composition.h"

#include <memory>

using KelmFramework::CEntity;
using KelmFramework::CRenderContext;
using KelmFramework::EntityRef;

namespace {

class CompositionTest : public ScriptingFixture {
protected:
    CompositionTest()
    {
        // Sequences attached to this root are updated by Frame and drawn by Draw.
        root = new CEntity();
        root->SetName("root");
        manager->AddEntity(root);
        sm().SetGlobal("root", root);
        // A context that already exists is kept.
        if (!CRenderContext::GetDefault()) CRenderContext::CreateDefault();
    }
    ~CompositionTest() override
    {
        // The context goes first, then the manager, the script garbage and the resource cache, in
        // that order.
        CRenderContext::DestroyDefault();
        // The pictures' textures leave the cache while the fake engine exists.
        manager.reset();
        sm().DoString("collectgarbage()");
        KelmFramework::CResourceManager::Instance().Clear();
    }

    // An element showing a w x h picture with no texture.
    static CCompositionElement* Element(const std::string& name, float w = 10, float h = 10)
    {
        // A picture with a default texture handle and one frame of w x h. The hot spot at (0, 0)
        // puts a drawn quad's first vertex at the element's position, which ParentLinks relies on.
        auto picture = std::make_shared<CAnimation>(KelmFramework::CTextureHandle(), 1, 1.0f, 0, 0, w, h);
        picture->SetHotSpot(0, 0);
        auto* e = new CCompositionElement(picture);
        e->SetName(name);
        // The manager holds the element until a sequence takes it. EveryElementIsOwnedOnce checks
        // this, and also that removing an element returns it to the manager.
        e->HandToManager();
        return e;
    }
    void Draw()
    {
        // The render context advances before each draw.
        CRenderContext::GetDefault()->NextFrame();
        fake.quads.clear();
        manager->Render();
    }

    CEntity* root = nullptr;
};

// Time per update is dt x speed. At 0.25 per frame the time reaches 1.0 at frame 4, which is not
// past a duration of 1, so the end comes at frame 5. Speed 0.5 gives 0.125 per frame: 1.0 at frame
// 8, ending at 9. IsPaused marks the end because SetDestroysOnEnd(false) keeps the sequence.
TEST_F(CompositionTest, EndsOnTheFirstFrameWhoseTimeExceedsTheDuration)
{
    struct Case {
        float duration, speed, dt;
        int endFrame; // 0: never within 100 frames
    };
    const Case cases[] = {
        {1, 1, 0.25f, 5}, // strict: time 1.0 is not past the end
        {2, 2, 0.25f, 5}, // speed 2: 0.5 per frame
        {1, 0.5f, 0.25f, 9},
        {-1, 1, 0.25f, 0}, // no duration set: never ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " " << c.speed << " " << c.dt);
        CCompositionSequence* s = CreateCompositionSequence();
        s->SetDestroysOnEnd(false);
        if (c.duration >= 0) s->SetDuration(c.duration);
        s->SetSpeed(c.speed);
        s->Play();
        int ended = 0;
        for (int frame = 1; frame <= 100 && !ended; ++frame) {
            s->Update(c.dt);
            if (s->IsPaused()) ended = frame;
        }
        EXPECT_EQ(ended, c.endFrame);
        s->Destroy();
    }
}

TEST_F(CompositionTest, EndActionSeesTheSequenceAliveAndItIsDeletedAfter)
{
    Run("function OnEnd(s) endTime = s:GetCurrentTime(); endDestroyed = tostring(not s:IsActive()) end\n"
        "seq = CreateCompositionSequence()\n"
        "seq:AttachTo(root)\n"
        "seq:SetDuration(0.5)\n"
        "seq:SetEndAction('OnEnd')\n"
        "seq:Play()\n");
    ASSERT_TRUE(reports.empty()) << reports[0];
    lua_State* L = sm().GetLuaState();
    lua_getglobal(L, "seq");
    luabind::object o(luabind::from_stack(L, -1));
    // The EntityRef follows the sequence without owning it. It shows the sequence present but
    // destroyed right after the end, and gone one frame later.
    EntityRef seq(luabind::object_cast<CCompositionSequence*>(o));
    lua_pop(L, 1);
    for (int i = 0; i < 4; ++i) Frame(0.25f); // admitted, 0.25, 0.5, 0.75: ends
    EXPECT_EQ(Global("endTime"), "0.75");
    EXPECT_EQ(Global("endDestroyed"), "false");
    ASSERT_NE(seq.Get(), nullptr);
    EXPECT_TRUE(seq.Get()->IsDestroyed());
    Frame(0.25f);
    EXPECT_EQ(seq.Get(), nullptr);
    // Once the sequence is deleted, the script's reference raises an error on use, which pcall
    // catches.
    Run("ok, err = pcall(function() return seq:GetCurrentTime() end)");
    EXPECT_EQ(Global("ok"), "false");
}

TEST_F(CompositionTest, CyclicSequenceRewindsItsChildren)
{
    CCompositionSequence* s = CreateCompositionSequence();
    CCompositionElement* e = Element("e");
    s->AddElement(e);
    // X is keyed 0 at time 0 and 100 at time 1, so time 0.5 gives 50. After the rewind at 1.25,
    // time restarts at 0, so a further 0.25 gives 25.
    e->GetEffector()->SetKey(KelmFramework::CAnimationEffector::CHANNEL_X, 0, 0);
    e->GetEffector()->SetKey(KelmFramework::CAnimationEffector::CHANNEL_X, 1, 100);
    s->SetDuration(1);
    s->SetCyclic(true);
    s->Play();
    s->Update(0.5f);
    EXPECT_FLOAT_EQ(e->GetX(), 50);
    s->Update(0.75f); // time 1.25: rewound instead of updated
    EXPECT_FLOAT_EQ(e->GetX(), 0);
    EXPECT_FLOAT_EQ(s->GetCurrentTime(), 0);
    EXPECT_FALSE(s->IsPaused());
    s->Update(0.25f);
    EXPECT_FLOAT_EQ(e->GetX(), 25);
    s->Destroy();
}

TEST_F(CompositionTest, FirstAddedIsDrawnLastAndFaintElementsAreSkipped)
{
    CCompositionSequence* s = CreateCompositionSequence();
    s->AttachTo(root);
    struct Case {
        const char* name;
        float opacity;
        uint32_t color;
        bool drawn;
    };
    // Elements are added top first and drawn in reverse. Opacity 0.005 yields no quad, while 0.01
    // does. Opacity scales the alpha byte: 255 x 0.5 = 127.5 truncates to 0x7F, and 255 x 0.01 =
    // 2.55 to 0x02, while the other colour bytes stay.
    const Case cases[] = {
        {"top", 1.0f, 0xFF0000FF, true},
        {"faint", 0.005f, 0xFF00FF00, false},
        {"edge", 0.01f, 0xFFFF0000, true},
        {"bottom", 0.5f, 0xFFFFFFFF, true},
    };
    for (const Case& c : cases) {
        CCompositionElement* e = Element(c.name);
        e->SetOpacity(c.opacity);
        e->SetBlendColor(c.color);
        s->AddElement(e);
    }
    Frame();
    Draw();
    ASSERT_EQ(fake.quads.size(), 3u);
    EXPECT_EQ(fake.quads[0].v[0].col, 0x7FFFFFFFu); // bottom, alpha 255 x 0.5 truncated
    EXPECT_EQ(fake.quads[1].v[0].col, 0x02FF0000u); // edge: 255 x 0.01
    EXPECT_EQ(fake.quads[2].v[0].col, 0xFF0000FFu); // top, drawn last
}

TEST_F(CompositionTest, ParentLinksFollowTheParentAndUnknownNamesAreDropped)
{
    CCompositionSequence* s = CreateCompositionSequence();
    s->AttachTo(root);
    CCompositionElement* arm = Element("arm");
    CCompositionElement* hand = Element("hand");
    CCompositionElement* other = Element("other");
    for (CCompositionElement* e : {arm, hand, other}) {
        e->AttachTo(s);
        s->AddElement(e);
    }
    arm->SetX(100);
    hand->SetX(10);
    // Links are by element name: hand follows arm. A parent name with no element, and an element
    // that names itself, leave no link, as the checks after Play show.
    s->RegisterParentInfo("hand", "arm");
    s->RegisterParentInfo("other", "nobody");
    s->RegisterParentInfo("arm", "arm");
    s->Play();
    EXPECT_EQ(hand->GetParentElement(), arm);
    EXPECT_EQ(other->GetParentElement(), nullptr);
    EXPECT_EQ(arm->GetParentElement(), nullptr);
    EXPECT_FALSE(arm->SetParentElement(hand)); // would close a loop
    // Scripts see the same links, and each element's effector.
    sm().SetGlobal("hand", hand);
    sm().SetGlobal("other", other);
    Run("parent = hand:GetParentElement():GetName() none = tostring(other:GetParentElement()) "
        "effector = hand:GetEffector() ~= nil");
    EXPECT_EQ("arm", Global("parent"));
    EXPECT_EQ("nil", Global("none"));
    EXPECT_EQ("true", Global("effector"));
    Run("hand, other = nil, nil");

    Frame();
    Draw();
    // Positions add along the link: arm at 100 plus hand at 10 puts the hand's corner at 110, and
    // moving arm to 200 puts it at 210.
    EXPECT_FLOAT_EQ(hand->GetQuad().v[0].x, 110);
    arm->SetX(200); // the hand follows although it did not move itself
    Draw();
    EXPECT_FLOAT_EQ(hand->GetQuad().v[0].x, 210);

    // Taking the parent out drops the link instead of leaving it dangling.
    s->RemoveElement(arm);
    EXPECT_EQ(hand->GetParentElement(), nullptr);
    // The removed arm goes back to the manager rather than being deleted, and hand then draws at
    // its own 10.
    EXPECT_TRUE(manager->Holds(arm));
    Draw();
    EXPECT_FLOAT_EQ(hand->GetQuad().v[0].x, 10);
}

TEST_F(CompositionTest, EveryElementIsOwnedOnceAndDeletedOnce)
{
    // The global live-object count must come back to this value once everything made here is
    // destroyed and collected.
    const int before = KelmFramework::LiveObjectCount;
    // Made, attached and admitted in earlier frames, then handed over.
    Run("outer = CreateCompositionSequence()\n"
        "outer:AttachTo(root)\n"
        "inner = CreateCompositionSequence()\n"
        "inner:AttachTo(outer)\n"
        "loose = CreateCompositionElement('none.png')\n");
    Frame();
    Frame();
    lua_State* L = sm().GetLuaState();
    // Reads a script global and casts it to an element pointer, leaving the Lua stack as it was.
    auto get = [&](const char* name) {
        lua_getglobal(L, name);
        luabind::object o(luabind::from_stack(L, -1));
        CCompositionElement* e = luabind::object_cast<CCompositionElement*>(o);
        lua_pop(L, 1);
        return e;
    };
    CCompositionElement* inner = get("inner");
    CCompositionElement* outer = get("outer");
    CCompositionElement* loose = get("loose");
    EXPECT_TRUE(manager->Holds(inner));
    EXPECT_TRUE(manager->Holds(loose));
    EXPECT_FALSE(loose->IsInRenderList()); // idle until a sequence takes it

    Run("a = CreateCompositionElement('none.png')\n"
        "inner:AddElement(a)\n"
        "outer:AddElement(inner)\n"
        "outer:AddElement(loose)\n"
        "outer:AddElement(outer)\n"    // refused
        "inner:AddElement(outer)\n"    // refused: outer contains inner
        "outer:RemoveElement(loose)\n" // back to the manager
        "outer:Play()\n inner:Play()\n");
    // Adding inner to outer took it out of the manager and off the render list, and outer is now
    // its owner. Of outer's additions only inner remains, because the self-add and the cycle were
    // refused and loose was removed again.
    EXPECT_FALSE(manager->Holds(inner));
    EXPECT_FALSE(inner->IsInRenderList());
    EXPECT_EQ(inner->GetOwnerSequence(), outer);
    EXPECT_TRUE(manager->Holds(loose));
    EXPECT_EQ(static_cast<CCompositionSequence*>(outer)->GetElements().size(), 1u);
    for (int i = 0; i < 3; ++i) {
        Frame();
        Draw();
    }

    // The refs watch all four without owning them. Destroying outer must take inner and a with it,
    // and one frame deletes all four.
    EntityRef refs[] = {inner, outer, loose, get("a")};
    Run("outer:Destroy()\n loose:Destroy()");
    Frame();
    for (const EntityRef& r : refs) EXPECT_EQ(r.Get(), nullptr);
    // Collecting the script's handles lets the live-object count return to where it started.
    Run("collectgarbage()");
    EXPECT_EQ(KelmFramework::LiveObjectCount, before);
}

TEST_F(CompositionTest, NestedClipsPutBackTheClipTheyReplaced)
{
    Run("outer = CreateCompositionSequence()\n"
        "outer:AttachTo(root)\n"
        "inner = CreateCompositionSequence()\n"
        "outer:AddElement(inner)\n"
        "outer:SetClippingRect(10.7, 10, 100, 100)\n"
        "inner:SetClippingRect(50, 60, 100, 100)\n");
    ASSERT_TRUE(reports.empty()) << reports[0];
    CCompositionElement* probe = Element("probe");
    lua_State* L = sm().GetLuaState();
    lua_getglobal(L, "inner");
    luabind::object o(luabind::from_stack(L, -1));
    auto* inner = luabind::object_cast<CCompositionSequence*>(o);
    lua_pop(L, 1);
    // The probe is drawn by inner, and inner is drawn by outer.
    inner->AddElement(probe);
    Frame();
    Draw();
    ASSERT_EQ(fake.quads.size(), 1u);
    // After the frame the whole screen is open again.
    EXPECT_EQ(fake.clipW, 0);
    // Drawing the inner element happened inside both rectangles.
    fake.quads.clear();
    // With no clip active (width 0, the whole screen), inner's own rectangle is applied unchanged.
    inner->ApplyNestedClipping();
    EXPECT_EQ(fake.clipX, 50);
    EXPECT_EQ(fake.clipW, 100);
    // Stands in outer's clip as the current one, covering x and y from 10 to 110. Meeting inner's
    // 50..150 by 60..160, it gives x 50..110 and y 60..110, so width 60 and height 50.
    fake.clipX = 10, fake.clipY = 10, fake.clipW = 100, fake.clipH = 100;
    auto saved = inner->ApplyNestedClipping();
    EXPECT_EQ(fake.clipX, 50);
    EXPECT_EQ(fake.clipY, 60);
    EXPECT_EQ(fake.clipW, 60);
    EXPECT_EQ(fake.clipH, 50);
    // The saved value is outer's rectangle, put back so that later drawing under outer is clipped
    // to it again.
    inner->RestoreNestedClipping(saved);
    EXPECT_EQ(fake.clipX, 10);
    EXPECT_EQ(fake.clipW, 100);
    // Resetting and copying clip rectangles from a script must raise no error.
    Run("inner:ResetClippingRect()\n outer:AssignClippingRect(inner)");
    EXPECT_TRUE(reports.empty());
}

} // namespace
