/*
 * These tests check a TinyXML-based document of elements and attributes. Trees built with AddChild
 * and AddAttribute write to exact text with a four-space indent per level, and Save puts that text
 * in a file, finishing with a rename over the target. Load and LoadFromText replace the root only
 * when they succeed; on failure the old tree stays and one log line is written. The fixture sends
 * script log lines to the global Logged, so each failure is counted through that list. A fake
 * engine resolves relative file names, and a last test covers string-to-number and string-to-flag
 * conversion.
 */
#include "src/Extended/XMLDocument.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/StringConvert.h"
#include "support/FailingCalls.h"
#include "support/FakeGX.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void MakeFile(const std::string& path, const std::string& text)
{
    // Missing parent folders are created before the text is written.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ktest::WriteFile(path, text);
}

using Element = XMLDocument::XMLElement;
using ElementRef = XMLDocument::ElementRef;

// The profile list of one player, as the game writes it.
void FillPlayers(XMLDocument& doc)
{
    // This builds exactly kPlayersText: true is written as "1" and 38 as "38".
    ElementRef profiles = doc.GetRoot()->AddChild("Profiles");
    ElementRef player = profiles->AddChild("Player");
    player->AddAttribute("Name", "Tom");
    player->AddAttribute("Active", true);
    doc.GetRoot()->AddChild("Checksum")->AddAttribute("Value", 38);
}

// There is no XML declaration and no trailing newline, and each level is indented four spaces.
const char* const kPlayersText = "<Players>\n"
                                 "    <Profiles>\n"
                                 "        <Player Name=\"Tom\" Active=\"1\"/>\n"
                                 "    </Profiles>\n"
                                 "    <Checksum Value=\"38\"/>\n"
                                 "</Players>";

// Logged is a global, so the log tap's lambda needs no capture.
std::vector<std::string> Logged;

class XMLDocumentTest : public ::testing::Test {
protected:
    XMLDocumentTest()
    {
        Logged.clear();
        SetScriptLogTap([](const std::string& line) { Logged.push_back(line); });
    }
    ~XMLDocumentTest() override { SetScriptLogTap(nullptr); }
    ktest::TempDir dir;
};

TEST_F(XMLDocumentTest, WriterGoldenBytes)
{
    XMLDocument doc("Players");
    FillPlayers(doc);
    EXPECT_EQ(doc.GetRoot()->GetString(), kPlayersText);
    // Writing the text twice gives the same result, so GetString does not change the tree.
    EXPECT_EQ(doc.GetRoot()->GetString(), doc.GetRoot()->GetString());

    ASSERT_TRUE(doc.Save(dir / "users.xml"));
    EXPECT_EQ(ktest::ReadFile(dir / "users.xml"), kPlayersText);
}

TEST_F(XMLDocumentTest, TextFormsOfSingleElements)
{
    struct Case {
        const char* text;
        std::vector<const char*> children;
        const char* indent;
        // The indent prefixes the element's own lines, and its children get four more spaces: "  "
        // gives children at six. Text is followed directly by the first child's indent, with no
        // newline between them.
        const char* expected;
    } cases[] = {
        {"", {}, "", "<E a=\"1\"/>"},
        {"abc", {}, "", "<E a=\"1\">abc</E>"},
        {"", {"C"}, "  ", "  <E a=\"1\">\n      <C/>\n  </E>"},
        {"abc", {"C", "D"}, "", "<E a=\"1\">abc    <C/>\n    <D/>\n</E>"},
        {"a & b < c > \"d\"", {}, "", "<E a=\"1\">a &amp; b &lt; c &gt; &quot;d&quot;</E>"},
    };
    for (const Case& c : cases) {
        Element e("E");
        e.AddAttribute("a", "1");
        e.SetText(c.text);
        for (const char* child : c.children) e.AddChild(child);
        EXPECT_EQ(e.GetString(c.indent), c.expected) << c.text;
    }
}

