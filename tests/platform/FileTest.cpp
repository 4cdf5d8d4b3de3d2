// The platform's file module: what it refuses to open, atomic replacement,
// log appends that never follow links, the clean-up of temporaries left by a
// killed writer, copies kept aside, and failures with their reasons.
#include "support/FailingCalls.h"
#include "support/TempDir.h"

#include "platform/FileErrors.h"
#include "platform/FileStream.h"
#include "platform/SystemCalls.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using platform::FileStatus;

namespace {

// Creates or truncates the file and writes the text unchanged, in binary mode.
void Put(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Moves a file's change time an hour into the past.
void Age(const std::string& path)
{
    // Access and modification times both get the same value, an hour before now.
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    // lutimes acts on a link itself, not on what it points to, so aging a link leaves its target's
    // times alone.
    ASSERT_EQ(lutimes(path.c_str(), times), 0);
}

} // namespace

TEST(PlatformFile, ReadsOnlyRegularFilesAndNeverWaitsOnAFifo)
{
    ktest::TempDir dir;
    Put(dir / "plain.txt", "hello");
    // No writer ever opens the fifo, so an open that waited for one would hang the test here.
    ASSERT_EQ(mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    // The upper-case name finds plain.txt, so the lookup ignores case; the fifo and the folder
    // exist but are NotRegular, apart from Missing.
    struct Case {
        const char* name;
        FileStatus status;
    } cases[] = {
        {"plain.txt", FileStatus::Ok},      {"PLAIN.TXT", FileStatus::Ok},        {"pipe.txt", FileStatus::NotRegular},
        {"folder", FileStatus::NotRegular}, {"missing.txt", FileStatus::Missing},
    };
    for (const Case& c : cases) {
        // The marker shows that a failed read leaves the output string as it was.
        std::string data = "untouched";
        EXPECT_EQ(platform::ReadFile(dir / c.name, &data), c.status) << c.name;
        EXPECT_EQ(data, c.status == FileStatus::Ok ? "hello" : "untouched") << c.name;
        EXPECT_EQ(platform::IsRegularFile(dir / c.name), c.status == FileStatus::Ok) << c.name;
        FileStatus streamStatus = FileStatus::Ok;
        std::unique_ptr<std::istream> in = platform::OpenRegularInput(dir / c.name, &streamStatus);
        EXPECT_EQ(streamStatus, c.status) << c.name;
        ASSERT_EQ(in != nullptr, c.status == FileStatus::Ok) << c.name;
        if (in) {
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*in), {}), "hello") << c.name;
        }
    }
    FileStatus st = FileStatus::Ok;
    EXPECT_EQ(platform::OpenRegularStream(dir / "pipe.txt", &st), nullptr);
    EXPECT_EQ(st, FileStatus::NotRegular);
    std::string data;
    // The file holds five bytes: a bound of four gives TooLarge, a bound of five passes.
    EXPECT_EQ(platform::ReadFile(dir / "plain.txt", &data, 4), FileStatus::TooLarge);
    EXPECT_EQ(platform::ReadFile(dir / "plain.txt", &data, 5), FileStatus::Ok) << "the bound itself is allowed";
    // A name with a zero byte inside is refused as BadName, as a C string would end at that byte.
    EXPECT_EQ(platform::ReadFile(std::string("a\0b", 3), &data), FileStatus::BadName);
}

// A stream keeps its file open until it goes, and no longer.
TEST(PlatformFile, StreamsCloseTheirFileWhenTheyGo)
{
    ktest::TempDir dir;
    Put(dir / "movie.ogv", std::string(100000, 'm'));
    // Counts the entries of /proc/self/fd, the descriptors open in this process; each count
    // includes the iterator's own descriptor, so the two counts compare alike.
    auto openFiles = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
    const auto before = openFiles();
    for (int i = 0; i < 50; ++i) {
        // Each stream reads one 4096-byte block and goes at the end of its iteration, fifty times
        // over.
        std::unique_ptr<std::istream> in = platform::OpenRegularInput(dir / "MOVIE.OGV");
        ASSERT_TRUE(in);
        char buffer[4096];
        in->read(buffer, sizeof buffer);
        EXPECT_EQ(in->gcount(), 4096);
    }
    // An equal count shows each of the fifty streams closed its file when its pointer went.
    EXPECT_EQ(openFiles(), before);
}

