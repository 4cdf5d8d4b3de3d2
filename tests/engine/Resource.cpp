// Files through the engine: names against the application folder, reads
// from the disk and from ZIP packs, folder search, settings and the log.
#include "EngineFixture.h"
#include "LockedZip.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstring>

#include <sys/stat.h>

namespace {

struct ZipEntry {
    std::string name, data;
    bool stored = false; // no compression, so a test can edit the bytes
};

// Builds a ZIP pack with minizip. Each entry has its CRC-32 computed over the whole contents and
// is written deflated, or stored with method 0 and level 0. An ASSERT inside this void helper
// leaves only the helper; the calling test keeps running with a partial pack.
void MakeZip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    zipFile z = zipOpen64(path.c_str(), 0);
    ASSERT_NE(z, nullptr);
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size()));
        // -MAX_WBITS asks for raw deflate data with no zlib header, which is what ZIP entries
        // hold.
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
    // Reads a resource into a string, or returns "<null>" when the engine gives no block. size
    // starts nonzero so that a read which never sets it cannot pass for an empty file. The block
    // belongs to the engine and is handed back after copying.
    std::string Read(const char* name, uint32_t* sizeOut = nullptr)
    {
        uint32_t size = 12345;
        char* block = static_cast<char*>(gx->Resource_ReadFile(name, &size));
        if (!block) return "<null>";
        // The engine allocates one byte past the data and sets it to zero, so the block can be
        // read as a C string.
        EXPECT_EQ(block[size], '\0') << "blocks carry a terminating zero";
        std::string s(block, size);
        gx->Resource_ReleaseFile(block);
        if (sizeOut) *sizeOut = size;
        return s;
    }
};

TEST_F(ResourceTest, FullPath)
{
    // A null name gives the application folder itself. It ends in a separator, since appending
    // "data/..." directly to it forms the full path.
    EXPECT_EQ(std::string(gx->Resource_FullPath(nullptr)), app);
    EXPECT_EQ(std::string(gx->Resource_FullPath("data/Font/arial18.fnt")), app + "data/Font/arial18.fnt");
    EXPECT_EQ(std::string(gx->Resource_FullPath("data\\Font\\arial18.fnt")), app + "data/Font/arial18.fnt");
    // Backslashes become forward slashes. A name that is already absolute, with or without a drive
    // letter, is not joined to the application folder.
    EXPECT_STREQ(gx->Resource_FullPath("D:\\x.txt"), "D:/x.txt");
    EXPECT_STREQ(gx->Resource_FullPath("\\x.txt"), "/x.txt");
    EXPECT_STREQ(gx->Resource_FullPath("/abs/y.txt"), "/abs/y.txt");
}

TEST_F(ResourceTest, OverlongPathsAreRefusedNotCut)
{
    // 300 characters exceed the 259-character limit on full paths. The path is refused with an
    // empty result rather than shortened.
    std::string name(300, 'a');
    EXPECT_STREQ(gx->Resource_FullPath(name.c_str()), "");
    EXPECT_NE(std::string(gx->System_LastErrorText()).find("Path too long"), std::string::npos);
    // A long name whose first 259 characters name an existing file must not read it.
    std::string prefix = app + std::string(259 - app.size(), 'b');
    // The file's full path is exactly 259 characters: the application folder plus padding 'b's.
    // Adding "cccc" names a longer path whose first 259 characters are this file, so cutting the
    // path instead of refusing it would read "wrong file".
    WriteFile(prefix, "wrong file");
    std::string longer = std::string(259 - app.size(), 'b') + "cccc";
    EXPECT_EQ(Read(longer.c_str()), "<null>");
    EXPECT_TRUE(LogHas("Can't load resource: " + longer));
}

