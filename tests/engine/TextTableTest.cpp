// String table files: header, entries, escapes, line joins and the faults a
// damaged file can carry.
#include "engine/gxTextTable.h"
#include "support/FakeGX.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const char* kBad = "String table t.txt has incorrect format.";

// One file's text and what loading it must give. expect lists lookups that must succeed with
// exactly these values, log is the whole list of messages the fake engine records, and count is
// GetCount's answer. count counts entries read, not distinct names: "later entry wins" has one
// name but count 2.
struct TableCase {
    const char* label;
    std::string file;
    std::vector<std::pair<std::string, std::string>> expect; // name -> value
    std::vector<std::string> log;
    size_t count;
};

// The line end is added after every line, the last included, so the LF, CRLF and CR cases each end
// with a line end.
std::string Lines(const std::vector<std::string>& lines, const std::string& eol)
{
    std::string s;
    for (auto& l : lines) s += l + eol;
    return s;
}

class TextTableFiles : public ::testing::TestWithParam<TableCase> {};

// The case text is served as t.txt by the fake engine. The inner block destroys the table before
// the log is compared, so the comparison covers the table's whole life.
TEST_P(TextTableFiles, ParsesAsExpected)
{
    const TableCase& c = GetParam();
    FakeGX fake;
    FakeGX::Scope scope(fake);
    fake.files["t.txt"] = c.file;
    {
        gxTextTable table("t.txt");
        EXPECT_EQ(table.GetCount(), c.count);
        for (auto& [name, value] : c.expect) {
            // An unknown name gives null. The ASSERT stops the case before a null would be turned
            // into a std::string.
            const char* got = table.Lookup(name.c_str());
            ASSERT_NE(got, nullptr) << name;
            EXPECT_EQ(std::string(got), value) << name;
        }
    }
    EXPECT_EQ(fake.log, c.log);
}

std::vector<TableCase> Cases()
{
    std::vector<std::string> body = {"[GXSTRINGTABLE]", "; a comment", "HELLO = \"Hello, world\"",
                                     "TWO=\"two\\nlines\"", "Q = \"say \\\"hi\\\" \\\\ done\""};
    std::vector<std::pair<std::string, std::string>> want = {
        {"HELLO", "Hello, world"}, {"TWO", "two\nlines"}, {"Q", "say \"hi\" \\ done"}};
    // n70 is past the 63-character name limit. v8191 is the longest value accepted: one more
    // character ("value too long") is a format fault.
    std::string n70(70, 'N');
    std::string v8191(8191, 'v');
    return {
        {"LF", Lines(body, "\n"), want, {}, 3},
        {"CRLF", Lines(body, "\r\n"), want, {}, 3},
        {"CR", Lines(body, "\r"), want, {}, 3},
        {"header only", "[GXSTRINGTABLE]", {}, {}, 0},
        {"header and line end", "[GXSTRINGTABLE]\r\n", {}, {}, 0},
        // The first entry may follow the header on the same line.
        {"entry right after the header", "[GXSTRINGTABLE]A=\"a\"", {{"A", "a"}}, {}, 1},
        {"value over lines",
         "[GXSTRINGTABLE]\nLONG = \"first part   \n\t   second\r\n\r\n  third\"\n",
         {{"LONG", "first part second third"}},
         {},
         1},
        {"escaped blank kept at a line break", "[GXSTRINGTABLE]\nE = \"a\\ \nb\"", {{"E", "a  b"}}, {}, 1},
        {"unterminated value", "[GXSTRINGTABLE]\nA = \"to the end", {{"A", "to the end"}}, {}, 1},
        {"trailing backslash", "[GXSTRINGTABLE]\nA = \"end\\", {{"A", "end"}}, {}, 1},
        {"comment last without line end", "[GXSTRINGTABLE]\nA=\"1\"\n; the end", {{"A", "1"}}, {}, 1},
        {"later entry wins", "[GXSTRINGTABLE]\nA=\"1\"\nA=\"2\"\n", {{"A", "2"}}, {}, 2},
        {"8-bit text kept as bytes", "[GXSTRINGTABLE]\nU=\"caf\xE9\"", {{"U", "caf\xE9"}}, {}, 1},
        {"longest value", "[GXSTRINGTABLE]\nV=\"" + v8191 + "\"", {{"V", v8191}}, {}, 1},
        {"name cut by the end", "[GXSTRINGTABLE]\nA=\"1\"\nDANGLING", {{"A", "1"}}, {}, 1},
        // Faults.
        {"empty file", "", {}, {kBad}, 0},
        {"short header", "[GXSTRINGTABL", {}, {kBad}, 0},
        {"wrong header", "[GXSTRINGTABLF]\nA=\"1\"", {}, {kBad}, 0},
        {"byte order mark", "\xEF\xBB\xBF[GXSTRINGTABLE]\nA=\"1\"", {}, {kBad}, 0},
        {"value without quotes", "[GXSTRINGTABLE]\nA=\"1\"\nB = 2\nC=\"3\"", {{"A", "1"}}, {kBad}, 1},
        {"missing =", "[GXSTRINGTABLE]\nA=\"1\"\nB \"2\"\n", {{"A", "1"}}, {kBad}, 1},
        {"= at the end", "[GXSTRINGTABLE]\nA=\"1\"\nB =  ", {{"A", "1"}}, {kBad}, 1},
        // Over-long names keep their first 63 characters; the reading goes on.
        {"name too long",
         "[GXSTRINGTABLE]\nA=\"1\"\n" + n70 + "=\"x\"\nC=\"3\"",
         {{"A", "1"}, {std::string(63, 'N'), "x"}, {"C", "3"}},
         {"String table t.txt: name " + std::string(63, 'N') +
          "... is longer than 63 characters; the first 63 are used."},
         3},
        {"value too long", "[GXSTRINGTABLE]\nA=\"1\"\nV=\"" + v8191 + "w\"\nC=\"3\"", {{"A", "1"}}, {kBad}, 1},
    };
}