// The attributes z, b and f keep the order they were added in, not sorted order. The escapes, the
// root's text, the float 0.25 and the non-ASCII value all survive a save and load. The load also
// replaces the root name "Other".
TEST_F(XMLDocumentTest, RoundTripKeepsOrderEscapesAndTexts)
{
    XMLDocument doc("Root");
    ElementRef root = doc.GetRoot();
    root->SetText("intro text");
    ElementRef a = root->AddChild("A");
    a->AddAttribute("z", "last letter first");
    a->AddAttribute("b", "x & y < z > \"q\" 'p'");
    a->AddAttribute("f", 0.25f);
    a->AddChild("Leaf")->SetText("5 > 3 & 2 < 4");
    root->AddChild("B")->AddChild("C")->AddAttribute("n", "Ünïcode");

    const std::string path = dir / "round.xml";
    ASSERT_TRUE(doc.Save(path));
    XMLDocument back("Other");
    // On failure the message shows the first log line and the saved file's contents.
    ASSERT_TRUE(back.Load(path)) << (Logged.empty() ? "" : Logged[0]) << "\n" << ktest::ReadFile(path);
    EXPECT_EQ(back.GetErrorId(), 0);
    EXPECT_EQ(back.GetRoot()->GetString(), root->GetString());

    ElementRef ra = back.GetRoot()->FindChild("A");
    ASSERT_TRUE(ra);
    EXPECT_EQ(back.GetRoot()->GetText(), "intro text");
    ASSERT_EQ(ra->Attributes().size(), 3u);
    const char* order[] = {"z", "b", "f"};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(ra->Attributes()[i]->GetName(), order[i]);
    EXPECT_EQ(ra->GetAttribute("b"), "x & y < z > \"q\" 'p'");
    EXPECT_EQ(ra->FindAttribute("z")->GetValue(), "last letter first");
    EXPECT_EQ(StringToFloat(ra->GetAttribute("f")), 0.25f);
    EXPECT_EQ(ra->FindChild("Leaf")->GetText(), "5 > 3 & 2 < 4");
    EXPECT_EQ(back.GetRoot()->FindChild("B")->FindChild("C")->GetAttribute("n"), "Ünïcode");
    // Attribute names are case-sensitive: "z" exists but "Z" is not found.
    EXPECT_FALSE(ra->HasAttribute("Z"));
}

// Each failed load must leave the FillPlayers tree in place and write one log line containing the
// file's name. An errorId of -1 accepts any parse error other than a failure to open the file.
TEST_F(XMLDocumentTest, FailedLoadsKeepTheRoot)
{
    struct Case {
        const char* name;
        const char* bytes; // null: no file
        int errorId;
    } cases[] = {
        {"missing", nullptr, TiXmlBase::TIXML_ERROR_OPENING_FILE},
        {"empty", "", TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY},
        {"blanks", " \n\t ", TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY},
        {"comment only", "<!-- nothing -->", TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY},
        {"declaration only", "<?xml version=\"1.0\"?>\n", TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY},
        {"unclosed", "<a><b></a>", -1},
        {"bad attribute", "<a b=>", -1},
        {"zero byte", "<a/>\0<b/>", TiXmlBase::TIXML_ERROR_EMBEDDED_NULL},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        // strlen stops at the zero byte, so for that case 5 is added: "<a/>" is 4 bytes plus
        // "\0<b/>" is 5, giving 9 bytes written.
        if (c.bytes)
            MakeFile(path, std::string(c.bytes, std::strlen(c.bytes) +
                                                    (c.errorId == TiXmlBase::TIXML_ERROR_EMBEDDED_NULL ? 5 : 0)));
        XMLDocument doc("Players");
        FillPlayers(doc);
        Logged.clear();
        EXPECT_FALSE(doc.Load(path)) << c.name;
        if (c.errorId >= 0) EXPECT_EQ(doc.GetErrorId(), c.errorId) << c.name;
        else EXPECT_TRUE(doc.GetErrorId() != 0 && doc.GetErrorId() != TiXmlBase::TIXML_ERROR_OPENING_FILE) << c.name;
        ASSERT_TRUE(doc.GetRoot()) << c.name;
        EXPECT_EQ(doc.GetRoot()->GetString(), kPlayersText) << c.name;
        ASSERT_EQ(Logged.size(), 1u) << c.name;
        EXPECT_NE(Logged[0].find(c.name), std::string::npos) << Logged[0];
    }
}

