// The built-in console font the framework compiles in reads as a full font.
#include "engine/gxFont.h"
#include "framework/SystemFontData.h"
#include "support/FakeGX.h"

#include <gtest/gtest.h>

namespace {

// Exactly 0x100 - 0x20 = 224 of the 256 codes have a letter. The checks at 0x1F and 0xFF pin the
// range to 0x20 through 0xFF.
TEST(FontFiles, BuiltInConsoleFontHasEveryLetterFromBlankToFF)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    // A 512 by 512 texture is registered with the fake for the font to draw from.
    gxTexture tex = fake.AddTexture(512, 512, 512, 512);
    gxFont* f =
        gxFont::gxFontFromMemory(tex, KelmFramework::kSystemFontDescription, KelmFramework::kSystemFontDescriptionSize);
    int letters = 0;
    for (int c = 0; c < 256; ++c) letters += f->GetLetter((unsigned char)c) != nullptr;
    EXPECT_EQ(letters, 0x100 - 0x20);
    EXPECT_EQ(f->GetLetter(0x1F), nullptr);
    EXPECT_NE(f->GetLetter(0xFF), nullptr);
    EXPECT_FLOAT_EQ(f->GetHeight(), 32);
    EXPECT_FLOAT_EQ(f->GetPreWidth('A'), -1);
    // Deleting the font must leave no fake log entries and no textures registered.
    delete f;
    EXPECT_TRUE(fake.log.empty());
    EXPECT_TRUE(fake.textures.empty());
}

} // namespace
