#include "GameFixture.h"

#include "src/Base/GameManager/ElementChecksum.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "support/FailingCalls.h"
#include "support/Unprivileged.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace fs = std::filesystem;

// The copies of a file kept aside with this tag ("corrupt", "old"), oldest first.
static std::vector<std::string> KeptCopies(const std::string& path, const std::string& tag)
{
    std::vector<std::string> found;
    const fs::path p(path);
    const std::string start = p.filename().string() + "." + tag + "-";
    if (!fs::is_directory(p.parent_path())) return found;
    for (const auto& e : fs::directory_iterator(p.parent_path()))
        if (e.path().filename().string().rfind(start, 0) == 0) found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(ElementChecksum, GoldenTable)
{
    // Computed independently: signed bytes summed, 256 taken off above 256.
    struct Case {
        std::string text;
        int32_t sum;
    } cases[] = {
        {"abc", 38},
        {"<Profiles/>", 237},
        {"\xE9\xE9\xE9", -69},
        {"<Data>\n    <State Name=\"Coins\" Value=\"5\"/>\n</Data>", 70},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.sum, ChecksumOfText(c.text)) << c.text;
    EXPECT_EQ(-1, ComputeElementChecksum(nullptr));
    // The element's sum is over our writer's bytes.
    XMLDocument::ElementRef profiles(new XMLDocument::XMLElement("Profiles"));
    EXPECT_EQ(237, ComputeElementChecksum(profiles.get()));
    XMLDocument::ElementRef data(new XMLDocument::XMLElement("Data"));
    XMLDocument::ElementRef s = data->AddChild("State");
    s->AddAttribute("Name", "Coins");
    s->AddAttribute("Value", "5");
    EXPECT_EQ(70, ComputeElementChecksum(data.get()));
}

// What the list file holds for these players, with a correct checksum (and
// the count of the list's writes, when given).
static std::string ListText(const std::vector<std::pair<std::string, bool>>& players, int written = 0)
{
    XMLDocument::ElementRef root(new XMLDocument::XMLElement("Players"));
    if (written) root->AddAttribute("Written", std::to_string(written));
    XMLDocument::ElementRef profiles = root->AddChild("Profiles");
    for (const auto& p : players) {
        XMLDocument::ElementRef e = profiles->AddChild("Player");
        e->AddAttribute("Name", p.first);
        e->AddAttribute("Active", p.second ? "1" : "0");
    }
    root->AddChild("Checksum")->AddAttribute("Value", std::to_string(ComputeElementChecksum(profiles.get())));
    return root->GetString();
}

static std::string StateText(const std::string& coins, float music = 0.5f)
{
    CGameState st;
    st.AddState("Coins", coins);
    PlayerPreferences prefs;
    prefs.musicVolume = music;
    return GameManager::StateFileText(st, prefs);
}

// The same state file as this version writes it for the profile `name`:
// marked as that profile's own (an earlier version's file is a profile only
// where a list names it).
static std::string Marked(const std::string& name, const std::string& text, int order = 1)
{
    XMLDocument doc("GameState");
    if (!doc.LoadFromText(text) || !doc.GetRoot()) return text;
    XMLDocument::ElementRef data = FindLastChild(doc.GetRoot().get(), "Data");
    if (!data) return text;
    XMLDocument::ElementRef p = data->AddChild("Profile");
    p->AddAttribute("Name", name);
    p->AddAttribute("Id", name + "-id");
    p->AddAttribute("Saves", "1");
    p->AddAttribute("Order", std::to_string(order));
    XMLDocument::ElementRef root(new XMLDocument::XMLElement("GameState"));
    root->AddChild(data);
    root->AddChild("Checksum")->AddAttribute("Value", std::to_string(ComputeElementChecksum(data.get())));
    return root->GetString();
}

using ProfileTest = GameFixture;

TEST_F(ProfileTest, LoadTable)
{
    struct Case {
        const char* what;
        std::string list;                                        // "" = no file
        std::vector<std::pair<std::string, std::string>> states; // name -> file text ("" = none)
        std::vector<std::string> loaded;
        std::string current;
        std::string result;
        std::vector<std::string> corrupt; // files kept aside
    };
    std::string twoActiveBob = ListText({{"Ann", false}, {"Bob", true}});
    std::string wrongValue = twoActiveBob;
    wrongValue.replace(wrongValue.find("Value=\"") + 7, 1, "9");
    std::string noChecksum = twoActiveBob.substr(0, twoActiveBob.find("\n    <Checksum")) + "\n</Players>";
    Case cases[] = {
        {"missing list", "", {}, {}, "", "", {}},
        {"two players",
         twoActiveBob,
         {{"Ann", StateText("1")}, {"Bob", StateText("2", 0.25f)}},
         {"Ann", "Bob"},
         "Bob",
         "",
         {}},
        {"none active",
         ListText({{"Ann", false}, {"Bob", false}}),
         {{"Ann", StateText("1")}, {"Bob", StateText("2")}},
         {"Ann", "Bob"},
         "Ann",
         "",
         {}},
        // A damaged list is made again from the state files that verify.
        {"wrong value",
         wrongValue,
         {{"Ann", StateText("1")}, {"Bob", StateText("2")}},
         {"Ann", "Bob"},
         "Ann",
         "profiles list rebuilt:Ann, Bob",
         {"data/users.xml"}},
        {"no Checksum element",
         noChecksum,
         {{"Ann", StateText("1")}, {"Bob", StateText("2").substr(0, 40)}},
         {"Ann"},
         "Ann",
         "profiles list rebuilt:Ann",
         {"data/users.xml"}},
        {"wrong value, no saved game", wrongValue, {}, {}, "", "profiles list corrupted", {"data/users.xml"}},
        // A state file the list does not name is offered again.
        {"not listed",
         ListText({{"Bob", true}}),
         {{"Ann", StateText("1")}, {"Bob", StateText("2")}},
         {"Bob", "Ann"},
         "Bob",
         "profiles found:Ann",
         {}},
        {"no list", "", {{"Ann", StateText("1")}}, {"Ann"}, "Ann", "profiles found:Ann", {}},
        {"missing state file", twoActiveBob, {{"Ann", StateText("1")}}, {"Ann"}, "Ann", "profile corrupted:Bob", {}},
        {"damaged state file",
         twoActiveBob,
         {{"Ann", StateText("1")}, {"Bob", StateText("2").substr(0, 40)}},
         {"Ann"},
         "Ann",
         "profile corrupted:Bob",
         {"data/Bob_state.xml"}},
        {"not XML",
         "garbage",
         {{"Ann", StateText("1")}},
         {"Ann"},
         "Ann",
         "profiles list rebuilt:Ann",
         {"data/users.xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameManager::DestroyInstance();
        fs::remove_all(dir / "data");
        fs::create_directories(dir / "data");
        if (!c.list.empty()) ktest::WriteFile(Users(), c.list);
        for (const auto& s : c.states)
            if (!s.second.empty()) ktest::WriteFile(StateFile(s.first), Marked(s.first, s.second));
        settings = FakeSettings();
        GameManager* gm = Manager();
        EXPECT_TRUE(gm->LoadPlayers());
        std::vector<std::string> names;
        for (const auto& p : gm->GetPlayers()) names.push_back(p->GetName());
        EXPECT_EQ(c.loaded, names);
        EXPECT_EQ(c.current, gm->GetCurrPlayer() ? gm->GetCurrPlayer()->GetName() : "");
        EXPECT_EQ(c.result, gm->last_players_load_result_);
        for (const std::string& k : c.corrupt) EXPECT_EQ(1u, KeptCopies(dir / k, "corrupt").size()) << k;
        if (c.loaded.empty()) {
            // Defaults are applied to the game.
            EXPECT_EQ((std::vector<std::string>{"music 0.500000", "sound 0.500000", "full"}), settings.calls);
        }
    }
    // Bob's preferences were applied when he became current.
    GameManager::DestroyInstance();
    fs::remove_all(dir / "data");
    fs::create_directories(dir / "data");
    ktest::WriteFile(Users(), twoActiveBob);
    ktest::WriteFile(StateFile("Ann"), StateText("1"));
    ktest::WriteFile(StateFile("Bob"), StateText("2", 0.25f));
    settings = FakeSettings();
    GameManager* gm = Manager();
    gm->LoadPlayers();
    EXPECT_FLOAT_EQ(0.25f, settings.music);
    ASSERT_NE(nullptr, gm->GetPlayer("bob"));
    EXPECT_EQ("2", gm->GetPlayer("BOB")->GetGameState()->GetState("Coins")->Get(0));
}

TEST_F(ProfileTest, NamesAndValuesRoundTrip)
{
    const std::vector<std::string> names = {"A&B <x> \"q\" 'a'", "Zoë Ünal", "\xE6\x97\xA5\xE6\x9C\xAC", "Ann"};
    const std::vector<std::string> values = {"& < > \" '", "  leading blanks", "Grüße\xE2\x82\xAC", ""};
    GameManager* gm = Manager();
    for (const std::string& n : names) {
        ASSERT_TRUE(gm->AddPlayer(n)) << n;
        for (const std::string& v : values) gm->GetPlayer(n)->GetGameState()->AddState(n + " key", v);
    }
    ASSERT_TRUE(gm->SetCurrPlayer("Zoë Ünal"));
    gm = Reload();
    EXPECT_EQ("", gm->last_players_load_result_);
    ASSERT_EQ(int(names.size()), gm->GetProfilesCount());
    for (std::size_t i = 0; i < names.size(); ++i) {
        Player* p = gm->GetPlayerIndex(int(i));
        EXPECT_EQ(names[i], p->GetName());
        CGameStateRecord* r = p->GetGameState()->GetState(names[i] + " key");
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(values, r->GetValues());
    }
    EXPECT_EQ("Zoë Ünal", gm->GetCurrPlayer()->GetName());
    // Nothing but our files was made in the folder.
    for (const auto& e : fs::directory_iterator(dir / "data"))
        EXPECT_NE(std::string::npos, e.path().filename().string().find(".xml")) << e.path();
}

TEST_F(ProfileTest, UnsafeNamesAreRejectedOrEncoded)
{
    GameManager* gm = Manager();
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    ktest::WriteFile(dir / "outside.txt", "keep");
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {"../x", false},
        {"a/b", false},
        {"a\\b", false},
        {"", false},
        {"ann", false},
        {std::string(300, 'n'), false},
        {std::string("a\0b", 3), false},
        {"tab\there", false},
        {"bell\a", false},
        {".", false},
        {"..", false},
        {" lead", false},
        {"trail ", false},
        {"a:b", false},
        {"..x", true},
        {"x..", true},
        {"%41", true},
        {std::string(32, 'n'), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.accepted, gm->AddPlayer(c.name)) << c.name;
    // Every state file is one plain component inside data/.
    for (const auto& p : gm->GetPlayers()) {
        std::string path = gm->StateFilePath(p->GetName());
        EXPECT_EQ(dir / "data/", path.substr(0, (dir / "data/").size()));
        EXPECT_EQ(std::string::npos, path.find('/', (dir / "data/").size()));
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    EXPECT_TRUE(fs::exists(gm->StateFilePath("..x")));
    EXPECT_NE(gm->StateFilePath("%41"), gm->StateFilePath("A"));
    EXPECT_EQ("keep", ktest::ReadFile(dir / "outside.txt"));
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.Path())) files += e.is_regular_file() ? 1 : 0;
    // users.xml, five state files, Log.html and outside.txt.
    EXPECT_EQ(8u, files);

    // Names read from a list pass the same check; duplicates are skipped.
    GameManager::DestroyInstance();
    fs::remove_all(dir / "data");
    fs::create_directories(dir / "data");
    ktest::WriteFile(StateFile("Ann"), StateText("1"));
    ktest::WriteFile(Users(), ListText({{"Ann", false}, {"../../outside", true}, {"ANN", true}, {"Bob", false}}));
    ktest::WriteFile(StateFile("Bob"), StateText("3"));
    gm = Reload();
    ASSERT_EQ(2, gm->GetProfilesCount());
    EXPECT_EQ("Ann", gm->GetPlayerIndex(0)->GetName());
    EXPECT_EQ("Bob", gm->GetPlayerIndex(1)->GetName());
    EXPECT_EQ("profile corrupted:../../outside", gm->last_players_load_result_);
    EXPECT_EQ("keep", ktest::ReadFile(dir / "outside.txt"));
    EXPECT_EQ(nullptr, gm->GetPlayerIndex(-1));
    EXPECT_EQ(nullptr, gm->GetPlayerIndex(2));
}

TEST_F(ProfileTest, LongNamesAreCutWhereTheyAreShown)
{
    EXPECT_EQ("Ann", NameForDisplay("Ann"));
    EXPECT_EQ(std::string(64, 'n'), NameForDisplay(std::string(64, 'n')));
    EXPECT_EQ(std::string(64, 'n') + "...", NameForDisplay(std::string(65, 'n')));
    // Never inside a character of several bytes.
    EXPECT_EQ(std::string(63, 'n') + "...", NameForDisplay(std::string(63, 'n') + "\xC3\xA9" + "tail"));

    GameManager* gm = Manager();
    const std::string huge(10000, 'q');
    EXPECT_FALSE(gm->AddPlayer(huge));
    GameManager::DestroyInstance();
    // No profile was saved, so the list's folder is not there yet.
    fs::create_directories(fs::path(Users()).parent_path());
    ktest::WriteFile(Users(), ListText({{huge, true}}));
    gm = Reload();
    EXPECT_EQ(0, gm->GetProfilesCount());
    EXPECT_EQ("profile corrupted:" + std::string(64, 'q') + "...", gm->last_players_load_result_);
    const std::string log = LogText();
    EXPECT_EQ(std::string::npos, log.find(std::string(65, 'q')));
    EXPECT_NE(std::string::npos, log.find("A profile cannot be named &quot;" + std::string(64, 'q') + "...&quot;"))
        << log.substr(0, 2000);
    EXPECT_NE(std::string::npos, log.find("The profile &quot;" + std::string(64, 'q') + "...&quot;"));
}

TEST_F(ProfileTest, ProfileOperations)
{
    GameManager* gm = Manager();
    EXPECT_FALSE(fs::exists(Users()));
    // An old state file of the name is kept aside; the profile starts empty.
    fs::create_directories(dir / "data");
    ktest::WriteFile(StateFile("Ann"), StateText("99"));
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    EXPECT_FALSE(gm->GetPlayer("Ann")->GetGameState()->HasState("Coins"));
    EXPECT_EQ(1u, KeptCopies(StateFile("Ann"), "old").size());
    EXPECT_FALSE(gm->AddPlayer("Ann"));
    ASSERT_TRUE(gm->AddPlayer("Bob"));
    // The new profile copied the game's settings.
    EXPECT_FLOAT_EQ(0.3f, gm->GetPlayer("Bob")->GetPreferences().musicVolume);
    EXPECT_FALSE(gm->SetCurrPlayer("Nobody"));
    EXPECT_EQ(nullptr, gm->GetCurrPlayer());
    ASSERT_TRUE(gm->SetCurrPlayer("bob"));
    EXPECT_EQ("Bob", gm->GetCurrPlayer()->GetName());
    EXPECT_TRUE(gm->DeletePlayer("Bob"));
    EXPECT_EQ(nullptr, gm->GetCurrPlayer());
    EXPECT_FALSE(fs::exists(StateFile("Bob")));
    EXPECT_FALSE(gm->DeletePlayer("Bob"));
    // The saved state file holds preferences and a checksum after "Data".
    std::string text = ktest::ReadFile(StateFile("Ann"));
    EXPECT_EQ(0u, text.find("<GameState>\n    <Data>\n        <Preferences>\n"));
    EXPECT_NE(std::string::npos, text.find("</Data>\n    <Checksum Value="));
    EXPECT_TRUE(VerifyProfileText(text, "Data"));
    // A windowed preference is not applied while the window would not fit.
    gm->GetPlayer("Ann")->GetPreferences().fullScreen = false;
    settings.full = true;
    settings.tooLarge = true;
    gm->SetCurrPlayer("Ann");
    EXPECT_TRUE(settings.full);
    settings.tooLarge = false;
    gm->SetCurrPlayer("Ann");
    EXPECT_FALSE(settings.full);
}

// A save whose writes fail at one chosen file (its temporary cannot be
// made: a full disk) keeps the old file.
TEST_F(ProfileTest, FailingWritesKeepOldOrNewProgress)
{
    GameManager* gm = Manager();
    for (const char* n : {"Ann", "Bob"}) {
        ASSERT_TRUE(gm->AddPlayer(n));
        gm->GetPlayer(n)->GetGameState()->AddState("Level", "1");
    }
    ASSERT_TRUE(gm->SavePlayers());
    // Four writes per save: for each state file its bytes beside it, then
    // the file (the list is unchanged, so it is not written again). Each
    // profile keeps its old progress or has its new.
    std::map<std::string, int> before{{"Ann", 1}, {"Bob", 1}};
    for (int failAt = 0; failAt < 4; ++failAt) {
        SCOPED_TRACE(failAt);
        gm = Manager();
        int call = 0;
        {
            const ktest::FailingCalls calls([&](ktest::Call c, const std::string&) {
                return c == ktest::Call::Mkostemp && call++ == failAt ? ENOSPC : 0;
            });
            for (const char* n : {"Ann", "Bob"})
                gm->GetPlayer(n)->GetGameState()->SetState("Level", std::to_string(failAt + 2));
            EXPECT_FALSE(gm->SavePlayers());
        }
        // A state file whose new bytes cannot be laid beside it is not written.
        EXPECT_EQ(failAt % 2 == 0 ? 3 : 4, call);
        EXPECT_NE(std::string::npos, LogText().find("Saving the profiles failed"));
        gm = Reload();
        EXPECT_EQ("", gm->last_players_load_result_);
        ASSERT_EQ(2, gm->GetProfilesCount());
        int failed = 0;
        for (const char* n : {"Ann", "Bob"}) {
            const int level = std::stoi(gm->GetPlayer(n)->GetGameState()->GetState("Level")->Get(0));
            EXPECT_TRUE(level == before[n] || level == failAt + 2) << n << " " << level;
            failed += level == failAt + 2 ? 0 : 1;
            before[n] = level;
        }
        EXPECT_EQ(1, failed);
    }
}

TEST_F(ProfileTest, ReadOnlyFolderFailsTheSaveAndKeepsTheFiles)
{
    GameManager* gm = Manager();
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    std::string before = ktest::ReadFile(StateFile("Ann"));
    ktest::Unprivileged user({dir.Path()});
    ASSERT_TRUE(user.Binds()) << user.Why();
    chmod((dir / "data").c_str(), 0500);
    ASSERT_NE(0, faccessat(AT_FDCWD, (dir / "data").c_str(), W_OK, AT_EACCESS))
        << "the folder can be written: the test would prove nothing";
    gm->GetPlayer("Ann")->GetGameState()->AddState("Level", "2");
    EXPECT_FALSE(gm->SavePlayers());
    chmod((dir / "data").c_str(), 0700);
    EXPECT_EQ(before, ktest::ReadFile(StateFile("Ann")));
}

// A child saves in a loop and reports each finished save through a pipe; it
// is killed at a random moment. Every file then loads and verifies, with the
// progress of the last finished save or the one after it.
TEST_F(ProfileTest, KilledDuringSavesLeavesOldOrNewProgress)
{
    std::mt19937 random(12345);
    const char* names[] = {"Ann", "Bob", "Cy"};
    GameManager* gm = Manager();
    for (const char* n : names) {
        ASSERT_TRUE(gm->AddPlayer(n));
        gm->GetPlayer(n)->GetGameState()->AddState("Progress", "0");
        for (int i = 0; i < 50; ++i) gm->GetPlayer(n)->GetGameState()->AddState("Filler" + std::to_string(i), "x");
    }
    ASSERT_TRUE(gm->SavePlayers());
    int done = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            for (int n = done + 1;; ++n) {
                for (const char* name : names)
                    gm->GetPlayer(name)->GetGameState()->SetState("Progress", std::to_string(n));
                if (!gm->SavePlayers()) _exit(3);
                if (write(fds[1], &n, sizeof n) != sizeof n) _exit(4);
            }
        }
        close(fds[1]);
        int wanted = int(random() % 5) + 1, last = done, got = 0;
        while (got < wanted && read(fds[0], &last, sizeof last) == sizeof last) ++got;
        // A random short spin lands the kill somewhere inside the next save.
        for (volatile unsigned spin = unsigned(random() % 200000); spin > 0; --spin) {}
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Saves the child finished before the kill landed count too.
        for (int n = 0; read(fds[0], &n, sizeof n) == sizeof n;) last = n;
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        gm = Reload();
        EXPECT_EQ("", gm->last_players_load_result_);
        ASSERT_EQ(3, gm->GetProfilesCount());
        for (const char* n : names) {
            int progress = std::stoi(gm->GetPlayer(n)->GetGameState()->GetState("Progress")->Get(0));
            EXPECT_GE(progress, last);
            EXPECT_LE(progress, last + 1);
            done = std::max(done, progress);
        }
        for (const auto& e : fs::directory_iterator(dir / "data"))
            EXPECT_EQ(std::string::npos, e.path().string().find(".corrupt")) << e.path();
    }
}

