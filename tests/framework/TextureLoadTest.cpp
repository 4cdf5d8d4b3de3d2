#include "framework/TextureLoad.h"
#include "support/FakeGX.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace KelmFramework;

namespace {

struct SplitCase {
    const char* name;
    const char* folder;
    const char* base;
    const char* ext;
};

TEST(TextureName, SplitsFolderBaseAndExtension)
{
    const SplitCase cases[] = {
        {"data/tex/tree.png", "data/tex", "tree", "png"},
        {"data\\tex\\tree.rgb.jpg", "data\\tex", "tree.rgb", "jpg"},
        {"data/tex\\tree", "data/tex", "tree", ""},
        {"data\\tex/tree.", "data\\tex", "tree", ""},
        {"tree.png", "", "tree", "png"},
        {"tree", "", "tree", ""},
        {"data.v2/tree", "data.v2", "tree", ""},
        {"data/", "data", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetFileFolder(c.name), c.folder);
        EXPECT_EQ(GetFileBaseName(c.name), c.base);
        EXPECT_EQ(GetFileExtension(c.name), c.ext);
    }
}

// A scratch folder with real files (existence is checked on disk) and a fake
// engine that serves texture pictures under the same names.
class TextureLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_texload_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ASSERT_EQ(system(("mkdir -p '" + root + "/data/tex/sub.png'").c_str()), 0);
    }
    void TearDown() override { system(("rm -rf '" + root + "'").c_str()); }

    std::string Path(const std::string& rel) const { return root + "/" + rel; }
    // Creates the file and gives the fake a w x h picture filled with argb.
    void AddFile(const std::string& rel, int w = 4, int h = 4, uint32_t argb = 0xFF102030)
    {
        std::ofstream(Path(rel)) << "x";
        FakeGX::Texture t;
        t.w = t.imgW = w;
        t.h = t.imgH = h;
        t.pixels.assign(size_t(w) * size_t(h), argb);
        fake.textureFiles[Path(rel)] = t;
    }
    // The picture the fake handed out under this handle.
    const FakeGX::Texture& Loaded(gxTexture t) { return fake.textures.at(t); }
    std::string LoadedFrom(gxTexture t)
    {
        const auto& px = Loaded(t).pixels;
        for (const auto& [name, tex] : fake.textureFiles)
            if (tex.pixels == px) return name;
        return "?";
    }

    FakeGX fake;
    FakeGX::Scope scope{fake};
    std::string root;
};

TEST_F(TextureLoadTest, FileExistsIgnoresFoldersAndAcceptsBackslashes)
{
    AddFile("data/tex/tree.png");
    EXPECT_TRUE(FileExists(Path("data/tex/tree.png")));
    EXPECT_TRUE(FileExists(Path("data\\tex\\tree.png")));
    EXPECT_TRUE(FileExists(Path("DATA/Tex/TREE.PNG"))); // data names may differ in case
    EXPECT_FALSE(FileExists(Path("data/tex/sub.png")));
    EXPECT_FALSE(FileExists(Path("data/tex/none.png")));
    EXPECT_FALSE(FileExists(""));
}

TEST_F(TextureLoadTest, ExistingNameIsLoadedWithoutProbing)
{
    AddFile("data/tex/tree.png", 4, 4, 0xFF000001);
    AddFile("data/tex/tree.tga", 4, 4, 0xFF000002);
    gxTexture t = TextureLoad(Path("data/tex/tree.png"));
    ASSERT_NE(t, 0u);
    EXPECT_EQ(LoadedFrom(t), Path("data/tex/tree.png"));
}

TEST_F(TextureLoadTest, ProbingTakesTheLastExistingExtension)
{
    struct Case {
        std::vector<const char*> files;
        const char* expected;
    };
    const Case cases[] = {
        {{"tree.jpg", "tree.dds"}, "tree.dds"},
        {{"tree.png", "tree.tga"}, "tree.tga"},
        {{"tree.jpeg", "tree.bmp", "tree.dib"}, "tree.jpeg"},
        {{"tree.png"}, "tree.png"},
    };
    uint32_t colour = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        system(("rm -f '" + Path("data/tex") + "'/tree.*").c_str());
        fake.textureFiles.clear();
        for (const char* f : c.files) AddFile(std::string("data/tex/") + f, 2, 2, 0xFF000000 | colour++);
        // Named without an extension, and with one that does not exist.
        EXPECT_EQ(LoadedFrom(TextureLoad(Path("data/tex/tree"))), Path(std::string("data/tex/") + c.expected));
        EXPECT_EQ(LoadedFrom(TextureLoad(Path("data/tex/tree.gif"))), Path(std::string("data/tex/") + c.expected));
    }
}

