#include "support/FailingCalls.h"
#include "support/TempDir.h"

#include "framework/HtmlLog.h"
#include "framework/SaveFolder.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace KelmFramework;
using ktest::EnvVar;
using ktest::TempDir;
namespace fs = std::filesystem;

namespace {

const char* const kSub = "Tavik Works\\Korvalin\\Beta";

struct SaveFolderTest : ::testing::Test {
    TempDir dir;
    std::string home = dir / "home";
    EnvVar homeVar{"HOME", home.c_str()};
    EnvVar dataVar{"XDG_DATA_HOME", nullptr};
    EnvVar stateVar{"XDG_STATE_HOME", nullptr};
    std::string cwd = fs::current_path().string();

    void SetUp() override { fs::create_directory(home); }
    void TearDown() override
    {
        fs::current_path(cwd);
        HtmlLog::Instance().Reset();
    }
    static int Mode(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
};

TEST_F(SaveFolderTest, TheUserDataFolderWinsAndItsLevelsAreMadePrivate)
{
    std::string folder = FindSaveFolder(kSub, ".");
    EXPECT_EQ(folder, home + "/.local/share/Tavik Works/Korvalin/Beta/");
    for (const char* level : {"/.local", "/.local/share", "/.local/share/Tavik Works",
                              "/.local/share/Tavik Works/Korvalin", "/.local/share/Tavik Works/Korvalin/Beta"})
        EXPECT_EQ(Mode(home + level), 0700) << level;
    EXPECT_FALSE(fs::exists(folder + "writetest.dat"));
}

TEST_F(SaveFolderTest, AbsoluteXdgFoldersAreUsedAndRelativeOnesIgnored)
{
    std::string data = dir / "xdg-data";
    {
        EnvVar v("XDG_DATA_HOME", data.c_str());
        EXPECT_EQ(FindSaveFolder(kSub, "."), data + "/Tavik Works/Korvalin/Beta/");
    }
    {
        EnvVar v("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(FindSaveFolder(kSub, "."), home + "/.local/share/Tavik Works/Korvalin/Beta/");
    }
    std::string state = dir / "xdg-state";
    EnvVar s("XDG_STATE_HOME", state.c_str());
    EXPECT_EQ(GetSpecialFolderPath(FOLDER_LOCAL_DATA, "A/B"), state + "/A/B/");
    EXPECT_EQ(GetSpecialFolderPath(FOLDER_COMMON_DATA, "A/B"), "");
}

TEST_F(SaveFolderTest, ABlockedFirstCandidateFallsToTheStateFolder)
{
    // A plain file where the data folder should be: nothing can be made below it.
    std::string blocker = dir / "blocker";
    ktest::WriteFile(blocker, "x");
    EnvVar v("XDG_DATA_HOME", blocker.c_str());
    EXPECT_EQ(FindSaveFolder(kSub, "."), home + "/.local/state/Tavik Works/Korvalin/Beta/");
}

// The player's saves go elsewhere than usual only with a reason to tell: a
// file where the data folder should be, or a full disk below it (injected:
// the tests may run as the superuser, whom permissions do not stop).
TEST_F(SaveFolderTest, ASkippedDataFolderIsKeptWithItsReason)
{
    std::string folder = FindSaveFolder(kSub, ".");
    EXPECT_TRUE(SaveFolderSkipped(folder).folder.empty());

    const std::string stateFolder = home + "/.local/state/Tavik Works/Korvalin/Beta/";
    {
        const ktest::FailingCalls full(ktest::FailOn(ktest::Call::Write, home + "/.local/share/", ENOSPC));
        folder = FindSaveFolder(kSub, ".");
    }
    EXPECT_EQ(stateFolder, folder);
    EXPECT_EQ(home + "/.local/share/Tavik Works/Korvalin/Beta/", SaveFolderSkipped(folder).folder);
    EXPECT_EQ("No space left on device", SaveFolderSkipped(folder).reason);
    EXPECT_TRUE(SaveFolderSkipped("elsewhere/").folder.empty());

    std::string blocker = dir / "blocker";
    ktest::WriteFile(blocker, "x");
    EnvVar v("XDG_DATA_HOME", blocker.c_str());
    folder = FindSaveFolder(kSub, ".");
    EXPECT_EQ(stateFolder, folder);
    EXPECT_EQ(blocker + "/Tavik Works/Korvalin/Beta/", SaveFolderSkipped(folder).folder);
    EXPECT_EQ("Not a directory", SaveFolderSkipped(folder).reason);
}

// An earlier start may have saved in any candidate: the ones not chosen are
// named (the fallback last) so the game can look for newer progress there,
// and looking at them makes no folder.
TEST_F(SaveFolderTest, TheOtherCandidatesAreNamedWithoutBeingMade)
{
    const std::string data = home + "/.local/share/Tavik Works/Korvalin/Beta/";
    const std::string state = home + "/.local/state/Tavik Works/Korvalin/Beta/";
    std::string folder = FindSaveFolder(kSub, ".");
    EXPECT_EQ(data, folder);
    EXPECT_EQ((std::vector<std::string>{state, platform::DataPath("./")}), OtherSaveFolders(folder));
    EXPECT_FALSE(fs::exists(home + "/.local/state"));
    EXPECT_TRUE(OtherSaveFolders("elsewhere/").empty());

    {
        const ktest::FailingCalls full(ktest::FailOn(ktest::Call::Write, home + "/.local/share/", ENOSPC));
        folder = FindSaveFolder(kSub, ".");
    }
    EXPECT_EQ(state, folder);
    EXPECT_EQ((std::vector<std::string>{data, platform::DataPath("./")}), OtherSaveFolders(folder));
}

TEST_F(SaveFolderTest, NoCandidateGivesTheFallbackWithASeparatorAndAWarning)
{
    TempDir work;
    HtmlLog::Instance().SetFileName(work / "Log.html");
    HtmlLog::Instance().WriteHeader();
    std::string blocker = dir / "blocker";
    ktest::WriteFile(blocker, "x");
    EnvVar d("XDG_DATA_HOME", blocker.c_str());
    EnvVar s("XDG_STATE_HOME", blocker.c_str());
    EXPECT_EQ(FindSaveFolder(kSub, "."), platform::DataPath("./"));
    EXPECT_EQ(FindSaveFolder(kSub, "save\\here"), platform::DataPath("save/here/"));
    EXPECT_EQ(FindSaveFolder(kSub, ""), "");
    EXPECT_NE(ktest::ReadFile(work / "Log.html").find("Unable to find suitable folder to save data."),
              std::string::npos);
}

// The fallback is the game's folder, whatever folder the game was started
// from (a desktop shortcut, a terminal elsewhere): every start saves in one.
TEST_F(SaveFolderTest, TheFallbackIsTheGameFolderWhateverTheWorkingFolder)
{
    const std::string game = dir / "game/";
    for (const char* sub : {"game", "work-a", "work-b"}) fs::create_directories(dir / sub);
    std::string blocker = dir / "blocker";
    ktest::WriteFile(blocker, "x");
    EnvVar d("XDG_DATA_HOME", blocker.c_str());
    EnvVar s("XDG_STATE_HOME", blocker.c_str());
    platform::SetApplicationFolder(game);
    for (const char* work : {"work-a", "work-b"}) {
        SCOPED_TRACE(work);
        fs::current_path(dir / work);
        EXPECT_EQ(game + "./", FindSaveFolder(kSub, "."));
        EXPECT_EQ(game + "save/here/", FindSaveFolder(kSub, "save\\here"));
    }
    platform::ResetApplicationFolder();
}

// One folder under two names (the state folder a link to the data folder)
// is one folder: never another folder to merge from or to lock.
TEST_F(SaveFolderTest, OneFolderUnderTwoNamesIsNoOtherFolder)
{
    fs::create_directories(home + "/.local/share");
    fs::create_directory_symlink(home + "/.local/share", home + "/.local/state");
    const std::string folder = FindSaveFolder(kSub, ".");
    EXPECT_EQ(home + "/.local/share/Tavik Works/Korvalin/Beta/", folder);
    EXPECT_EQ((std::vector<std::string>{platform::DataPath("./")}), OtherSaveFolders(folder));
}

TEST_F(SaveFolderTest, NoWritableFolderAtAllIsSaidOnStderr)
{
    std::string blocker = dir / "blocker";
    ktest::WriteFile(blocker, "x");
    EnvVar d("XDG_DATA_HOME", blocker.c_str());
    EnvVar s("XDG_STATE_HOME", blocker.c_str());
    const std::string fallback = blocker + "/save";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(FindSaveFolder(kSub, fallback), fallback + "/");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("tried " + blocker + "/Tavik Works/Korvalin/Beta/, " + blocker +
                        "/Tavik Works/Korvalin/Beta/, " + fallback + "/)"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("will not be saved"), std::string::npos) << said;
    EXPECT_EQ(SaveFolderProblem(fallback + "/").empty(), false);
    EXPECT_EQ(SaveFolderProblem("elsewhere/").empty(), true);
    // The usual folder is passed over all the same (it may hold progress),
    // but nothing saves instead.
    EXPECT_EQ(blocker + "/Tavik Works/Korvalin/Beta/", SaveFolderSkipped(fallback + "/").folder);
    EXPECT_FALSE(SaveFolderSkipped(fallback + "/").savesInstead);

    // A writable fallback is no problem.
    ::testing::internal::CaptureStderr();
    FindSaveFolder(kSub, dir.Path());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(SaveFolderProblem(dir.Path() + "/").empty());
}

TEST_F(SaveFolderTest, TheProbeNeverFollowsALinkAndIsAlwaysRemoved)
{
    std::string folder = dir / "target/";
    fs::create_directories(folder);
    // A leftover probe is replaced and removed.
    ktest::WriteFile(folder + "writetest.dat", "old");
    EXPECT_TRUE(IsFolderWritable(folder));
    EXPECT_FALSE(fs::exists(folder + "writetest.dat"));

    // A link in its place: the file it points to stays untouched.
    std::string victim = dir / "victim.txt";
    ktest::WriteFile(victim, "keep me");
    fs::create_symlink(victim, folder + "writetest.dat");
    EXPECT_TRUE(IsFolderWritable(folder));
    EXPECT_EQ(ktest::ReadFile(victim), "keep me");
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "writetest.dat")));

    EXPECT_FALSE(IsFolderWritable(dir / "missing/"));
    // The empty prefix is the working folder.
    fs::current_path(dir.Path());
    EXPECT_TRUE(IsFolderWritable(""));
    EXPECT_FALSE(fs::exists(dir / "writetest.dat"));
}

} // namespace
