// The platform's file module: what it refuses to open, atomic replacement,
// log appends that never follow links, and the clean-up of temporaries left
// by a killed writer.
#include "support/TempDir.h"

#include "platform/File.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using platform::FileStatus;

namespace {

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Moves a file's change time an hour into the past.
void Age(const std::string& path)
{
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(lutimes(path.c_str(), times), 0);
}

} // namespace

TEST(PlatformFile, ReadsOnlyRegularFilesAndNeverWaitsOnAFifo)
{
    ktest::TempDir dir;
    Put(dir / "plain.txt", "hello");
    ASSERT_EQ(mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    struct Case {
        const char* name;
        FileStatus status;
    } cases[] = {
        {"plain.txt", FileStatus::Ok},         {"PLAIN.TXT", FileStatus::Ok},
        {"pipe.txt", FileStatus::NotRegular},  {"folder", FileStatus::NotRegular},
        {"missing.txt", FileStatus::Missing},
    };
    for (const Case& c : cases) {
        std::string data = "untouched";
        EXPECT_EQ(platform::ReadFile(dir / c.name, &data), c.status) << c.name;
        EXPECT_EQ(data, c.status == FileStatus::Ok ? "hello" : "untouched") << c.name;
        EXPECT_EQ(platform::IsRegularFile(dir / c.name), c.status == FileStatus::Ok) << c.name;
    }
    FileStatus st = FileStatus::Ok;
    EXPECT_EQ(platform::OpenRegularStream(dir / "pipe.txt", &st), nullptr);
    EXPECT_EQ(st, FileStatus::NotRegular);
    std::string data;
    EXPECT_EQ(platform::ReadFile(dir / "plain.txt", &data, 4), FileStatus::TooLarge);
    EXPECT_EQ(platform::ReadFile(std::string("a\0b", 3), &data), FileStatus::BadName);
}

TEST(PlatformFile, AtomicWriteReplacesWholeAndKeepsTheMode)
{
    ktest::TempDir dir;
    const std::string path = dir / "app.ini";
    ASSERT_TRUE(platform::WriteFileAtomically(path, "first"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0644));
    chmod(path.c_str(), 0600);
    ASSERT_TRUE(platform::WriteFileAtomically(path, "second"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0600));
    std::string data;
    ASSERT_EQ(platform::ReadFile(path, &data), FileStatus::Ok);
    EXPECT_EQ(data, "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1)
        << "no temporary file stays";
    EXPECT_FALSE(platform::WriteFileAtomically(dir / "nofolder/app.ini", "x"));
}

TEST(PlatformFile, LogWritesNeverFollowALinkOrCreateOnReplace)
{
    ktest::TempDir dir;
    Put(dir / "victim.txt", "keep");
    fs::create_symlink(dir / "victim.txt", dir / "app.log");
    EXPECT_FALSE(platform::AppendToFile(dir / "app.log", "line\n"));
    EXPECT_FALSE(platform::TruncateFile(dir / "app.log"));
    EXPECT_FALSE(platform::ReplaceTrailer(dir / "app.log", "keep", "new"));
    std::string data;
    platform::ReadFile(dir / "victim.txt", &data);
    EXPECT_EQ(data, "keep");

    EXPECT_FALSE(platform::ReplaceTrailer(dir / "page.html", "</end>", "row</end>"));
    EXPECT_FALSE(fs::exists(dir / "page.html")) << "a missing page stays missing";
    Put(dir / "page.html", "<p></end>");
    ASSERT_TRUE(platform::ReplaceTrailer(dir / "page.html", "</end>", "row</end>"));
    ASSERT_TRUE(platform::ReplaceTrailer(dir / "page.html", "row</end>", "x</end>"));
    ASSERT_TRUE(platform::ReplaceTrailer(dir / "page.html", "nope", "+tail"));
    platform::ReadFile(dir / "page.html", &data);
    EXPECT_EQ(data, "<p>x</end>+tail");

    ASSERT_TRUE(platform::AppendToFile(dir / "new.log", "a\n"));
    ASSERT_TRUE(platform::AppendToFile(dir / "new.log", "b\n"));
    std::string tail;
    uint64_t size = 0;
    ASSERT_EQ(platform::ReadFileTail(dir / "new.log", 3, &tail, &size), FileStatus::Ok);
    EXPECT_EQ(tail, "\nb\n");
    EXPECT_EQ(size, 4u);
}

TEST(PlatformFile, OnlyOurOwnOldTemporariesAreCleanedUp)
{
    ktest::TempDir dir;
    const std::string path = dir / "app.ini";
    Put(path, "[A]\n");
    const char* ours[] = {"app.ini.~tmpAb12Cd", "app.ini.~tmpzzzzzz"};
    const char* others[] = {"app.ini.backup", "app.ini.~tmpshort", "app.ini.~tmp12345!", "other.ini.~tmpAb12Cd",
                            "app.ini.~tmpAb12Cd7"};
    for (const char* n : ours) Put(dir / n, "partial");
    for (const char* n : others) Put(dir / n, "user file");
    Put(dir / "app.ini.~tmpFresh1", "a writer at work right now");
    fs::create_directory(dir / "app.ini.~tmpFolder");
    fs::create_symlink(dir / "app.ini", dir / "app.ini.~tmpLink00");
    for (const auto& e : fs::directory_iterator(dir.Path()))
        if (e.path().filename() != "app.ini.~tmpFresh1") Age(e.path().string());

    EXPECT_EQ(platform::RemoveStaleTemporaries(path), 2);
    for (const char* n : ours) EXPECT_FALSE(fs::exists(dir / n)) << n;
    for (const char* n : others) EXPECT_TRUE(fs::exists(dir / n)) << n;
    EXPECT_TRUE(fs::exists(dir / "app.ini.~tmpFresh1"));
    EXPECT_TRUE(fs::exists(dir / "app.ini.~tmpFolder"));
    EXPECT_TRUE(fs::is_symlink(dir / "app.ini.~tmpLink00"));
    EXPECT_TRUE(fs::exists(path));
}

TEST(PlatformFile, FoldersAreMadeLevelByLevel)
{
    ktest::TempDir dir;
    const std::string deep = dir / "a/b/c/";
    EXPECT_TRUE(platform::MakeFolders(deep, 0700));
    EXPECT_TRUE(platform::IsFolder(deep));
    EXPECT_EQ(fs::status(dir / "a").permissions() & fs::perms::all, fs::perms(0700));
    Put(dir / "file", "x");
    EXPECT_FALSE(platform::MakeFolders(dir / "file/sub"));
    EXPECT_EQ(platform::WorkingFolder().back(), '/');
    EXPECT_EQ(platform::ProgramFolder().back(), '/');
}