TEST_F(ResourceTest, DiskReadsFollowTheDataSpelling)
{
    WriteFile(app + "data/Text/English.txt", "hello");
    uint32_t size = 0;
    // The backslashes of the request are turned into separators, and the reported size is the
    // file's 5 bytes.
    EXPECT_EQ(Read("data\\Text\\English.txt", &size), "hello");
    EXPECT_EQ(size, 5u);
    // Names match the disk without regard to letter case, so any spelling finds the file as it is
    // actually spelled.
    EXPECT_EQ(Read("DATA/text/ENGLISH.TXT"), "hello") << "letter case as the data spells it";
    EXPECT_EQ(Read((app + "Data/Text/english.txt").c_str()), "hello");
    WriteFile(app + "empty.bin", "");
    // An empty file gives an empty block, not null, so Read returns "" rather than "<null>".
    EXPECT_EQ(Read("empty.bin"), "");
}

TEST_F(ResourceTest, MissingFilesAndFoldersFail)
{
    fs::create_directories(app + "folder");
    // A missing file, a folder and a path through ".." all fail. The error text names the request
    // exactly as it was given.
    for (const char* name : {"missing.txt", "folder", "data/../missing"}) {
        EXPECT_EQ(gx->Resource_ReadFile(name, nullptr), nullptr) << name;
        EXPECT_EQ(std::string(gx->System_LastErrorText()), std::string("Can't load resource: ") + name);
    }
    EXPECT_TRUE(LogHas("Can't load resource: missing.txt"));
    // Passing null to Resource_ReleaseFile must simply return.
    gx->Resource_ReleaseFile(nullptr);
}

TEST_F(ResourceTest, AFifoInPlaceOfADataFileIsRefusedAtOnce)
{
    // Opening a FIFO for reading used to wait for a writer forever.
    fs::create_directories(app + "data/Text");
    // The named pipe sits where the data file would be. The read must fail with "not a regular
    // file" without waiting for a writer, which would hang the test.
    ASSERT_EQ(::mkfifo((app + "data/Text/English.txt").c_str(), 0600), 0);
    EXPECT_EQ(Read("data\\Text\\English.txt"), "<null>");
    EXPECT_TRUE(LogHas("data\\Text\\English.txt: not a regular file"));
    EXPECT_TRUE(LogHas("Can't load resource: data\\Text\\English.txt"));
}

TEST_F(ResourceTest, SettingsTemporariesOfAKilledWriteAreRemoved)
{
    WriteFile(app + "app.ini", "[A]\nB=1\n");
    WriteFile(app + "app.ini.~tmpKilled", "[A]\nB=");
    WriteFile(app + "app.ini.backup", "the user's own");
    // Both extra files are made an hour old. Only the one with the "~tmp" suffix counts as a
    // leftover temporary; the ".backup" file has another suffix and belongs to the user.
    for (const char* n : {"app.ini.~tmpKilled", "app.ini.backup"}) {
        auto old = fs::last_write_time(app + n) - std::chrono::hours(1);
        fs::last_write_time(app + n, old);
    }
    // Naming the settings file is what removes the leftover temporary.
    gx->System_SetTextState(ES_SETTINGSFILE, "app.ini");
    EXPECT_FALSE(fs::exists(app + "app.ini.~tmpKilled"));
    EXPECT_TRUE(fs::exists(app + "app.ini.backup"));
    gx->Settings_WriteInt("A", "B", 2);
    EXPECT_EQ(ReadFile(app + "app.ini"), "[A]\nB=2\n");
    // Exactly two entries are left, app.ini and app.ini.backup, so the write in between left no
    // temporary of its own behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(app), fs::directory_iterator()), 2);
}

