/*
 * Tests CGameObject, a scene entity that draws its own copy of an animation under a root entity,
 * against the fixture's fake graphics layer, which records drawn quads and live textures. Each
 * test builds objects with Make, drives updates with Frame(), and reads back opacity, drawn alpha,
 * particle-system placement, hit tests, clipping and texture lifetime. Particle systems load the
 * fake "sparks.psi" registered in the constructor. Destruction is deferred, so tests hold
 * EntityRef handles and run frames before checking validity. The scripted cases go through the Lua
 * binding with Run, SetGlobal and Global.
 */
#include "SceneFixture.h"

#include "engine/gxEmitter.h"
#include "engine/gxSprite.h"
#include "src/Base/GameManager/GameAnimation.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/Animation.h"
#include "src/Extended/ParticleSystemEntity.h"
#include "src/Extended/ScreenEx.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "support/TempDir.h"

#include <fstream>
#include <functional>
#include <limits>
#include <memory>

using KelmFramework::CEntity;
using KelmFramework::EntityRef;

namespace {

class GameObjectTest : public SceneFixture {
protected:
    // The particle file must be registered before any test adds a particle system, and root must
    // be in the manager so that objects attached under it are updated and rendered.
    GameObjectTest()
    {
        fake.files["sparks.psi"] = SparksFile();
        root = new CEntity;
        manager->AddEntity(root);
        // An 8 x 8 opaque white picture, so every texel of the frame counts for hit tests.
        texture = Picture(8, 8, 0xFFFFFFFFu);
    }
    // Attaching to root puts the object in the managed tree; the last two arguments are the X and
    // Y scales, as the zone test's bounds show.
    CGameObject* Make(gxAnimation* a, float x = 100, float y = 50)
    {
        auto* o = new CGameObject("obj", a, x, y, 1.0f, 0.0f, 1.0f, 1.0f);
        o->AttachTo(root);
        return o;
    }
    int Alive(ParticleSystemEntity* p) { return p->GetParticleSystem()->GetParticlesAlive(); }