TEST_F(XMLDocumentTest, ReaderBoundsNestingAndKeepsTextOnlyRoot)
{
    std::string deep;
    // Each of the 100,000 elements has "/>" inside a quoted attribute, and nesting this far past
    // kMaxDepth is refused. The root "Keep" stays.
    for (int i = 0; i < 100000; ++i) deep += "<a x=\"/>\">";
    XMLDocument doc("Keep");
    EXPECT_FALSE(doc.LoadFromText(deep, "deep.xml"));
    EXPECT_EQ(doc.GetRoot()->GetName(), "Keep");

    std::string nested;
    for (int i = 0; i < XMLDocument::kMaxDepth; ++i) nested += "<a>";
    for (int i = 0; i < XMLDocument::kMaxDepth; ++i) nested += "</a>";
    // Nesting of exactly kMaxDepth levels is still accepted.
    EXPECT_TRUE(doc.LoadFromText(nested));

    // The declaration and comment before the root are skipped. Single-quoted attributes are read,
    // and the text "  only   text " is collapsed to "only text".
    ASSERT_TRUE(doc.LoadFromText("<?xml version=\"1.0\"?>\r\n<!-- c --><Name attr='v'>  only   text </Name>"));
    EXPECT_EQ(doc.GetRoot()->GetName(), "Name");
    EXPECT_EQ(doc.GetRoot()->GetText(), "only text");
    EXPECT_TRUE(doc.GetRoot()->ChildElements().empty());
    EXPECT_EQ(doc.GetRoot()->GetAttribute("attr"), "v");
}

// A repeated name is stored twice: FindAttribute returns the first, and GetString writes both.
// Save refuses the tree, writes one log line and leaves the existing file untouched.
TEST_F(XMLDocumentTest, RepeatedAttributesAreKeptButNeverSaved)
{
    XMLDocument doc("Root");
    ElementRef e = doc.GetRoot()->AddChild("E");
    e->AddAttribute("n", "first");
    e->AddAttribute("n", "second");
    EXPECT_EQ(e->FindAttribute("n")->GetValue(), "first");
    EXPECT_EQ(e->GetString(), "<E n=\"first\" n=\"second\"/>");

    const std::string path = dir / "dup.xml";
    MakeFile(path, "<Old/>");
    Logged.clear();
    EXPECT_FALSE(doc.Save(path));
    EXPECT_EQ(Logged.size(), 1u);
    EXPECT_EQ(ktest::ReadFile(path), "<Old/>");
}

TEST_F(XMLDocumentTest, AddChildRefusesLoops)
{
    // Adding the element to itself, adding an ancestor under its descendant, and adding a null
    // reference are all refused. A fresh element is accepted.
    ElementRef a(new Element("a"));
    ElementRef b = a->AddChild("b");
    EXPECT_FALSE(a->AddChild(a));
    EXPECT_FALSE(b->AddChild(a));
    EXPECT_FALSE(b->AddChild(ElementRef()));
    EXPECT_TRUE(b->AddChild(ElementRef(new Element("c"))));
    EXPECT_EQ(a->GetString(), "<a>\n    <b>\n        <c/>\n    </b>\n</a>");
}

// Save creates the folders a/b. A second save replaces the file whole and leaves no other file
// beside it. An empty path fails.
TEST_F(XMLDocumentTest, SaveCreatesFoldersAndReplacesWhole)
{
    const std::string path = dir / "a/b/state.xml";
    XMLDocument doc("Players");
    FillPlayers(doc);
    ASSERT_TRUE(doc.Save(path));
    doc.GetRoot()->AddChild("More");
    ASSERT_TRUE(doc.Save(path));
    EXPECT_EQ(ktest::ReadFile(path), doc.GetRoot()->GetString());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a/b"), {}), 1);
    EXPECT_FALSE(doc.Save(""));
}

