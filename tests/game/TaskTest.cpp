/*
 * Tests Task objects in three ways: their singular and plural keys are looked up in the loaded
 * string table on construction, finding repeated object names removes them one at a time, and
 * scripts can build and drive a Task. On construction, errors or warnings go to the console, and
 * the console is shown only when something was logged. A found object stays pending until its find
 * animation ends. The fixture loads a small table and marks the console log, so each check reads
 * only lines logged after its mark.
 */
#include "SceneFixture.h"

#include "framework/StringManager.h"
#include "src/Extended/Console.h"
#include "src/Screens/Level/Task.h"

using KelmFramework::StringManager;

namespace {

class TaskTest : public SceneFixture {
protected:
    TaskTest()
    {
        // The table has a key with text, a plural key with a %d placeholder and a key with empty
        // text, so found, missing and empty lookups can all be hit.
        fake.files["lang.txt"] = "[GXSTRINGTABLE]\nKEY = \"Find a key\"\nKEYS = \"Find %d keys\"\nBLANK = \"\"\n";
        StringManager::Instance()->Load("lang.txt");
        Mark();
    }
    ~TaskTest() override { StringManager::DestroyInstance(); }
    // Hides the console and logs a line that NewConsoleLines stops at.
    static void Mark()
    {
        GetConsole()->SetVisible(false);
        GetConsole()->Log("-- mark --");
    }
    // The lines logged since the last Mark, oldest first.
    static std::vector<std::string> NewConsoleLines()
    {
        std::vector<std::string> lines;
        // GetLog yields newest first, so inserting each line at the front turns the result
        // oldest-first, and the walk stops at the most recent marker.
        for (const std::string& line : GetConsole()->GetLog()) { // newest first
            if (line == "-- mark --") break;
            lines.insert(lines.begin(), line);
        }
        return lines;
    }
};

TEST_F(TaskTest, KeysAreCheckedAndKeptWhateverTheTableSays)
{
    struct Case {
        const char* singular;
        const char* plural;
        std::vector<std::string> lines;
    };
    // An empty key logs nothing, a missing key logs an error and an empty text a warning; with
    // both wrong the error comes first.
    const Case cases[] = {
        {"", "", {}},
        {"KEY", "KEYS", {}},
        {"NOPE", "KEYS", {"ERROR: String \"NOPE\" was not found in localization"}},
        {"KEY", "BLANK", {"WARNING: String \"BLANK\" has empty localization"}},
        {"NOPE",
         "BLANK",
         {"ERROR: String \"NOPE\" was not found in localization", "WARNING: String \"BLANK\" has empty localization"}},
    };
    for (const Case& c : cases) {
        Mark();
        Task t(c.singular, c.plural);
        EXPECT_EQ(c.lines, NewConsoleLines()) << c.singular << " " << c.plural;
        EXPECT_EQ(!c.lines.empty(), GetConsole()->IsVisible()) << c.singular << " " << c.plural;
        EXPECT_EQ(c.singular, t.GetTextSingular());
        EXPECT_EQ(c.plural, t.GetTextPlural());
    }
}

TEST_F(TaskTest, RepeatedNamesAreFoundOneAtATimeAndTheShownTotalHoldsDuringFlight)
{
    Task t("KEY", "KEYS");
    t.AddObject("coin");
    t.AddObject("key");
    t.AddObject("coin");
    ASSERT_EQ(3u, t.GetNumberOfObjects());

    t.OnObjectFound("coin");
    EXPECT_TRUE(t.HasObject("coin"));
    // Each find removes a single occurrence: after two finds both coins are gone and only the key
    // is left.
    t.OnObjectFound("coin");
    EXPECT_FALSE(t.HasObject("coin"));
    EXPECT_EQ(1u, t.GetNumberOfObjects());
    EXPECT_EQ(2u, t.GetNumberOfPendingObjects()) << "two coins in flight count twice";

    t.OnObjectFindAnimationFinished("coin");
    EXPECT_EQ(1u, t.GetNumberOfPendingObjects());
    t.OnObjectFindAnimationFinished("coin");
    t.OnObjectFindAnimationFinished("coin"); // nothing left to remove
    EXPECT_EQ(0u, t.GetNumberOfPendingObjects());

    // A name the task does not list: logged, nothing changes.
    t.OnObjectFound("lamp");
    EXPECT_TRUE(Reported("\"lamp\""));
    EXPECT_EQ(1u, t.GetNumberOfObjects());
    EXPECT_EQ(0u, t.GetNumberOfPendingObjects());

    Task copy = t;
    copy.OnObjectFound("key");
    EXPECT_EQ(1u, t.GetNumberOfObjects()) << "copies are independent";
}

TEST_F(TaskTest, ScriptsBuildTasks)
{
    // Two coins minus the one found leave one object, a coin is still listed, and the plural key
    // is stored as given though its lookup logs an error.
    Run("t = Task('KEY', 'KEYS')\n"
        "t:AddObject('coin') t:AddObject('coin')\n"
        "t:OnObjectFound('coin')\n"
        "t:SetUse(true)\n"
        "t:SetTextPlural('NOPE')\n"
        "r = tostring(t:GetNumberOfObjects()) .. ' ' .. tostring(t:HasObject('coin')) .. ' ' .. tostring(t:IsUse())"
        " .. ' ' .. t:GetTextSingular() .. ' ' .. t:GetTextPlural()\n"
        "t:OnObjectFindAnimationFinished('coin')\n");
    EXPECT_EQ("1 true true KEY NOPE", Global("r"));
    EXPECT_EQ(std::vector<std::string>{"ERROR: String \"NOPE\" was not found in localization"}, NewConsoleLines());
}

} // namespace