    CEntity* root = nullptr;
    gxTexture texture = 0;
};

TEST_F(GameObjectTest, AnimationAlphaSetsTheOpacityAndTheDrawnAlpha)
{
    // The drawn alpha is the tint's alpha times the parent's opacity: 0x80 * 0.5 gives 0x40. A
    // tint alpha of zero gives opacity 0 and no quad at all.
    struct Case {
        uint32_t color;
        float parentOpacity;
        float opacity;
        int quads;
        uint32_t drawnAlpha;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 1.0f, 1.0f, 1, 0xFF},
        {0x80FFFFFFu, 1.0f, 1.0f, 1, 0x80},
        {0x80FFFFFFu, 0.5f, 1.0f, 1, 0x40},
        {0x00FFFFFFu, 1.0f, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        gxAnimation* a = Anim(texture, 8, 8);
        a->SetTint(c.color);
        // The parent's opacity is set before Make, so the new object is made under it.
        root->SetOpacity(c.parentOpacity);
        CGameObject* o = Make(a);
        EXPECT_EQ(c.opacity, o->GetOpacity()) << std::hex << c.color;
        fake.quads.clear();
        o->Render();
        ASSERT_EQ(size_t(c.quads), fake.quads.size()) << std::hex << c.color;
        if (c.quads) {
            // The alpha is the top byte of the first vertex's ARGB colour.
            EXPECT_EQ(c.drawnAlpha, fake.quads[0].v[0].col >> 24) << std::hex << c.color;
        }
        // Rendering changes the animation's colour only for the draw and then restores it.
        EXPECT_EQ(c.color, o->GetAnimation().GetColor()) << "the colour is put back";
        o->Destroy();
    }
}

TEST_F(GameObjectTest, ObjectOpacityAndMaxOpacityAreClamped)
{
    CGameObject* o = Make(Anim(texture, 8, 8));
    // Each row is {input, expected}: 1.5 clamps to 1 and -0.5 clamps to 0, for both setters.
    const float table[][2] = {{1.5f, 1.0f}, {-0.5f, 0.0f}, {0.25f, 0.25f}};
    for (const auto& row : table) {
        o->SetObjectOpacity(row[0]);
        EXPECT_EQ(row[1], o->GetOpacity());
        o->SetMaxOpacity(row[0]);
        EXPECT_EQ(row[1], o->GetMaxOpacity());
    }
}

TEST_F(GameObjectTest, ZoneParticlesWanderOverTheFrameAndStopAtOpacityZero)
{
    gxAnimation* a = Anim(texture, 8, 8);
    a->SetHotSpot(4, 4);
    // Scale 2 with hot spot (4, 4) makes the frame span x 92..108 and y 42..58, which are the
    // bounds checked below.
    CGameObject* o = new CGameObject("obj", a, 100, 50, 1.0f, 0.0f, 2.0f, 2.0f);
    o->AttachTo(root);
    // An unknown sprite name is reported and gives a zone system.
    o->AddParticleSystem("sparks.psi", "no such sprite", true);
    ParticleSystemEntity* p = o->GetParticleSystem();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(root, p->GetParent()) << "a zone system hangs on the object's parent";
    EXPECT_TRUE(o->IsZone());
    EXPECT_TRUE(Reported("no sprite named"));

    // The first frame only admits the system, so positions are checked from the next frame on.
    Frame(); // admission
    float lastX = -1;
    int moves = 0;
    for (int i = 0; i < 6; ++i) {
        Frame();
        EXPECT_GE(p->GetScrX(), 100 - 4 * 2.0f);
        EXPECT_LT(p->GetScrX(), 100 + 4 * 2.0f);
        EXPECT_GE(p->GetScrY(), 50 - 4 * 2.0f);
        EXPECT_LT(p->GetScrY(), 50 + 4 * 2.0f);
        // The system is drawn 0.1 in front of the object's screen depth.
        EXPECT_FLOAT_EQ(o->GetScrPosZ() + 0.1f, p->GetZ());
        // lastX starts at -1, so the first frame always counts; 5 of 6 therefore allows one
        // repeated point.
        if (p->GetScrX() != lastX) ++moves;
        lastX = p->GetScrX();
    }
    EXPECT_GE(moves, 5) << "a new random point every frame";
    EXPECT_GT(Alive(p), 0);

    // Opacity zero halts the system and removes its particles in the next frame.
    o->SetObjectOpacity(0.0f);
    Frame();
    EXPECT_EQ(0, Alive(p)) << "halted with its particles removed";
    o->SetObjectOpacity(1.0f);
    Frame();
    Frame();
    EXPECT_GT(Alive(p), 0) << "started again";

    // Moving the object does not move the system directly: only the next update.
    const float px = p->GetScrX();
    o->SetX(300);
    // The system's position changes only in its own update, not on SetX.
    EXPECT_EQ(px, p->GetScrX());
    Frame();
    // 300 minus the half-width of 8 (4 * scale 2).
    EXPECT_GE(p->GetScrX(), 300 - 8.0f);
}

TEST_F(GameObjectTest, SecondParticleSystemReplacesTheFirstAndDestroyTakesItAlong)
{
    gxSprite sprite(0, 0, 0, 2, 2);
    CGameObject* o = Make(Anim(texture, 8, 8));
    o->AddParticleSystemWithSprite("sparks.psi", &sprite);
    EntityRef first(o->GetParticleSystem());
    // With a sprite the system is the object's own child and not a zone.
    EXPECT_EQ(o, o->GetParticleSystem()->GetParent()) << "with a sprite it is the object's child";
    EXPECT_FALSE(o->IsZone());
    // The second call replaces the first system, which is gone after the two frames below.
    o->AddParticleSystem("sparks.psi", "none", true);
    EntityRef second(o->GetParticleSystem());
    Frame();
    Frame();
    EXPECT_FALSE(first.IsValid());
    ASSERT_TRUE(second.IsValid());

    EntityRef object(o);
    o->Destroy();
    // Three frames let both the object and the zone system on root be destroyed.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_FALSE(object.IsValid());
    // A zone system hangs on root, not on the object, so it must be destroyed along with the
    // object explicitly.
    EXPECT_FALSE(second.IsValid()) << "a zone system on the parent goes with its object";
}

TEST_F(GameObjectTest, DestroyChildrenDestroysEveryChild)
{
    CGameObject* o = Make(Anim(texture, 8, 8));
    EntityRef a(new CEntity), b(new CEntity);
    for (EntityRef r : {a, b}) {
        manager->AddEntity(r.Get());
        r.Get()->AttachTo(o);
    }
    // The children list empties at once; the entities themselves go only after frames.
    o->DestroyChildren();
    EXPECT_TRUE(o->GetChildren().empty());
    Frame();
    Frame();
    EXPECT_FALSE(a.IsValid());
    EXPECT_FALSE(b.IsValid());
}

TEST_F(GameObjectTest, ScaleZeroOrNaNNeverHits)
{
    CGameObject* o = Make(Anim(texture, 8, 8), 0, 0);
    EXPECT_TRUE(o->HitTest(3, 3));
    // With scale X at zero nothing hits, not even the origin.
    o->SetScaleX(0.0f);
    EXPECT_FALSE(o->HitTest(0, 0));
    EXPECT_FALSE(o->HitTest(3, 3));
    o->SetScaleX(1.0f);
    // A NaN or a far-off coordinate never hits.
    EXPECT_FALSE(o->HitTest(std::numeric_limits<float>::quiet_NaN(), 3));
    EXPECT_FALSE(o->HitTest(3, 1e30f));
    // The frame covers [0, 8), so x = 8 is outside.
    EXPECT_FALSE(o->HitTest(8, 3)) << "the frame's right edge is outside";
}

TEST_F(GameObjectTest, AnAnimatedObjectIsHitByTheTexelsOfItsCurrentFrame)
{
    // Three 8 x 8 frames in a 16 x 16 picture on a 24 x 16 surface, two on
    // the first row and the third on the second: frame 0 opaque, frame 1
    // transparent, frame 2 opaque in its left half only.
    gxTexture strip = fake.AddTexture(24, 16, 16, 16);
    // Everything starts transparent, including frame 1 at x 8..15 on the first row.
    for (uint32_t& p : fake.textures[strip].pixels) p = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) SetTexel(strip, x, y, 0xFF000000u);
    // Frame 2 sits on the second row; only its left half, x 0..3, is opaque.
    for (int y = 8; y < 16; ++y)
        for (int x = 0; x < 4; ++x) SetTexel(strip, x, y, 0xFF000000u);
    // Three 8 x 8 frames at ten frames per second.
    animations.emplace_back(new gxAnimation(strip, 3, 10.0f, 0, 0, 8, 8));
    CGameObject* o = Make(animations.back().get(), 0, 0);
    // The object plays its own copy of the animation.
    gxAnimation& a = o->GetAnimation();
    struct Case {
        int frame;
        bool mirrored;
        // (2, 3) lies in each frame's left half and (6, 3) in its right half.
        bool left, right; // hit at (2, 3) and at (6, 3)
    } cases[] = {{0, false, true, true},
                 {1, false, false, false},
                 {2, false, true, false},
                 {0, false, true, true},
                 // Mirrored, the frame's own texels are read as drawn.
                 {2, true, false, true},
                 {0, true, true, true},
                 {1, true, false, false}};
    for (const Case& c : cases) {
        a.SetFlip(c.mirrored, false, false);
        a.SetFrame(c.frame);
        EXPECT_EQ(c.left, o->HitTest(2, 3)) << "frame " << c.frame << (c.mirrored ? " mirrored" : "");
        EXPECT_EQ(c.right, o->HitTest(6, 3)) << "frame " << c.frame << (c.mirrored ? " mirrored" : "");
    }
}