TEST_F(ResourceTest, PacksComeFirstForRelativeNames)
{
    WriteFile(app + "data/Text/English.txt", "from disk");
    // old.zip spells the entry in capitals. Lookup inside packs ignores case, so it still answers
    // lowercase requests.
    MakeZip(app + "old.zip", {{"DATA/TEXT/ENGLISH.TXT", "old pack"}, {"data/only-old.txt", "only old"}});
    MakeZip(app + "new.zip", {{"data/text/english.txt", "new pack"}});
    ASSERT_TRUE(gx->Resource_AddArchive("old.zip", nullptr));
    ASSERT_TRUE(gx->Resource_AddArchive("new.zip", nullptr));
    // Pack names are compared without case, so "NEW.ZIP" is refused as a duplicate. A file that
    // does not exist is refused as well.
    EXPECT_FALSE(gx->Resource_AddArchive("NEW.ZIP", nullptr)) << "the same pack, by a name in other letters";
    EXPECT_FALSE(gx->Resource_AddArchive("nothere.zip", nullptr));

    // Packs are searched from the most recently added, so new.zip answers first. A name found in
    // only one pack still comes from that pack.
    EXPECT_EQ(Read("data\\Text\\English.txt"), "new pack") << "the newest pack first";
    EXPECT_EQ(Read("data/only-old.txt"), "only old");
    EXPECT_EQ(Read((app + "data/Text/English.txt").c_str()), "from disk") << "absolute names skip the packs";

    gx->Resource_RemoveArchive("new.zip");
    // Removing new.zip lets old.zip answer. Removing every pack leaves the disk copy.
    EXPECT_EQ(Read("data\\Text\\English.txt"), "old pack");
    gx->Resource_RemoveAllArchives();
    EXPECT_EQ(Read("data\\Text\\English.txt"), "from disk");
}

TEST_F(ResourceTest, PasswordProtectedPacks)
{
    WriteFile(app + "secret.txt", "disk copy");
    // The pack bytes come from kLockedZip in LockedZip.h, and "pw" is the password it is opened
    // with.
    WriteFile(app + "locked.zip", std::string(reinterpret_cast<const char*>(kLockedZip), kLockedZip_len));
    ASSERT_TRUE(gx->Resource_AddArchive("locked.zip", "pw"));
    EXPECT_EQ(
        Read("secret.txt"), "the secret text, repeated: " + [] {
            std::string s;
            for (int i = 0; i < 30; ++i) s += "abc";
            return s;
        }());
    EXPECT_EQ(Read("STORED.TXT"), "plain stored words");

    // With a wrong password, or none, the pack still claims the entries. The read then fails
    // instead of falling back to secret.txt on the disk, and the stored entry fails the same way.
    for (const char* wrong : {"wrong", static_cast<const char*>(nullptr)}) {
        gx->Resource_RemoveAllArchives();
        ASSERT_TRUE(gx->Resource_AddArchive("locked.zip", wrong));
        EXPECT_EQ(Read("secret.txt"), "<null>") << "found but unreadable: not taken from the disk";
        EXPECT_STREQ(gx->System_LastErrorText(), "Can't load resource: secret.txt");
        EXPECT_EQ(Read("stored.txt"), "<null>");
    }

    gx->Resource_RemoveAllArchives();
    MakeZip(app + "plain.zip", {{"plain.txt", "plain text"}});
    // A password given to a pack with no encrypted entries is ignored for those entries.
    ASSERT_TRUE(gx->Resource_AddArchive("plain.zip", "pw"));
    EXPECT_EQ(Read("plain.txt"), "plain text") << "a pack's password does not stop its plain entries";
}

TEST_F(ResourceTest, DamagedEntryIsAReadFailure)
{
    // 2000 'x' with "MARKER" at offset 1000, stored uncompressed so the marker appears verbatim in
    // the pack's bytes.
    std::string text(2000, 'x');
    text.replace(1000, 6, "MARKER");
    MakeZip(app + "bad.zip", {{"a.txt", text, true}});
    std::string bytes = ReadFile(app + "bad.zip");
    size_t at = bytes.find("MARKER");
    ASSERT_NE(at, std::string::npos);
    // Changing one data byte leaves the pack's structure intact but makes the data disagree with
    // its CRC-32. The read must then fail rather than return the altered text.
    bytes[at] = 'N';
    WriteFile(app + "bad.zip", bytes);
    ASSERT_TRUE(gx->Resource_AddArchive("bad.zip", nullptr));
    EXPECT_EQ(Read("a.txt"), "<null>");
    EXPECT_STREQ(gx->System_LastErrorText(), "Can't load resource: a.txt");
}