TEST_F(XMLDocumentTest, FailedRenameLeavesTheOldFileLoadable)
{
    const std::string path = dir / "users.xml";
    XMLDocument old("Players");
    FillPlayers(old);
    ASSERT_TRUE(old.Save(path));

    XMLDocument changed("Changed");
    {
        // For this scope, renaming onto the target fails with EIO. Save must then fail, log the
        // path, remove its temporary file and keep the old contents loadable.
        const ktest::FailingCalls calls(ktest::FailOn(ktest::Call::Rename, path, EIO));
        Logged.clear();
        EXPECT_FALSE(changed.Save(path));
    }
    ASSERT_EQ(Logged.size(), 1u);
    EXPECT_NE(Logged[0].find(path), std::string::npos);

    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "temporary file left";
    XMLDocument back("X");
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.GetRoot()->GetString(), kPlayersText);
}

TEST_F(XMLDocumentTest, UnwritableFolderKeepsTheOldFile)
{
    const std::string folder = dir / "ro";
    const std::string path = folder + "/users.xml";
    XMLDocument old("Players");
    FillPlayers(old);
    ASSERT_TRUE(old.Save(path));
    // The outer folder is opened to others, so the unprivileged child can reach the folder at all
    // and the save fails only because "ro" is read-only.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    // The folder's owner may write anyway as root: the save runs in a child
    // that drops to an unprivileged user first.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child exits with _exit, so the parent's test state is not torn down twice. Exit codes: 0
    // means the save was refused, 1 means it saved anyway, and 3 means the privilege drop failed.
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        XMLDocument changed("Changed");
        ::_exit(changed.Save(path) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved anyway, 3: could not drop privileges";
    EXPECT_EQ(ktest::ReadFile(path), kPlayersText);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

// Relative names resolve against the engine's application folder.
class FolderGX : public FakeGX {
public:
    // The returned pointer stays valid in `full` until the next call. A null name gives the
    // application folder itself.
    const char* Resource_FullPath(const char* name) override
    {
        full = appFolder + (name ? name : "");
        return full.c_str();
    }
    std::string appFolder, full;
};

// A name with backslashes saves under dir/data/users.xml. "Data/Users.XML" loads that same file
// despite the different case, and an absolute path is used as given.
TEST_F(XMLDocumentTest, RelativeNamesUseTheApplicationFolder)
{
    FolderGX gx;
    gx.appFolder = dir.Path() + "/";
    FakeGX::Scope scope(gx);

    XMLDocument doc("Players");
    FillPlayers(doc);
    ASSERT_TRUE(doc.Save("data\\users.xml"));
    EXPECT_EQ(ktest::ReadFile(dir / "data/users.xml"), kPlayersText);

    XMLDocument back("X");
    ASSERT_TRUE(back.Load("Data/Users.XML"));
    EXPECT_EQ(back.GetRoot()->GetString(), kPlayersText);
    ASSERT_TRUE(back.Load(dir / "data/users.xml"));
}

TEST(StringConvertTest, FloatsAndFlags)
{
    struct Case {
        const char* text;
        float value;
    } floats[] = {{"1.5", 1.5f}, {" -2", -2.0f},   {"abc", 0.0f},          {"", 0.0f},
                  {"3x", 3.0f},  {"1e3", 1000.0f}, {"90d", 1.5707963f},    {"d", 0.0f},
                  {"3d4", 3.0f}, {"1dd", 1.0f},    {"-180d", -3.1415926f}, {"1e60", 3.4028235e38f}};
    // The tolerance is relative, so the zero cases must match exactly. Leading junk gives 0 and
    // trailing junk is ignored. A single trailing "d" converts degrees to radians, so 90d gives
    // about 1.5707963, while "3d4" and "1dd" read as plain 3 and 1. 1e60 is clamped to the largest
    // float.
    for (const Case& c : floats) EXPECT_NEAR(StringToFloat(c.text), c.value, std::fabs(c.value) * 1e-6f) << c.text;

    struct Flag {
        const char* text;
        bool value;
    } flags[] = {{"true", true}, {"false", false}, {"1", true},    {"0", false},
                 {"2", true},    {"", false},      {"True", false}};
    // "true" and any nonzero number give true; "True" gives false, so the check is case-sensitive.
    for (const Flag& f : flags) EXPECT_EQ(StringToBool(f.text), f.value) << f.text;

    // Floats are written without trailing zeros, so 1.0 becomes "1".
    EXPECT_EQ(FloatToString(0.5f), "0.5");
    EXPECT_EQ(FloatToString(1.0f), "1");
}

} // namespace