TEST_F(GameObjectTest, ScriptsCreateObjectsThatOwnTheirAnimationCopy)
{
    CScreenEx* screen = new CScreenEx("scene");
    SetGlobal("screen", screen);
    gxAnimation* shared = Anim(texture, 8, 8);
    SetGlobal("anim", shared);
    Run("a = screen:CreateObject('a', anim, 10, 20, 3, 90, 1, 1)\n"
        "b = screen:CreateObject('b', anim, 10, 20, 3, 0, 1, 1)\n"
        "n = screen:CreateObject('n', nil, 0, 0, 0, 0, 1, 1)\n"
        "kind = tostring(a:GetMaxOpacity()) .. ' ' .. a:GetName() .. ' ' .. tostring(a:GetParticleSystem())\n"
        "a:GetAnimation():SetFrame(0)\n"
        "a:SetClippingRect(0, 0, 5, 5)\n");
    // Max opacity 1, the name, and no particle system give "1 a nil".
    EXPECT_EQ("1 a nil", Global("kind"));
    // An object without an animation is refused: the script gets nil and a report.
    EXPECT_EQ("nil", Global("n"));
    EXPECT_TRUE(Reported("\"n\": no animation"));
    auto* a = dynamic_cast<CGameObject*>(screen->GetObject("a"));
    ASSERT_NE(nullptr, a);
    EXPECT_NE(shared, a->GetAnimationPtr()) << "each object draws its own copy";
    // The script's angle of 90 degrees is stored as pi / 2 radians.
    EXPECT_NEAR(3.1415927f / 2, a->GetAngle(), 1e-6f);
    EXPECT_TRUE(a->IsClippingEnabled());
    // The clip passes from object to object; nil and a reset end it.
    auto* b = dynamic_cast<CGameObject*>(screen->GetObject("b"));
    ASSERT_NE(nullptr, b);
    // b takes a's 5 x 5 clip, then a drops its own without affecting b.
    Run("b:AssignClippingRect(a) a:ResetClippingRect()");
    float x = 0, y = 0, w = 0, h = 0;
    b->GetClippingRect(&x, &y, &w, &h);
    EXPECT_TRUE(b->IsClippingEnabled());
    EXPECT_EQ(5.0f, w);
    EXPECT_FALSE(a->IsClippingEnabled());
    Run("b:AssignClippingRect(nil)");
    EXPECT_FALSE(b->IsClippingEnabled());

    // The script's animation goes away first; the objects keep drawing.
    animations.clear();
    Run("anim = nil collectgarbage()");
    fake.quads.clear();
    for (int i = 0; i < 2; ++i) Frame();
    manager->Render();
    // a and b still draw one quad each from their own copies.
    EXPECT_EQ(2u, fake.quads.size());
    // The animation a script asked an object for outlives the object.
    Run("kept = a:GetAnimation() a:Destroy()");
    Frame();
    Frame();
    // After a is destroyed, any call on its Lua handle raises an error naming a destroyed entity.
    Run("ok, err = pcall(function() return a:GetName() end) msg = tostring(err)");
    EXPECT_EQ("false", Global("ok"));
    EXPECT_NE(std::string::npos, Global("msg").find("destroyed entity"));
    Run("kept:SetFrame(0) keptWidth = kept:GetWidth() kept = nil collectgarbage()");
    // The animation taken before the destroy still reports its width of 8.
    EXPECT_EQ("8", Global("keptWidth"));
}

