// The resource library: objects made on first request and shared, groups
// loaded and freed, base copies, textures entered on demand, refused
// resources and engine references given back.
#include "engine/gxAnimation.h"
#include "engine/gxEmitter.h"
#include "engine/gxFont.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "engine/gxTextTable.h"
#include "engine/gxWarpMesh.h"
#include "support/FakeGX.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The fake texture reports the same size for its surface and its image.
FakeGX::Texture Pic(int w, int h)
{
    FakeGX::Texture t;
    t.w = t.imgW = w;
    t.h = t.imgH = h;
    return t;
}

// Fills the fake engine with the texture and data files the scripts refer to. scope is declared
// after fake, so it is built after fake and destroyed before it.
class ResourceLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.textureFiles["pics/a.png"] = Pic(256, 128);
        fake.textureFiles["loose.png"] = Pic(64, 64);
        // A font file with one letter, "A", cut from pics/a.png.
        fake.files["f.fnt"] = "[GXFONT]\nBitmap=pics/a.png\nChar=\"A\",0,0,10,16,0,0\n";
        fake.files["strings.txt"] = "[GXSTRINGTABLE]\nHELLO=\"hi\"\n";
        fake.files["blob.bin"] = "raw bytes";
        // A particle file of 128 zero bytes with only byte 4 set.
        std::string psi(128, '\0');
        psi[4] = 10; // ten particles a second
        fake.files["p.psi"] = psi;
    }
    FakeGX fake;
    FakeGX::Scope scope{fake};
};

// Entries without a resgroup are in group 0. "copy : base" starts from base's settings.
// looseSprite names a texture file rather than a Texture entry. lonely names a sprite that does
// not exist.
const char* kScript =
    "Texture tex { filename = pics/a.png resgroup = 1 }\n"
    "Sprite base { texture = tex rect = 0, 0, 32, 16 hotspot = 4, 2 color = 80FFFFFF zorder = 0.3 resgroup = 1 "
    "blendmode = COLORADD flip = true, false }\n"
    "Sprite copy : base { rect = 32, 0, 8, 8 }\n"
    "Sprite looseSprite { texture = loose.png rect = 0, 0, 8, 8 resgroup = 2 }\n"
    "Animation anim { texture = tex rect = 0, 0, 64, 64 frames = 8 fps = 10 mode = REVERSE resgroup = 1 }\n"
    "Font font { filename = f.fnt color = FF00FF00 scale = 2 tracking = 1 }\n"
    "Particle sparks { filename = p.psi sprite = base }\n"
    "Particle lonely { filename = p.psi sprite = nosuchsprite }\n"
    "Distortion mesh { texture = tex rect = 0, 0, 64, 64 mesh = 3, 4 color = 11223344 zorder = 0.7 }\n"
    "StringTable strings { filename = strings.txt }\n"
    "Resource blob { filename = blob.bin resgroup = 3 }\n"
    "Target target { size = 32, 16 }\n";

TEST_F(ResourceLibraryTest, SameObjectOnEveryRequestAndNewAfterFree)
{
    fake.files["main.res"] = kScript;
    gxResourceLibrary lib("main.res");
    // fake.log[0] is evaluated only when the expectation fails, so it never reads an empty log.
    EXPECT_TRUE(fake.log.empty()) << fake.log[0];
    EXPECT_TRUE(fake.textures.empty()); // nothing made yet

    // The first request makes base and the texture it uses, so the fake now holds one texture.
    gxSprite* s = lib.FindSprite("base");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(lib.FindSprite("base"), s);
    EXPECT_EQ(fake.textures.size(), 1u);

    // FreeAll(1) destroys group 1's objects, including the texture, and zeroes their handles. The
    // next request makes a new sprite.
    lib.FreeAll(1);
    EXPECT_EQ(lib.FindRes(RES_SPRITE, "base")->handle, 0u);
    EXPECT_TRUE(fake.textures.empty());
    EXPECT_NE(lib.FindSprite("base"), nullptr);
    EXPECT_NE(lib.FindRes(RES_SPRITE, "base")->handle, 0u);

    EXPECT_EQ(lib.FindSprite("nosuch"), nullptr);
    EXPECT_EQ(lib.FindAnimation("base"), nullptr); // kinds are separate
    // The script describes three sprites: base, copy and looseSprite.
    EXPECT_EQ(lib.GetCount(RES_SPRITE), 3u);
}