// A failing save is told to the player once, naming the folder and the
// system's reason; every save tries again, and after a save that worked (or
// for another failure) the player is told again. Full and read-only disks are
// injected (permissions do not stop the superuser); a file where the data
// folder should be is real.
TEST_F(ProfileTest, FailedSavesAreToldOnceAndTriedAgain)
{
    std::vector<std::string> told;
    GameManager* gm = Manager();
    gm->SetMessageSink(
        [&](const std::string& caption, const std::string& text) { told.push_back(caption + "|" + text); });
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    const std::string before = ktest::ReadFile(StateFile("Ann"));
    int error = ENOSPC;
    const ktest::FailingCalls fault([&](ktest::Call call, const std::string& path) {
        return call == ktest::Call::Write && path.find(dir.Path()) == 0 ? error : 0;
    });
    gm->GetPlayer("Ann")->GetGameState()->AddState("Level", "2");
    EXPECT_FALSE(gm->SavePlayers());
    EXPECT_FALSE(gm->SavePlayers());
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ("Warning!|Your progress could not be saved in " + dir / "data/" +
                  " (No space left on device). The game tries again at the next save.",
              told[0]);
    EXPECT_EQ(dir / "data/" + ": No space left on device", gm->GetSaveProblem());
    sm().DoString("problem = GM:GetSaveProblem()");
    EXPECT_EQ(gm->GetSaveProblem(), Global("problem"));
    EXPECT_EQ(before, ktest::ReadFile(StateFile("Ann")));
    // A profile made now is there to play, but its save failed: false, and
    // nothing is told twice.
    EXPECT_FALSE(gm->AddPlayer("Bob"));
    EXPECT_NE(nullptr, gm->GetPlayer("Bob"));
    EXPECT_EQ(1u, told.size());
    error = EROFS;
    EXPECT_FALSE(gm->SavePlayers());
    ASSERT_EQ(2u, told.size());
    EXPECT_NE(std::string::npos, told[1].find(" (Read-only file system)")) << told[1];
    // Room again: everything is written, and a new failure is news again.
    error = 0;
    EXPECT_TRUE(gm->SavePlayers());
    EXPECT_EQ("", gm->GetSaveProblem());
    // A save writes only what changed: each save below has a change to write.
    int tries = 0;
    auto change = [&] { gm->GetPlayer("Ann")->GetGameState()->AddState("Tries", std::to_string(++tries)); };
    error = ENOSPC;
    change();
    EXPECT_FALSE(gm->SavePlayers());
    EXPECT_EQ(3u, told.size());
    error = 0;

    // A file where the data folder should be.
    fs::rename(dir / "data", dir / "data-aside");
    ktest::WriteFile(dir / "data", "x");
    EXPECT_FALSE(gm->SavePlayers());
    ASSERT_EQ(4u, told.size());
    EXPECT_NE(std::string::npos, told[3].find(" (Not a directory)")) << told[3];
    fs::remove(dir / "data");
    fs::rename(dir / "data-aside", dir / "data");
    // While the game shuts down nobody can see a message: it goes to stderr.
    gm->SetShuttingDown(true);
    error = EROFS;
    change();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(gm->SavePlayers());
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("could not be saved"));
    EXPECT_EQ(4u, told.size());
    error = 0;

    gm = Reload();
    ASSERT_EQ(2, gm->GetProfilesCount());
    EXPECT_EQ("2", gm->GetPlayer("Ann")->GetGameState()->GetState("Level")->Get(0));
}

