/*
 * Tests sprite and animation entities drawn through a fake graphics layer, with a 256×128 texture
 * and an eight-frame animation supplied by a resource library built from an in-memory file. The
 * fixture gives that library to the entity manager, collects script log lines, and binds gxRect
 * for scripts. Entities are created both from C++ and from Lua. The tests check what ends up in
 * fake.quads, the shared library animations, the Lua-side texture rectangles, the no-op behaviour
 * without a picture, and the lifetime of Lua classes derived from entity classes.
 */
#include "ScriptingFixture.h"

#include "engine/gxAnimation.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "src/Extended/AutoRegisterEntity.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/SpriteExEntity.h"

#include <algorithm>

using KelmFramework::CEntity;

namespace {

// The game's API binds "Rect"; bind the class here for these tests.
void BindRect()
{
    // The static flag means the luabind module is registered only on the first call across all
    // tests in the process.
    static bool done = false;
    if (done) return;
    done = true;
    using namespace luabind;
    module(GetScriptManager().GetLuaState())[class_<gxRect>("TestRect")
                                                 .def_readwrite("x1", &gxRect::x1)
                                                 .def_readwrite("y1", &gxRect::y1)
                                                 .def_readwrite("x2", &gxRect::x2)
                                                 .def_readwrite("y2", &gxRect::y2)];
}

class SpriteEntityTest : public ScriptingFixture {
protected:
    SpriteEntityTest()
    {
        FakeGX::Texture t;
        t.w = t.imgW = 256;
        t.h = t.imgH = 128;
        t.pixels.assign(256 * 128, 0);
        fake.textureFiles["pic.png"] = t;
        // Defines texture "strip" from pic.png and animation "walk" as 8 frames of 32×32 at 10
        // fps.
        fake.files["main.res"] = "Texture strip { filename = pic.png }\n"
                                 "Animation walk { texture = strip rect = 0, 0, 32, 32 frames = 8 fps = 10 }\n";
        library.reset(new gxResourceLibrary("main.res"));
        manager->SetResourceLibrary(library.get());
        // Lines written through the script log end up in log, which WithoutAPictureNothingHappens
        // uses to spot the unknown-animation message.
        SetScriptLogTap([this](const std::string& l) { log.push_back(l); });
        BindRect();
    }
    ~SpriteEntityTest() override
    {
        // The tap captures this fixture, so it is cleared before the fixture's members go away.
        SetScriptLogTap(nullptr);
        // Entities go before the library they were given, so none outlives it.
        manager.reset();
        library.reset();
    }
    // Width and height of the last drawn quad's bounding box.
    void LastQuadSize(float* w, float* h)
    {
        // fake.quads.back() has no element if nothing was drawn, so callers check the count first.
        const FakeGX::Box box = FakeGX::Bounds(fake.quads.back());
        *w = box.x1 - box.x0;
        *h = box.y1 - box.y0;
    }

    std::unique_ptr<gxResourceLibrary> library;
    std::vector<std::string> log;
};

TEST_F(SpriteEntityTest, SpritesScaleUniformlyAndFadeWithTheirParents)
{
    auto* parent = new CAutoRegisterEntity;
    parent->SetScaleX(2);
    parent->SetScaleY(0.5f);
    parent->SetOpacity(0.5f);
    CSpriteExEntity* sprite = CreateSprite();
    // SetSpriteRect picks a 10×10 region, and the parent scales of 2 and 0.5 turn that into a
    // 20×20 quad.
    sprite->SetSprite("pic.png");
    sprite->SetSpriteRect("pic.png", 0, 0, 10, 10);
    sprite->SetOpacity(0.5f);
    sprite->AttachTo(parent);
    sprite->GetSprite()->SetTint(0x12345678, -1);
    sprite->Render();
    ASSERT_EQ(1u, fake.quads.size());
    float w, h;
    LastQuadSize(&w, &h);
    EXPECT_FLOAT_EQ(20, w);
    EXPECT_FLOAT_EQ(20, h) << "drawn at the larger absolute scale in both directions";
    EXPECT_EQ(0x3FFFFFFFu, fake.quads.back().v[0].col) << "white with alpha trunc(255 x 0.25)";
    EXPECT_EQ(0x12345678u, sprite->GetSprite()->GetColor(2)) << "the sprite's colours are put back";

    parent->Hide();
    sprite->Render();
    EXPECT_EQ(1u, fake.quads.size()) << "a hidden parent hides the sprite";
}

TEST_F(SpriteEntityTest, TextureRectangleRoundTripsThroughScripts)
{
    // The script writes x1 = x2 = 128, which under the x/width reading means a rectangle starting
    // at 128 that is 128 wide.
    Run("s = CreateSprite() s:SetSprite('pic.png') r = s:GetTextureRect() x1, y1, x2, y2 = r.x1, r.y1, r.x2, r.y2 "
        "r.x1 = 128 r.x2 = 128 s:SetTextureRect(r)");
    EXPECT_TRUE(reports.empty()) << reports[0];
    EXPECT_EQ("0", Global("x1"));
    EXPECT_EQ("0", Global("y1"));
    EXPECT_EQ("256", Global("x2")) << "x2 and y2 are the width and height";
    EXPECT_EQ("128", Global("y2"));
    // The Lua-made sprite is still pending, because no frame has run yet.
    auto* sprite = dynamic_cast<CSpriteExEntity*>(manager->GetPending().back());
    ASSERT_NE(nullptr, sprite);
    EXPECT_FLOAT_EQ(128, sprite->GetSprite()->GetWidth()) << "the right half at half the width";
    float x, y, w, h;
    sprite->GetSprite()->GetTextureRect(&x, &y, &w, &h);
    EXPECT_FLOAT_EQ(128, x);
    EXPECT_FLOAT_EQ(128, w);
    // Drops the script's references before the fixture tears down the manager.
    Run("s = nil r = nil");
}

TEST_F(SpriteEntityTest, AnimationEntitiesShareLibraryAnimations)
{
    Run("a = CreateAnimationEntity() a:SetAnimRef('walk') a:Play() a:SetHotSpot(4, 5) hx, hy = a:GetSpotX(), "
        "a:GetSpotY() "
        "b = AnimEntity() b:SetAnimRef('walk')");
    EXPECT_TRUE(reports.empty()) << reports[0];
    EXPECT_EQ("4", Global("hx"));
    EXPECT_EQ("5", Global("hy"));
    gxAnimation* walk = library->FindAnimation("walk");
    // A copy advanced by hand twice per frame, once for each entity, gives the expected frame to
    // compare against.
    gxAnimation alone(*walk);
    ASSERT_EQ(2u, manager->GetPending().size()) << "the Lua-made one belongs to the manager too";
    // Admits both entities without advancing them yet, so the four 0.05 frames each make two
    // advances on the shared animation.
    Frame(0.1f); // admitted
    for (int i = 0; i < 4; ++i) {
        Frame(0.05f);
        // Each entity advances the shared animation once per frame.
        alone.Advance(0.05f);
        alone.Advance(0.05f);
    }
    EXPECT_EQ(alone.GetFrame(), walk->GetFrame());
    EXPECT_GT(walk->GetFrame(), 1);
    Run("a, b = nil");
}

TEST_F(SpriteEntityTest, WithoutAPictureNothingHappens)
{
    // Nothing here has a texture or a found animation, so GetSpotX reads 0, the bad name produces
    // one log line, and rendering draws no quads.
    Run("s = Sprite() s:SetHotSpot(1, 2) local r = s:GetTextureRect() "
        "a = AnimEntity() a:SetHotSpot(1, 2) a:Play() a:SetFrame(3) a:SetFlip(true, true, false) "
        "x = a:GetSpotX() a:SetAnimRef('no such animation')");
    EXPECT_TRUE(reports.empty()) << reports[0];
    EXPECT_EQ("0", Global("x"));
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::string::npos, log[0].find("no such animation"));
    Frame();
    Frame();
    manager->Render();
    EXPECT_TRUE(fake.quads.empty());
    Run("s, a = nil");
}

} // namespace