TEST_F(ResourceLibraryTest, EveryKindIsMadeWithItsSettings)
{
    fake.files["main.res"] = kScript;
    gxResourceLibrary lib("main.res");

    gxSprite* s = lib.FindSprite("base");
    float x, y, w, h;
    s->GetTextureRect(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<float>{x, y, w, h}), (std::vector<float>{0, 0, 32, 16}));
    s->GetHotSpot(&x, &y);
    EXPECT_EQ((std::vector<float>{x, y}), (std::vector<float>{4, 2}));
    EXPECT_EQ(s->GetColor(2), 0x80FFFFFFu);
    EXPECT_FLOAT_EQ(s->GetZ(1), 0.3f);
    EXPECT_EQ(s->GetBlendMode(), 3);
    bool fx, fy;
    s->GetFlip(&fx, &fy);
    EXPECT_TRUE(fx);
    EXPECT_FALSE(fy);

    // A copy of the base with its own rectangle.
    gxSprite* c = lib.FindSprite("copy");
    ASSERT_NE(c, s);
    c->GetTextureRect(&x, &y, &w, &h);
    EXPECT_EQ((std::vector<float>{x, y, w, h}), (std::vector<float>{32, 0, 8, 8}));
    // The copy keeps the colour it took from base and uses the same texture.
    EXPECT_EQ(c->GetColor(0), 0x80FFFFFFu);
    EXPECT_EQ(c->GetTexture(), s->GetTexture());

    gxAnimation* a = lib.FindAnimation("anim");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetFrames(), 8);
    EXPECT_EQ(a->GetMode(), 5);  // looping, reversed
    EXPECT_EQ(a->GetFrame(), 7); // reverse starts at the end
    EXPECT_FALSE(a->IsPlaying());
    EXPECT_NEAR(a->GetSpeed(), 10, 1e-4);

    gxFont* f = lib.FindFont("font");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetTint(), 0xFF00FF00u);
    // The font's colour is also given to each of its letter sprites.
    EXPECT_EQ(f->GetLetter('A')->GetColor(0), 0xFF00FF00u);
    EXPECT_FLOAT_EQ(f->GetScale(), 2);
    EXPECT_FLOAT_EQ(f->GetTracking(), 1);

    gxEmitter* e = lib.FindParticleSystem("sparks");
    ASSERT_NE(e, nullptr);
    // The emitter uses the very sprite object the library hands out for "base". Its emission of 10
    // comes from byte 4 of p.psi.
    EXPECT_EQ(e->GetSettings().sprite, s);
    EXPECT_EQ(e->GetSettings().emission, 10);
    gxEmitter* lonely = lib.FindParticleSystem("lonely");
    ASSERT_NE(lonely, nullptr);
    // A missing sprite does not refuse the emitter; it is made without a sprite.
    EXPECT_EQ(lonely->GetSettings().sprite, nullptr);

    gxWarpMesh* m = lib.FindDistortionMesh("mesh");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetColumns(), 3);
    EXPECT_EQ(m->GetRows(), 4);
    // Every node takes the script's colour and z. Node (2, 3) is the last one of a 3 x 4 mesh.
    EXPECT_EQ(m->GetNodeColour(2, 3), 0x11223344u);
    EXPECT_FLOAT_EQ(m->GetNodeZ(1, 1), 0.7f);

    gxTextTable* t = lib.FindStringTable("strings");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->Lookup("HELLO"), "hi");

    // FindFile returns the raw contents of blob.bin.
    void* blob = lib.FindFile("blob", 0);
    ASSERT_NE(blob, nullptr);
    EXPECT_STREQ(static_cast<const char*>(blob), "raw bytes");

    gxTarget tg = lib.FindTarget("target");
    EXPECT_NE(tg, 0u);
    // The target's image in the fake is 32 wide, matching its script size.
    EXPECT_EQ(fake.textures.at(fake.Target_GetImage(tg)).w, 32);
    EXPECT_TRUE(fake.log.empty()) << fake.log[0];
}