// A file the game may not read (injected: the superuser reads anything) is
// no damage: it stays where it is, the player is told, and nothing is
// written over it in that start; once it can be read the profile is back.
TEST_F(ProfileTest, FilesTheGameMayNotReadAreLeftAndNotSavedOver)
{
    fs::create_directories(dir / "data");
    ktest::WriteFile(Users(), ListText({{"Ann", false}, {"Bob", true}}));
    ktest::WriteFile(StateFile("Ann"), Marked("Ann", StateText("1")));
    ktest::WriteFile(StateFile("Bob"), Marked("Bob", StateText("2")));
    std::string refused;
    const ktest::FailingCalls fault([&](ktest::Call call, const std::string& path) {
        return call == ktest::Call::Open && path == refused ? EACCES : 0;
    });

    refused = StateFile("Bob");
    GameManager* gm = Reload();
    EXPECT_EQ("profile unreadable:Bob", gm->last_players_load_result_);
    ASSERT_EQ(1, gm->GetProfilesCount());
    EXPECT_EQ(nullptr, gm->GetCurrPlayer()) << "Bob played last: no other is made current in his place";
    EXPECT_FALSE(gm->AddPlayer("Bob")) << "the name and the file stay his";
    gm->GetPlayer("Ann")->GetGameState()->AddState("Level", "3");
    EXPECT_TRUE(gm->SavePlayers());
    EXPECT_EQ(Marked("Bob", StateText("2")), ktest::ReadFile(StateFile("Bob")));
    EXPECT_TRUE(KeptCopies(StateFile("Bob"), "corrupt").empty());

    refused.clear();
    gm = Reload();
    EXPECT_EQ("", gm->last_players_load_result_);
    ASSERT_EQ(2, gm->GetProfilesCount());
    ASSERT_NE(nullptr, gm->GetCurrPlayer());
    EXPECT_EQ("Bob", gm->GetCurrPlayer()->GetName());
    EXPECT_EQ("2", gm->GetPlayer("Bob")->GetGameState()->GetState("Coins")->Get(0));
    EXPECT_EQ("3", gm->GetPlayer("Ann")->GetGameState()->GetState("Level")->Get(0));

    // The list itself refused: it is not written over, and the profiles
    // come from their own files.
    const std::string list = ktest::ReadFile(Users());
    refused = Users();
    gm = Reload();
    EXPECT_EQ("profiles list unreadable:Permission denied", gm->last_players_load_result_);
    EXPECT_EQ(2, gm->GetProfilesCount());
    EXPECT_TRUE(gm->SavePlayers());
    EXPECT_EQ(list, ktest::ReadFile(Users()));
    EXPECT_TRUE(KeptCopies(Users(), "corrupt").empty());
    refused.clear();
    gm = Reload();
    EXPECT_EQ(2, gm->GetProfilesCount());
}

