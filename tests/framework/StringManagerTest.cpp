/*
 * Tests the StringManager singleton and standalone instances against string tables that the FakeGX
 * serves from its files map. A missing key yields the bare marker "$ NO STRING $" before any table
 * is loaded, and the marker followed by the key once one is. The built-in texts added by
 * LoadWithDefaults override the file's entries of the same name. TearDown destroys the global
 * instance so that no test sees another's table.
 */
#include "support/FakeGX.h"

#include "framework/StringManager.h"

#include "engine/gxTextTable.h"

#include <gtest/gtest.h>

using namespace KelmFramework;

namespace {

struct StringManagerTest : ::testing::Test {
    FakeGX fake;
    FakeGX::Scope scope{fake};
    void SetUp() override
    {
        // WARNING is there to be overridden by the built-in text, and HELLO and hello show that
        // keys differ by case.
        fake.files["lang.txt"] = "[GXSTRINGTABLE]\nWARNING = \"Achtung\"\nHELLO = \"Hello\"\nhello = \"lower\"\n";
        fake.files["other.txt"] = "[GXSTRINGTABLE]\nBYE = \"Bye\"\n";
        // A table header with no entries.
        fake.files["empty.txt"] = "[GXSTRINGTABLE]\n";
    }
    void TearDown() override { StringManager::DestroyInstance(); }
};

TEST_F(StringManagerTest, BeforeTheFirstLoadEveryKeyIsMissing)
{
    StringManager* s = StringManager::Instance();
    EXPECT_EQ(StringManager::Instance(), s);
    // Nothing has been loaded yet, so the marker comes without the key.
    EXPECT_EQ(s->GetString("HELLO"), "$ NO STRING $");
    EXPECT_FALSE(s->HasString("WARNING"));
    EXPECT_EQ(s->GetTable(), nullptr);
}

TEST_F(StringManagerTest, BuiltInTextsWinOverTheFile)
{
    StringManager* s = StringManager::Instance();
    s->LoadWithDefaults("lang.txt");
    EXPECT_EQ(s->GetString("WARNING"), "Warning!");
    EXPECT_EQ(s->GetString("HELLO"), "Hello");
    EXPECT_EQ(s->GetString("hello"), "lower"); // keys are case-sensitive
    EXPECT_EQ(s->GetString("Hello"), "$ NO STRING $Hello");
    EXPECT_EQ(s->GetString("FORCING_FULLSCREEN"), "Your screen resolution is not supported for windowed game mode.\n"
                                                  "Game will be automatically switched to full screen.");
    ASSERT_NE(s->GetTable(), nullptr);
    EXPECT_EQ(s->GetTable()->Lookup("MISSING"), nullptr);
}

TEST_F(StringManagerTest, ThePlainLoadAddsNothingAndAReloadReplacesEverything)
{
    // A local instance, separate from the global one that TearDown destroys.
    StringManager own;
    own.Load("other.txt");
    EXPECT_EQ(own.GetString("WARNING"), "$ NO STRING $WARNING");
    EXPECT_EQ(own.GetString("BYE"), "Bye");
    // Load replaces the table rather than merging, so BYE from other.txt is gone.
    own.Load("lang.txt");
    EXPECT_FALSE(own.HasString("BYE"));
    EXPECT_TRUE(own.HasString("HELLO"));
}

TEST_F(StringManagerTest, AnUnreadableFileLeavesOnlyTheBuiltInTexts)
{
    // A missing file and a header-only file both end up with just the four built-in keys.
    for (const char* file : {"missing.txt", "empty.txt"}) {
        StringManager s;
        s.LoadWithDefaults(file);
        for (const char* key : {"NO_SOUND_CARD", "WARNING", "FORCING_FULLSCREEN", "CANNOT_SWITCH_WINDOWED"})
            EXPECT_TRUE(s.HasString(key)) << file << " " << key;
        EXPECT_FALSE(s.HasString("HELLO"));
        EXPECT_EQ(s.GetString("HELLO"), "$ NO STRING $HELLO");
    }
}

TEST_F(StringManagerTest, DestroyingTheGlobalInstanceStartsAfresh)
{
    StringManager::Instance()->LoadWithDefaults("lang.txt");
    StringManager::DestroyInstance();
    EXPECT_EQ(StringManager::Instance()->GetString("HELLO"), "$ NO STRING $");
}

} // namespace