TEST_F(ResourceLibraryTest, LooseTexturesAreEnteredInTheSpritesGroup)
{
    fake.files["main.res"] = kScript;
    gxResourceLibrary lib("main.res");
    ASSERT_NE(lib.FindSprite("looseSprite"), nullptr);
    // The texture is entered under its file name, in the group of the sprite that asked for it.
    ResDesc* t = lib.FindRes(RES_TEXTURE, "loose.png");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->resgroup, 2);
    EXPECT_EQ(static_cast<RTexture*>(t)->filename, "loose.png");
    EXPECT_EQ(lib.FindTexture("loose.png"), gxTexture(t->handle));
    EXPECT_EQ(fake.textures.size(), 1u);
    lib.FreeAll(2);
    EXPECT_TRUE(fake.textures.empty());

    // Asked directly, a file is entered too; a missing one is not.
    EXPECT_NE(lib.FindTexture("pics/a.png", 5), 0u);
    EXPECT_EQ(lib.FindRes(RES_TEXTURE, "pics/a.png")->resgroup, 5);
    EXPECT_EQ(lib.FindTexture("none.png"), 0u);
    EXPECT_EQ(lib.FindRes(RES_TEXTURE, "none.png"), nullptr);
    // Names are not limited in length.
    std::string longName = std::string(300, 'd') + ".png";
    fake.textureFiles[longName] = Pic(8, 8);
    EXPECT_NE(lib.FindTexture(longName.c_str()), 0u);
    EXPECT_NE(lib.FindRes(RES_TEXTURE, longName.c_str()), nullptr);
}

TEST_F(ResourceLibraryTest, GroupsLoadAndFreeTogether)
{
    fake.files["main.res"] = kScript;
    gxResourceLibrary lib("main.res");
    // LoadAll(1) makes every group 1 resource. The font (group 0) and looseSprite (group 2) stay
    // unmade.
    EXPECT_TRUE(lib.LoadAll(1));
    EXPECT_NE(lib.FindRes(RES_SPRITE, "base")->handle, 0u);
    EXPECT_NE(lib.FindRes(RES_SPRITE, "copy")->handle, 0u);
    EXPECT_NE(lib.FindRes(RES_ANIMATION, "anim")->handle, 0u);
    EXPECT_EQ(lib.FindRes(RES_FONT, "font")->handle, 0u); // group 0
    EXPECT_EQ(lib.FindRes(RES_SPRITE, "looseSprite")->handle, 0u);
    lib.FreeAll(1);
    EXPECT_EQ(lib.FindRes(RES_SPRITE, "base")->handle, 0u);
    EXPECT_EQ(lib.FindRes(RES_TEXTURE, "tex")->handle, 0u);
    EXPECT_NE(lib.FindRes(RES_SPRITE, "base"), nullptr); // descriptions stay

    EXPECT_TRUE(lib.LoadAll(0));
    EXPECT_NE(lib.FindRes(RES_FONT, "font")->handle, 0u);
    // Once group 0 is freed as well, no fake texture is left.
    lib.FreeAll(0);
    EXPECT_TRUE(fake.textures.empty());
}

TEST_F(ResourceLibraryTest, EmittersLetGoOfSpritesFreedWithAnotherGroup)
{
    fake.files["main.res"] = kScript;
    gxResourceLibrary lib("main.res");
    gxEmitter* e = lib.FindParticleSystem("sparks"); // group 0, its sprite group 1
    ASSERT_NE(e->GetSettings().sprite, nullptr);
    e->Start();
    e->Advance(1);
    // The sprite goes with group 1 while the emitter stays, being in group 0. The emitter drops
    // its sprite pointer and draws no quads, so it never touches the destroyed sprite.
    lib.FreeAll(1);
    EXPECT_EQ(lib.FindParticleSystem("sparks"), e);
    EXPECT_EQ(e->GetSettings().sprite, nullptr);
    fake.quads.clear();
    e->Draw();
    EXPECT_TRUE(fake.quads.empty());
}

