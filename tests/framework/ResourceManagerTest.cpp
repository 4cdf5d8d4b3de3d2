/*
 * Tests CResourceManager, a singleton that caches engine textures by file name and fonts by name
 * and hands them out through counted handles that share one holder per resource. Each test gets
 * its own temporary directory and game log page. Files the fake engine can decode are registered
 * in its texture file table. TearDown releases the engine resources the singleton holds, since the
 * singleton outlives each test's fake engine.
 */
#include "framework/ResourceManager.h"
#include "engine/gxFont.h"
#include "framework/HtmlLog.h"
#include "framework/TextureLoad.h"
#include "support/FakeGX.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace KelmFramework;

namespace {

class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_rescache_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        HtmlLog::Instance().Reset();
        HtmlLog::Instance().SetFileName(root + "/Log.html");
        // An empty log file is created because rows are only written into a page that already
        // exists.
        std::ofstream(root + "/Log.html").flush(); // rows go into an existing page
    }
    void TearDown() override
    {
        // Everything the cache made belongs to this test's engine.
        CResourceManager::ReleaseEngineResources();
        HtmlLog::Instance().Reset();
        system(("rm -rf '" + root + "'").c_str());
    }
    std::string AddTexture(const std::string& file, uint32_t argb = 0xFF000001)
    {
        const std::string path = root + "/" + file;
        // The one-byte file makes the name exist on disk, and the fake's table decides what it
        // decodes to: a 2 by 2 image of one colour.
        std::ofstream(path) << "x";
        FakeGX::Texture t;
        t.w = t.h = t.imgW = t.imgH = 2;
        t.pixels.assign(4, argb);
        fake.textureFiles[path] = t;
        return path;
    }
    std::string GameLog()
    {
        std::ifstream in(root + "/Log.html");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    FakeGX fake;
    FakeGX::Scope scope{fake};
    std::string root;
    CResourceManager& cache = CResourceManager::Instance();
};

TEST_F(ResourceManagerTest, TexturesAreSharedByNameAndFreedWithTheLastHandle)
{
    const std::string name = AddTexture("tree.png");
    const size_t before = fake.textures.size();
    {
        CTextureHandle a(&cache, name);
        CTextureHandle b(&cache, name);
        CTextureHandle c = b;
        ASSERT_FALSE(a.IsEmpty());
        EXPECT_EQ(a.Get(), b.Get());
        EXPECT_EQ(fake.textures.size(), before + 1); // decoded once
        // Three handles share one holder, and the count holds no extra reference for the cache.
        EXPECT_EQ(a.GetHolder()->GetRefCount(), 3);
        c.Reset();
        a = b; // self-sharing assignment keeps the count
        // After c.Reset only a and b remain. Assigning b to a, which already shares its holder,
        // leaves the count at 2.
        EXPECT_EQ(b.GetHolder()->GetRefCount(), 2);
        EXPECT_EQ(cache.GetTextures().count(name), 1u);
    }
    EXPECT_EQ(cache.GetTextures().count(name), 0u);
    // When the last handle goes, the cache entry is removed and the engine texture is deleted.
    EXPECT_EQ(fake.textures.size(), before);
    // Asked again: loaded again.
    CTextureHandle again(&cache, name);
    EXPECT_NE(again.Get(), 0u);
    EXPECT_EQ(fake.textures.size(), before + 1);
}

TEST_F(ResourceManagerTest, MissingNamePassesTheErrorOnAndCachesNothing)
{
    const std::string name = root + "/none";
    // The constructor throws, so no handle is made for a missing file.
    EXPECT_THROW(CTextureHandle(&cache, name), TextureNameError);
    EXPECT_EQ(cache.GetTextures().count(name), 0u);
    const std::string log = GameLog();
    EXPECT_NE(log.find("Texture not found (1):" + name), std::string::npos);
    const std::string row = "TextureLoad: Specified wrong texture file name &quot;" + name + "&quot; \n" +
                            "fileExists: false\n" + "fileExt:\t &quot;&quot;\n" + "fileName:\t &quot;none&quot;\n" +
                            "filePath:\t &quot;" + root + "&quot;\n";
    EXPECT_NE(log.find(row), std::string::npos) << log;
    // The detail row with the file's name parts is written before the not-found note.
    EXPECT_LT(log.find(row), log.find("Texture not found (1):"));
}

TEST_F(ResourceManagerTest, UnloadableFileGivesAnEmptyHandleAndIsTriedAgain)
{
    const std::string name = root + "/broken.png";
    std::ofstream(name) << "x"; // exists, but the engine cannot load it
    CTextureHandle h(&cache, name);
    EXPECT_TRUE(h.IsEmpty());
    EXPECT_EQ(h.Get(), 0u);
    // A failed load leaves no cache entry, so the second request below loads again once the fake
    // can decode the file.
    EXPECT_EQ(cache.GetTextures().count(name), 0u);
    EXPECT_NE(GameLog().find("Texture not found (2):" + name), std::string::npos);

    FakeGX::Texture t;
    t.w = t.h = 1;
    t.pixels = {0xFFFFFFFF};
    fake.textureFiles[name] = t;
    CTextureHandle later(&cache, name);
    EXPECT_NE(later.Get(), 0u);
}

TEST_F(ResourceManagerTest, SystemFontIsBuiltInAndStays)
{
    fake.files.clear(); // no data files at all
    {
        CFontHandle f(&cache, "SystemFont");
        ASSERT_NE(f.Get(), nullptr);
        EXPECT_GT(f.Get()->GetHeight(), 0.0f);
        // Unlike textures, the font cache keeps its own reference, so the font outlives its last
        // handle.
        EXPECT_EQ(f.GetHolder()->GetRefCount(), 2); // the handle and the cache
    }
    ASSERT_EQ(cache.GetFonts().count("SystemFont"), 1u);
    EXPECT_EQ(cache.GetFonts().at("SystemFont")->GetRefCount(), 1);
    EXPECT_NE(cache.GetFonts().at("SystemFont")->GetValue(), nullptr);
}

TEST_F(ResourceManagerTest, EngineShutdownFreesTexturesButKeepsHandlesUsable)
{
    const std::string name = AddTexture("rock.png");
    CTextureHandle h(&cache, name);
    CFontHandle f(&cache, "SystemFont");
    CResourceManager::ReleaseEngineResources();
    EXPECT_EQ(h.Get(), 0u);
    // Releasing engine resources empties the values the holders share, so existing handles read 0
    // and null.
    EXPECT_EQ(f.Get(), nullptr);
    EXPECT_EQ(fake.textures.count(gxTexture(1)), 0u);
    // A later request makes both again, into the same holders.
    CTextureHandle h2(&cache, name);
    CFontHandle f2(&cache, "SystemFont");
    EXPECT_NE(h.Get(), 0u);
    // h2 is served from h's holder, so h sees the reloaded texture too.
    EXPECT_EQ(h.Get(), h2.Get());
    EXPECT_NE(f.Get(), nullptr);
}

} // namespace