namespace {

// Sets a 32-bit size field (20: compressed, 24: uncompressed) of an entry's
// central directory record, where readers take the sizes from.
std::string WithDeclaredSize(std::string zip, const std::string& entry, size_t field, uint32_t value)
{
    // Walks each central directory header by its "PK\x01\x02" signature. The name length is the
    // little-endian 16-bit value at offset 28, and the name itself starts at offset 46.
    for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        size_t nameLen = size_t(uint8_t(zip[at + 28])) | size_t(uint8_t(zip[at + 29])) << 8;
        if (zip.compare(at + 46, nameLen, entry) != 0) continue;
        // Writes the value little-endian, lowest byte first, over the 4 bytes at the chosen field
        // offset.
        for (int i = 0; i < 4; ++i) zip[at + field + size_t(i)] = char(value >> (8 * i));
        return zip;
    }
    // ADD_FAILURE does not stop the test. The pack comes back unchanged, so that case's later
    // expectations also fail.
    ADD_FAILURE() << "no entry " << entry;
    return zip;
}

} // namespace

TEST_F(ResourceTest, DeclaredEntrySizesAreNotTakenOnTrust)
{
    // A 426-byte pack once made one read allocate gigabytes for what an
    // entry claimed. Sizes must fit the pack, and the data must match them.
    const std::string locked(reinterpret_cast<const char*>(kLockedZip), kLockedZip_len);
    // A MiB of zeros deflates to a few KiB, so the pack is far smaller than the sizes declared for
    // it. small.txt is a second entry whose sizes can be edited on their own.
    MakeZip(app + "zeros.zip", {{"zeros.bin", std::string(1 << 20, '\0')}, {"small.txt", "small text"}});
    const std::string zeros = ReadFile(app + "zeros.zip");
    // Each case pairs a label for failure messages with an edited copy of a pack and the entry to
    // read from it.
    struct Case {
        const char* label;
        std::string pack;
        const char* entry;
    } cases[] = {
        {"encrypted, compressed size beyond the pack", WithDeclaredSize(locked, "secret.txt", 20, 0xFFFFFFF0u),
         "secret.txt"},
        {"encrypted, uncompressed size of 4 GB", WithDeclaredSize(locked, "secret.txt", 24, 0xFFFFFFF0u), "secret.txt"},
        {"encrypted, uncompressed size no deflate can reach", WithDeclaredSize(locked, "secret.txt", 24, 64u << 20),
         "secret.txt"},
        {"encrypted stored, sizes that differ", WithDeclaredSize(locked, "stored.txt", 24, 400), "stored.txt"},
        {"plain, uncompressed size of 4 GB", WithDeclaredSize(zeros, "small.txt", 24, 0xFFFFFFF0u), "small.txt"},
        {"plain, more declared than the data holds", WithDeclaredSize(zeros, "zeros.bin", 24, 3u << 20), "zeros.bin"},
        {"plain, less declared than the data holds", WithDeclaredSize(zeros, "zeros.bin", 24, 1u << 19), "zeros.bin"},
    };
    // Each case overwrites bad.zip, adds it with "pw", and expects the standard refusal. Removing
    // every pack afterwards makes the next case open its own bytes.
    for (const Case& c : cases) {
        WriteFile(app + "bad.zip", c.pack);
        ASSERT_TRUE(gx->Resource_AddArchive("bad.zip", "pw")) << c.label;
        EXPECT_EQ(Read(c.entry), "<null>") << c.label;
        EXPECT_EQ(std::string(gx->System_LastErrorText()), std::string("Can't load resource: ") + c.entry) << c.label;
        gx->Resource_RemoveAllArchives();
    }
    // The unedited pack reads in full, which shows that the failures above come from the edited
    // sizes.
    ASSERT_TRUE(gx->Resource_AddArchive("zeros.zip", nullptr));
    uint32_t size = 0;
    EXPECT_EQ(Read("ZEROS.BIN", &size), std::string(1 << 20, '\0'));
    EXPECT_EQ(size, 1u << 20);
}