// Whatever class made a script's picture and however the program copies it,
// the copy keeps the texture loaded after the script's object is gone, and
// the last holder frees it.
TEST_F(GameObjectTest, CopiesOfAScriptsPictureKeepItsTextureUntilTheLastGoes)
{
    const FakeGX::Texture picture{8, 8, 8, 8, std::vector<uint32_t>(64, 0xFF000000u)};
    fake.textureFiles["pic.png"] = picture;
    // The resource cache reads names of files that exist.
    ktest::TempDir dir;
    // The cache looks up files that exist, so a real file is written and its full path is
    // registered too.
    const std::string file = dir / "pic.png";
    std::ofstream(file) << "png";
    fake.textureFiles[file] = picture;
    GameManager* gm = GameManager::Instance();
    struct Maker {
        const char* what;
        std::function<std::unique_ptr<gxAnimation>()> make;
    } makers[] = {
        {"CreateAnimationByPath", [] { return std::unique_ptr<gxAnimation>(CreateGameAnimationByPath("pic.png")); }},
        {"CreateAnimation",
         [] { return std::unique_ptr<gxAnimation>(CreateGameAnimation("pic.png", 0, 0, 8, 8, 1, 0.0f)); }},
        {"CreateAnimationByTextureName",
         [file] { return std::unique_ptr<gxAnimation>(CreateAnimationByTextureName(file)); }},
    };
    // Each copy gives a function that lets it go.
    struct Copier {
        const char* what;
        // Each copier makes a copy and returns the function that releases it.
        std::function<std::function<void()>(const gxAnimation&)> copy;
    } copiers[] = {
        {"scene object",
         [this](const gxAnimation& a) -> std::function<void()> {
             EntityRef o(Make(const_cast<gxAnimation*>(&a)));
             return [this, o] {
                 if (CEntity* e = o.Get()) e->Destroy();
                 // Destruction is deferred, so two frames pass before the texture is checked.
                 Frame();
                 Frame();
             };
         }},
        {"program copy",
         [](const gxAnimation& a) -> std::function<void()> {
             std::shared_ptr<gxAnimation> copy(CopyForProgram(a));
             return [copy]() mutable { copy.reset(); };
         }},
        {"sprite copy (buttons, particles)",
         [](const gxAnimation& a) -> std::function<void()> {
             auto copy = std::make_shared<gxSprite>(a);
             return [copy]() mutable { copy.reset(); };
         }},
    };
    // Three makers times three copiers give nine cases.
    for (const Maker& m : makers)
        for (const Copier& c : copiers) {
            const std::string what = std::string(m.what) + ", " + c.what;
            std::unique_ptr<gxAnimation> a = m.make();
            const gxTexture made = a->GetTexture();
            EXPECT_NE(0u, made) << what;
            std::function<void()> letGo = c.copy(*a);
            // The original is released first, so only the copy can keep the texture alive.
            a.reset();
            EXPECT_EQ(1u, fake.textures.count(made)) << what << ": the copy keeps the texture";
            letGo();
            EXPECT_EQ(0u, fake.textures.count(made)) << what << ": the last holder frees it";
        }
    // After all nine cases no reference to the picture remains.
    EXPECT_EQ(0, gm->GetTextureRefCount("pic.png"));
    GameManager::DestroyInstance();
    // The resource cache's own font goes while this engine is there.
    KelmFramework::CResourceManager::ReleaseEngineResources();
}

} // namespace