namespace {

// Script classes may extend exactly the entity classes with a Lua-side
// constructor; the program hands such an entity back as the script's object,
// whose Lua half lives as long as the entity does.
TEST_F(SpriteEntityTest, ScriptClassesDerivedFromEntityClassesKeepTheirLuaHalf)
{
    // Each of these bases is checked on its own run of the loop, and reports is cleared at the end
    // of each run.
    const char* bases[] = {"Sprite", "AnimEntity", "AnimationEffector", "AutoRegAnimationEffector"};
    for (const char* base : bases) {
        SCOPED_TRACE(base);
        std::string b = base;
        // halves is a weak-valued table, so halves[1] stays set only while something outside Lua
        // still holds the object. The double collectgarbage drops the local reference d, leaving
        // only the entity to keep the Lua half alive.
        Run("halves = setmetatable({}, {__mode = 'v'}) class 'Door" + b + "' (" + b +
            ") "
            "function Door" +
            b + ":__init(label) " + b +
            ".__init(self) self.label = label end "
            "function Door" +
            b +
            ":Describe() return 'door ' .. self.label end "
            "local d = Door" +
            b +
            "('front') halves[1] = d d = nil "
            "function Check(o) seen, said = o.label, o:Describe() end "
            "collectgarbage() collectgarbage()");
        ASSERT_TRUE(reports.empty()) << reports[0];
        Frame();
        CEntity* door = nullptr;
        for (CEntity* e : manager->GetEntities())
            if (dynamic_cast<luabind::wrap_base*>(e)) door = e;
        ASSERT_NE(nullptr, door);
        sm().CallFunctionWithObject("Check", door);
        EXPECT_TRUE(reports.empty()) << reports[0];
        EXPECT_EQ("front", Global("seen"));
        EXPECT_EQ("door front", Global("said"));
        Run("kept = halves[1] ~= nil");
        EXPECT_EQ("true", Global("kept"));
        // Deleting the entity lets the Lua half go.
        door->Destroy();
        Frame();
        Run("collectgarbage() collectgarbage() kept = halves[1] ~= nil");
        EXPECT_EQ("false", Global("kept"));
        reports.clear();
    }
}

// A script class whose constructor calls its base's with anything but the
// object being made gets a Lua error, not a write through a null object.
TEST_F(SpriteEntityTest, BaseConstructorsRefuseAMissingObject)
{
    // Calls the base constructor with nil and with 42 under pcall; both must fail with the
    // "constructor needs the object" message.
    Run("class 'Mine' (Sprite) function Mine:__init() Sprite.__init(nobody) end "
        "ok, err = pcall(Mine) ok2, err2 = pcall(Sprite.__init, 42)");
    EXPECT_EQ("false", Global("ok"));
    EXPECT_NE(std::string::npos, Global("err").find("constructor needs the object")) << Global("err");
    EXPECT_EQ("false", Global("ok2"));
    reports.clear();
}

} // namespace
