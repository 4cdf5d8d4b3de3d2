// The game's own data in data/: what the generators in tools/ made must load
// through the same readers the game uses.
#include "ScriptingFixture.h"
#include "engine/gxFontEx.h"
#include "engine/gxSprite.h"
#include "platform/Image.h"
#include "src/Extended/FontRegistry.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string SourceData()
{
    return std::string(KV_SOURCE_TREE) + "/data/";
}

class GameDataTest : public ScriptingFixture {
protected:
    // Offers every file of a data folder to the engine under the name the
    // game asks for ("data\Font\main.fnt"); pictures as textures of their
    // decoded size.
    void OfferFolder(const std::string& folder)
    {
        for (const auto& entry : fs::directory_iterator(SourceData() + folder)) {
            const std::string file = entry.path().filename().string();
            const std::string bytes = ktest::ReadFile(entry.path().string());
            const std::string name = "data\\" + folder + "\\" + file;
            if (entry.path().extension() != ".png") {
                fake.files[name] = bytes;
                continue;
            }
            platform::Image img;
            std::string error;
            ASSERT_TRUE(platform::DecodeImage(bytes.data(), bytes.size(), &img, &error)) << name << ": " << error;
            FakeGX::Texture t;
            t.w = t.imgW = img.width;
            t.h = t.imgH = img.height;
            fake.textureFiles[name] = t;
            pictures[name] = img;
        }
    }

    std::map<std::string, platform::Image> pictures;
};

} // namespace

TEST_F(GameDataTest, EveryRegistryFontLoadsWithEveryPrintableLetter)
{
    OfferFolder("Font");
    ClearFonts();
    RegisterGameFonts();
    const char* names[] = {"Default", "Default1", "Default14", "Arial20", "Arial18",
                           "Schoolbook20", "Nic", "CenturySch24", "WindowText28", "Main"};
    for (const char* name : names) {
        FontPtr font = FindFont(name);
        ASSERT_TRUE(font) << name;
        ASSERT_NE(font->GetTexture(), 0u) << name;
        const int w = fake.Texture_Width(font->GetTexture(), true), h = fake.Texture_Height(font->GetTexture(), true);
        EXPECT_GT(font->GetHeight(), 10.0f) << name;
        for (int c = 0x20; c <= 0x7E; ++c) {
            gxSprite* letter = font->GetLetter((unsigned char)c);
            ASSERT_NE(letter, nullptr) << name << " has no letter " << char(c);
            float x, y, lw, lh;
            letter->GetTextureRect(&x, &y, &lw, &lh);
            EXPECT_TRUE(x >= 0 && y >= 0 && lw > 0 && lh > 0 && x + lw <= float(w) && y + lh <= float(h))
                << name << " letter " << char(c) << " lies outside its picture";
            // Text runs at the face's advance once the program's tracking is added.
            EXPECT_GT(lw + font->GetPreWidth((unsigned char)c) + font->GetPostWidth((unsigned char)c) +
                          font->GetTracking(),
                      0.0f)
                << name << " letter " << char(c);
        }
        EXPECT_GT(font->GetLineWidth("Wg"), font->GetLineWidth("W")) << name;
    }
    // Every picture has transparent ground and drawn letters.
    ASSERT_EQ(pictures.size(), 9u);
    for (const auto& [file, img] : pictures) {
        size_t opaque = 0;
        for (uint32_t p : img.pixels) opaque += (p >> 24) == 0xFF;
        EXPECT_EQ(img.pixels[0] >> 24, 0u) << file;
        EXPECT_GT(opaque, 500u) << file;
    }
    EXPECT_TRUE(fake.log.empty()) << fake.log.front();
    ClearFonts();
}