// The state files are the progress, the list only their index. While the
// list cannot be read (a folder in its place, as after a bad restore) the
// profiles come from their files; no profile is made over a state file, and
// a profile made meanwhile is told to be missing from the list. Once the list
// reads again, nothing made in between is gone.
TEST_F(ProfileTest, ProfilesMadeWhileTheListCannotBeReadAreNeverLost)
{
    std::vector<std::string> told;
    GameManager* gm = Manager();
    gm->SetMessageSink([&](const std::string&, const std::string& text) { told.push_back(text); });
    ASSERT_TRUE(gm->AddPlayer("Anna"));
    ASSERT_TRUE(gm->SetCurrPlayer("Anna"));
    for (const char* level : {"1", "2"}) gm->GetPlayer("Anna")->GetGameState()->AddState("LevelsWon", level);
    ASSERT_TRUE(gm->SavePlayers());
    const std::string list = ktest::ReadFile(Users()), anna = ktest::ReadFile(StateFile("Anna"));
    fs::rename(Users(), dir / "users-aside.xml");
    fs::create_directory(Users());

    gm = Reload();
    gm->SetMessageSink([&](const std::string&, const std::string& text) { told.push_back(text); });
    EXPECT_EQ(0u, gm->last_players_load_result_.find("profiles list unreadable:"));
    ASSERT_EQ(1, gm->GetProfilesCount()) << "Anna is offered from her own file";
    EXPECT_EQ(2, gm->GetPlayer("Anna")->GetGameState()->GetState("LevelsWon")->GetSize());
    EXPECT_FALSE(gm->AddPlayer("Anna"));
    // A state file that cannot be read now is not made over either.
    ktest::WriteFile(StateFile("Bo"), StateText("7"));
    {
        const ktest::FailingCalls fault([&](ktest::Call call, const std::string& path) {
            return call == ktest::Call::Open && path == StateFile("Bo") ? EACCES : 0;
        });
        EXPECT_FALSE(gm->AddPlayer("Bo"));
    }
    EXPECT_EQ(StateText("7"), ktest::ReadFile(StateFile("Bo")));
    EXPECT_EQ(anna, ktest::ReadFile(StateFile("Anna")));
    EXPECT_TRUE(KeptCopies(StateFile("Anna"), "old").empty());
    EXPECT_TRUE(KeptCopies(StateFile("Bo"), "old").empty());
    EXPECT_TRUE(told.empty());
    // Cleo is made and her progress saved, but the list cannot name her: the
    // player is told, once.
    EXPECT_FALSE(gm->AddPlayer("Cleo"));
    ASSERT_NE(nullptr, gm->GetPlayer("Cleo"));
    gm->GetPlayer("Cleo")->GetGameState()->AddState("LevelsWon", "1");
    EXPECT_FALSE(gm->SavePlayers());
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ("The profile list in " + dir / "data/" +
                  " cannot be read, so it is not saved. Your progress is saved, and the game offers every saved "
                  "profile again at the next start.",
              told[0]);
    EXPECT_TRUE(VerifyProfileText(ktest::ReadFile(StateFile("Cleo")), "Data"));
    EXPECT_TRUE(fs::is_directory(Users()));

    // The list mended: Anna with her progress and Cleo are there. Bo's file
    // was never made by the game as a profile (no list named it and it does
    // not say it is one): it stays a file, not a profile.
    fs::remove(Users());
    fs::rename(dir / "users-aside.xml", Users());
    ASSERT_EQ(list, ktest::ReadFile(Users()));
    gm = Reload();
    EXPECT_EQ("profiles found:Cleo", gm->last_players_load_result_);
    ASSERT_EQ(2, gm->GetProfilesCount());
    EXPECT_EQ("Anna", gm->GetCurrPlayer()->GetName());
    EXPECT_EQ(2, gm->GetPlayer("Anna")->GetGameState()->GetState("LevelsWon")->GetSize());
    EXPECT_EQ("1", gm->GetPlayer("Cleo")->GetGameState()->GetState("LevelsWon")->Get(0));
    // The list written now names them all; the start's own save wrote it,
    // no act of the player's, so its count of writes stays that of Anna's
    // making and choice.
    EXPECT_EQ(ListText({{"Anna", true}, {"Cleo", false}}, 2), ktest::ReadFile(Users()));
    EXPECT_EQ(StateText("7"), ktest::ReadFile(StateFile("Bo")));
}

