// The platform's pieces that need no window: path resolution, wildcards, the
// ini document, number formats, key translation and the machine description.
#include "platform/Ini.h"
#include "platform/KeyMap.h"
#include "platform/Path.h"
#include "platform/SystemInfo.h"
#include "support/TempDir.h"

#include <SDL.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ktest::ReadFile;
using ktest::TempDir;

// Writes `data`, making the folders on the way.
void WriteFile(const std::string& path, const std::string& data)
{
    // ktest::WriteFile is called only after the parent folders exist.
    fs::create_directories(fs::path(path).parent_path());
    ktest::WriteFile(path, data);
}

} // namespace

// Each component is matched against the existing entries without regard to letter case, and
// backslashes become slashes. Repeated slashes collapse, while "." is kept as written.
TEST(Path, ResolvesLetterCaseComponentByComponent)
{
    TempDir t;
    WriteFile(t.Path() + "/Data/Text/English.txt", "x");
    fs::create_directories(t.Path() + "/Data/Fonts");
    const struct {
        std::string in, out;
    } table[] = {
        {"/Data/Text/English.txt", "/Data/Text/English.txt"},
        {"/data/TEXT/english.TXT", "/Data/Text/English.txt"},
        {"\\data\\text\\english.txt", "/Data/Text/English.txt"},
        {"/DATA/fonts/new.fnt", "/Data/Fonts/new.fnt"},         // the folder found, the new file kept
        {"/data/nothere/Sub/F.txt", "/Data/nothere/Sub/F.txt"}, // after a miss the rest stays
        {"/data//text/./English.txt", "/Data/Text/./English.txt"},
    };
    for (const auto& row : table) {
        std::string out;
        // The temporary folder's own path must resolve unchanged, since only the appended part
        // differs from the expected result.
        ASSERT_TRUE(platform::ResolvePath(t.Path() + row.in, &out)) << row.in;
        EXPECT_EQ(out, t.Path() + row.out) << row.in;
    }
}

TEST(Path, SeveralCaseMatchesPickTheFirstInByteOrder)
{
    TempDir t;
    WriteFile(t.Path() + "/readme.TXT", "1");
    WriteFile(t.Path() + "/README.txt", "2");
    WriteFile(t.Path() + "/ReadMe.txt", "3");
    // Uppercase letters sort before lowercase ones in byte order, so README.txt comes before
    // ReadMe.txt and readme.TXT.
    EXPECT_EQ(platform::Resolved(t.Path() + "/readme.txt"), t.Path() + "/README.txt");
    EXPECT_EQ(platform::Resolved(t.Path() + "/ReadMe.txt"), t.Path() + "/ReadMe.txt") << "an exact match wins";
}

TEST(Path, RelativeNamesStayRelative)
{
    TempDir t;
    WriteFile(t.Path() + "/Sub/File.txt", "x");
    std::string old = fs::current_path().string();
    // Checks use EXPECT rather than ASSERT, so the working directory is always restored below.
    fs::current_path(t.Path());
    EXPECT_EQ(platform::Resolved("sub\\file.TXT"), "Sub/File.txt");
    EXPECT_EQ(platform::Resolved("other.txt"), "other.txt");
    fs::current_path(old);
}

TEST(Path, RefusesEmptyAndOverlongNames)
{
    std::string out = "untouched";
    EXPECT_FALSE(platform::ResolvePath("", &out));
    EXPECT_FALSE(platform::ResolvePath(std::string(260, 'a'), &out));
    EXPECT_EQ(out, "untouched");
    // 259 characters are accepted and 260 refused. When a name is refused, the output argument is
    // left unchanged.
    EXPECT_TRUE(platform::ResolvePath(std::string(259, 'a'), &out));
    // Resolved returns an empty string for a name that ResolvePath refuses.
    EXPECT_EQ(platform::Resolved(std::string(400, 'a')), "");
}

TEST(Wildcard, Matching)
{
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } table[] = {
        {"*", "anything", true},
        {"*.png", "A.PNG", true},
        {"*.png", "a.png.bak", false},
        {"shot???.bmp", "shot001.bmp", true},
        {"shot???.bmp", "shot01.bmp", false},
        {"*.*", "noext", true},
        {"*.*", "a.b", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"?", "", false},
        {"", "", true},
        {"data.*", "data", true},
        {"**x", "abx", true},
        {"*a", "bbb", false},
    };
    for (const auto& row : table)
        EXPECT_EQ(platform::WildcardMatch(row.pattern, row.name), row.match) << row.pattern << " " << row.name;
}

