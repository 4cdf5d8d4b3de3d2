/*
 * Checks the framework's string helpers against tables of input and expected output. It also
 * checks that opening a URL passes only web addresses to the platform fake and writes a line to
 * the HTML log for anything else. Each table row prints its input on failure, so the failing row
 * can be found.
 */
#include "support/FakeGX.h"
#include "support/TempDir.h"

#include "framework/HtmlLog.h"
#include "framework/Utility.h"

#include <gtest/gtest.h>

using namespace KelmFramework;
using Pieces = std::vector<std::string>;

namespace {

TEST(Utility, TrimAndCollapseSpaces)
{
    // Only spaces are trimmed from the ends and only runs of spaces shrink to one, so a leading
    // tab and a blank line between words stay as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"   ", ""}, {"  a  b   c ", "a b c"}, {"\tx  y ", "\tx y"}, {"a\n\n  b", "a\n\n b"},
    };
    for (const auto& c : cases) {
        std::string s = c.first;
        TrimAndCollapseSpaces(s);
        EXPECT_EQ(s, c.second) << '"' << c.first << '"';
    }
}

// Each character of the delimiter string splits on its own, so ", " cuts "a, b" twice and leaves
// an empty middle piece. The text's outer spaces go first, and text with no delimiter comes back
// trimmed with its spaces collapsed.
TEST(Utility, ExplodeStringSplitsAtEveryDelimiterCharacter)
{
    struct Case {
        const char* delimiters;
        const char* text;
        Pieces pieces;
    } cases[] = {
        {",", "a,b", {"a", "b"}}, {",", " a ,, b ", {"a ", "", " b"}}, {",", "", {""}},
        {",", "a,", {"a", ""}},   {", ", "a, b", {"a", "", "b"}},      {";", "  no  delimiter ", {"no delimiter"}},
        {"", "a b", {"a b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ExplodeString(c.delimiters, c.text), c.pieces) << c.text;
}

// Each piece keeps the delimiter that ended it, and a longer delimiter starting at the same place
// wins whatever the list order. An empty list gives no pieces, while a list of only empty
// delimiters gives the whole text.
TEST(Utility, ExplodeStringMultiKeepsDelimitersAndPrefersTheLongerOnATie)
{
    struct Case {
        const char* text;
        Pieces delimiters;
        Pieces pieces;
    } cases[] = {
        {"well-known words", {" ", "-"}, {"well-", "known ", "words"}},
        {"a -b", {" ", " -"}, {"a -", "b"}},
        {"a -b", {" -", " "}, {"a -", "b"}},
        {" plain ", {"#"}, {"plain"}},
        {"   ", {" "}, {}},
        {"abc", {}, {}},
        {"a b", {"", " "}, {"a ", "b"}}, // an empty delimiter is skipped
        {"a b", {""}, {"a b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ExplodeStringMulti(c.text, c.delimiters), c.pieces) << c.text;
}

// Each test gets a fresh HTML log file in its own temporary folder, so Logged sees only what that
// test wrote.
struct UrlTest : ::testing::Test {
    FakeGX fake;
    FakeGX::Scope scope{fake};
    ktest::TempDir dir;
    void SetUp() override
    {
        HtmlLog::Instance().Reset();
        HtmlLog::Instance().SetFileName(dir / "Log.html");
        HtmlLog::Instance().WriteHeader();
    }
    void TearDown() override { HtmlLog::Instance().Reset(); }
    bool Logged(const std::string& text) { return ktest::ReadFile(dir / "Log.html").find(text) != std::string::npos; }
};

TEST_F(UrlTest, OpensOnlyWebAddresses)
{
    fake.openUrlResult = true;
    OpenUrlInBrowser("https://example.org/survey");
    OpenUrlInBrowser("HTTP://example.org/");
    EXPECT_EQ(fake.openedUrls, (Pieces{"https://example.org/survey", "HTTP://example.org/"}));
    EXPECT_FALSE(Logged("Couldn't run browser"));

    // Other schemes, bare paths, a scheme that merely starts with "http" and the empty string must
    // not reach the platform, so the count stays at two.
    for (const char* url : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "httpx://a", ""})
        OpenUrlInBrowser(url);
    EXPECT_EQ(fake.openedUrls.size(), 2u);
    EXPECT_TRUE(Logged("Couldn't run browser with url: file:///etc/passwd"));
}

TEST_F(UrlTest, AFailingBrowserIsLogged)
{
    fake.openUrlResult = false;
    OpenUrlInBrowser("http://example.org/?a=1&b=<2>");
    // The URL is written HTML-escaped, so the ampersand and the angle brackets appear as entities.
    EXPECT_TRUE(Logged("Couldn't run browser with url: http://example.org/?a=1&amp;b=&lt;2&gt;"));
}

} // namespace