TEST_F(ResourceLibraryTest, LoadAllStopsAtTheFirstFailure)
{
    fake.files["main.res"] =
        "Sprite s { resgroup = 4 texture = loose.png }\nSound snd { filename = x.wav resgroup = 4 }\n"
        "Texture t { filename = loose.png resgroup = 4 }\n";
    gxResourceLibrary lib("main.res");
    EXPECT_FALSE(lib.LoadAll(4));                         // sound is off: no sample
    EXPECT_NE(lib.FindRes(RES_TEXTURE, "t")->handle, 0u); // textures come before sounds
    EXPECT_EQ(lib.FindRes(RES_SPRITE, "s")->handle, 0u);  // sprites after: not tried
    EXPECT_NE(lib.FindSprite("s"), nullptr);              // but made on request
}

TEST_F(ResourceLibraryTest, RefusedResourcesLogAndGiveNull)
{
    fake.textureFiles["pic.png"] = Pic(64, 64);
    // Each entry has one value that gets it refused: a missing texture, a frame 1e11 wide, a mesh
    // with a single column, a mesh of 100000 each way, a target with zero width and one with
    // negative height.
    fake.files["main.res"] = "Animation noTex { texture = gone.png frames = 2 }\n"
                             "Animation huge { texture = pic.png rect = 0, 0, 99999999999, 16 }\n"
                             "Distortion thin { mesh = 1, 5 }\nDistortion huge { mesh = 100000, 100000 }\n"
                             "Target flat { size = 0, 10 }\nTarget neg { size = 10, -1 }\n";
    gxResourceLibrary lib("main.res");
    EXPECT_EQ(lib.FindAnimation("noTex"), nullptr);
    EXPECT_EQ(lib.FindAnimation("huge"), nullptr);
    EXPECT_EQ(lib.FindDistortionMesh("thin"), nullptr);
    EXPECT_EQ(lib.FindDistortionMesh("huge"), nullptr);
    EXPECT_EQ(lib.FindTarget("flat"), 0u);
    EXPECT_EQ(lib.FindTarget("neg"), 0u);
    // One log line per refusal, in request order. The missing texture first logs the engine's own
    // load failure.
    EXPECT_EQ(fake.log,
              (std::vector<std::string>{
                  "Can't load resource: gone.png",
                  "Resource library: animation 'noTex' has no texture 'gone.png'; it is not created.",
                  "Resource library: animation 'huge' has the frame rectangle 0, 0, 1e+11, 16; it is not created.",
                  "Resource library: distortion mesh 'thin' has 1 x 5 nodes (2 to 1024 each way); it is not created.",
                  "Resource library: distortion mesh 'huge' has 100000 x 100000 nodes (2 to 1024 each way); it is "
                  "not created.",
                  "Resource library: target 'flat' has the size 0 x 10; it is not created.",
                  "Resource library: target 'neg' has the size 10 x -1; it is not created."}));
}

