/*
 * Checks that a survey link counts its remaining seconds down across runs and saves that count
 * with the current day in a .kv file named after the link. It also checks that the opener is
 * called only once the count is spent while today falls inside the window before the end day. The
 * clock and opener are lambdas, so the day is fixed and each opened address is captured.
 */
#include "GameFixture.h"

#include "framework/Utility.h"
#include "src/Base/GameManager/SurveyLink.h"

using SurveyLinkTest = GameFixture;

TEST_F(SurveyLinkTest, CountsDownAcrossRunsAndOpensOnlyWhenDue)
{
    // The day numbers match the Julian day count, for example 2440588 for 1970-01-01.
    EXPECT_EQ(2440588, SurveyLink::DayNumber(1970, 1, 1));
    EXPECT_EQ(2451545, SurveyLink::DayNumber(2000, 1, 1));
    const long today = SurveyLink::DayNumber(2026, 12, 14);
    std::vector<std::string> opened;
    auto opener = [&](const std::string& url) { opened.push_back(url); };
    auto clock = [&] { return today; };
    const std::string folder = dir.Path() + "/";
    const std::string end = std::to_string(today + 10);
    {
        SurveyLink link(folder, "survey", "https://example.org/s", end, clock, opener);
        EXPECT_FLOAT_EQ(3900.0f, link.GetSecondsLeft());
        EXPECT_FALSE(link.IsDue());
        link.Update(100.0f);
        EXPECT_FLOAT_EQ(3800.0f, link.GetSecondsLeft());
    }
    EXPECT_TRUE(opened.empty());
    // The count left after the first run is what the next link with the same name starts from.
    EXPECT_EQ("lsd=" + std::to_string(today) + "\nttl=3800\n", ktest::ReadFile(dir / "survey.kv"));
    {
        SurveyLink link(folder, "survey", "https://example.org/s", end, clock, opener);
        EXPECT_FLOAT_EQ(3800.0f, link.GetSecondsLeft());
        // A hundred steps of 40 s spend 4000 s, more than the 3800 left, so the link becomes due.
        for (int i = 0; i < 100; ++i) link.Update(40.0f);
        EXPECT_TRUE(link.IsDue());
    }
    EXPECT_EQ(std::vector<std::string>{"https://example.org/s"}, opened);
    // Outside the window nothing counts and nothing opens; the countdown stays.
    ktest::WriteFile(dir / "later.kv", "lsd=" + std::to_string(today) + "\nttl=50\n");
    {
        // With the end day at today+40, 100 s of updates leave the saved ttl of 50 untouched.
        SurveyLink link(folder, "later", "https://example.org/s", std::to_string(today + 40), clock, opener);
        link.Update(100.0f);
        EXPECT_FALSE(link.IsDue());
    }
    EXPECT_EQ(1u, opened.size());
    EXPECT_NE(std::string::npos, ktest::ReadFile(dir / "later.kv").find("ttl=50\n"));
    // No end day: off.
    SurveyLink off(folder, "off", "https://example.org/s", "", clock, opener);
    EXPECT_FALSE(off.IsDue());
}

TEST_F(SurveyLinkTest, OnlyWebAddressesReachTheBrowser)
{
    fake.openUrlResult = true;
    KelmFramework::OpenUrlInBrowser("file:///etc/passwd");
    KelmFramework::OpenUrlInBrowser("https://example.org/survey");
    EXPECT_EQ(std::vector<std::string>{"https://example.org/survey"}, fake.openedUrls);
}
