// The game's own data in data/: what the generators in tools/ made must load
// through the same readers the game uses.
#include "ScriptingFixture.h"
#include "engine/gxAnimation.h"
#include "engine/gxEmitter.h"
#include "engine/gxFontEx.h"
#include "engine/gxResourceLibrary.h"
#include "support/SourceTree.h"
#include "engine/gxSprite.h"
#include "platform/Image.h"
#include "platform/audio/Audio.h"
#include "src/Extended/FontRegistry.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string SourceData()
{
    return ktest::SourceTree() + "/data/";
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

TEST_F(GameDataTest, ParticleFilesLoadAndEmit)
{
    OfferFolder("ParticleSystem");
    const char* files[] = {"ObjectMoveTail.psi", "HintNew.psi",     "FlyMoney.psi", "notes_left.psi",
                           "notes_right.psi",    "notes_up.psi", "notes_down.psi"};
    for (const char* file : files) {
        const std::string name = std::string("data/ParticleSystem/") + file;
        fake.files[name] = fake.files["data\\ParticleSystem\\" + std::string(file)];
        gxEmitter emitter(name.c_str(), nullptr);
        const gxEmitterSettings& s = emitter.GetSettings();
        EXPECT_GT(s.emission, 0) << file;
        EXPECT_EQ(s.lifetime, -1.0f) << file << ": runs until halted";
        EXPECT_TRUE(s.particleLifeMin > 0 && s.particleLifeMin <= s.particleLifeMax) << file;
        EXPECT_TRUE(s.speedMin <= s.speedMax && s.sizeStart > 0 && s.colorStart.a > 0) << file;
        emitter.StartAt(100, 100);
        for (int i = 0; i < 30; ++i) emitter.Advance(1.0f / 30);
        EXPECT_GT(emitter.GetParticlesAlive(), 0) << file;
    }
    EXPECT_TRUE(fake.log.empty()) << fake.log.front();
}

TEST_F(GameDataTest, ResourceScriptGivesTheCursorsAndParticleSprites)
{
    OfferFolder("Resource");
    OfferFolder("Cursor");
    OfferFolder("ParticleSystem");
    gxResourceLibrary lib("data\\Resource\\main.res");
    ASSERT_TRUE(lib.ScriptRead());
    EXPECT_TRUE(lib.LoadAll(1));
    for (const char* name : {"ZoneHighlightParticle", "HintNewParticle", "NotesParticle"}) {
        gxSprite* sprite = lib.FindSprite(name);
        ASSERT_NE(sprite, nullptr) << name;
        ASSERT_NE(sprite->GetTexture(), 0u) << name;
        float x, y, w, h, hx, hy;
        sprite->GetTextureRect(&x, &y, &w, &h);
        sprite->GetHotSpot(&hx, &hy);
        EXPECT_TRUE(w > 0 && x + w <= sprite->GetTextureWidth() && y + h <= sprite->GetTextureHeight()) << name;
        EXPECT_TRUE(hx == w / 2 && hy == h / 2) << name << ": particles turn about their middle";
    }
    struct Cursor {
        const char* name;
        int frames;
        float hotX, hotY;
    } cursors[] = {{"CursorArrow", 1, 1, 1}, {"CursorArrowAnimation", 8, 1, 1}, {"CursorZoom", 1, 12, 12},
                   {"CursorArms", 1, 11, 1}};
    for (const Cursor& c : cursors) {
        gxAnimation* anim = lib.FindAnimation(c.name);
        ASSERT_NE(anim, nullptr) << c.name;
        ASSERT_NE(anim->GetTexture(), 0u) << c.name;
        EXPECT_EQ(anim->GetFrames(), c.frames) << c.name;
        EXPECT_GT(anim->GetSpeed(), 0.0f) << c.name;
        float hx, hy;
        anim->GetHotSpot(&hx, &hy);
        EXPECT_TRUE(hx == c.hotX && hy == c.hotY) << c.name;
    }
    // The hot spots point at drawn pixels.
    EXPECT_GT(pictures["data\\Cursor\\arrow.png"].pixels[1 * 32 + 1] >> 24, 128u);
    EXPECT_GT(pictures["data\\Cursor\\arms.png"].pixels[2 * 32 + 11] >> 24, 128u);
    EXPECT_TRUE(fake.log.empty()) << fake.log.front();
}

TEST_F(GameDataTest, SoundsAndMusicDecode)
{
    const char* files[] = {"Sound/hint.ogg",          "Sound/mouse_punish.wav",  "Sound/36_suck_money_1.ogg",
                           "Sound/36_suck_money_2.ogg", "Sound/OnButtonPress.wav", "Sound/MouseOver.wav",
                           "Sound/logo.ogg",          "Music/theme.ogg"};
    for (const char* file : files) {
        std::string problem;
        audio::SourcePtr source = audio::openSource(SourceData() + file, &problem);
        ASSERT_TRUE(source) << file << ": " << problem;
        const audio::Format f = source->format();
        EXPECT_GT(f.sampleRate, 0) << file;
        EXPECT_GT(source->length(), f.sampleRate / 50) << file;
        EXPECT_LT(source->length(), int64_t(f.sampleRate) * 30) << file;
    }
    // The window icon is a picture with transparent corners.
    const std::string bytes = ktest::ReadFile(SourceData() + "icon.png");
    platform::Image icon;
    std::string error;
    ASSERT_TRUE(platform::DecodeImage(bytes.data(), bytes.size(), &icon, &error)) << error;
    EXPECT_EQ(icon.pixels[0] >> 24, 0u);
    EXPECT_EQ(icon.pixels[size_t(icon.width) * size_t(icon.height) / 2 + size_t(icon.width) / 4] >> 24, 0xFFu);
}
