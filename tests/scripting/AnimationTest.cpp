/*
 * Tests the script binding of gxAnimation through ScriptingFixture: Lua runs through Run, globals
 * come back as text through Global, and script errors land in reports. The fixture makes a
 * temporary directory holding a picture file and registers, under that path, a FakeGX texture
 * 256×128 with an image of 200×100. That is where the sizes read through
 * CreateAnimationByTextureName come from. Several tests follow the resource manager's texture
 * count to see when a texture is let go, both after Lua collection and after the program's own
 * copies are dropped.
 */
#include "ScriptingFixture.h"

#include "framework/HtmlLog.h"
#include "src/Extended/Animation.h"
#include "src/Extended/AutoRegisterEntity.h"
#include "src/Extended/ScreenEx.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <unistd.h>

using KelmFramework::CResourceManager;

namespace {

class AnimationTest : public ScriptingFixture {
protected:
    AnimationTest()
    {
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a
        // literal.
        char tmpl[] = "/tmp/kv_anim_XXXXXX";
        dir = mkdtemp(tmpl);
        picture = dir + "/pic.png";
        // The sizes checked later (200 by 100) match the FakeGX entry's imgW and imgH below, not
        // anything written into this file.
        std::ofstream(picture) << "png";
        FakeGX::Texture t;
        t.w = 256;
        t.h = 128;
        t.imgW = 200;
        t.imgH = 100;
        t.pixels.assign(256 * 128, 0);
        fake.textureFiles[picture] = t;
    }
    ~AnimationTest() override
    {
        // Emptied before the file goes, so no cached texture outlives the test.
        CResourceManager::Instance().Clear();
        std::remove(picture.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, picture;
};

TEST_F(AnimationTest, ColourText)
{
    struct Case {
        const char* text;
        uint32_t color;
        const char* written;
    };
    // Short hex is zero-padded to eight upper-case digits, decimal 255 becomes 0xFF, nine hex
    // digits keep only the low 32 bits (0x123456789 gives 0x23456789), and unreadable or empty
    // text gives 0.
    const Case cases[] = {
        {"0xFF00FF00", 0xFF00FF00, "0xFF00FF00"},
        {"0x1234", 0x1234, "0x00001234"},
        {"0xff000000", 0xFF000000, "0xFF000000"},
        {"0x10", 0x10, "0x00000010"},
        {"255", 0xFF, "0x000000FF"},
        {"0x123456789", 0x23456789, "0x23456789"},
        {"junk", 0, "0x00000000"},
        {"", 0, "0x00000000"},
    };
    gxAnimation anim(0, 1, 1, 0, 0, 16, 16);
    sm().SetGlobal("anim", &anim);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.color, ParseColorString(c.text));
        Run(std::string("anim:SetColor('") + c.text + "') s = anim:GetColorStr() c3 = anim:GetColor(3)");
        EXPECT_EQ(c.written, Global("s"));
        // Global returns text such as "4278255360", so it is parsed back into a number to compare.
        EXPECT_EQ(c.color, uint32_t(std::stod(Global("c3"))));
    }
    // Indexes 4 and -1 answer 0, while index 3 answered the colour set above.
    Run("bad1, bad2 = anim:GetColor(4), anim:GetColor(-1)");
    EXPECT_EQ("0", Global("bad1"));
    EXPECT_EQ("0", Global("bad2"));
    // A streamed message is evaluated only when the check fails, so reports[0] is read only when
    // reports is not empty.
    EXPECT_TRUE(reports.empty()) << reports[0];
    Run("anim = nil");
}

// Each method of "Animation" reaches the animation (the sprite's own ones
// included) and gives back what it holds.
TEST_F(AnimationTest, EveryMethodReachesTheAnimation)
{
    gxTexture tex = fake.AddTexture(256, 256, 256, 128);
    struct Case {
        const char* lua;
        const char* result; // the global r as text
        std::function<bool(const gxAnimation&)> holds;
    };
    // Rewind(true) on a 4-frame animation lands on frame 3; the hot-spot case sums 3 + 5 = 8 and
    // the rect case multiplies 16 × 8 = 128. SetBlendMode and SetFlip set r to fixed values, so
    // only their holds checks test the setter.
    const Case cases[] = {
        {"a:Play() r = a:IsPlaying()", "true", [](const gxAnimation& a) { return a.IsPlaying(); }},
        {"a:Play() a:Stop() r = a:IsPlaying()", "false", [](const gxAnimation& a) { return !a.IsPlaying(); }},
        {"a:Stop() a:Resume() r = a:IsPlaying()", "true", [](const gxAnimation& a) { return a.IsPlaying(); }},
        {"a:SetFrame(2) r = a:GetFrame()", "2", [](const gxAnimation& a) { return a.GetFrame() == 2; }},
        {"a:SetFrames(6) r = a:GetFrames()", "6", [](const gxAnimation& a) { return a.GetFrames() == 6; }},
        {"a:Rewind(true) r = a:GetFrame()", "3", [](const gxAnimation& a) { return a.GetFrame() == 3; }},
        {"a:SetMode(5) r = a:GetMode()", "5", [](const gxAnimation& a) { return a.GetMode() == 5; }},
        {"a:SetSpeed(8) r = a:GetSpeed()", "8", [](const gxAnimation& a) { return a.GetSpeed() == 8.0f; }},
        {"a:SetHotSpot(3, 5) r = a:GetHotX() + a:GetHotY()", "8",
         [](const gxAnimation& a) {
             float x = 0, y = 0;
             a.GetHotSpot(&x, &y);
             return x == 3 && y == 5;
         }},
        {"a:SetBlendMode(6) r = 6", "6", [](const gxAnimation& a) { return a.GetBlendMode() == 6; }},
        {"a:SetTextureRect(0, 0, 16, 8) r = a:GetWidth() * a:GetHeight()", "128",
         [](const gxAnimation& a) { return a.GetWidth() == 16 && a.GetHeight() == 8; }},
        {"a:SetFlip(true, false, false) r = a:GetColor(0)", "4294967295",
         [](const gxAnimation& a) {
             bool x = false, y = true;
             a.GetFlip(&x, &y);
             return x && !y;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lua);
        // A fresh animation for each case keeps an earlier case's calls from reaching the next.
        gxAnimation anim(tex, 4, 10, 0, 0, 32, 32);
        sm().SetGlobal("a", &anim);
        // r is reset first, so a case whose call fails leaves nil instead of the previous case's
        // answer.
        Run(std::string("r = nil ") + c.lua);
        EXPECT_TRUE(reports.empty()) << reports[0];
        // Cleared so the next case's check sees only its own reports.
        reports.clear();
        EXPECT_EQ(c.result, Global("r"));
        EXPECT_TRUE(c.holds(anim));
        Run("a = nil");
    }
}

TEST_F(AnimationTest, ScrollingWrapsInsideTheImage)
{
    gxTexture tex = fake.AddTexture(256, 256, 256, 128);
    gxAnimation anim(tex, 1, 1, 0, 0, 64, 64);
    sm().SetGlobal("anim", &anim);
    float x, y, w, h;
    // The x offset wraps by the image width 256: 0 - 10 gives 246.
    Run("anim:ChangeTextureRect(-10, 0)");
    anim.GetTextureRect(&x, &y, &w, &h);
    EXPECT_FLOAT_EQ(246, x);
    // 246 + 310 = 556, which wraps to 44; y wraps by the height 128, so 0 - 20 gives 108. The
    // width stays 64.
    Run("anim:ChangeTextureRect(310, -20)");
    anim.GetTextureRect(&x, &y, &w, &h);
    EXPECT_FLOAT_EQ(44, x);
    EXPECT_FLOAT_EQ(108, y);
    EXPECT_FLOAT_EQ(64, w);

    // Texture 0 with a rect at (5, 6).
    gxAnimation none(0, 1, 1, 5, 6, 8, 8);
    sm().SetGlobal("none", &none);
    Run("none:ChangeTextureRect(3, 3)");
    none.GetTextureRect(&x, &y, &w, &h);
    EXPECT_FLOAT_EQ(5, x) << "no image: nothing to wrap in, nothing changes";
    EXPECT_FLOAT_EQ(6, y);
    EXPECT_TRUE(reports.empty()) << reports[0];
    Run("anim, none = nil");
}

TEST_F(AnimationTest, AnimationsFromTextureNames)
{
    Run("a = CreateAnimationByTextureName('" + picture +
        "') w, h, f, hx, hy = a:GetWidth(), a:GetHeight(), a:GetFrames(), a:GetHotX(), a:GetHotY() "
        "a:Play() a:SetFrame(0) a:SetFlip(true, false, false) playing = a:IsPlaying()");
    EXPECT_TRUE(reports.empty()) << reports[0];
    EXPECT_EQ("200", Global("w"));
    EXPECT_EQ("100", Global("h"));
    EXPECT_EQ("1", Global("f"));
    // The hot spot is the image's centre: 200/2 = 100 and 100/2 = 50.
    EXPECT_EQ("100", Global("hx"));
    EXPECT_EQ("50", Global("hy"));
    EXPECT_EQ("true", Global("playing"));
    EXPECT_EQ(1u, CResourceManager::Instance().GetTextures().size());
    // Nobody adopted it: Lua frees it, and the cache lets the texture go.
    Run("a = nil collectgarbage() collectgarbage()");
    // Once the script's only reference is collected, the resource manager holds no texture.
    EXPECT_EQ(0u, CResourceManager::Instance().GetTextures().size());
}

TEST_F(AnimationTest, AMissingTextureGivesAnEmptyAnimation)
{
    // An unknown name still gives an animation, with width 0 and no report.
    Run("a = CreateAnimationByTextureName('no/such/picture') w = a:GetWidth() a = nil collectgarbage()");
    EXPECT_EQ("0", Global("w"));
    EXPECT_TRUE(reports.empty()) << reports[0];
}

TEST_F(AnimationTest, ScriptErrorsBecomeRowsOfTheGameLog)
{
    auto& log = KelmFramework::HtmlLog::Instance();
    std::string file = dir + "/Log.html";
    log.SetFileName(file);
    log.WriteHeader();
    Run("error('the script broke')");
    std::ifstream in(file);
    std::stringstream page;
    page << in.rdbuf();
    // Quotes in the message are HTML-escaped as &quot; in the page.
    EXPECT_NE(std::string::npos,
              page.str().find("Lua error: [string &quot;error('the script broke')&quot;]:1: the script broke"))
        << page.str();
    ASSERT_EQ(1u, reports.size()) << "and the console's sink got it once";
    // Reset and the file is removed so later tests do not write into this log.
    log.Reset();
    std::remove(file.c_str());
}

} // namespace

namespace {

// Ownership rule: whatever the program keeps of what a script hands it is the
// program's own copy (or a counted reference), never the script's object,
// which Lua may collect at any time.
TEST_F(AnimationTest, WhatTheProgramKeepsFromAScriptIsItsOwnCopy)
{
    std::vector<std::unique_ptr<gxAnimation>> kept;
    // The factory is handed ownership of an animation and keeps it in kept. The count checks below
    // show that kept and fromCall hold the texture independently of anything Lua frees.
    SetSceneObjectFactory([&](const std::string&, std::unique_ptr<gxAnimation> a, float, float, float, float, float,
                              float) -> KelmFramework::CEntity* {
        kept.push_back(std::move(a));
        return new CAutoRegisterEntity;
    });
    auto* screen = new CScreenEx("scene");
    sm().SetGlobal("scr", screen);
    // The script hands its animation to CreateObject, defines a Lua function for the later call,
    // then drops every reference and collects before the program reads what it kept.
    Run("a = CreateAnimationByTextureName('" + picture +
        "') scr:CreateObject('o', a, 0, 0, 0, 0, 1, 1) "
        "function CreateAnimationByPath(p) return CreateAnimationByTextureName(p) end "
        "a, scr = nil collectgarbage() collectgarbage()");
    std::unique_ptr<gxAnimation> fromCall =
        sm().CallObjectFunctionWithString<gxAnimation>("CreateAnimationByPath", picture);
    Run("collectgarbage() collectgarbage()");
    EXPECT_TRUE(reports.empty()) << reports[0];
    // CreateObject reached the factory exactly once.
    ASSERT_EQ(1u, kept.size());
    ASSERT_TRUE(kept[0] && fromCall);
    // Width 200 and height 100 after collection show these animations survived the script objects
    // being freed.
    EXPECT_EQ(200.0f, kept[0]->GetWidth());
    EXPECT_EQ(100.0f, fromCall->GetHeight());
    // The copies hold the texture; it goes with the last of them.
    EXPECT_EQ(1u, CResourceManager::Instance().GetTextures().size());
    kept.clear();
    // fromCall still holds the texture after the factory's copy is gone.
    EXPECT_EQ(1u, CResourceManager::Instance().GetTextures().size());
    fromCall.reset();
    EXPECT_EQ(0u, CResourceManager::Instance().GetTextures().size());
    // Cleared so no later call reaches a factory that captures kept, which is a local of this
    // test.
    SetSceneObjectFactory(nullptr);
}

} // namespace