TEST_F(ResourceTest, FindFilesAndFoldersInAStableOrder)
{
    // Five files with mixed case and extensions, two folders whose case differs, and a folder
    // named like a PNG file.
    for (const char* f : {"b.png", "A.png", "c.PNG", "d.jpg", "noext"}) WriteFile(app + "pics/" + f, "x");
    fs::create_directories(app + "pics/Sub2");
    fs::create_directories(app + "pics/sub1");
    fs::create_directories(app + "pics/z.png"); // a folder that matches the file pattern

    std::vector<std::string> files;
    // FindFiles takes a pattern to start a search; each later call with null gives the next name,
    // and the search ends with null.
    for (const char* n = gx->Resource_FindFiles("PICS\\*.png"); n; n = gx->Resource_FindFiles(nullptr))
        files.push_back(n);
    // Only files come back, sorted without regard to case. The extension also matches without
    // case, so "c.PNG" is included, and the folder z.png is left out.
    EXPECT_EQ(files, (std::vector<std::string>{"A.png", "b.png", "c.PNG"}));

    std::vector<std::string> all;
    for (const char* n = gx->Resource_FindFiles("pics/*.*"); n; n = gx->Resource_FindFiles(nullptr)) all.push_back(n);
    // The five files are b.png, A.png, c.PNG, d.jpg and noext; the z.png folder is not counted.
    EXPECT_EQ(all.size(), 5u) << "*.* also matches names without an extension";

    std::vector<std::string> folders;
    for (const char* n = gx->Resource_FindFolders("pics/*"); n; n = gx->Resource_FindFolders(nullptr))
        folders.push_back(n);
    // Folders are sorted without regard to case too, so "sub1" comes before "Sub2". A folder whose
    // name looks like a file is still a folder.
    EXPECT_EQ(folders, (std::vector<std::string>{"sub1", "Sub2", "z.png"}));

    // A new pattern starts a new search and drops the previous one. "?" matches exactly one
    // character.
    EXPECT_EQ(gx->Resource_FindFiles("pics/?.jpg"), std::string("d.jpg"));
    EXPECT_EQ(gx->Resource_FindFiles(nullptr), nullptr);
    EXPECT_EQ(gx->Resource_FindFiles(nullptr), nullptr) << "an ended search stays ended";
    EXPECT_EQ(gx->Resource_FindFiles("nosuchfolder/*"), nullptr);
}