TEST_F(TextureLoadTest, ColourAndAlphaPairIsMerged)
{
    AddFile("data/tex/tree.rgb.jpg", 4, 2, 0xFF112233);
    // Alpha picture half the size: red channel carries the transparency.
    FakeGX::Texture a;
    a.w = a.imgW = 2;
    a.h = a.imgH = 1;
    a.pixels = {0xFF400000, 0xFF800000};
    std::ofstream(Path("data/tex/tree.alpha.jpg")) << "x";
    fake.textureFiles[Path("data/tex/tree.alpha.jpg")] = a;

    gxTexture t = TextureLoad(Path("data/tex/tree.png"));
    ASSERT_NE(t, 0u);
    const auto& px = Loaded(t).pixels;
    const std::vector<uint32_t> expected = {0x40112233, 0x40112233, 0x80112233, 0x80112233,
                                            0x40112233, 0x40112233, 0x80112233, 0x80112233};
    EXPECT_EQ(px, expected);
    // The alpha texture was only borrowed.
    EXPECT_EQ(fake.textures.size(), 1u);
}

TEST_F(TextureLoadTest, ExplicitRgbNameAndMissingAlphaStayOpaque)
{
    AddFile("data/tex/tree.rgb.jpg", 2, 2, 0xFF112233);
    AddFile("data/tex/tree.alpha.jpg", 2, 2, 0xFF000000);
    // Named exactly: a plain JPEG, no merge.
    EXPECT_EQ(Loaded(TextureLoad(Path("data/tex/tree.rgb.jpg"))).pixels[0], 0xFF112233u);
    // Through probing but without the alpha file: as loaded.
    std::remove(Path("data/tex/tree.alpha.jpg").c_str());
    EXPECT_EQ(Loaded(TextureLoad(Path("data/tex/tree"))).pixels[0], 0xFF112233u);
}

TEST_F(TextureLoadTest, ExplicitAlphaNameIsUsed)
{
    AddFile("data/tex/tree.rgb.jpg", 1, 1, 0xFF112233);
    AddFile("data/tex/mask.jpg", 1, 1, 0xFF7F0000);
    gxTexture t = TextureLoad(Path("data/tex/tree"), Path("data/tex/mask.jpg"));
    EXPECT_EQ(Loaded(t).pixels[0], 0x7F112233u);
}

TEST_F(TextureLoadTest, UnloadableFileGivesZero)
{
    std::ofstream(Path("data/tex/broken.png")) << "x"; // exists, but the engine refuses it
    EXPECT_EQ(TextureLoad(Path("data/tex/broken.png")), 0u);
}

TEST_F(TextureLoadTest, NoFileRaisesTheError)
{
    // Without a folder nothing is probed, even when a candidate exists here.
    std::ofstream("kv_tree_nofolder.png") << "x";
    for (const std::string& name : {Path("data/tex/none"), std::string("kv_tree_nofolder"), Path("data/tex/")}) {
        SCOPED_TRACE(name);
        try {
            TextureLoad(name);
            ADD_FAILURE() << "no error raised";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Specified wrong texture file name");
        }
    }
    std::remove("kv_tree_nofolder.png");
    EXPECT_TRUE(fake.textures.empty());
}

TEST(MergeAlphaTexture, StretchesByNearestSampling)
{
    FakeGX fake;
    // 7x3 colour over a 3x5 alpha picture.
    gxTexture c = fake.AddTexture(7, 3);
    gxTexture a = fake.AddTexture(3, 5);
    for (int i = 0; i < 15; ++i) fake.textures[a].pixels[size_t(i)] = uint32_t(i) << 16;
    MergeAlphaTexture(&fake, c, a);
    const auto& px = fake.textures[c].pixels;
    const int rows[3] = {0, 1, 3}, cols[7] = {0, 0, 0, 1, 1, 2, 2};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(px[size_t(y * 7 + x)] >> 24, uint32_t(rows[y] * 3 + cols[x])) << x << "," << y;
}

TEST(MergeAlphaTexture, WideTexturesStayInsideTheAlphaPicture)
{
    // The running float fraction reaches 1.0 on the last column of a texture
    // this wide; the sample must stay on the alpha picture's last column.
    FakeGX fake;
    gxTexture c = fake.AddTexture(8194, 1);
    gxTexture a = fake.AddTexture(3, 1);
    fake.textures[a].pixels = {0x00000000, 0x00010000, 0x00020000};
    MergeAlphaTexture(&fake, c, a);
    EXPECT_EQ(fake.textures[c].pixels.back() >> 24, 2u);
    EXPECT_EQ(fake.textures[c].pixels.front() >> 24, 0u);
}

} // namespace
