// Files through the engine: names against the application folder, reads
// from the disk and from ZIP packs, folder search, settings and the log.
#include "EngineFixture.h"
#include "LockedZip.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstring>

namespace {

struct ZipEntry {
    std::string name, data;
    bool stored = false; // no compression, so a test can edit the bytes
};

void MakeZip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    zipFile z = zipOpen64(path.c_str(), 0);
    ASSERT_NE(z, nullptr);
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size()));
        ASSERT_EQ(zipOpenNewFileInZip3_64(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          e.stored ? 0 : Z_DEFLATED, e.stored ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                          -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, crc, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(z, e.data.data(), unsigned(e.data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    }
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

} // namespace

class ResourceTest : public EngineTest {
protected:
    std::string Read(const char* name, uint32_t* sizeOut = nullptr)
    {
        uint32_t size = 12345;
        char* block = static_cast<char*>(gx->Resource_ReadFile(name, &size));
        if (!block) return "<null>";
        EXPECT_EQ(block[size], '\0') << "blocks carry a terminating zero";
        std::string s(block, size);
        gx->Resource_ReleaseFile(block);
        if (sizeOut) *sizeOut = size;
        return s;
    }
};

TEST_F(ResourceTest, FullPath)
{
    EXPECT_EQ(std::string(gx->Resource_FullPath(nullptr)), app);
    EXPECT_EQ(std::string(gx->Resource_FullPath("data/Font/arial18.fnt")), app + "data/Font/arial18.fnt");
    EXPECT_EQ(std::string(gx->Resource_FullPath("data\\Font\\arial18.fnt")), app + "data/Font/arial18.fnt");
    EXPECT_STREQ(gx->Resource_FullPath("D:\\x.txt"), "D:/x.txt");
    EXPECT_STREQ(gx->Resource_FullPath("\\x.txt"), "/x.txt");
    EXPECT_STREQ(gx->Resource_FullPath("/abs/y.txt"), "/abs/y.txt");
}

TEST_F(ResourceTest, OverlongPathsAreRefusedNotCut)
{
    std::string name(300, 'a');
    EXPECT_STREQ(gx->Resource_FullPath(name.c_str()), "");
    EXPECT_NE(std::string(gx->System_LastErrorText()).find("Path too long"), std::string::npos);
    // A long name whose first 259 characters name an existing file must not read it.
    std::string prefix = app + std::string(259 - app.size(), 'b');
    WriteFile(prefix, "wrong file");
    std::string longer = std::string(259 - app.size(), 'b') + "cccc";
    EXPECT_EQ(Read(longer.c_str()), "<null>");
    EXPECT_TRUE(LogHas("Can't load resource: " + longer));
}

TEST_F(ResourceTest, DiskReadsFollowTheDataSpelling)
{
    WriteFile(app + "data/Text/English.txt", "hello");
    uint32_t size = 0;
    EXPECT_EQ(Read("data\\Text\\English.txt", &size), "hello");
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(Read("DATA/text/ENGLISH.TXT"), "hello") << "letter case as the data spells it";
    EXPECT_EQ(Read((app + "Data/Text/english.txt").c_str()), "hello");
    WriteFile(app + "empty.bin", "");
    EXPECT_EQ(Read("empty.bin"), "");
}

TEST_F(ResourceTest, MissingFilesAndFoldersFail)
{
    fs::create_directories(app + "folder");
    for (const char* name : {"missing.txt", "folder", "data/../missing"}) {
        EXPECT_EQ(gx->Resource_ReadFile(name, nullptr), nullptr) << name;
        EXPECT_EQ(std::string(gx->System_LastErrorText()), std::string("Can't load resource: ") + name);
    }
    EXPECT_TRUE(LogHas("Can't load resource: missing.txt"));
    gx->Resource_ReleaseFile(nullptr);
}

TEST_F(ResourceTest, PacksComeFirstForRelativeNames)
{
    WriteFile(app + "data/Text/English.txt", "from disk");
    MakeZip(app + "old.zip", {{"DATA/TEXT/ENGLISH.TXT", "old pack"}, {"data/only-old.txt", "only old"}});
    MakeZip(app + "new.zip", {{"data/text/english.txt", "new pack"}});
    ASSERT_TRUE(gx->Resource_AddArchive("old.zip", nullptr));
    ASSERT_TRUE(gx->Resource_AddArchive("new.zip", nullptr));
    EXPECT_FALSE(gx->Resource_AddArchive("NEW.ZIP", nullptr)) << "the same pack, by a name in other letters";
    EXPECT_FALSE(gx->Resource_AddArchive("nothere.zip", nullptr));

    EXPECT_EQ(Read("data\\Text\\English.txt"), "new pack") << "the newest pack first";
    EXPECT_EQ(Read("data/only-old.txt"), "only old");
    EXPECT_EQ(Read((app + "data/Text/English.txt").c_str()), "from disk") << "absolute names skip the packs";

    gx->Resource_RemoveArchive("new.zip");
    EXPECT_EQ(Read("data\\Text\\English.txt"), "old pack");
    gx->Resource_RemoveAllArchives();
    EXPECT_EQ(Read("data\\Text\\English.txt"), "from disk");
}

TEST_F(ResourceTest, PasswordProtectedPacks)
{
    WriteFile(app + "secret.txt", "disk copy");
    WriteFile(app + "locked.zip", std::string(reinterpret_cast<const char*>(kLockedZip), kLockedZip_len));
    ASSERT_TRUE(gx->Resource_AddArchive("locked.zip", "pw"));
    EXPECT_EQ(Read("secret.txt"), "the secret text, repeated: " + [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "abc";
        return s;
    }());
    EXPECT_EQ(Read("STORED.TXT"), "plain stored words");

    for (const char* wrong : {"wrong", static_cast<const char*>(nullptr)}) {
        gx->Resource_RemoveAllArchives();
        ASSERT_TRUE(gx->Resource_AddArchive("locked.zip", wrong));
        EXPECT_EQ(Read("secret.txt"), "<null>") << "found but unreadable: not taken from the disk";
        EXPECT_STREQ(gx->System_LastErrorText(), "Can't load resource: secret.txt");
        EXPECT_EQ(Read("stored.txt"), "<null>");
    }

    gx->Resource_RemoveAllArchives();
    MakeZip(app + "plain.zip", {{"plain.txt", "plain text"}});
    ASSERT_TRUE(gx->Resource_AddArchive("plain.zip", "pw"));
    EXPECT_EQ(Read("plain.txt"), "plain text") << "a pack's password does not stop its plain entries";
}

TEST_F(ResourceTest, DamagedEntryIsAReadFailure)
{
    std::string text(2000, 'x');
    text.replace(1000, 6, "MARKER");
    MakeZip(app + "bad.zip", {{"a.txt", text, true}});
    std::string bytes = ReadFile(app + "bad.zip");
    size_t at = bytes.find("MARKER");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'N';
    WriteFile(app + "bad.zip", bytes);
    ASSERT_TRUE(gx->Resource_AddArchive("bad.zip", nullptr));
    EXPECT_EQ(Read("a.txt"), "<null>");
    EXPECT_STREQ(gx->System_LastErrorText(), "Can't load resource: a.txt");
}

TEST_F(ResourceTest, FindFilesAndFoldersInAStableOrder)
{
    for (const char* f : {"b.png", "A.png", "c.PNG", "d.jpg", "noext"}) WriteFile(app + "pics/" + f, "x");
    fs::create_directories(app + "pics/Sub2");
    fs::create_directories(app + "pics/sub1");
    fs::create_directories(app + "pics/z.png"); // a folder that matches the file pattern

    std::vector<std::string> files;
    for (const char* n = gx->Resource_FindFiles("PICS\\*.png"); n; n = gx->Resource_FindFiles(nullptr)) files.push_back(n);
    EXPECT_EQ(files, (std::vector<std::string>{"A.png", "b.png", "c.PNG"}));

    std::vector<std::string> all;
    for (const char* n = gx->Resource_FindFiles("pics/*.*"); n; n = gx->Resource_FindFiles(nullptr)) all.push_back(n);
    EXPECT_EQ(all.size(), 5u) << "*.* also matches names without an extension";

    std::vector<std::string> folders;
    for (const char* n = gx->Resource_FindFolders("pics/*"); n; n = gx->Resource_FindFolders(nullptr)) folders.push_back(n);
    EXPECT_EQ(folders, (std::vector<std::string>{"sub1", "Sub2", "z.png"}));

    EXPECT_EQ(gx->Resource_FindFiles("pics/?.jpg"), std::string("d.jpg"));
    EXPECT_EQ(gx->Resource_FindFiles(nullptr), nullptr);
    EXPECT_EQ(gx->Resource_FindFiles(nullptr), nullptr) << "an ended search stays ended";
    EXPECT_EQ(gx->Resource_FindFiles("nosuchfolder/*"), nullptr);
}

TEST_F(ResourceTest, SettingsReadAndWrite)
{
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Windowed", 7), 7) << "no settings file: defaults";
    gx->Settings_WriteInt("SYSTEM", "Windowed", 1); // does nothing
    gx->System_SetTextState(ES_SETTINGSFILE, "app.ini");
    WriteFile(app + "app.ini", "; the game's settings\r\n[System]\r\nwindowed = 1\r\nEmpty=\r\nLetters=abc\r\n"
                               "Num=  -42xyz\r\n\r\n[LANGUAGES]\r\n1=English.txt\r\n");
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Windowed", 0), 1);
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Missing", 0), 0);
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Empty", 5), 5);
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Letters", 5), 0);
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Num", 5), -42);
    EXPECT_STREQ(gx->Settings_ReadText("languages", "1", ""), "English.txt");
    EXPECT_STREQ(gx->Settings_ReadText("languages", "2", "dflt"), "dflt");

    gx->Settings_WriteFloat("SYSTEM", "SoundVolume", 0.8f);
    gx->Settings_WriteInt("SYSTEM", "Windowed", 0);
    gx->Settings_WriteText("NEW", "Key", "value");
    EXPECT_FLOAT_EQ(gx->Settings_ReadFloat("SYSTEM", "SoundVolume", 0), 0.8f);
    EXPECT_EQ(ReadFile(app + "app.ini"),
              "; the game's settings\r\n[System]\r\nwindowed=0\r\nEmpty=\r\nLetters=abc\r\nNum=  -42xyz\r\n"
              "SoundVolume=0.800000\r\n\r\n[LANGUAGES]\r\n1=English.txt\r\n\r\n[NEW]\r\nKey=value\r\n");

    // One shared text buffer: the next read overwrites the last.
    const char* first = gx->Settings_ReadText("NEW", "Key", "");
    gx->Settings_ReadText("LANGUAGES", "1", "");
    EXPECT_STREQ(first, "English.txt");

    std::string longValue(400, 'v');
    gx->Settings_WriteText("NEW", "Long", longValue.c_str());
    EXPECT_EQ(std::string(gx->Settings_ReadText("NEW", "Long", "")), std::string(255, 'v'));
    EXPECT_STREQ(gx->Settings_ReadText(nullptr, "Key", "d"), "d");
}

TEST_F(ResourceTest, SettingsFileInAMissingFolderStaysSilent)
{
    gx->System_SetTextState(ES_SETTINGSFILE, "nofolder/app.ini");
    gx->Settings_WriteInt("A", "B", 1);
    EXPECT_EQ(gx->Settings_ReadInt("A", "B", 9), 9);
    EXPECT_FALSE(fs::exists(app + "nofolder"));
}

TEST_F(ResourceTest, LogAppendsOneLinePerCall)
{
    gx->System_WriteLog("a %s %d", "b", 3);
    gx->System_WriteLog("%s", std::string(2000, 'z').c_str());
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "a b 3");
    EXPECT_EQ(lines[1].size(), 2000u);
}