// Removing a name removes only that name: a link goes, what it points to
// stays; a name already gone counts as removed; a folder is not a file.
TEST(PlatformFile, RemovingANameNeverReachesThroughALink)
{
    ktest::TempDir dir;
    Put(dir / "Ann_state.xml", "progress");
    Put(dir / "target.xml", "keep");
    fs::create_symlink(dir / "target.xml", dir / "link.xml");
    fs::create_directory(dir / "folder");
    struct Case {
        const char* name;
        bool removed;
    } cases[] = {
        {"ann_STATE.xml", true},
        {"link.xml", true},
        {"missing.xml", true},
        {"folder", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::RemoveFile(dir / c.name), c.removed) << c.name;
    EXPECT_FALSE(fs::exists(dir / "Ann_state.xml"));
    EXPECT_FALSE(fs::is_symlink(dir / "link.xml"));
    EXPECT_TRUE(fs::exists(dir / "target.xml"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(PlatformFile, AtomicWriteReplacesWholeAndKeepsTheMode)
{
    ktest::TempDir dir;
    const std::string path = dir / "app.ini";
    ASSERT_TRUE(platform::WriteFileAtomically(path, "first"));
    // A new file gets mode 0644.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0644));
    // The second write must keep the 0600 set here: a replacement takes the old file's mode, not
    // the default.
    chmod(path.c_str(), 0600);
    ASSERT_TRUE(platform::WriteFileAtomically(path, "second"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0600));
    std::string data;
    ASSERT_EQ(platform::ReadFile(path, &data), FileStatus::Ok);
    EXPECT_EQ(data, "second");
    // One entry in the folder means the temporary was renamed over app.ini, not left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1)
        << "no temporary file stays";
    // A missing folder is not made: the write fails.
    EXPECT_FALSE(platform::WriteFileAtomically(dir / "nofolder/app.ini", "x"));
}

TEST(PlatformFile, LogWritesNeverFollowALinkOrCreateOnReplace)
{
    ktest::TempDir dir;
    Put(dir / "victim.txt", "keep");
    fs::create_symlink(dir / "victim.txt", dir / "app.log");
    // app.log is a link to victim.txt: appending, truncating and replacing a trailer each refuse
    // it, and victim.txt keeps its text.
    EXPECT_FALSE(platform::AppendToFile(dir / "app.log", "line\n"));
    EXPECT_FALSE(platform::TruncateFile(dir / "app.log"));
    EXPECT_FALSE(platform::ReplaceTrailer(dir / "app.log", "keep", "new"));
    std::string data;
    platform::ReadFile(dir / "victim.txt", &data);
    EXPECT_EQ(data, "keep");

    EXPECT_FALSE(platform::ReplaceTrailer(dir / "page.html", "</end>", "row</end>"));
    EXPECT_FALSE(fs::exists(dir / "page.html")) << "a missing page stays missing";
    Put(dir / "page.html", "<p></end>");
    // Traced: "<p></end>" becomes "<p>row</end>", then "<p>x</end>"; "nope" is not at the end, so
    // the new text is appended whole, giving "<p>x</end>+tail".
    ASSERT_TRUE(platform::ReplaceTrailer(dir / "page.html", "</end>", "row</end>"));
    ASSERT_TRUE(platform::ReplaceTrailer(dir / "page.html", "row</end>", "x</end>"));
    ASSERT_TRUE(platform::ReplaceTrailer(dir / "page.html", "nope", "+tail"));
    platform::ReadFile(dir / "page.html", &data);
    EXPECT_EQ(data, "<p>x</end>+tail");

    // Appending creates a missing file, and the second append goes after the first: the file holds
    // a, newline, b, newline, four bytes.
    ASSERT_TRUE(platform::AppendToFile(dir / "new.log", "a\n"));
    ASSERT_TRUE(platform::AppendToFile(dir / "new.log", "b\n"));
    std::string tail;
    uint64_t size = 0;
    // Asking for three bytes gives the last three, newline, b, newline, while size reports the
    // whole file's four.
    ASSERT_EQ(platform::ReadFileTail(dir / "new.log", 3, &tail, &size), FileStatus::Ok);
    EXPECT_EQ(tail, "\nb\n");
    EXPECT_EQ(size, 4u);
}

TEST(PlatformFile, OnlyOurOwnOldTemporariesAreCleanedUp)
{
    ktest::TempDir dir;
    const std::string path = dir / "app.ini";
    Put(path, "[A]\n");
    // Ours are app.ini, then .~tmp, then exactly six letters or digits.
    const char* ours[] = {"app.ini.~tmpAb12Cd", "app.ini.~tmpzzzzzz"};
    // Each of these misses that pattern: another suffix, five characters, a character that is not
    // a letter or digit, another file's name, seven characters.
    const char* others[] = {"app.ini.backup", "app.ini.~tmpshort", "app.ini.~tmp12345!", "other.ini.~tmpAb12Cd",
                            "app.ini.~tmpAb12Cd7"};
    for (const char* n : ours) Put(dir / n, "partial");
    for (const char* n : others) Put(dir / n, "user file");
    // Fresh1 fits the pattern but is not aged, so a temporary still being written stays.
    Put(dir / "app.ini.~tmpFresh1", "a writer at work right now");
    // A folder and a link with fitting names and old times stay too: only regular files are
    // removed.
    fs::create_directory(dir / "app.ini.~tmpFolder");
    fs::create_symlink(dir / "app.ini", dir / "app.ini.~tmpLink00");
    for (const auto& e : fs::directory_iterator(dir.Path()))
        if (e.path().filename() != "app.ini.~tmpFresh1") Age(e.path().string());

    // The count returned is the number removed, here the two names in ours.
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
    // The trailing slash is allowed, and all three levels are made.
    EXPECT_TRUE(platform::MakeFolders(deep, 0700));
    EXPECT_TRUE(platform::IsFolder(deep));
    // The first level, not only the last, is made with the mode given.
    EXPECT_EQ(fs::status(dir / "a").permissions() & fs::perms::all, fs::perms(0700));
    Put(dir / "file", "x");
    // A file standing where a folder should be fails the call.
    EXPECT_FALSE(platform::MakeFolders(dir / "file/sub"));
    // Both folders come back with a trailing slash, ready for a name to be added.
    EXPECT_EQ(platform::WorkingFolder().back(), '/');
    EXPECT_EQ(platform::ProgramFolder().back(), '/');
}

TEST(PlatformFile, StaleTemporariesOfEveryFileWithASuffixAreCleanedUp)
{
    ktest::TempDir dir;
    // Ours are a nonempty name, the suffix, .~tmp and six letters or digits; the percent sign in
    // B%20b does not matter.
    const char* ours[] = {"Ann_state.xml.~tmpAb12Cd", "B%20b_state.xml.~tmpzzzzzz"};
    // Misses: users.xml lacks the suffix, short has five characters, the third has nothing before
    // the suffix, and a kept copy is not a temporary.
    const char* others[] = {"users.xml.~tmpAb12Cd", "Ann_state.xml.~tmpshort", "_state.xml.~tmpAb12Cd",
                            "Ann_state.xml.corrupt-20261214-213005"};
    for (const char* n : ours) Put(dir / n, "partial");
    for (const char* n : others) Put(dir / n, "user file");
    Put(dir / "Cy_state.xml.~tmpFresh1", "a writer at work right now");
    for (const auto& e : fs::directory_iterator(dir.Path()))
        if (e.path().filename() != "Cy_state.xml.~tmpFresh1") Age(e.path().string());

    // Only the two names in ours go; the fresh one stays as it is not aged.
    EXPECT_EQ(platform::RemoveStaleTemporariesIn(dir / "", "_state.xml"), 2);
    for (const char* n : ours) EXPECT_FALSE(fs::exists(dir / n)) << n;
    for (const char* n : others) EXPECT_TRUE(fs::exists(dir / n)) << n;
    EXPECT_TRUE(fs::exists(dir / "Cy_state.xml.~tmpFresh1"));
}

// Twelve mishaps in a row, most within one second: every copy gets its own
// name, and the ten newest stay.
TEST(PlatformFile, KeptCopiesNeverReplaceEachOtherAndTheNewestTenStay)
{
    ktest::TempDir dir;
    const std::string path = dir / "users.xml";
    std::vector<std::string> kept;
    // The loop runs fast enough that several copies share a second, and each must still get a
    // fresh name.
    for (int i = 0; i < 12; ++i) {
        Put(path, "copy " + std::to_string(i));
        std::string name = platform::KeepFileAside(path, "corrupt");
        ASSERT_FALSE(name.empty()) << i;
        // Keeping a file aside moves it: the original name is gone afterwards.
        EXPECT_FALSE(fs::exists(path));
        // Each name is the path, .corrupt- and a stamp whose first digit is 2.
        EXPECT_EQ(0u, name.find(path + ".corrupt-2")) << name;
        EXPECT_EQ(std::find(kept.begin(), kept.end(), name), kept.end()) << name;
        kept.push_back(name);
    }
    Put(path, "other tag");
    // A copy kept with another tag is not counted among the corrupt copies below.
    EXPECT_FALSE(platform::KeepFileAside(path, "old").empty());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.Path()))
        if (e.path().filename().string().find(".corrupt-") != std::string::npos) left.push_back(e.path().string());
    // Twelve were made and ten stay: kept[0] and kept[1] went, and the rest hold their own text.
    ASSERT_EQ(10u, left.size());
    for (int i = 2; i < 12; ++i) {
        std::string text;
        EXPECT_EQ(FileStatus::Ok, platform::ReadFile(kept[size_t(i)], &text)) << kept[size_t(i)];
        EXPECT_EQ("copy " + std::to_string(i), text);
    }
    // Nothing is there to keep: the call says so.
    EXPECT_TRUE(platform::KeepFileAside(path, "corrupt").empty());
}

// The clock was set back (a dead battery, a start before the network clock):
// ten copies kept earlier carry later stamps and times than the new one. The
// copy just made stays and is there under the name returned; the oldest of
// the others goes. A player's own files named almost like ours are neither
// counted nor removed.
TEST(PlatformFile, AKeptCopySurvivesAClockSetBackAndOnlyOurNamesCount)
{
    ktest::TempDir dir;
    const std::string path = dir / "users.xml";
    // Each misses the exact form of a kept name, eight digits, a dash and six digits: dashes in
    // the date, a tail, an extra field, a letter, an extension.
    const char* own[] = {"users.xml.corrupt-2024-01-01_1200", "users.xml.corrupt-20240101-000000-backup",
                         "users.xml.corrupt-20240101-000000-01", "users.xml.corrupt-2024010X-000000",
                         "users.xml.corrupt-20240101-000000.bak"};
    for (const char* n : own) {
        Put(dir / n, "mine");
        Age(dir / n);
    }
    std::vector<std::string> later;
    for (int i = 0; i < 10; ++i) {
        // Stamps run from 20991231-235910 to 20991231-235919, all later than any stamp the new
        // copy gets now.
        later.push_back(dir / ("users.xml.corrupt-20991231-2359" + std::to_string(10 + i)));
        Put(later.back(), "later " + std::to_string(i));
        struct timeval times[2];
        gettimeofday(&times[0], nullptr);
        // Copy i's times lie i + 1 days ahead, so later[0] is the oldest of the ten by time, and
        // the new copy is older than all of them.
        times[0].tv_sec += 86400 * (i + 1);
        times[1] = times[0];
        ASSERT_EQ(lutimes(later.back().c_str(), times), 0);
    }
    Put(path, "the only copy of the progress");
    // Eleven copies now exceed ten; the one removed is later[0], never the new one, though the new
    // one's time and stamp are the earliest.
    const std::string kept = platform::KeepFileAside(path, "corrupt");
    ASSERT_FALSE(kept.empty());
    std::string text;
    ASSERT_EQ(FileStatus::Ok, platform::ReadFile(kept, &text)) << kept;
    EXPECT_EQ("the only copy of the progress", text);
    EXPECT_FALSE(fs::exists(later[0])) << "the oldest by its own time goes";
    for (size_t i = 1; i < later.size(); ++i) EXPECT_TRUE(fs::exists(later[i])) << later[i];
    for (const char* n : own) EXPECT_TRUE(fs::exists(dir / n)) << n;

    // With room for one copy only, it is still the new one.
    Put(path, "newest");
    // With a limit of one, the ten later copies and the copy kept just before all go, and the
    // player's own files stay.
    const std::string last = platform::KeepFileAside(path, "corrupt", 1);
    ASSERT_EQ(FileStatus::Ok, platform::ReadFile(last, &text)) << last;
    EXPECT_EQ("newest", text);
    for (const std::string& l : later) EXPECT_FALSE(fs::exists(l)) << l;
    EXPECT_FALSE(fs::exists(kept));
    for (const char* n : own) EXPECT_TRUE(fs::exists(dir / n)) << n;
}

// What a full disk, a read-only folder or a refused read does, shown where
// permissions cannot (the tests may run as the superuser): the step fails
// with the system's reason, the old file stays and no temporary is left.
TEST(PlatformFile, FailedWritesAndReadsTellTheirReason)
{
    ktest::TempDir dir;
    const std::string path = dir / "users.xml";
    Put(path, "old");
    struct Case {
        ktest::Call call;
        int error;
        const char* text;
    } cases[] = {
        {ktest::Call::Write, ENOSPC, "No space left on device"},
        {ktest::Call::Write, EROFS, "Read-only file system"},
        {ktest::Call::Open, EACCES, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The given call fails under this folder with the given error until calls.reset() below,
        // which comes before the old file is read back.
        auto calls = std::make_unique<ktest::FailingCalls>(ktest::FailOn(c.call, dir.Path(), c.error));
        std::string data;
        int error = 0;
        if (c.call == ktest::Call::Write) {
            // errno is cleared so a value left from earlier cannot pass the check.
            errno = 0;
            EXPECT_FALSE(platform::WriteFileAtomically(path, "new"));
            EXPECT_EQ(c.error, errno);
            // The probe for creating a file meets the same failure and hands back its error.
            EXPECT_FALSE(platform::CanCreateFileIn(dir / "", "probe", &error));
            EXPECT_EQ(c.error, error);
        } else {
            EXPECT_EQ(FileStatus::ReadError, platform::ReadFile(path, &data, platform::kMaxFileBytes, &error));
            EXPECT_EQ(c.error, error);
        }
        EXPECT_EQ(c.text, platform::ErrorText(c.error));
        calls.reset();
        EXPECT_EQ(FileStatus::Ok, platform::ReadFile(path, &data));
        EXPECT_EQ("old", data);
        size_t files = 0;
        // One regular file means users.xml alone: no temporary stayed.
        for (const auto& e : fs::directory_iterator(dir.Path())) files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(1u, files);
    }
    // A sync or a close that fails once every byte is written (a network
    // folder reports a lost write there) fails the replacement too.
    for (const Case& c : {Case{ktest::Call::Fsync, EIO, "Input/output error"},
                          Case{ktest::Call::Close, EDQUOT, "Disk quota exceeded"}}) {
        SCOPED_TRACE(c.text);
        {
            // The path prefix aims the failure at the temporary, path with .~tmp, so only the
            // replacement's own sync or close fails; the block ends the failure before the checks.
            const ktest::FailingCalls calls(ktest::FailOn(c.call, path + ".~tmp", c.error));
            errno = 0;
            EXPECT_FALSE(platform::WriteFileAtomically(path, "new"));
            EXPECT_EQ(c.error, errno);
        }
        std::string data;
        EXPECT_EQ(FileStatus::Ok, platform::ReadFile(path, &data));
        EXPECT_EQ("old", data);
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(dir.Path())) files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(1u, files);
    }
    // A real failure: a file where the folder should be.
    Put(dir / "data", "not a folder");
    errno = 0;
    // data is a file, so a path through it fails with ENOTDIR from the system itself.
    EXPECT_FALSE(platform::WriteFileAtomically(dir / "data/users.xml", "new"));
    EXPECT_EQ(ENOTDIR, errno);
    int error = 0;
    EXPECT_FALSE(platform::CanCreateFileIn(dir / "data/", "probe", &error));
    EXPECT_EQ(ENOTDIR, error);
}

namespace {

// The calls an atomic replacement makes, in order, through the file
// module's table of system calls.
std::vector<std::string> g_calls;
// Labels by descriptor, so writes, syncs and closes log the file they touch; a reused number gets
// its label overwritten at its next open.
std::map<int, std::string> g_names;

// The base name, or temporary for any name holding .~tmp, so the random part never reaches the
// log.
std::string Short(const std::string& path)
{
    const std::string base = path.substr(path.rfind('/') + 1);
    return base.find(".~tmp") != std::string::npos ? "temporary" : base;
}

// A copy of the real table with six calls wrapped: each logs and also does the real call.
const platform::SystemCalls kRecorded = [] {
    platform::SystemCalls c = platform::RealSystemCalls();
    // The label is taken after the real call, which fills the pattern in place.
    c.mkostemp = [](char* pattern, int flags) {
        const int fd = platform::RealSystemCalls().mkostemp(pattern, flags);
        g_names[fd] = Short(pattern);
        g_calls.push_back("make " + g_names[fd]);
        return fd;
    };
    c.open = [](const char* path, int flags, unsigned mode) {
        const int fd = platform::RealSystemCalls().open(path, flags, mode);
        // An open with O_DIRECTORY is the folder opened to sync the rename.
        g_names[fd] = (flags & O_DIRECTORY) ? "folder" : Short(path);
        g_calls.push_back("open " + g_names[fd]);
        return fd;
    };
    // Write, sync and close log before the real call, so a failing call still shows in the order.
    c.write = [](int fd, const void* data, std::size_t size) {
        g_calls.push_back("write " + g_names[fd]);
        return platform::RealSystemCalls().write(fd, data, size);
    };
    c.fsync = [](int fd) {
        g_calls.push_back("sync " + g_names[fd]);
        return platform::RealSystemCalls().fsync(fd);
    };
    c.close = [](int fd) {
        g_calls.push_back("close " + g_names[fd]);
        return platform::RealSystemCalls().close(fd);
    };
    c.rename = [](const char* from, const char* to) {
        g_calls.push_back("rename " + Short(from) + " " + Short(to));
        return platform::RealSystemCalls().rename(from, to);
    };
    return c;
}();

} // namespace

// The bytes reach the disk before the name does, and the new name before the
// call returns: a power cut leaves the old file or the whole new one.
TEST(PlatformFile, AnAtomicWriteSyncsItsBytesBeforeTheRenameAndTheFolderAfter)
{
    ktest::TempDir dir;
    const std::string path = dir / "state.xml";
    g_calls.clear();
    // The table is put back before ASSERT_TRUE, so a failed write never leaves the recording table
    // in place for later tests.
    platform::SetSystemCallsForTest(&kRecorded);
    const bool ok = platform::WriteFileAtomically(path, "new bytes");
    platform::SetSystemCallsForTest(nullptr);
    ASSERT_TRUE(ok);
    const std::vector<std::string> expected = {
        "make temporary", "write temporary", "sync temporary", "close temporary", "rename temporary state.xml",
        "open folder",    "sync folder",     "close folder"};
    EXPECT_EQ(expected, g_calls);
    EXPECT_EQ("new bytes", ktest::ReadFile(path));
}

// The store's renames, listings and locks: names as spelt, only regular
// files listed, a lock refused to a second open while the first is held.
TEST(PlatformFile, RenamesListingsAndLocksOfTheSaveFolder)
{
    ktest::TempDir dir;
    const std::string d = dir.Path() + "/";
    std::ofstream(d + "a") << "A";
    std::ofstream(d + "b") << "B";
    fs::create_directory(d + "sub");
    fs::create_symlink(d + "a", d + "link");
    // Renaming onto an existing name replaces it: b now holds a's text.
    EXPECT_TRUE(platform::RenameFile(d + "a", d + "b"));
    EXPECT_FALSE(fs::exists(d + "a"));
    std::string text;
    EXPECT_TRUE(platform::ReadWholeFile(d + "b", &text));
    EXPECT_EQ("A", text);
    errno = 0;
    // A source already gone fails with ENOENT in errno.
    EXPECT_FALSE(platform::RenameFile(d + "a", d + "c"));
    EXPECT_EQ(ENOENT, errno);

    std::vector<std::string> names;
    // Only b is listed: sub is a folder, and link is a link, now to a name that is gone.
    ASSERT_TRUE(platform::ListRegularFiles(d, &names, 100));
    EXPECT_EQ(std::vector<std::string>{"b"}, names);
    std::ofstream(d + "c") << "C";
    // The limit caps the list: b and c exist, and one name comes back.
    ASSERT_TRUE(platform::ListRegularFiles(d, &names, 1));
    EXPECT_EQ(1u, names.size());
    // A missing folder lists as empty and succeeds.
    ASSERT_TRUE(platform::ListRegularFiles(d + "missing/", &names, 100));
    EXPECT_TRUE(names.empty());
    errno = 0;
    // A file named as a folder fails with ENOTDIR.
    EXPECT_FALSE(platform::ListRegularFiles(d + "b/", &names, 100));
    EXPECT_EQ(ENOTDIR, errno);

    // A file lock, made when missing; a folder lock; each once at a time.
    for (const std::string& name : {d + "game.lock", d + "sub/"}) {
        SCOPED_TRACE(name);
        const int held = platform::LockExclusive(name);
        ASSERT_GE(held, 0);
        errno = 0;
        // A second lock fails at once with EWOULDBLOCK rather than waiting, even from the same
        // process.
        EXPECT_EQ(-1, platform::LockExclusive(name));
        EXPECT_EQ(EWOULDBLOCK, errno);
        platform::Unlock(held);
        const int again = platform::LockExclusive(name);
        EXPECT_GE(again, 0);
        platform::Unlock(again);
    }
    // Never through a link; a missing folder takes none; a file system
    // without locks is told as such.
    errno = 0;
    // A link is refused with ELOOP, not followed.
    EXPECT_EQ(-1, platform::LockExclusive(d + "link"));
    EXPECT_EQ(ELOOP, errno);
    EXPECT_EQ(-1, platform::LockExclusive(d + "none/"));
    // The lock call fails with ENOLCK, and that error reaches the caller through errno.
    const ktest::FailingCalls noLocks(ktest::FailOn(ktest::Call::Flock, "", ENOLCK));
    errno = 0;
    EXPECT_EQ(-1, platform::LockExclusive(d + "game.lock"));
    EXPECT_EQ(ENOLCK, errno);
}