TEST_F(ResourceLibraryTest, AGroupStaysWithinItsMemoryBudget)
{
    // Each group may use at most 40 MiB.
    fake.settings["SYSTEM"]["ResourceGroupMB"] = "40";
    fake.textureFiles["wall.png"] = Pic(1024, 1024); // 4 MiB
    std::string script;
    // 2048 x 1024 is 2 Mi pixels, so 16 MiB with the depth buffer is 8 bytes per pixel.
    for (int i = 0; i < 5; ++i)
        script += "Target t" + std::to_string(i) + " { size = 2048, 1024 zbuffer = true resgroup = 1 }\n";
    script += "Texture wall { filename = wall.png resgroup = 1 }\nTarget other { size = 2048, 1024 resgroup = 2 }\n";
    fake.files["main.res"] = script;
    gxResourceLibrary lib("main.res");
    // Each target takes 16 MiB with its depth buffer: two fit, the third does not.
    EXPECT_NE(lib.FindTarget("t0"), 0u);
    EXPECT_NE(lib.FindTarget("t1"), 0u);
    EXPECT_EQ(lib.FindTarget("t2"), 0u);
    // The 4 MiB wall still fits: 32 + 4 = 36 MiB. t3 would bring that to 52 MiB and is refused.
    EXPECT_NE(lib.FindTexture("wall"), 0u);
    EXPECT_EQ(lib.FindTarget("t3"), 0u);
    EXPECT_NE(lib.FindTarget("other"), 0u) << "another group has its own budget";
    lib.FreeAll(1);
    // Freeing group 1 brings its use back to 0, so t3 now fits.
    EXPECT_NE(lib.FindTarget("t3"), 0u) << "freed objects give their share back";
    bool named = false;
    // When t2 was refused, t0 and t1 were in use, and the message names their 32 MiB.
    for (const std::string& row : fake.log)
        named = named || row == "Resource library: target 't2' (16 MiB) is refused: group 1 would take more than its "
                                "budget of 40 MiB (SYSTEM/ResourceGroupMB); 32 MiB are in use";
    EXPECT_TRUE(named) << ::testing::PrintToString(fake.log);
}

TEST_F(ResourceLibraryTest, StringTablesAreEnteredOnRequest)
{
    // A library built without a script starts with no descriptions.
    gxResourceLibrary lib;
    // A string table asked for by file name is entered in the group passed, here 3, and the same
    // table is returned on the next request.
    gxTextTable* t = lib.FindStringTable("strings.txt", 3);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->Lookup("HELLO"), "hi");
    EXPECT_EQ(lib.FindStringTable("strings.txt"), t);
    // A missing file still gives an (empty) table.
    gxTextTable* none = lib.FindStringTable("gone.txt");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetCount(), 0u);
}

TEST_F(ResourceLibraryTest, ChangeScriptReplacesEverything)
{
    fake.files["main.res"] = kScript;
    fake.files["other.res"] = "Sprite only { texture = tex }\n";
    gxResourceLibrary lib("main.res");
    lib.LoadAll(0);
    lib.ChangeScript("other.res");
    // ChangeScript frees everything made from the old script and drops its descriptions.
    EXPECT_TRUE(fake.textures.empty());
    EXPECT_EQ(lib.FindRes(RES_SPRITE, "base"), nullptr);
    EXPECT_NE(lib.FindRes(RES_SPRITE, "only"), nullptr);
    // The same script can be read again.
    lib.ChangeScript("other.res");
    EXPECT_NE(lib.FindRes(RES_SPRITE, "only"), nullptr);
    EXPECT_TRUE(fake.log.empty()) << fake.log[0];
}

TEST_F(ResourceLibraryTest, EngineReferencesAreGivenBack)
{
    fake.files["main.res"] = "Texture t { filename = pics/a.png }\nSprite a { texture = t rect = 0,0,4,4 }\n"
                             "Sprite b : a { }\n";
    {
        // The script has one texture and two sprites; b copies a.
        gxResourceLibrary lib("main.res");
        // Reading: the library, the script reader, its record and parser, three descriptions.
        EXPECT_EQ(fake.releases, 3); // the reader, the record and the parser are gone
        EXPECT_TRUE(lib.LoadAll(0)); // two sprites
        lib.FreeAll(0);
        EXPECT_EQ(fake.releases, 5);
        lib.LoadAll(0);
    }
    // The count is the 3 from reading and the 2 from FreeAll. Then, when lib leaves its scope, 1
    // for the library, 3 for the descriptions and 2 for the sprites of the second LoadAll.
    EXPECT_EQ(fake.releases, 3 + 2 + 1 + 3 + 2);
}

} // namespace