TEST(IniDocument, WindowsProfileSemantics)
{
    platform::IniDocument d;
    // The input starts with a UTF-8 byte-order mark, and "[sec]" repeats "[Sec]" with a different
    // case, so its key A is shadowed.
    d.Parse("\xEF\xBB\xBF[Sec]\nA = 1\nquoted=\"two words\"\n; note\n[sec]\nA=shadowed\n[Other]\nb=3");
    std::string v;
    ASSERT_TRUE(d.Get("SEC", "a", &v));
    EXPECT_EQ(v, "1") << "the first section and key of a name count";
    ASSERT_TRUE(d.Get("sec", "QUOTED", &v));
    EXPECT_EQ(v, "two words");
    EXPECT_FALSE(d.Get("Sec", "note", &v));
    EXPECT_FALSE(d.Get("Missing", "a", &v));
    // Section names are trimmed of surrounding spaces and compared without regard to case.
    ASSERT_TRUE(d.Get(" other ", "B", &v));
    EXPECT_EQ(v, "3");

    d.Set("other", "c", "4"); // appended to its section, after its last line
    d.Set("sec", "A", "9");
    d.Set("New", "k", "v");
    d.Set("Sec", "quoted", nullptr); // removed
    // The BOM and the comment survive. A rewritten key loses the spaces around "=", the removed
    // key's line disappears, and a new section follows a blank line.
    EXPECT_EQ(d.Serialize(), "\xEF\xBB\xBF[Sec]\nA=9\n; note\n[sec]\nA=shadowed\n[Other]\nb=3\nc=4\n\n[New]\nk=v\n");
}

TEST(IniDocument, KeyAddedBeforeTheBlankLinesOfItsSection)
{
    platform::IniDocument d;
    d.Parse("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    d.Set("a", "z", "3");
    // The inserted line reuses the document's CRLF endings and goes before the section's trailing
    // blank line.
    EXPECT_EQ(d.Serialize(), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
    platform::IniDocument e;
    e.Set("S", "k", "v");
    // A new section in an empty document gets no leading blank line.
    EXPECT_EQ(e.Serialize(), "[S]\nk=v\n");
}

TEST(IniFile, RewritesAtomicallyAndKeepsTheMode)
{
    TempDir t;
    std::string path = t.Path() + "/app.ini";
    EXPECT_TRUE(platform::IniWrite(path, "S", "k", "v"));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(platform::IniWrite(path, "S", "k2", "v2"));
    // The second write must keep the key from the first.
    EXPECT_EQ(ReadFile(path), "[S]\nk=v\nk2=v2\n");
    // The rewrite must keep the mode set between the two writes.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    size_t files = 0;
    for (auto& e : fs::directory_iterator(t.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file left behind";
    EXPECT_FALSE(platform::IniWrite(t.Path() + "/missing/app.ini", "S", "k", "v"));
    std::string v;
    // The file name and the section and key names are all matched without regard to case.
    EXPECT_TRUE(platform::IniRead(t.Path() + "/APP.INI", "s", "K2", &v));
    EXPECT_EQ(v, "v2");
}

TEST(Numbers, SameTextUnderEveryLocale)
{
    const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"};
    // The name is copied because a later setlocale call may overwrite the buffer setlocale
    // returns.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* loc : locales) {
        std::setlocale(LC_ALL, loc); // may not exist here; then the C locale stays
        // Output must use a point, never a comma, whatever the locale.
        EXPECT_EQ(platform::FormatFloat(0.8f), "0.800000");
        EXPECT_EQ(platform::FormatFloat(-12.5f), "-12.500000");
        EXPECT_EQ(platform::FormatInt(-42), "-42");
        EXPECT_FLOAT_EQ(platform::ParseFloat(" 0.75"), 0.75f);
    }
    std::setlocale(LC_ALL, saved.c_str());
}

// Integer parsing stops at the first non-digit and clamps on overflow. Float parsing reads
// exponents and yields HUGE_VALF or 0 when the value is out of range.
TEST(Numbers, ParsingTakesTheLeadingNumber)
{
    const struct {
        const char* text;
        int i;
        float f;
    } table[] = {
        {"12", 12, 12},
        {"  -7abc", -7, -7},
        {"+3", 3, 3},
        {"abc", 0, 0},
        {"", 0, 0},
        {"1.5e2x", 1, 150},
        {"99999999999", INT_MAX, 1e11f},
        {"-99999999999", INT_MIN, -1e11f},
        {"1e999", 1, HUGE_VALF},
        {"1e-999", 1, 0},
        {"0x10", 0, 0},
    };
    for (const auto& row : table) {
        EXPECT_EQ(platform::ParseInt(row.text), row.i) << row.text;
        EXPECT_EQ(platform::ParseFloat(row.text), row.f) << row.text;
    }
}

TEST(KeyMap, VirtualKeys)
{
    const struct {
        int keycode, scancode;
        bool numLock;
        int vk;
    } table[] = {
        {SDLK_a, SDL_SCANCODE_A, true, 0x41},
        {SDLK_z, SDL_SCANCODE_W, true, 0x5A}, // the layout decides letters
        {SDLK_0, SDL_SCANCODE_0, true, 0x30},
        {SDLK_F1, SDL_SCANCODE_F1, true, 0x70},
        {SDLK_F12, SDL_SCANCODE_F12, true, 0x7B},
        {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, true, 0xC0},
        {SDLK_CARET, SDL_SCANCODE_GRAVE, true, 0xC0}, // not ASCII punctuation we know: by position
        {0xF6 /* ö */, SDL_SCANCODE_SEMICOLON, true, 0xBA},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true, 0x10},
        {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, true, 0x10},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, true, 0x11},
        {SDLK_RALT, SDL_SCANCODE_RALT, true, 0x12},
        {SDLK_LGUI, SDL_SCANCODE_LGUI, true, 0x5B},
        {SDLK_KP_7, SDL_SCANCODE_KP_7, true, 0x67},
        {SDLK_KP_7, SDL_SCANCODE_KP_7, false, 0x24},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, true, 0x6E},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, true, 0x0D},
        {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, true, 0x6A},
        {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, true, 0xBA},
        {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, true, 0xDE},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, true, 0x0D},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true, 0x1B},
        {SDLK_MUTE, SDL_SCANCODE_MUTE, true, 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(platform::VirtualKeyFromSdl(row.keycode, row.scancode, row.numLock), row.vk) << row.keycode;
    EXPECT_EQ(platform::VirtualButtonFromSdl(SDL_BUTTON_LEFT), 1);
    EXPECT_EQ(platform::VirtualButtonFromSdl(SDL_BUTTON_RIGHT), 2);
    EXPECT_EQ(platform::VirtualButtonFromSdl(SDL_BUTTON_MIDDLE), 4);
    // Buttons without a mapping give 0.
    EXPECT_EQ(platform::VirtualButtonFromSdl(SDL_BUTTON_X1), 0);
}

