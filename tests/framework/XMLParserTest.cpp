/*
 * Drives the XML parser through real files in a temporary folder, with a recording handler. The
 * handler notes each element start with its depth and attributes, and each end with the text
 * gathered for it. The checks cover which text survives, the bound on text length, reading in
 * fixed-size chunks, and nested entity expansion. They also cover how a missing file, a syntax
 * error and a throwing handler are reported to the engine log (seen through the platform fake) and
 * to the HTML game log.
 */
#include "support/FakeGX.h"
#include "support/TempDir.h"

#include "framework/HtmlLog.h"
#include "framework/XMLParser.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace KelmFramework;

namespace {

// Notes the text buffer at every element end, and the depth at every start.
class Recorder : public XMLParser {
public:
    // Records before calling the base handler, and the depth read here already counts the new
    // element (the root is at 1). A throw for throwAt comes only after the element and its
    // attributes were recorded.
    void OnStartElement(const char* name, const char** attributes) override
    {
        events.push_back(std::string("<") + name + "@" + std::to_string(GetDepth()));
        // The attributes arrive as name, value pairs ending at a null name, hence the step of two.
        for (const char** a = attributes; a && *a; a += 2) events.push_back(std::string(a[0]) + "=" + a[1]);
        if (throwAt == name) throw std::runtime_error("handler failed");
        XMLParser::OnStartElement(name, attributes);
    }
    void OnEndElement(const char* name) override
    {
        events.push_back(std::string("/") + name + "[" + GetText() + "]");
        XMLParser::OnEndElement(name);
    }
    std::vector<std::string> events;
    // Name of the element at whose start the handler throws.
    std::string throwAt;
};

struct XMLParserTest : ::testing::Test {
    FakeGX fake;
    FakeGX::Scope scope{fake};
    ktest::TempDir dir;
    std::string logPath = dir / "Log.html";

    void SetUp() override
    {
        HtmlLog::Instance().Reset();
        HtmlLog::Instance().SetFileName(logPath);
        HtmlLog::Instance().WriteHeader();
    }
    void TearDown() override { HtmlLog::Instance().Reset(); }
    std::string Write(const std::string& name, const std::string& text)
    {
        ktest::WriteFile(dir / name, text);
        return dir / name;
    }
    bool InGameLog(const std::string& text) { return ktest::ReadFile(logPath).find(text) != std::string::npos; }
};

TEST_F(XMLParserTest, TextBetweenElementsKeepsOnlyMeaningfulPieces)
{
    Recorder r;
    std::string path = Write("a.xml", "<a>\n    <b k=\"v\">x</b>\n<c>\tx</c><d>  two</d><e>&lt;&amp;</e></a>");
    ASSERT_TRUE(ParseXMLFile(path, r));
    // Whitespace-only text between elements leaves nothing, "\tx" leaves c's text empty, the
    // spaces before "two" are kept, and entities arrive decoded.
    EXPECT_EQ(r.events, (std::vector<std::string>{"<a@1", "<b@2", "k=v", "/b[x]", "<c@2", "/c[]", "<d@2", "/d[  two]",
                                                  "<e@2", "/e[<&]", "/a[]"}));
    EXPECT_EQ(r.GetDepth(), 0);
    // One release per parse, and nothing in the engine log when parsing succeeds.
    EXPECT_EQ(fake.releases, 1);
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(XMLParserTest, LongTextIsBounded)
{
    Recorder r;
    std::string path = Write("long.xml", "<a>" + std::string(5000, 'y') + "</a>");
    ASSERT_TRUE(ParseXMLFile(path, r));
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[1], "/a[" + std::string(XMLParser::kMaxText, 'y') + "]");
}

TEST_F(XMLParserTest, AFileOfWholeChunksEndsWithAnEmptyFinalChunk)
{
    // The file is 6 + 1011 + 7 = 1024 bytes, so the last read ends exactly on a chunk boundary and
    // the parse must still finish with an empty final chunk.
    std::string body = "<root>" + std::string(1024 - 13, 'z') + "</root>";
    ASSERT_EQ(body.size(), 1024u);
    Recorder r;
    EXPECT_TRUE(ParseXMLFile(Write("exact.xml", body), r));
    // Backslashes and another letter case in the name are fine.
    std::string windowsName = dir.Path() + "\\EXACT.Xml";
    Recorder r2;
    EXPECT_TRUE(ParseXMLFile(windowsName, r2));
}

TEST_F(XMLParserTest, AMissingFileIsReportedToTheEngineLogOnly)
{
    Recorder r;
    EXPECT_FALSE(ParseXMLFile(dir / "none.xml", r));
    ASSERT_EQ(fake.log.size(), 1u);
    EXPECT_EQ(fake.log[0], "ERROR: Can't open XML file (" + (dir / "none.xml") + ")");
    // The missing file appears only in the engine log, and the release still happens once.
    EXPECT_FALSE(InGameLog("XML"));
    EXPECT_EQ(fake.releases, 1);
}

TEST_F(XMLParserTest, ParseErrorsGoToBothLogsWithTheLine)
{
    Recorder r;
    std::string path = Write("open.xml", "<root>\n<child>1</child>\n");
    EXPECT_FALSE(ParseXMLFile(path, r));
    ASSERT_EQ(fake.log.size(), 1u);
    EXPECT_EQ(fake.log[0], "ERROR: XML Error (" + path + "): no element found at line 3\n");
    // The HTML log holds the same parts run together, without the separators the engine log uses.
    EXPECT_TRUE(InGameLog("XML Error (" + path + "):no element foundat line3"));
    // What the handlers saw before the error stays.
    EXPECT_EQ(r.events.size(), 3u);
}

TEST_F(XMLParserTest, AThrowingHandlerStopsTheParseAsAnUnknownError)
{
    Recorder r;
    r.throwAt = "boom";
    std::string path = Write("boom.xml", "<a><boom/><after/></a>");
    EXPECT_FALSE(ParseXMLFile(path, r));
    // Parsing stops at the throw, so "after" and every end element are never reported.
    EXPECT_EQ(r.events, (std::vector<std::string>{"<a@1", "<boom@2"}));
    EXPECT_TRUE(r.HandlerFailed());
    ASSERT_EQ(fake.log.size(), 1u);
    EXPECT_EQ(fake.log[0], "ERROR: Unknown XML error (" + path + ")");
    EXPECT_TRUE(InGameLog("ERROR: Unknown XML error" + path));
    // The parser refuses further input.
    EXPECT_FALSE(r.ParseChunk("<x/>", 4, true));
}

TEST_F(XMLParserTest, EntityExpansionBombsAreRefused)
{
    // Ten levels of ten references each: 10^10 characters if expanded.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY e0 \"xxxxxxxxxx\">";
    for (int i = 1; i < 10; ++i) {
        std::string ref = "&e" + std::to_string(i - 1) + ";";
        std::string refs;
        for (int k = 0; k < 10; ++k) refs += ref;
        bomb += "<!ENTITY e" + std::to_string(i) + " \"" + refs + "\">";
    }
    bomb += "]><l>&e9;</l>";
    Recorder r;
    EXPECT_FALSE(ParseXMLFile(Write("bomb.xml", bomb), r));
}

} // namespace