// A save larger than the reader takes would set the whole profile aside at
// the next start: it fails as a save problem instead, the old file stays and
// the player is told.
TEST_F(ProfileTest, ASaveLargerThanTheReaderTakesFailsAndKeepsTheOldFile)
{
    std::vector<std::string> told;
    GameManager* gm = Manager();
    gm->SetMessageSink([&](const std::string&, const std::string& text) { told.push_back(text); });
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    CGameState* state = gm->GetPlayer("Ann")->GetGameState();
    state->AddState("Level", "2");
    ASSERT_TRUE(gm->SavePlayers());
    const std::string before = ktest::ReadFile(StateFile("Ann"));
    // Each state stays within its own bound; together they pass the file's.
    for (int i = 0; i < 6; ++i) state->AddState("Big" + std::to_string(i), std::string(kMaxStateBytes - 64, 'x'));
    EXPECT_FALSE(gm->SavePlayers());
    EXPECT_EQ(before, ktest::ReadFile(StateFile("Ann")));
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ("Your progress could not be saved in " + dir / "data/" +
                  " (the saved game of Ann is larger than the game can read back). The game tries again at the "
                  "next save.",
              told[0]);
    for (int i = 0; i < 6; ++i) state->RemoveState("Big" + std::to_string(i));
    EXPECT_TRUE(gm->SavePlayers());
    gm = Reload();
    EXPECT_EQ("", gm->last_players_load_result_);
    EXPECT_EQ("2", gm->GetPlayer("Ann")->GetGameState()->GetState("Level")->Get(0));
}