TEST(KeyMap, CharactersAsLatin1)
{
    EXPECT_EQ(platform::Latin1FromUtf8("a"), uint32_t('a'));
    EXPECT_EQ(platform::Latin1FromUtf8("\xC3\xA9"), 0xE9u);  // é
    EXPECT_EQ(platform::Latin1FromUtf8("\xC3\xBF"), 0xFFu);  // ÿ
    EXPECT_EQ(platform::Latin1FromUtf8("\xE2\x82\xAC"), 0u); // € is beyond Latin-1
    // Exactly one code point is accepted. Two characters, an overlong form, a cut-off sequence, an
    // empty string and a null pointer all give 0.
    EXPECT_EQ(platform::Latin1FromUtf8("ab"), 0u);
    EXPECT_EQ(platform::Latin1FromUtf8("\xC1\x81"), 0u); // overlong
    EXPECT_EQ(platform::Latin1FromUtf8("\xC3"), 0u);     // cut short
    EXPECT_EQ(platform::Latin1FromUtf8(""), 0u);
    EXPECT_EQ(platform::Latin1FromUtf8(nullptr), 0u);
    EXPECT_EQ(platform::ControlCharForKey(0x0D, false), 13u); // Enter
    EXPECT_EQ(platform::ControlCharForKey(0x08, false), 8u);  // Backspace
    // With Ctrl held, the letter key 0x56 gives 0x56 - 0x40 = 22. Without Ctrl it gives no control
    // character.
    EXPECT_EQ(platform::ControlCharForKey(0x56, true), 22u);  // Ctrl+V
    EXPECT_EQ(platform::ControlCharForKey(0x56, false), 0u);
}

TEST(SystemInfo, Parsers)
{
    // PRETTY_NAME wins over NAME, with its quotes removed. Otherwise an unquoted NAME is used.
    EXPECT_EQ(platform::ParseOsRelease("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(platform::ParseOsRelease("NAME=Alpine\n"), "Alpine");
    uint64_t total = 0, avail = 0;
    platform::ParseMemInfo("MemTotal:       16318132 kB\nMemFree:  100 kB\nMemAvailable:   8000000 kB\n", &total,
                           &avail);
    // Values are given in kB and converted to bytes.
    EXPECT_EQ(total, 16318132ull * 1024);
    EXPECT_EQ(avail, 8000000ull * 1024);
    platform::ParseMemInfo("MemTotal: 10 kB\nMemFree: 4 kB\n", &total, &avail);
    // Without a MemAvailable line, free memory is used as the available amount.
    EXPECT_EQ(avail, 4096u) << "old kernels: free memory";
    std::string model;
    int count = 0;
    platform::ParseCpuInfo(
        "processor\t: 0\nmodel name\t: Some CPU @ 3GHz\n\nprocessor\t: 1\nmodel name\t: Some CPU @ 3GHz\n", &model,
        &count);
    EXPECT_EQ(model, "Some CPU @ 3GHz");
    // The count is the number of processor entries, and the model comes from the first entry.
    EXPECT_EQ(count, 2);
    int a, b, c;
    // Anything after the third number is ignored, and a missing third number becomes 0.
    platform::ParseKernelRelease("6.1.0-18-amd64", &a, &b, &c);
    EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({6, 1, 0}));
    platform::ParseKernelRelease("5.15", &a, &b, &c);
    EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({5, 15, 0}));

    // Reads the real machine, so only plausibility is checked.
    platform::SystemInfo si = platform::ReadSystemInfo();
    EXPECT_GT(si.memoryTotal, 0u);
    EXPECT_FALSE(si.kernel.empty());
    EXPECT_GT(si.processorCount, 0);
}