// Test names may hold only letters, digits and underscores, so every other label character becomes
// '_'. For example, "= at the end" gives "__at_the_end".
INSTANTIATE_TEST_SUITE_P(Files, TextTableFiles, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TableCase>& i) {
                             std::string s;
                             // The cast keeps bytes above 127 from reaching isalnum as negative
                             // values, which it does not accept.
                             for (char ch : std::string(i.param.label)) s += isalnum((unsigned char)ch) ? ch : '_';
                             return s;
                         });

// With no file, the only message is the loader's own; the format message is not added.
TEST(TextTable, MissingFileLeavesItEmptyWithTheLoaderMessage)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    gxTextTable table("none.txt");
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.Lookup("A"), nullptr);
    EXPECT_EQ(fake.log, std::vector<std::string>{"Can't load resource: none.txt"});
}

// Lookup matches case and blanks exactly, and null gives null. Add replaces a value loaded from
// the file, yet a pointer fetched earlier still reads the old text. A name given to Add is cut to
// 63 characters just as in the file, so only the cut name is found.
TEST(TextTable, LookupIsExactAndAddWinsOverTheFile)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    fake.files["t.txt"] = "[GXSTRINGTABLE]\nKey=\"file\"\n";
    gxTextTable table("t.txt");
    const char* before = table.Lookup("Key");
    EXPECT_EQ(table.Lookup("key"), nullptr);
    EXPECT_EQ(table.Lookup("Key "), nullptr);
    EXPECT_EQ(table.Lookup(nullptr), nullptr);
    table.Add("Key", "added");
    EXPECT_STREQ(table.Lookup("Key"), "added");
    // Earlier values stay readable where they were.
    EXPECT_STREQ(before, "file");
    std::string n70(70, 'N');
    table.Add(n70.c_str(), "long");
    EXPECT_STREQ(table.Lookup(std::string(63, 'N').c_str()), "long");
    EXPECT_EQ(table.Lookup(n70.c_str()), nullptr);
}

// fake.releases counts engine releases. Destroying the table at the block's end must release
// exactly once.
TEST(TextTable, HoldsOneEngineReference)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    fake.files["t.txt"] = "[GXSTRINGTABLE]\n";
    {
        gxTextTable table("t.txt");
    }
    EXPECT_EQ(fake.releases, 1);
}

} // namespace