// A second mishap never loses the copy kept from the first.
TEST_F(ProfileTest, KeptCopiesAreNeverOverwritten)
{
    fs::create_directories(dir / "data");
    for (const char* text : {"garbage one", "garbage two"}) {
        ktest::WriteFile(Users(), text);
        EXPECT_EQ("profiles list corrupted", Reload()->last_players_load_result_);
    }
    std::vector<std::string> lists = KeptCopies(Users(), "corrupt");
    ASSERT_EQ(2u, lists.size());
    EXPECT_EQ("garbage one", ktest::ReadFile(lists[0]));
    EXPECT_EQ("garbage two", ktest::ReadFile(lists[1]));

    for (const char* text : {"<GameState>one", "<GameState>two"}) {
        ktest::WriteFile(Users(), ListText({{"Ann", true}}));
        ktest::WriteFile(StateFile("Ann"), text);
        EXPECT_EQ("profile corrupted:Ann", Reload()->last_players_load_result_);
    }
    std::vector<std::string> states = KeptCopies(StateFile("Ann"), "corrupt");
    ASSERT_EQ(2u, states.size());
    EXPECT_EQ("<GameState>one", ktest::ReadFile(states[0]));
    EXPECT_EQ("<GameState>two", ktest::ReadFile(states[1]));

    GameManager* gm = Reload();
    for (const char* text : {"old one", "old two"}) {
        ktest::WriteFile(StateFile("Cy"), text);
        ASSERT_TRUE(gm->AddPlayer("Cy"));
        ASSERT_TRUE(gm->DeletePlayer("Cy"));
    }
    std::vector<std::string> olds = KeptCopies(StateFile("Cy"), "old");
    ASSERT_EQ(2u, olds.size());
    EXPECT_EQ("old one", ktest::ReadFile(olds[0]));
    EXPECT_EQ("old two", ktest::ReadFile(olds[1]));
}

// Of more copies kept aside than the bound, the oldest go: the newest ten
// stay, the one just made among them.
TEST_F(ProfileTest, KeptCopiesBeyondTheBoundGoOldestFirst)
{
    fs::create_directories(dir / "data");
    GameManager* gm = Reload();
    std::set<std::string> expected;
    for (int i = 1; i <= 12; ++i) {
        const std::string text = "old " + std::to_string(i);
        ktest::WriteFile(StateFile("Cy"), text);
        ASSERT_TRUE(gm->AddPlayer("Cy"));
        ASSERT_TRUE(gm->DeletePlayer("Cy"));
        if (i > 2) expected.insert(text);
    }
    std::set<std::string> kept;
    for (const std::string& path : KeptCopies(StateFile("Cy"), "old")) kept.insert(ktest::ReadFile(path));
    EXPECT_EQ(expected, kept);
}

