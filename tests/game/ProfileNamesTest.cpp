// The smaller rules around profiles: a message fills every placeholder, a
// name written with combining accents is the same name as its composed twin,
// the game offers no more profiles than the menu shows, and a save folder is
// one game's at a time.
#include "GameFixture.h"

#include "platform/FileErrors.h"
#include "src/Base/GameManager/NameForm.h"
#include "src/Base/GameManager/Placeholders.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "src/Base/ProfileStore/ProfileStore.h"
#include "src/Base/ProfileStore/SaveFolderLock.h"
#include "support/FailingCalls.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

using ProfileNames = GameFixture;

TEST(Placeholders, EveryOccurrenceOfEachIsFilled)
{
    using Values = std::vector<std::pair<std::string, std::string>>;
    const Values folders = {{"{old}", "/a/"}, {"{new}", "/b/"}, {"{reason}", "full"}};
    struct Case {
        std::string text;
        Values values;
        std::string filled;
    } cases[] = {
        {"Your newest progress is in {old} and could not be moved to {new} ({reason}): the game keeps your "
         "profiles in {old}.",
         folders,
         "Your newest progress is in /a/ and could not be moved to /b/ (full): the game keeps your profiles in /a/."},
        {"{old}{old}{new}", folders, "/a//a//b/"},
        {"none here", folders, "none here"},
        {"{old", folders, "{old"},
        // A value is never filled in again.
        {"{old} {new}", {{"{old}", "{new}"}, {"{new}", "x"}}, "{new} x"},
        {"{a}", {{"", "never"}, {"{a}", "1"}}, "1"},
        {"", folders, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.filled, FillPlaceholders(c.text, c.values)) << c.text;
    // What the player reads goes through the same filling.
    EXPECT_EQ("in /a/ and /a/", PlayerText("NO_SUCH_KEY", "in {old} and {old}", folders));
}

TEST(NameForm, ComposedAndDecomposedLettersAreOneName)
{
    struct Case {
        std::string in, composed;
    } cases[] = {
        {"Ame\xCC\x81lie", "Am\xC3\xA9lie"}, // e + acute
        {"Am\xC3\xA9lie", "Am\xC3\xA9lie"},  // already composed
        {"Zoe\xCC\x88", "Zo\xC3\xAB"},       // e + diaeresis at the end
        {"A\xCC\x8Asa", "\xC3\x85sa"},       // A + ring
        {"C\xCC\xA7"
         "a",
         "\xC3\x87"
         "a"}, // C + cedilla
        {"S\xCC\x8C"
         "arka",
         "\xC5\xA0"
         "arka"},                                  // S + caron
        {"e\xCC\x82\xCC\xA3", "\xE1\xBB\x87"},     // e + circumflex + dot below: reordered, one letter
        {"e\xCC\xA3\xCC\x82", "\xE1\xBB\x87"},     // the canonical order
        {"\xC3\xAA\xCC\xA3", "\xE1\xBB\x87"},      // composed e-circumflex + dot below
        {"u\xCC\x88\xCC\x84", "\xC7\x96"},         // u + diaeresis + macron: two steps
        {"q\xCC\x81", "q\xCC\x81"},                // no composed q-acute: stays
        {"a\xCC\x81\xCC\x81", "\xC3\xA1\xCC\x81"}, // a second acute stays a mark
        {"\xCC\x81"
         "a",
         "\xCC\x81"
         "a"}, // a mark with no letter before it
        {"Ann", "Ann"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"}, // other scripts stay
        {"bad\xC3", "bad\xC3"},                                   // not UTF-8: unchanged
        {"e\xC0\x81", "e\xC0\x81"},                               // overlong: unchanged
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.composed, ComposedForm(c.in)) << c.in;
    EXPECT_EQ(NameKey("Am\xC3\xA9lie"), NameKey("AMe\xCC\x81LIE"));
    EXPECT_NE(NameKey("Amelie"), NameKey("Am\xC3\xA9lie"));
    EXPECT_NE("", CheckPlayerName("Ame\xCC\x81lie", {"Am\xC3\xA9lie"}));
    EXPECT_NE("", CheckPlayerName("am\xC3\xA9lie", {"AMe\xCC\x81LIE"}));
    EXPECT_EQ("", CheckPlayerName("Amelie", {"Am\xC3\xA9lie"}));
}

// A decomposed twin is neither made beside its composed profile nor offered
// beside it from a file no list names; the twin's file is left as it is.
TEST_F(ProfileNames, ADecomposedTwinIsTheSameProfile)
{
    const std::string composed = "Am\xC3\xA9lie", decomposed = "Ame\xCC\x81lie";
    GameManager* gm = Manager();
    ASSERT_TRUE(gm->AddPlayer(composed));
    EXPECT_FALSE(gm->AddPlayer(decomposed));
    ASSERT_NE(nullptr, gm->GetPlayer(decomposed));
    EXPECT_EQ(composed, gm->GetPlayer(decomposed)->GetName());
    EXPECT_TRUE(gm->SetCurrPlayer(decomposed));
    EXPECT_EQ(composed, gm->GetCurrPlayer()->GetName());

    // The twin's file, as another system may have written it.
    CGameState twin;
    twin.AddState("LevelsWon", "1");
    const std::string twinFile = gm->StateFilePath(decomposed);
    ASSERT_NE(gm->StateFilePath(composed), twinFile);
    const std::string twinText = GameManager::StateFileText(twin, PlayerPreferences());
    ktest::WriteFile(twinFile, twinText);
    gm = Reload();
    ASSERT_EQ(1, gm->GetProfilesCount());
    EXPECT_EQ(composed, gm->GetPlayerIndex(0)->GetName());
    EXPECT_EQ("", gm->last_players_load_result_);
    EXPECT_EQ(twinText, ktest::ReadFile(twinFile));
}

// Twelve saved games and no list (the list was lost): six profiles, the
// menu's rows, are offered, the current one among them; the others' files
// stay untouched and listed, the player is told, no new profile is made over
// them, and each comes back once a profile is deleted.
TEST_F(ProfileNames, NoMoreProfilesThanTheMenuShows)
{
    std::vector<std::string> told;
    GameManager* gm = Manager();
    std::map<std::string, std::string> texts;
    fs::create_directories(dir / "data");
    for (int i = 0; i < 12; ++i) {
        CGameState st;
        st.AddState("LevelsWon", std::to_string(i));
        const std::string name = "P" + std::string(1, char('a' + i));
        // Files the game made as profiles, with no list naming them.
        profilestore::ProfileMark mark;
        mark.name = name;
        mark.id = "id-" + name;
        mark.saves = 1;
        mark.order = 1;
        texts[name] = profilestore::ProfileStore::StateFileText(st, PlayerPreferences(), mark);
        ktest::WriteFile(gm->StateFilePath(name), texts[name]);
    }
    GameManager::DestroyInstance();
    gm = Manager();
    gm->SetMessageSink([&told](const std::string&, const std::string& text) { told.push_back(text); });
    gm->LoadPlayers();
    ASSERT_EQ(kMaxProfiles, gm->GetProfilesCount());
    EXPECT_EQ("profiles found:Pa, Pb, Pc, Pd, Pe, Pf", gm->last_players_load_result_);
    ASSERT_EQ(1u, told.size());
    EXPECT_NE(std::string::npos, told[0].find("room for 6 profiles")) << told[0];
    EXPECT_NE(std::string::npos, told[0].find("Pg, Ph, Pi, Pj, Pk, Pl")) << told[0];
    for (const auto& [name, text] : texts) EXPECT_EQ(text, ktest::ReadFile(gm->StateFilePath(name))) << name;
    EXPECT_NE(std::string::npos, ktest::ReadFile(Users()).find("\"Pl\""));
    EXPECT_FALSE(gm->AddPlayer("Pl"));
    EXPECT_EQ(texts["Pl"], ktest::ReadFile(gm->StateFilePath("Pl")));

    // The current profile keeps its row; one deleted makes room for the next.
    ASSERT_TRUE(gm->SetCurrPlayer("Pa"));
    ASSERT_TRUE(gm->DeletePlayer("Pa"));
    ASSERT_TRUE(gm->SetCurrPlayer("Pf"));
    gm = Reload();
    ASSERT_EQ(kMaxProfiles, gm->GetProfilesCount());
    EXPECT_EQ("Pb", gm->GetPlayerIndex(0)->GetName());
    EXPECT_EQ("Pg", gm->GetPlayerIndex(5)->GetName());
    EXPECT_EQ("Pf", gm->GetCurrPlayer()->GetName());
    EXPECT_EQ("6", gm->GetPlayer("Pg")->GetGameState()->GetState("LevelsWon")->Get(0));

    // The current profile cannot be read now: none is current in its place,
    // and the menu's rows are all used.
    const std::string refused = gm->StateFilePath("Pf");
    {
        const ktest::FailingCalls fault(ktest::FailOn(ktest::Call::Open, refused, EACCES));
        gm = Reload();
    }
    EXPECT_EQ("profile unreadable:Pf", gm->last_players_load_result_);
    EXPECT_EQ(nullptr, gm->GetCurrPlayer());
    EXPECT_EQ(kMaxProfiles, gm->GetProfilesCount());
}

// The lock is the kernel's: a second holder is refused while the first
// lives, in this process or another, and the folder is free once the holder
// is gone, however it went.
TEST(SaveFolderLockTest, OneHolderAtATimeAndFreeOnceItIsGone)
{
    ktest::TempDir dir;
    const std::string folder = dir.Path() + "/";
    SaveFolderLock first;
    ASSERT_EQ(SaveFolderLock::Outcome::Held, first.Take(folder));
    EXPECT_EQ(SaveFolderLock::Outcome::Held, first.Take(folder));
    EXPECT_TRUE(first.Holds(folder));
    {
        SaveFolderLock second;
        EXPECT_EQ(SaveFolderLock::Outcome::Busy, second.Take(folder));
        EXPECT_FALSE(second.Holds(folder));
    }
    std::string why;
    SaveFolderLock missing;
    EXPECT_EQ(SaveFolderLock::Outcome::Unavailable, missing.Take(folder + "none/", &why));
    EXPECT_NE("", why);
    first.Release();

    // A child takes it and is killed: the folder is free at once.
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t child = fork();
    if (child == 0) {
        SaveFolderLock held;
        const char c = held.Take(folder) == SaveFolderLock::Outcome::Held ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        for (;;) pause();
    }
    char c = 0;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    EXPECT_EQ('y', c);
    SaveFolderLock after;
    EXPECT_EQ(SaveFolderLock::Outcome::Busy, after.Take(folder));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(SaveFolderLock::Outcome::Held, after.Take(folder));
    close(ready[0]);
    close(ready[1]);
}

// One folder under two names (a link to it) is one folder: the holder takes
// it again under the other name, and another process is refused under either.
TEST(SaveFolderLockTest, OneFolderUnderTwoNamesIsHeldOnce)
{
    ktest::TempDir dir;
    const std::string folder = dir.Path() + "/share/", link = dir.Path() + "/state/";
    fs::create_directory(folder);
    fs::create_directory_symlink(folder, dir.Path() + "/state");
    SaveFolderLock lock;
    ASSERT_EQ(SaveFolderLock::Outcome::Held, lock.Take(folder));
    EXPECT_TRUE(lock.Holds(link));
    EXPECT_EQ(SaveFolderLock::Outcome::Held, lock.Take(link));
    SaveFolderLock other;
    EXPECT_EQ(SaveFolderLock::Outcome::Busy, other.Take(link));
}

namespace {

// Takes the folder in a child process, as `user` when not 0, and tells how
// it went: 'H'eld, 'B'usy or 'U'navailable. A child that holds it waits
// until it is killed.
struct LockChild {
    pid_t pid = -1;
    char outcome = '?';
};

LockChild TakeInChild(const std::string& folder, uid_t user, bool hold)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    LockChild c;
    c.pid = fork();
    if (c.pid == 0) {
        char o = 'X';
        if (user == 0 || (setgid(user) == 0 && setuid(user) == 0)) {
            SaveFolderLock lock;
            switch (lock.Take(folder)) {
            case SaveFolderLock::Outcome::Held:
                o = 'H';
                break;
            case SaveFolderLock::Outcome::Busy:
                o = 'B';
                break;
            case SaveFolderLock::Outcome::Unavailable:
                o = 'U';
                break;
            }
            (void)!write(pipeEnds[1], &o, 1);
            while (hold) pause();
        } else {
            (void)!write(pipeEnds[1], &o, 1);
        }
        _exit(0);
    }
    close(pipeEnds[1]);
    if (read(pipeEnds[0], &c.outcome, 1) != 1) c.outcome = '?';
    close(pipeEnds[0]);
    return c;
}

void EndChild(pid_t pid, bool kill)
{
    if (pid <= 0) return;
    if (kill) ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

// Whatever keeps the lock file from being used (another user's file, from a
// game once started as the superuser; a folder or a dangling link under its
// name; a file system that refuses locks on it), a second game on the folder
// is still refused, and the folder is free again once the first is gone.
TEST(SaveFolderLockTest, ALockFileThatCannotBeUsedStillKeepsASecondGameOut)
{
    // As the superuser no mode keeps a file from being opened: the games run
    // as an ordinary user then, where that user can reach the folders.
    bool othersReach = true;
    for (fs::path p = fs::temp_directory_path(); p != p.root_path(); p = p.parent_path())
        othersReach = othersReach && (fs::status(p).permissions() & fs::perms::others_exec) != fs::perms::none;
    const uid_t player = geteuid() == 0 && othersReach ? 65534 : 0;
    struct Case {
        const char* what;
        std::function<void(const std::string& lockFile)> make;
        bool ownerHoldsFirst; // the first game is the lock file's owner's
    };
    const std::vector<Case> cases = {
        {"a folder", [](const std::string& f) { fs::create_directory(f); }, false},
        {"a dangling link", [](const std::string& f) { fs::create_symlink("gone/game.lock", f); }, false},
        {"a link to a file", [](const std::string& f) { fs::create_symlink("other", f); }, false},
        {"another user's file the player may not open",
         [](const std::string& f) {
             std::ofstream(f) << "";
             fs::permissions(f, fs::perms::none);
         },
         false},
        {"another user's file, held by that user's game",
         [](const std::string& f) {
             std::ofstream(f) << "";
             fs::permissions(f, fs::perms::none);
         },
         true},
        {"a file on which the file system refuses locks", [](const std::string&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ktest::TempDir dir;
        const std::string folder = dir.Path() + "/";
        std::ofstream(folder + "other") << "";
        // The player's own save folder.
        fs::permissions(dir.Path(), fs::perms::all);
        c.make(folder + SaveFolderLock::kFileName);
        ktest::FailingCalls calls;
        if (std::string(c.what).find("refuses locks") != std::string::npos)
            calls.Set([](ktest::Call call, const std::string& path) {
                return call == ktest::Call::Flock && path.size() > 9 &&
                               path.compare(path.size() - 9, 9, "game.lock") == 0
                           ? ENOLCK
                           : 0;
            });
        const uid_t firstUser = c.ownerHoldsFirst ? 0 : player;
        const LockChild first = TakeInChild(folder, firstUser, true);
        EXPECT_EQ('H', first.outcome);
        const LockChild second = TakeInChild(folder, player, false);
        EXPECT_EQ('B', second.outcome);
        EndChild(second.pid, false);
        EndChild(first.pid, true);
        const LockChild after = TakeInChild(folder, player, false);
        EXPECT_EQ('H', after.outcome);
        EndChild(after.pid, false);
        calls.Set(nullptr);
        // The lock file is left as it was found.
        if (std::string(c.what).find("link") != std::string::npos) {
            EXPECT_TRUE(fs::is_symlink(folder + SaveFolderLock::kFileName));
        }
        EXPECT_FALSE(fs::exists(folder + "gone"));
    }
}

// With no lock to be had at all, the game is told so (and goes on).
TEST(SaveFolderLockTest, NoLockAnywhereIsUnavailableWithTheReason)
{
    ktest::TempDir dir;
    const std::string folder = dir.Path() + "/";
    auto noLocks = std::make_unique<ktest::FailingCalls>(ktest::FailOn(ktest::Call::Flock, "", ENOLCK));
    SaveFolderLock lock;
    std::string why;
    EXPECT_EQ(SaveFolderLock::Outcome::Unavailable, lock.Take(folder, &why));
    EXPECT_EQ(platform::ErrorText(ENOLCK), why);
    EXPECT_FALSE(lock.Holds(folder));
    noLocks.reset();
    EXPECT_EQ(SaveFolderLock::Outcome::Held, lock.Take(folder));
}
