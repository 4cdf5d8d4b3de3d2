/*
 * Tests HtmlLog, a singleton that writes the game log as one HTML page: a head, one header block
 * per program start, entry rows, and a fixed footer that new rows are placed in front of. The
 * fixture gives it a fixed clock and a machine describer whose computer name carries the start
 * number, so each block can be traced to its start. Start writes one header and one entry. The
 * tests check trimming to five earlier starts, escaping, recovery from a cut page, folding of
 * repeated entries and byte caps.
 */
#include "support/TempDir.h"

#include "framework/HtmlLog.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace KelmFramework;

namespace {

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

struct HtmlLogTest : ::testing::Test {
    ktest::TempDir dir;
    std::string path = dir / "Log.html";
    HtmlLog& log = HtmlLog::Instance();
    // The describer reads this counter, so the first Start's header names host1, and a header
    // written without Start names host0.
    int start = 0;

    void SetUp() override
    {
        log.Reset();
        log.SetClock([] {
            std::tm t{};
            t.tm_year = 110; // 2010
            t.tm_mon = 2;
            t.tm_mday = 9;
            t.tm_hour = 7;
            t.tm_min = 5;
            t.tm_sec = 3;
            return t;
        });
        log.SetSystemDescriber([this] {
            SystemDescription d;
            d.computerName = "host" + std::to_string(start);
            d.os = "TestOS";
            d.language = "en_US.UTF-8";
            d.processor = "Vendor, Model, ~1000 Mhz";
            d.memory = "physical 1.0 mb";
            return d;
        });
    }
    void TearDown() override
    {
        // The singleton outlives the fixture, so its state is reset and its hooks are removed
        // before the next test.
        log.Reset();
        log.SetClock(nullptr);
        log.SetSystemDescriber(nullptr);
    }
    // One program start: a new header and one entry.
    void Start()
    {
        ++start;
        log.SetFileName(path);
        log.WriteHeader();
        log.Info("entry of start " + std::to_string(start));
    }
    std::string Page() { return ktest::ReadFile(path); }
};

TEST_F(HtmlLogTest, FirstStartIsHeadBlockAndFooterAndEntriesGoBeforeTheFooter)
{
    log.SetFileName(path);
    log.WriteHeader();
    std::string page = Page();
    EXPECT_EQ(page.rfind("<html>\n<head>\n<title>Game log</title></head>\n<body>\n", 0), 0u);
    // 52 line ends: 7 for the head and 45 for one start's block.
    EXPECT_EQ(Count(page, "\n"), 7 + 45);
    EXPECT_NE(page.find("09.03.2010, 07:05"), std::string::npos);
    EXPECT_NE(page.find("Computername: host0</FONT>"), std::string::npos);
    EXPECT_NE(page.find("Memory status: physical 1.0 mb\t\t\t\t\t</FONT></P>"), std::string::npos);
    ASSERT_GE(page.size(), 70u);
    EXPECT_EQ(page.substr(page.size() - 70), HtmlLog::kFooter);
    EXPECT_EQ(std::string(HtmlLog::kFooter).size(), 70u);

    log.Warning("careful");
    page = Page();
    EXPECT_EQ(page.substr(page.size() - 70), HtmlLog::kFooter);
    // The warning row went in front of the footer, so the page still ends with exactly one footer.
    EXPECT_EQ(Count(page, HtmlLog::kFooter), 1);
    size_t row = page.find("<TR>\n\t<TD width=\"12\"");
    ASSERT_NE(row, std::string::npos);
    EXPECT_EQ(page.substr(row),
              std::string("<TR>\n\t<TD width=\"12\" height=\"8\" valign=\"TOP\"><FONT color=\"#999999\" size=\"2\">\n"
                          "07:05:03:  \t\t</FONT></TD>\t<TD width=\"1800\" height=\"8\"><FONT size=\"2\">\n"
                          "\t<FONT color=\"black\" size=\"2\">\n"
                          "\t\t<STRONG><FONT color=\"blue\">Warning:</FONT>\n"
                          "\t\t</STRONG></FONT>careful\t</FONT></TD>\n"
                          "</TR>\n") +
                  HtmlLog::kFooter);
}

TEST_F(HtmlLogTest, KeepsTheFivePreviousStartsOverSevenStarts)
{
    for (int i = 0; i < 7; ++i) Start();
    std::string page = Page();
    EXPECT_EQ(Count(page, HtmlLog::kStartMarker), 6);
    EXPECT_EQ(page.find("host1<"), std::string::npos);
    EXPECT_EQ(page.find("entry of start 1\t"), std::string::npos);
    // The second start stays from its computer-name row on: no date row.
    EXPECT_NE(page.find("host2<"), std::string::npos);
    EXPECT_NE(page.find("entry of start 2\t"), std::string::npos);
    // Five date rows: starts 3 to 7 keep theirs, and start 2 has lost its own.
    EXPECT_EQ(Count(page, "09.03.2010, 07:05"), 5);
    for (int s = 3; s <= 7; ++s) EXPECT_NE(page.find("entry of start " + std::to_string(s)), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 70), HtmlLog::kFooter);
    EXPECT_EQ(Count(page, HtmlLog::kFooter), 1);
    // Line count: head, four whole blocks and one from line 12 on, six rows, this block.
    EXPECT_EQ(Count(page, "\n"), 7 + 4 * 45 + (45 - 11) + 6 * 7 + 45);
}