// Temporaries of saves cut short by a kill are removed at the next start:
// the list's and every state file's, old ones only.
TEST_F(ProfileTest, StaleTemporariesAreRemovedWhenTheProfilesLoad)
{
    fs::create_directories(dir / "data");
    const std::string stale[] = {Users() + ".~tmpAb12Cd", StateFile("Ann") + ".~tmpZz99Yy",
                                 StateFile("Gone") + ".~tmp000000"};
    for (const std::string& s : stale) {
        ktest::WriteFile(s, "partial");
        fs::last_write_time(s, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    const std::string fresh = StateFile("Bob") + ".~tmpFresh1";
    ktest::WriteFile(fresh, "a save at work right now");
    Reload();
    for (const std::string& s : stale) EXPECT_FALSE(fs::exists(s)) << s;
    EXPECT_TRUE(fs::exists(fresh));
}

// One start of the game in `folder`, as the game makes it: the other save
// folders it may have used, and the usual one when it could not be written.
struct FolderStart {
    FakeSettings* settings;
    std::vector<std::string>* told;
    GameManager* operator()(const std::string& folder, const std::vector<std::string>& others,
                            const std::string& skipped = "")
    {
        GameManager::DestroyInstance();
        GameManager* gm = GameManager::Instance();
        gm->SetSaveFolder(folder);
        gm->SetPlayersFile("data\\users.xml");
        gm->SetGameSettings(settings);
        gm->SetMessageSink([this](const std::string&, const std::string& text) { told->push_back(text); });
        gm->SettleSaveFolder(others, skipped, skipped.empty() ? "" : "No space left on device");
        gm->LoadPlayers();
        return gm;
    }
};

static std::string Names(GameManager* gm)
{
    std::string all;
    for (const auto& p : gm->GetPlayers()) all += p->GetName() + " ";
    return all;
}

static int Levels(GameManager* gm, const std::string& name)
{
    Player* p = gm->GetPlayer(name);
    CGameStateRecord* r = p ? p->GetGameState()->GetState("LevelsWon") : nullptr;
    return r ? r->GetSize() : -1;
}

// When the usual folder cannot be written, the profiles come along from it
// (only read there), an earlier version's files too, since its list names
// them; a profile deleted here does not come back from there.
TEST_F(ProfileTest, ProfilesComeAlongFromAFolderThatCannotBeWritten)
{
    const std::string old = dir / "old/", here = dir / "here/";
    fs::create_directories(old + "data");
    const std::string list = ListText({{"Ann", false}, {"Bob", true}});
    ktest::WriteFile(old + "data/users.xml", list);
    ktest::WriteFile(old + "data/Ann_state.xml", StateText("1"));
    ktest::WriteFile(old + "data/Bob_state.xml", StateText("2"));
    std::vector<std::string> told;
    FolderStart start{&settings, &told};
    GameManager* gm = start(here, {dir / "missing/", old}, old);
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ("The game cannot save in " + old + " (No space left on device) and saves in " + here +
                  " instead. Newer progress of Ann, Bob, saved in " + old + ", was brought to " + here + ".",
              told[0]);
    EXPECT_EQ("", gm->last_players_load_result_);
    ASSERT_EQ(2, gm->GetProfilesCount());
    EXPECT_EQ("Bob", gm->GetCurrPlayer()->GetName());
    EXPECT_EQ("2", gm->GetPlayer("Bob")->GetGameState()->GetState("Coins")->Get(0));
    EXPECT_EQ(list, ktest::ReadFile(old + "data/users.xml"));
    EXPECT_EQ(StateText("1"), ktest::ReadFile(old + "data/Ann_state.xml"));
    ASSERT_TRUE(gm->DeletePlayer("Ann"));
    gm = start(here, {old}, old);
    EXPECT_EQ("Bob ", Names(gm));
    EXPECT_EQ(2u, told.size());
    EXPECT_EQ(std::string::npos, told.back().find("brought")) << told.back();
}

// Starts that alternate between the usual folder and the fallback, with the
// clock wrong: copies of a profile are ordered by their save counts, never
// by file times; what a folder holds newer is brought over with the older
// copy kept aside; a deletion in one folder holds in the other; and the
// player is told only what really happened.
TEST_F(ProfileTest, ChangingSaveFoldersFollowSaveCountsNotClocks)
{
    const std::string usual = dir / "usual/", fallback = dir / "fallback/";
    auto shiftClock = [](const std::string& folder, std::chrono::hours by) {
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) fs::last_write_time(e.path(), fs::last_write_time(e.path()) + by);
    };
    std::vector<std::string> told;
    FolderStart start{&settings, &told};
    auto win = [](GameManager* gm, const std::string& name) {
        gm->GetPlayer(name)->GetGameState()->AddState("LevelsWon", std::to_string(Levels(gm, name) + 1));
    };

    GameManager* gm = start(usual, {fallback});
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    win(gm, "Ann");
    ASSERT_TRUE(gm->SavePlayers());

    // The usual folder cannot be written: Ann comes along; Bob is made.
    gm = start(fallback, {usual}, usual);
    ASSERT_EQ(1u, told.size());
    EXPECT_NE(std::string::npos, told[0].find("Newer progress of Ann, saved in " + usual)) << told[0];
    ASSERT_TRUE(gm->AddPlayer("Bob"));
    win(gm, "Bob");
    ASSERT_TRUE(gm->SavePlayers());
    // The fallback's clock was a day behind.
    shiftClock(fallback, std::chrono::hours(-24));

    // Meanwhile the usual folder could not even be read for one start in
    // the fallback... and back in the usual folder, where Ann won twice more
    // before: she keeps her wins, Bob comes along, whatever the clocks say.
    gm = start(usual, {fallback});
    win(gm, "Ann");
    win(gm, "Ann");
    ASSERT_TRUE(gm->SavePlayers());
    gm = start(fallback, {}, usual);
    win(gm, "Bob");
    ASSERT_TRUE(gm->SavePlayers());
    shiftClock(fallback, std::chrono::hours(-48));
    const std::size_t toldBefore = told.size();
    gm = start(usual, {fallback});
    EXPECT_EQ("Ann Bob ", Names(gm));
    EXPECT_EQ(3, Levels(gm, "Ann"));
    EXPECT_EQ(2, Levels(gm, "Bob"));
    ASSERT_EQ(toldBefore + 1, told.size());
    EXPECT_EQ("Newer progress of Bob, saved in " + fallback + ", was brought to " + usual +
                  ". The copies it replaced are kept beside them in " + usual + ".",
              told.back());
    EXPECT_EQ(1u, KeptCopies(usual + "data/Bob_state.xml", "old").size());

    // Bob is deleted here; in the fallback, which still has him, he goes too.
    ASSERT_TRUE(gm->DeletePlayer("Bob"));
    gm = start(fallback, {usual}, usual);
    EXPECT_EQ("Ann ", Names(gm));
    EXPECT_EQ(3, Levels(gm, "Ann"));
    EXPECT_FALSE(fs::exists(fallback + "data/Bob_state.xml"));

    // Back again with nothing newer there: nothing is said to have moved.
    const std::size_t toldNow = told.size();
    gm = start(usual, {fallback});
    EXPECT_EQ("Ann ", Names(gm));
    EXPECT_EQ(toldNow, told.size()) << told.back();
    gm = start(usual, {fallback});
    EXPECT_EQ(toldNow, told.size()) << told.back();
}

// A script's own store beside the profiles is no profile, whether a list
// exists or not.
TEST_F(ProfileTest, AScriptsOwnStoreIsNeverAProfile)
{
    GameManager* gm = Manager();
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    CGameState gallery(dir / "data/Gallery_state.xml");
    gallery.AddState("Seen", "1");
    ASSERT_TRUE(gallery.Save());
    gm = Reload();
    EXPECT_EQ("Ann ", Names(gm));
    EXPECT_EQ("", gm->last_players_load_result_);
    fs::remove(Users());
    gm = Reload();
    EXPECT_EQ("Ann ", Names(gm));
    EXPECT_EQ("profiles found:Ann", gm->last_players_load_result_);
}

// A deletion holds when the save after it fails, and when the list could not
// be read at the time; a list rebuilt from the files makes current the
// profile the player used last.
TEST_F(ProfileTest, DeletionsHoldAndARebuiltListKeepsTheLastPlayer)
{
    GameManager* gm = Manager();
    for (const char* n : {"Ann", "Bob", "Cy"}) ASSERT_TRUE(gm->AddPlayer(n));
    // Another profile's write fails while Bob is deleted (a full disk).
    gm->GetPlayer("Ann")->GetGameState()->AddState("LevelsWon", "1");
    {
        const ktest::FailingCalls full(ktest::FailOn(ktest::Call::Write, StateFile("Ann") + ".~tmp", ENOSPC));
        EXPECT_FALSE(gm->DeletePlayer("Bob"));
    }
    gm = Reload();
    EXPECT_EQ("Ann Cy ", Names(gm));
    EXPECT_EQ("", gm->last_players_load_result_);

    // Cy deleted while the list cannot be read.
    const std::string list = ktest::ReadFile(Users());
    fs::rename(Users(), dir / "users-aside.xml");
    fs::create_directory(Users());
    gm = Reload();
    EXPECT_EQ("Ann Cy ", Names(gm));
    gm->DeletePlayer("Cy");
    fs::remove(Users());
    fs::rename(dir / "users-aside.xml", Users());
    gm = Reload();
    EXPECT_EQ("Ann ", Names(gm));
    EXPECT_EQ("", gm->last_players_load_result_);

    // Dee made and played last, Ann current in the list: the list damaged,
    // Dee is the one who played last.
    ASSERT_TRUE(gm->AddPlayer("Dee"));
    ASSERT_TRUE(gm->SetCurrPlayer("Dee"));
    gm->GetPlayer("Dee")->GetGameState()->AddState("LevelsWon", "1");
    ASSERT_TRUE(gm->SavePlayers());
    gm->GetPlayer("Ann")->GetGameState()->AddState("LevelsWon", "2");
    ASSERT_TRUE(gm->SavePlayers());
    ASSERT_TRUE(gm->SetCurrPlayer("Dee"));
    gm->GetPlayer("Dee")->GetGameState()->AddState("LevelsWon", "2");
    ASSERT_TRUE(gm->SavePlayers());
    ktest::WriteFile(Users(), "garbage");
    gm = Reload();
    EXPECT_EQ("profiles list rebuilt:Ann, Dee", gm->last_players_load_result_);
    ASSERT_NE(nullptr, gm->GetCurrPlayer());
    EXPECT_EQ("Dee", gm->GetCurrPlayer()->GetName());
}

// A save writes each profile that changed, whatever changed it (the game or
// a script, the progress or the preferences), and leaves alone one that did
// not change or changed back.
TEST_F(ProfileTest, EveryKindOfChangeIsSavedAndNothingElse)
{
    auto lua = [this](const std::string& code) {
        return [this, code](Player&) { sm().DoString("local s = GM:GetPlayer('Ann'):GetGameState() " + code); };
    };
    struct Case {
        std::string what;
        std::function<void(Player&)> change;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"nothing", [](Player&) {}, false},
        {"AddState of a new state", [](Player& p) { p.GetGameState()->AddState("Won", "1"); }, true},
        {"AddState to a state", [](Player& p) { p.GetGameState()->AddState("Coins", "9"); }, true},
        {"SetState", [](Player& p) { p.GetGameState()->SetState("Level", "3"); }, true},
        {"SetState of the same value", [](Player& p) { p.GetGameState()->SetState("Level", "2"); }, false},
        {"RemoveState", [](Player& p) { p.GetGameState()->RemoveState("Level"); }, true},
        {"RemoveState of a value", [](Player& p) { p.GetGameState()->RemoveState("Coins", "5"); }, true},
        {"RemoveState of no state", [](Player& p) { p.GetGameState()->RemoveState("None"); }, false},
        {"Clear", [](Player& p) { p.GetGameState()->Clear(); }, true},
        {"a record's AddValue", [](Player& p) { p.GetGameState()->GetState("Coins")->AddValue("1"); }, true},
        {"a record's RemoveValue", [](Player& p) { p.GetGameState()->GetState("Coins")->RemoveValue("7"); }, true},
        {"a change undone",
         [](Player& p) {
             p.GetGameState()->AddState("Won", "1");
             p.GetGameState()->RemoveState("Won");
         },
         false},
        {"a store copied over it",
         [](Player& p) {
             CGameState other;
             other.SetPath(p.GetState().GetPath());
             other.AddState("Other", "1");
             *p.GetGameState() = other;
         },
         true},
        {"a store moved over it",
         [](Player& p) {
             CGameState other;
             other.SetPath(p.GetState().GetPath());
             other.AddState("Other", "1");
             *p.GetGameState() = std::move(other);
         },
         true},
        {"the music volume", [](Player& p) { p.GetPreferences().musicVolume = 0.25f; }, true},
        {"the sound volume", [](Player& p) { p.GetPreferences().soundVolume = 0.75f; }, true},
        {"the window mode", [](Player& p) { p.GetPreferences().fullScreen = !p.GetPreferences().fullScreen; }, true},
        {"the cursor", [](Player& p) { p.GetPreferences().customCursor = !p.GetPreferences().customCursor; }, true},
        {"Lua AddState", lua("s:AddState('Won', '1')"), true},
        {"Lua SetState", lua("s:SetState('Level', '4')"), true},
        {"Lua RemoveState", lua("s:RemoveState('Level')"), true},
        {"Lua RemoveState of a value", lua("s:RemoveState('Coins', '7')"), true},
        {"Lua Clear", lua("s:Clear()"), true},
        {"Lua AddValue", lua("s:GetState('Coins'):AddValue('3')"), true},
        {"Lua reads only", lua("local n = s:GetState('Coins'):GetSize() .. s:GetState('Coins'):Get(0)"), false},
    };
    for (bool loaded : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (loaded ? " (read back)" : " (written this run)"));
            GameManager::DestroyInstance();
            fs::remove_all(dir / "data");
            settings = FakeSettings();
            GameManager* gm = Manager();
            ASSERT_TRUE(gm->AddPlayer("Ann"));
            ASSERT_TRUE(gm->AddPlayer("Bob"));
            CGameState* st = gm->GetPlayer("Ann")->GetGameState();
            st->AddState("Coins", "5");
            st->AddState("Coins", "7");
            st->AddState("Level", "2");
            ASSERT_TRUE(gm->SavePlayers());
            const std::string ann = ktest::ReadFile(StateFile("Ann")), bob = ktest::ReadFile(StateFile("Bob"));
            if (loaded) gm = Reload();
            ASSERT_NE(nullptr, gm->GetPlayer("Ann"));
            Player& p = *gm->GetPlayer("Ann");
            c.change(p);
            const auto states = p.GetState().GetStateList();
            const PlayerPreferences prefs = p.GetPreferences();
            ASSERT_TRUE(gm->SavePlayers());
            EXPECT_TRUE(reports.empty()) << reports.front();
            EXPECT_EQ(c.changes, ktest::ReadFile(StateFile("Ann")) != ann);
            EXPECT_EQ(bob, ktest::ReadFile(StateFile("Bob")));
            // What was saved is what the game held.
            gm = Reload();
            ASSERT_NE(nullptr, gm->GetPlayer("Ann"));
            const Player& back = *gm->GetPlayer("Ann");
            EXPECT_EQ(states, back.GetState().GetStateList());
            EXPECT_EQ(prefs.musicVolume, back.GetPreferences().musicVolume);
            EXPECT_EQ(prefs.soundVolume, back.GetPreferences().soundVolume);
            EXPECT_EQ(prefs.fullScreen, back.GetPreferences().fullScreen);
            EXPECT_EQ(prefs.customCursor, back.GetPreferences().customCursor);
        }
    }
}