TEST_F(ResourceTest, SettingsReadAndWrite)
{
    // With no settings file named, reads give the default and writes are dropped.
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Windowed", 7), 7) << "no settings file: defaults";
    gx->Settings_WriteInt("SYSTEM", "Windowed", 1); // does nothing
    gx->System_SetTextState(ES_SETTINGSFILE, "app.ini");
    // Sections and keys match without regard to case, so "SYSTEM"/"Windowed" finds
    // "[System]"/"windowed".
    WriteFile(app + "app.ini", "; the game's settings\r\n[System]\r\nwindowed = 1\r\nEmpty=\r\nLetters=abc\r\n"
                               "Num=  -42xyz\r\n\r\n[LANGUAGES]\r\n1=English.txt\r\n");
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Windowed", 0), 1);
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Missing", 0), 0);
    // An empty value gives the default, while "abc" gives 0. "  -42xyz" skips the leading spaces,
    // takes the sign and stops at the first non-digit.
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Empty", 5), 5);
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Letters", 5), 0);
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Num", 5), -42);
    EXPECT_STREQ(gx->Settings_ReadText("languages", "1", ""), "English.txt");
    EXPECT_STREQ(gx->Settings_ReadText("languages", "2", "dflt"), "dflt");

    gx->Settings_WriteFloat("SYSTEM", "SoundVolume", 0.8f);
    gx->Settings_WriteInt("SYSTEM", "Windowed", 0);
    gx->Settings_WriteText("NEW", "Key", "value");
    EXPECT_FLOAT_EQ(gx->Settings_ReadFloat("SYSTEM", "SoundVolume", 0), 0.8f);
    // An existing key keeps its spelling and loses the spaces around "=". A new key goes at the
    // end of its section, before the blank line, and a new section is appended after a blank line.
    // CRLF line ends and the comment line are kept, and floats are written with six decimals.
    EXPECT_EQ(ReadFile(app + "app.ini"),
              "; the game's settings\r\n[System]\r\nwindowed=0\r\nEmpty=\r\nLetters=abc\r\nNum=  -42xyz\r\n"
              "SoundVolume=0.800000\r\n\r\n[LANGUAGES]\r\n1=English.txt\r\n\r\n[NEW]\r\nKey=value\r\n");

    // One shared text buffer: the next read overwrites the last.
    const char* first = gx->Settings_ReadText("NEW", "Key", "");
    gx->Settings_ReadText("LANGUAGES", "1", "");
    // first still points at the shared buffer, which now holds the second read's "English.txt".
    EXPECT_STREQ(first, "English.txt");

    std::string longValue(400, 'v');
    gx->Settings_WriteText("NEW", "Long", longValue.c_str());
    // A 400-character value is written, but a read gives back only its first 255 characters.
    EXPECT_EQ(std::string(gx->Settings_ReadText("NEW", "Long", "")), std::string(255, 'v'));
    // A null section gives the default.
    EXPECT_STREQ(gx->Settings_ReadText(nullptr, "Key", "d"), "d");
}

TEST_F(ResourceTest, SettingsFileInAMissingFolderStaysSilent)
{
    // A settings file in a missing folder is not created. Writes are dropped, reads give the
    // default, and nothing is logged about it.
    gx->System_SetTextState(ES_SETTINGSFILE, "nofolder/app.ini");
    gx->Settings_WriteInt("A", "B", 1);
    EXPECT_EQ(gx->Settings_ReadInt("A", "B", 9), 9);
    EXPECT_FALSE(fs::exists(app + "nofolder"));
}

TEST_F(ResourceTest, SavePathsLongerThanDataPathsStillWork)
{
    // A deep save folder used to drop the settings and the log silently.
    std::string deep = tmp.path + "/save";
    while (deep.size() < 300) deep += "/a_rather_long_folder_name";
    // The folder path grows past 300 characters, beyond the 259-character limit on resource names,
    // to show that the settings and log paths are not held to that limit.
    fs::create_directories(deep);
    const std::string ini = deep + "/app.ini", log = deep + "/app.log";
    gx->System_SetTextState(ES_SETTINGSFILE, ini.c_str());
    gx->System_SetTextState(ES_LOGFILE, log.c_str());
    ASSERT_NE(gx->System_GetTextState(ES_SETTINGSFILE), nullptr);
    EXPECT_EQ(std::string(gx->System_GetTextState(ES_LOGFILE)), log);
    gx->Settings_WriteInt("SYSTEM", "Windowed", 1);
    EXPECT_EQ(gx->Settings_ReadInt("SYSTEM", "Windowed", 0), 1);
    gx->System_WriteLog("deep %d", 1);
    // A settings file created from nothing uses "\n" line ends, and the log line ends the same
    // way.
    EXPECT_EQ(ReadFile(ini), "[SYSTEM]\nWindowed=1\n");
    EXPECT_EQ(ReadFile(log), "deep 1\n");
}

TEST_F(ResourceTest, LogAppendsOneLinePerCall)
{
    gx->System_WriteLog("a %s %d", "b", 3);
    // A 2000-character message is written as one whole line, not cut.
    gx->System_WriteLog("%s", std::string(2000, 'z').c_str());
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "a b 3");
    EXPECT_EQ(lines[1].size(), 2000u);
}