TEST_F(HtmlLogTest, FewerThanFiveStartsAreKeptWhole)
{
    for (int i = 0; i < 3; ++i) Start();
    std::string page = Page();
    EXPECT_EQ(Count(page, "09.03.2010, 07:05"), 3);
    EXPECT_EQ(Count(page, "entry of start"), 3);
}

TEST_F(HtmlLogTest, MessagesAreEscapedAndCannotPassForAStartBlock)
{
    Start();
    // The newline and the "Computername:" text pass through as written; only the HTML characters
    // are escaped.
    log.Error("<b>bold</b> & \"quoted\"\nComputername: fake");
    log.Error(std::string("x") + HtmlLog::kStartMarker);
    std::string page = Page();
    EXPECT_NE(page.find("&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot;\nComputername: fake"), std::string::npos);
    // The marker text inside the message does not show up as a marker on the page, so only the
    // real header counts.
    EXPECT_EQ(Count(page, HtmlLog::kStartMarker), 1);
    // Five more starts: the first start is still the fifth earlier one and
    // keeps its row. Had the look-alikes counted, it would be gone.
    for (int i = 0; i < 5; ++i) Start();
    page = Page();
    EXPECT_NE(page.find("host1<"), std::string::npos);
}

TEST_F(HtmlLogTest, TheMachineDescriptionIsEscapedToo)
{
    log.SetSystemDescriber([] {
        SystemDescription d;
        d.computerName = "<script>";
        d.os = "A & B";
        return d;
    });
    log.SetFileName(path);
    log.WriteHeader();
    std::string page = Page();
    EXPECT_NE(page.find("Computername: &lt;script&gt;</FONT>"), std::string::npos);
    EXPECT_NE(page.find("OS: A &amp; B</FONT>"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST_F(HtmlLogTest, EntriesWithoutAFileLeaveNoTrace)
{
    log.Info("too early");
    EXPECT_FALSE(std::filesystem::exists(path));
    log.SetFileName(path);
    log.Info("no file yet"); // the file cannot be opened: dropped
    // Setting a file name does not create the file, and the entry written here did not create it
    // either.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(HtmlLogTest, ADamagedTailIsKeptAndRowsAreAppended)
{
    Start();
    // A crash in the middle of a row: the page ends with half a row.
    std::string page = Page();
    // The cut page is the old page without its footer plus half a row, as a crash during a write
    // would leave it.
    std::string cut = page.substr(0, page.size() - 70) + "<TR>\n\t<TD wid";
    ktest::WriteFile(path, cut);
    log.Info("after the crash");
    page = Page();
    // The entry is added after the broken text, and a new footer closes the page again.
    EXPECT_EQ(page.rfind(cut, 0), 0u); // nothing of the old text overwritten
    EXPECT_EQ(page.substr(page.size() - 70), HtmlLog::kFooter);
    EXPECT_NE(page.find("after the crash"), std::string::npos);

    // The next start keeps the old lines; the broken one gets its line end.
    ktest::WriteFile(path, cut);
    Start();
    page = Page();
    EXPECT_NE(page.find("\t<TD wid\n"), std::string::npos);
    // Two markers: the earlier start's and the new one's.
    EXPECT_EQ(Count(page, HtmlLog::kStartMarker), 2);
    EXPECT_EQ(Count(page, HtmlLog::kFooter), 1);
}

TEST_F(HtmlLogTest, RepeatedEntriesAreCountedInOneRow)
{
    Start();
    const size_t before = Page().size();
    // 500 identical errors in a row fold into one row that carries the count and the time of the
    // last one.
    for (int i = 0; i < 500; ++i) log.Error("Lua error: attempt to call a nil value");
    log.Info("something else");
    log.Info("something else");
    const std::string page = Page();
    EXPECT_EQ(Count(page, "attempt to call a nil value"), 1);
    EXPECT_NE(page.find("attempt to call a nil value (repeated 500 times, last at 07:05:03)"), std::string::npos);
    EXPECT_NE(page.find("something else (repeated 2 times"), std::string::npos);
    // Folding keeps the growth for 502 entries under 2000 bytes.
    EXPECT_LT(page.size(), before + 2000);
    EXPECT_EQ(page.substr(page.size() - 70), HtmlLog::kFooter);
    EXPECT_EQ(Count(page, HtmlLog::kFooter), 1);
}

TEST_F(HtmlLogTest, HistoryAndOneStartsRowsAreCappedInBytes)
{
    // One start that logged a distinct line per frame for a long time.
    Start();
    const std::string filler(200, 'f');
    int written = 0;
    // Distinct entries of more than 200 bytes defeat folding. Writing goes on until the page
    // reaches half of kMaxRunBytes, and then 20000 more entries, over 4 million bytes of text, are
    // logged.
    while (Page().size() < HtmlLog::kMaxRunBytes / 2) {
        for (int i = 0; i < 1000; ++i) log.Info(filler + std::to_string(written++));
    }
    for (int i = 0; i < 20000; ++i) log.Info(filler + std::to_string(written++));
    std::string page = Page();
    // The page stays close to the cap and carries the notice exactly once.
    EXPECT_LT(page.size(), HtmlLog::kMaxRunBytes + 20000);
    EXPECT_EQ(Count(page, "The game log is full; later entries are left out."), 1);
    EXPECT_EQ(page.substr(page.size() - 70), HtmlLog::kFooter);

    // The next start keeps only the newest part of it, as whole rows.
    Start();
    page = Page();
    EXPECT_LT(page.size(), HtmlLog::kMaxKeptBytes + 20000);
    EXPECT_EQ(page.rfind("<html>\n", 0), 0u);
    EXPECT_NE(page.find("The game log is full"), std::string::npos);
    // The tab that follows the message keeps the first entry from matching later ones such as
    // filler + "01".
    EXPECT_EQ(page.find(filler + "0\t"), std::string::npos) << "the oldest rows are gone";
    EXPECT_EQ(Count(page, HtmlLog::kFooter), 1);
    // The first "<TR>" on the page is followed by its line end, so the kept part begins with a
    // whole row.
    EXPECT_EQ(page.find("<TR>\n", 0), page.find("<TR>")) << "rows are kept whole";
}

TEST_F(HtmlLogTest, AFileWithoutStartBlocksKeepsNothing)
{
    ktest::WriteFile(path, "just some text\nComputername: x\n");
    Start();
    std::string page = Page();
    // Text without any start marker is dropped whole, even a line that looks like a header row.
    EXPECT_EQ(page.find("just some text"), std::string::npos);
    EXPECT_EQ(Count(page, HtmlLog::kStartMarker), 1);
}

TEST(HtmlLogText, DatesAndHexadecimalText)
{
    std::tm t{};
    t.tm_year = 110;
    t.tm_mon = 2;
    t.tm_mday = 9;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 9;
    // std::tm counts months from 0 and years from 1900. The date is printed as day.month.year with
    // hours and minutes, and the time as hours, minutes and seconds.
    EXPECT_EQ(HtmlLog::FormatDate(t), "09.03.2010, 07:05");
    EXPECT_EQ(HtmlLog::FormatTime(t), "07:05:09");

    EXPECT_EQ(IntToHexString(0), "0x00000000");
    // 2600 is 10·256 + 2·16 + 8, so its eight hex digits read 00000A28.
    EXPECT_EQ(IntToHexString(2600), "0x00000A28");
    EXPECT_EQ(IntToHexString(4294967295u), "0xFFFFFFFF");
    EXPECT_EQ(HexStringToInt("ff"), 255u);
    EXPECT_EQ(HexStringToInt("FF"), 255u);
    EXPECT_EQ(HexStringToInt("FF00FF00"), 4278255360u);
    EXPECT_EQ(HexStringToInt("0xFF00FF00"), 4278255360u); // "x" counts as 15 but is shifted out
    // Characters that are not hex digits still count, each as 15, so "zz" gives 0xFF.
    EXPECT_EQ(HexStringToInt("zz"), 255u);
    // Nine digits: the leading 1 is shifted out of 32 bits, leaving the last eight.
    EXPECT_EQ(HexStringToInt("123456789"), 0x23456789u);
    EXPECT_EQ(HexStringToInt(""), 0u);
    EXPECT_EQ(IntToString(-42), "-42");
}

} // namespace
