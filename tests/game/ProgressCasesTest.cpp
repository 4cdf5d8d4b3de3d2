// Players' progress across save folders that come and go, copies that went
// apart, names the file systems fold, a second game and saves that fail:
// each case through the game manager (or the store a second game runs) on
// real temporary folders.
#include "GameFixture.h"

#include "src/Base/GameManager/NameForm.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "src/Base/ProfileStore/ProfileStore.h"
#include "src/Base/ProfileStore/StoreMarks.h"
#include "src/Base/ProfileStore/StoreOpen.h"
#include "support/FailingCalls.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// The files in a folder whose names begin with `start`.
std::vector<std::string> FilesStarting(const std::string& folder, const std::string& start)
{
    std::vector<std::string> found;
    if (!fs::is_directory(folder)) return found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(start, 0) == 0) found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    return found;
}

// The levels a state file's text records as won.
std::vector<std::string> WonIn(const std::string& text)
{
    XMLDocument doc("GameState");
    if (!doc.LoadFromText(text) || !doc.GetRoot()) return {};
    CGameState st;
    ReadGameStates(*doc.GetRoot(), st);
    const CGameStateRecord* r = st.GetState("Won");
    return r ? r->GetValues() : std::vector<std::string>();
}

class ProgressCases : public GameFixture {
protected:
    std::string usual = dir / "usual/";
    std::string fallback = dir / "fallback/";
    std::vector<std::string> told;

    // One start in `folder` as the game makes it: the other save folders it
    // can read now, and the usual one when it could not be written.
    GameManager* Start(const std::string& folder, const std::vector<std::string>& others,
                       const std::string& skipped = "")
    {
        GameManager::DestroyInstance();
        GameManager* gm = GameManager::Instance();
        gm->SetSaveFolder(folder);
        gm->SetPlayersFile("data\\users.xml");
        gm->SetGameSettings(&settings);
        gm->SetMessageSink([this](const std::string&, const std::string& text) { told.push_back(text); });
        gm->SettleSaveFolder(others, skipped, skipped.empty() ? "" : "Read-only file system");
        told.clear();
        gm->LoadPlayers();
        return gm;
    }
    static void Win(GameManager* gm, const std::string& name, const std::string& level)
    {
        ASSERT_NE(nullptr, gm->GetPlayer(name)) << name;
        gm->GetPlayer(name)->GetGameState()->AddState("Won", level);
        ASSERT_TRUE(gm->SavePlayers());
    }
    // Both folders emptied, then Anna made in the usual folder, with win 1.
    GameManager* AnnaWithWin1()
    {
        fs::remove_all(usual);
        fs::remove_all(fallback);
        GameManager* gm = Start(usual, {fallback});
        EXPECT_TRUE(gm->AddPlayer("Anna"));
        Win(gm, "Anna", "1");
        return gm;
    }
    // Anna wins 1 in the usual folder, then 2 in the fallback at a start
    // while the usual folder is read-only.
    GameManager* AnnaWonInBothFolders()
    {
        GameManager* gm = Start(usual, {fallback});
        EXPECT_TRUE(gm->AddPlayer("Anna"));
        Win(gm, "Anna", "1");
        gm = Start(fallback, {usual}, usual);
        Win(gm, "Anna", "2");
        return gm;
    }
    static std::vector<std::string> Won(GameManager* gm, const std::string& name)
    {
        Player* p = gm->GetPlayer(name);
        CGameStateRecord* r = p ? p->GetGameState()->GetState("Won") : nullptr;
        return r ? r->GetValues() : std::vector<std::string>{p ? "(none)" : "(no profile)"};
    }
    static std::vector<std::string> Names(GameManager* gm)
    {
        std::vector<std::string> names;
        for (const auto& p : gm->GetPlayers()) names.push_back(p->GetName());
        return names;
    }
    // Another copy of the game, on the usual folder through its own store,
    // wins a level for its one profile and saves.
    void AnotherGameWins(const std::string& level)
    {
        profilestore::ProfileStore other(profilestore::RealStoreFiles(), usual, "data/users.xml");
        profilestore::ProfileStore::Players players;
        other.Load({}, players);
        ASSERT_EQ(1u, players.size());
        players[0]->GetGameState()->AddState("Won", level);
        ASSERT_TRUE(other.Save(players).problem.empty());
    }
    std::string AllTold() const
    {
        std::string all;
        for (const std::string& t : told) all += t + "\n";
        return all;
    }
};

using Levels = std::vector<std::string>;

} // namespace

// Anna wins 1 and 2 in the usual folder; at a start without it the player
// makes "anna" in the fallback, who wins 5. When the usual folder is back
// both are offered, the newcomer under a name of its own, told once; no
// file is written over the other's. The same for names that differ in the
// case of other letters or in how an accent is written.
TEST_F(ProgressCases, NamesThatLookAlikeAreTwoProfilesNeverOneFile)
{
    struct Case {
        const char* what;
        std::string first, second;
    } cases[] = {
        {"case", "Anna", "anna"},
        {"upper case", "Bob", "BOB"},
        {"accented case", "\xC3\x84rger", "\xC3\xA4rger"},                    // Ärger, ärger
        {"decomposed", "Zo\xC3\xAB", "Zoe\xCC\x88"},                          // Zoë composed, then decomposed
        {"decomposed upper", "Zo\xC3\xAB", "ZOE\xCC\x88"},                    // ZOË decomposed
        {"cyrillic", "\xD0\x90\xD0\xBD\xD1\x8F", "\xD0\xB0\xD0\xBD\xD1\x8F"}, // Аня, аня
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(usual);
        fs::remove_all(fallback);
        GameManager* gm = Start(usual, {fallback});
        ASSERT_TRUE(gm->AddPlayer(c.first));
        // One name for the player: refused as existing already.
        EXPECT_FALSE(gm->AddPlayer(c.second));
        Win(gm, c.first, "1");
        Win(gm, c.first, "2");
        const std::string firstFile = gm->StateFilePath(c.first);
        // The usual folder is not there at this start.
        gm = Start(fallback, {});
        ASSERT_TRUE(gm->AddPlayer(c.second));
        Win(gm, c.second, "5");

        gm = Start(usual, {fallback});
        ASSERT_EQ(2, gm->GetProfilesCount()) << AllTold();
        EXPECT_EQ(c.first, gm->GetPlayerIndex(0)->GetName());
        EXPECT_EQ((Levels{"1", "2"}), Won(gm, c.first));
        const std::string renamed = gm->GetPlayerIndex(1)->GetName();
        EXPECT_NE(NameKey(c.first), NameKey(renamed));
        EXPECT_EQ(c.second + " (2)", renamed);
        EXPECT_EQ((Levels{"5"}), Won(gm, renamed));
        EXPECT_EQ((Levels{"1", "2"}), WonIn(ktest::ReadFile(firstFile)));
        EXPECT_NE(std::string::npos, AllTold().find("Two different profiles are named " + c.second +
                                                    "; one of them is now called " + renamed + "."))
            << AllTold();
        // Told once; both stay.
        gm = Start(usual, {fallback});
        EXPECT_EQ((std::vector<std::string>{c.first, renamed}), Names(gm));
        EXPECT_EQ("", AllTold());
        EXPECT_EQ((Levels{"5"}), Won(gm, renamed));
        // In the fallback the renamed copy takes the place of its older self.
        gm = Start(fallback, {usual});
        EXPECT_EQ(2, gm->GetProfilesCount()) << AllTold();
        EXPECT_EQ((Levels{"5"}), Won(gm, renamed));
        EXPECT_EQ((Levels{"1", "2"}), Won(gm, c.first));
    }
}

// Copies that went apart (the usual folder unreadable at one start, the
// fallback's older copy played there): both stay, the usual folder's is
// offered and the other is kept beside it and told once, in plain words,
// with where it is. However many levels were won there.
TEST_F(ProgressCases, CopiesThatWentApartAreBothKeptAndToldOnce)
{
    for (int winsThere : {1, 3}) {
        SCOPED_TRACE(winsThere);
        fs::remove_all(usual);
        fs::remove_all(fallback);
        GameManager* gm = Start(usual, {fallback});
        ASSERT_TRUE(gm->AddPlayer("Ann"));
        Win(gm, "Ann", "1");
        // The usual folder cannot be written: Ann comes along to the fallback.
        gm = Start(fallback, {usual}, usual);
        EXPECT_EQ((Levels{"1"}), Won(gm, "Ann"));
        gm = Start(usual, {fallback});
        Win(gm, "Ann", "2");
        Win(gm, "Ann", "3");
        // The usual folder cannot even be read: the fallback's older copy.
        gm = Start(fallback, {}, usual);
        EXPECT_EQ((Levels{"1"}), Won(gm, "Ann"));
        for (int i = 0; i < winsThere; ++i) Win(gm, "Ann", "5" + std::to_string(i));

        gm = Start(usual, {fallback});
        ASSERT_EQ(1, gm->GetProfilesCount());
        EXPECT_EQ((Levels{"1", "2", "3"}), Won(gm, "Ann"));
        const std::vector<std::string> kept = FilesStarting(usual + "data/", "Ann_state.xml.other-");
        ASSERT_EQ(1u, kept.size());
        EXPECT_EQ(winsThere, int(WonIn(ktest::ReadFile(kept[0])).size()) - 1);
        EXPECT_EQ("Another copy of the progress of Ann differs from the one in " + usual +
                      ": the game goes on with the one in " + usual + " and keeps the other beside it (" + kept[0] +
                      ").\n",
                  AllTold());
        // Once: the next starts have nothing to say, in either folder.
        gm = Start(usual, {fallback});
        EXPECT_EQ("", AllTold());
        EXPECT_EQ((Levels{"1", "2", "3"}), Won(gm, "Ann"));
        gm = Start(fallback, {usual}, usual);
        EXPECT_EQ((Levels{"1", "2", "3"}), Won(gm, "Ann"));
        gm = Start(usual, {fallback});
        EXPECT_EQ("", AllTold());
        EXPECT_EQ(1u, FilesStarting(usual + "data/", "Ann_state.xml.other-").size());
    }
}

// The same copies that went apart, at a start where neither folder's data
// folder can be written: nothing can be kept beside the copy offered, so the
// other stays where it is, untouched, and the player is told which profile
// and where it lies. A start that can keep it keeps it beside the other.
TEST_F(ProgressCases, ACopyThatWentApartAndCannotBeKeptIsNamedWithItsFolder)
{
    GameManager* gm = Start(usual, {fallback});
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    Win(gm, "Ann", "1");
    gm = Start(fallback, {usual}, usual);
    gm = Start(usual, {fallback});
    Win(gm, "Ann", "2");
    gm = Start(fallback, {}, usual);
    Win(gm, "Ann", "5");
    const std::string there = ktest::ReadFile(fallback + "data/Ann_state.xml");
    {
        // No new file can be made in either data folder (a temporary, or
        // the probe that asks whether one can be).
        const ktest::FailingCalls fault([&](ktest::Call call, const std::string& path) {
            const bool data = path.rfind(usual + "data/", 0) == 0 || path.rfind(fallback + "data/", 0) == 0;
            const bool probe = path.size() > 13 && path.compare(path.size() - 13, 13, "writetest.dat") == 0;
            return (call == ktest::Call::Mkostemp || (call == ktest::Call::Open && probe)) && data ? EACCES : 0;
        });
        gm = Start(usual, {fallback});
        EXPECT_EQ((Levels{"1", "2"}), Won(gm, "Ann"));
        EXPECT_NE(std::string::npos,
                  AllTold().find("Another copy of the progress of Ann differs from the one in " + usual +
                                 " and cannot be kept beside it: the game goes on with the one in " + usual +
                                 ", and the other stays as it is in " + fallback + "."))
            << AllTold();
    }
    EXPECT_EQ(there, ktest::ReadFile(fallback + "data/Ann_state.xml"));
    gm = Start(usual, {fallback});
    EXPECT_EQ((Levels{"1", "2"}), Won(gm, "Ann"));
    const std::vector<std::string> kept = FilesStarting(usual + "data/", "Ann_state.xml.other-");
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ((Levels{"1", "5"}), WonIn(ktest::ReadFile(kept[0])));
    EXPECT_NE(std::string::npos, AllTold().find("keeps the other beside it (" + kept[0] + ")")) << AllTold();
}

// A profile brought to the other folder under a name of its own ("Anna
// (2)", beside that folder's "anna"), then played and deleted in its own
// folder: the deletion saw all the progress the renamed copy holds, so that
// copy goes too. The name alone is no progress of the player's.
TEST_F(ProgressCases, AProfileDeletedAfterItsCopyGotANameOfItsOwnElsewhereStaysDeleted)
{
    GameManager* gm = Start(usual, {fallback});
    ASSERT_TRUE(gm->AddPlayer("anna"));
    gm = Start(fallback, {}, usual);
    ASSERT_TRUE(gm->AddPlayer("Anna"));
    gm = Start(usual, {fallback});
    EXPECT_EQ((std::vector<std::string>{"anna", "Anna (2)"}), Names(gm));
    gm = Start(fallback, {}, usual);
    Win(gm, "Anna", "3");
    ASSERT_TRUE(gm->DeletePlayer("Anna"));
    gm = Start(usual, {fallback});
    EXPECT_EQ((std::vector<std::string>{"anna"}), Names(gm)) << AllTold();
    gm = Start(fallback, {usual}, usual);
    EXPECT_EQ((std::vector<std::string>{"anna"}), Names(gm)) << AllTold();
}

// Deleting the stale copy while the real one cannot be read deletes only
// what the player saw: the real one, with progress the deletion never saw,
// is offered at the next start.
TEST_F(ProgressCases, DeletingAStaleCopyKeepsTheProgressItNeverSaw)
{
    GameManager* gm = Start(usual, {fallback});
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    ASSERT_TRUE(gm->AddPlayer("Bob"));
    Win(gm, "Ann", "1");
    gm = Start(fallback, {usual}, usual);
    gm = Start(usual, {fallback});
    Win(gm, "Ann", "2");
    // The usual folder unreadable: the stale Ann is deleted, and Bob, whose
    // copy is the same as the usual folder's.
    gm = Start(fallback, {}, usual);
    ASSERT_TRUE(gm->DeletePlayer("Ann"));
    ASSERT_TRUE(gm->DeletePlayer("Bob"));
    gm = Start(usual, {fallback});
    EXPECT_EQ((std::vector<std::string>{"Ann"}), Names(gm));
    EXPECT_EQ((Levels{"1", "2"}), Won(gm, "Ann"));
    gm = Start(fallback, {usual}, usual);
    EXPECT_EQ((std::vector<std::string>{"Ann"}), Names(gm));
    EXPECT_EQ((Levels{"1", "2"}), Won(gm, "Ann"));
}

// A profile of the same name made anew in the fallback (another identity)
// is offered beside the first under a name of its own, told once.
TEST_F(ProgressCases, AProfileOfTheSameNameMadeAnewIsOffered)
{
    GameManager* gm = Start(usual, {fallback});
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    Win(gm, "Ann", "1");
    gm = Start(fallback, {}, usual);
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    Win(gm, "Ann", "7");
    gm = Start(usual, {fallback});
    EXPECT_EQ((std::vector<std::string>{"Ann", "Ann (2)"}), Names(gm));
    EXPECT_EQ((Levels{"1"}), Won(gm, "Ann"));
    EXPECT_EQ((Levels{"7"}), Won(gm, "Ann (2)"));
    EXPECT_NE(std::string::npos, AllTold().find("now called Ann (2)")) << AllTold();
    EXPECT_TRUE(FilesStarting(usual + "data/", "Ann_state.xml.other-").empty());
    gm = Start(usual, {fallback});
    EXPECT_EQ("", AllTold());
    EXPECT_EQ(2, gm->GetProfilesCount());
}

// The usual folder can be read but its data folder not written: the start
// offers the newest copy (saved in the fallback before), saves where it
// can, and says where.
TEST_F(ProgressCases, AFolderThatCannotBeWrittenNeverHidesTheNewerCopy)
{
    GameManager* gm = AnnaWonInBothFolders();
    // Now only the usual folder's data folder cannot be written.
    const ktest::FailingCalls fault(ktest::FailOn(ktest::Call::Write, usual + "data/", EACCES));
    gm = Start(usual, {fallback});
    EXPECT_EQ((Levels{"1", "2"}), Won(gm, "Anna"));
    EXPECT_EQ(fallback, gm->GetSaveFolder());
    EXPECT_EQ("The game cannot save in " + usual + " (Permission denied) and saves in " + fallback + " instead.\n",
              AllTold());
    Win(gm, "Anna", "3");
    EXPECT_EQ((Levels{"1", "2", "3"}), WonIn(ktest::ReadFile(fallback + "data/Anna_state.xml")));
}

// The folder a start moves to (it holds the newer copy, which cannot be
// written in the usual folder) is held before anything is written there. A
// game running there, unseen by the start's first hold (that folder's list
// is gone), refuses the start: that folder's files stay as they are, and no
// lock of this start stays. Free, the start moves there and holds it.
TEST_F(ProgressCases, AStartMovesOnlyToAFolderItHolds)
{
    GameManager* gm = AnnaWonInBothFolders();
    GameManager::DestroyInstance();
    fs::remove(fallback + "data/users.xml");
    const auto filesThere = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(fallback))
            if (e.is_regular_file()) files[e.path().string()] = ktest::ReadFile(e.path().string());
        return files;
    };
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "another game there" : "free");
        SaveFolderLock another;
        if (busy) {
            ASSERT_EQ(SaveFolderLock::Outcome::Held, another.Take(fallback));
        }
        const auto before = filesThere();
        const ktest::FailingCalls fault(ktest::FailOn(ktest::Call::Write, usual + "data/", EACCES));
        SaveFolderLock lock;
        profilestore::Door door(&lock, profilestore::FolderChoice{usual, {fallback}, "", "", true}, "data\\users.xml");
        ASSERT_EQ("", door.Hold().busy);
        GameManager::DestroyInstance();
        gm = GameManager::Instance();
        gm->SetSaveFolder(usual);
        gm->SetPlayersFile("data\\users.xml");
        gm->SetMessageSink([this](const std::string&, const std::string& text) { told.push_back(text); });
        EXPECT_EQ(!busy, gm->LoadPlayers(&door));
        if (busy) {
            EXPECT_EQ(fallback, gm->RefusedBy());
            EXPECT_TRUE(before == filesThere());
            EXPECT_FALSE(lock.Holds(usual));
            EXPECT_EQ(0, gm->GetProfilesCount());
        } else {
            EXPECT_EQ(fallback, gm->GetSaveFolder());
            EXPECT_EQ((Levels{"1", "2"}), Won(gm, "Anna"));
            EXPECT_TRUE(lock.Holds(fallback));
            EXPECT_TRUE(lock.Holds(usual));
        }
    }
}

// A start that moves to the other save folder loads twice: what the first
// load kept aside in the folder it left is told with what the second found.
// Ann's win 3, made in the fallback while the usual folder was out of reach,
// went apart from win 4 made in the usual folder; the first load keeps it
// beside Ann there, then Bob's newer copy, which cannot be written there,
// moves the game to the fallback. The copy that holds win 3 is named.
TEST_F(ProgressCases, AStartThatMovesTellsWhatItsFirstLoadKeptAside)
{
    GameManager* gm = Start(usual, {fallback});
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    Win(gm, "Ann", "1");
    ASSERT_TRUE(gm->AddPlayer("Bob"));
    Win(gm, "Bob", "1");
    // The usual folder cannot be written: both come along to the fallback.
    gm = Start(fallback, {usual}, usual);
    Win(gm, "Ann", "3");
    Win(gm, "Bob", "2");
    // The fallback out of reach: Ann goes on in the usual folder.
    gm = Start(usual, {});
    Win(gm, "Ann", "4");
    {
        const ktest::FailingCalls fault(ktest::FailOn(ktest::Call::Mkostemp, usual + "data/Bob_state.xml", EIO));
        gm = Start(usual, {fallback});
    }
    EXPECT_EQ(fallback, gm->GetSaveFolder());
    EXPECT_EQ((Levels{"1", "2"}), Won(gm, "Bob"));
    const std::vector<std::string> kept = FilesStarting(usual + "data/", "Ann_state.xml.other-");
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ((Levels{"1", "3"}), WonIn(ktest::ReadFile(kept[0])));
    EXPECT_NE(std::string::npos, AllTold().find("Another copy of the progress of Ann differs")) << AllTold();
    EXPECT_NE(std::string::npos, AllTold().find(kept[0])) << AllTold();
}

// A save whose file cannot be closed after a good sync (a network folder
// may report a lost write there) is no save: the player is told, the file
// keeps what it held, and the next save writes it.
TEST_F(ProgressCases, ASaveWhoseCloseFailsIsNotReportedDone)
{
    GameManager* gm = Start(usual, {});
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    Win(gm, "Ann", "1");
    const std::string path = usual + "data/Ann_state.xml";
    const std::string before = ktest::ReadFile(path);
    {
        const ktest::FailingCalls fault(ktest::FailOn(ktest::Call::Close, path + ".~tmp", EIO));
        gm->GetPlayer("Ann")->GetGameState()->AddState("Won", "2");
        EXPECT_FALSE(gm->SavePlayers());
    }
    EXPECT_EQ(before, ktest::ReadFile(path));
    EXPECT_NE(std::string::npos, AllTold().find("could not be saved")) << AllTold();
    EXPECT_NE(std::string::npos, AllTold().find("(Input/output error)")) << AllTold();
    EXPECT_TRUE(gm->SavePlayers());
    EXPECT_EQ((Levels{"1", "2"}), WonIn(ktest::ReadFile(path)));
}

// A second game (no lock held) that saves its older copy cannot erase the
// first game's win: the file it would replace is not what it read, so that
// file is kept aside and the player told.
TEST_F(ProgressCases, ASecondGameNeverWritesOverAWin)
{
    GameManager* gm = Start(usual, {});
    ASSERT_TRUE(gm->AddPlayer("Anna"));
    Win(gm, "Anna", "1");
    // The first game runs on the same folder through its own store.
    profilestore::ProfileStore first(profilestore::RealStoreFiles(), usual, "data/users.xml");
    profilestore::ProfileStore::Players firstPlayers;
    first.Load({}, firstPlayers);
    gm = Start(usual, {}); // the second game
    ASSERT_EQ(1u, firstPlayers.size());
    firstPlayers[0]->GetGameState()->AddState("Won", "2");
    EXPECT_TRUE(first.Save(firstPlayers).problem.empty());
    Win(gm, "Anna", "3");
    const std::vector<std::string> kept = FilesStarting(usual + "data/", "Anna_state.xml.other-");
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ((Levels{"1", "2"}), WonIn(ktest::ReadFile(kept[0])));
    EXPECT_EQ("The saved progress of Anna in " + usual +
                  "data/ was changed by another copy of the game meanwhile. Both are kept: this game goes on with "
                  "its own, and the other is kept as " +
                  kept[0] + ".\n",
              AllTold());
    // The quit's save: the box was seen, so the next start does not tell it
    // again (a game killed before that save has the next start tell it).
    ASSERT_TRUE(gm->SavePlayers());
    gm = Start(usual, {});
    EXPECT_EQ((Levels{"1", "3"}), Won(gm, "Anna"));
    EXPECT_EQ("", AllTold());

    // Nor can the second game's deletion erase the first game's new win.
    AnotherGameWins("4");
    ASSERT_TRUE(gm->DeletePlayer("Anna"));
    gm = Start(usual, {});
    EXPECT_EQ((Levels{"1", "3", "4"}), Won(gm, "Anna"));
}

// A save never writes over a state file it cannot read now: what lies there
// may be another game's win. The save fails and is told, and the next save
// that can read it keeps those bytes aside before it writes.
TEST_F(ProgressCases, ASaveNeverWritesOverAFileItCannotReadNow)
{
    GameManager* gm = Start(usual, {});
    ASSERT_TRUE(gm->AddPlayer("Anna"));
    Win(gm, "Anna", "1");
    AnotherGameWins("2");
    const std::string path = usual + "data/Anna_state.xml";
    gm->GetPlayer("Anna")->GetGameState()->AddState("Won", "3");
    {
        const ktest::FailingCalls fault([&](ktest::Call call, const std::string& name) {
            return call == ktest::Call::Open && name == path ? EACCES : 0;
        });
        told.clear();
        EXPECT_FALSE(gm->SavePlayers());
        EXPECT_NE(std::string::npos, AllTold().find("could not be saved")) << AllTold();
    }
    EXPECT_EQ((Levels{"1", "2"}), WonIn(ktest::ReadFile(path)));
    ASSERT_TRUE(gm->SavePlayers());
    const std::vector<std::string> kept = FilesStarting(usual + "data/", "Anna_state.xml.other-");
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ((Levels{"1", "2"}), WonIn(ktest::ReadFile(kept[0])));
    EXPECT_EQ((Levels{"1", "3"}), WonIn(ktest::ReadFile(path)));
}

// A new profile whose first write fails is not listed; the failure is told,
// and the next start does not call it damaged.
TEST_F(ProgressCases, AProfileNeverSavedIsNotCalledDamaged)
{
    GameManager* gm = Start(usual, {});
    ASSERT_TRUE(gm->AddPlayer("Ann"));
    {
        const ktest::FailingCalls fault([](ktest::Call call, const std::string& path) {
            return call == ktest::Call::Write && path.find("Bob_state.xml") != std::string::npos ? ENOSPC : 0;
        });
        EXPECT_FALSE(gm->AddPlayer("Bob"));
        EXPECT_NE(std::string::npos, AllTold().find("could not be saved")) << AllTold();
        EXPECT_FALSE(gm->SavePlayers());
    }
    gm = Start(usual, {});
    EXPECT_EQ("", gm->last_players_load_result_);
    EXPECT_EQ((std::vector<std::string>{"Ann"}), Names(gm));
    EXPECT_EQ("", AllTold());
}

// Deletion records stay small and bounded however often a large profile is
// made and deleted, and a deleted profile does not come back from a folder
// that still holds it.
TEST_F(ProgressCases, DeletionRecordsAreSmallAndBounded)
{
    GameManager* gm = Start(usual, {fallback});
    ASSERT_TRUE(gm->AddPlayer("Cy"));
    Win(gm, "Cy", "1");
    gm = Start(fallback, {usual}, usual);
    ASSERT_EQ(1, gm->GetProfilesCount());
    gm = Start(usual, {fallback});
    ASSERT_TRUE(gm->DeletePlayer("Cy"));
    auto cycles = [&](int count) {
        for (int cycle = 0; cycle < count; ++cycle) {
            ASSERT_TRUE(gm->AddPlayer("Cy"));
            gm->GetPlayer("Cy")->GetGameState()->AddState("Big", std::string(kMaxStateBytes - 64, 'x'));
            ASSERT_TRUE(gm->SavePlayers());
            ASSERT_TRUE(gm->DeletePlayer("Cy"));
        }
    };
    cycles(5);
    std::vector<std::string> records = FilesStarting(usual + "data/", "Cy_state.xml.deleted-");
    EXPECT_EQ(6u, records.size());
    std::uintmax_t bytes = 0;
    for (const std::string& r : records) bytes += fs::file_size(r);
    EXPECT_LT(bytes, 6u * 1024u);
    gm = Start(usual, {fallback});
    EXPECT_EQ(0, gm->GetProfilesCount());
    cycles(7);
    records = FilesStarting(usual + "data/", "Cy_state.xml.deleted-");
    EXPECT_EQ(10u, records.size());
    gm = Start(usual, {});
    EXPECT_EQ(0, gm->GetProfilesCount());
}

// The save folder's files are found by their exact names only: "anna" is no
// way to "Anna"'s file, as the game's data paths would allow.
TEST_F(ProgressCases, SaveFilesAreFoundByTheirExactNames)
{
    fs::create_directories(usual + "data");
    ktest::WriteFile(usual + "data/Anna_state.xml", "Anna's");
    profilestore::StoreFiles& files = profilestore::RealStoreFiles();
    std::string text;
    int error = 0;
    EXPECT_EQ(profilestore::ReadResult::Missing, files.Read(usual + "data/anna_state.xml", &text, 1000, &error));
    EXPECT_TRUE(files.WriteWhole(usual + "data/anna_state.xml", "anna's"));
    EXPECT_TRUE(files.Remove(usual + "DATA/Anna_state.xml"));
    EXPECT_EQ("Anna's", ktest::ReadFile(usual + "data/Anna_state.xml"));
    EXPECT_EQ("anna's", ktest::ReadFile(usual + "data/anna_state.xml"));
    ASSERT_EQ(profilestore::ReadResult::Ok, files.Read(usual + "data/Anna_state.xml", &text, 1000, &error));
    EXPECT_EQ("Anna's", text);
}

// A folder that already holds two profiles whose names look alike (written
// by an earlier version): both are offered, the second under a name of its
// own, and its file is written under that name.
TEST_F(ProgressCases, TwoProfilesOfOneNameInOneFolderAreBothOffered)
{
    fs::create_directories(usual + "data");
    GameManager* gm = Start(usual, {});
    for (const char* name : {"Anna", "anna"}) {
        CGameState st;
        st.AddState("Won", name);
        profilestore::ProfileMark mark;
        mark.name = name;
        mark.id = std::string("id-") + name;
        mark.saves = 1;
        ktest::WriteFile(gm->StateFilePath(name),
                         profilestore::ProfileStore::StateFileText(st, PlayerPreferences(), mark));
    }
    gm = Start(usual, {});
    EXPECT_EQ((std::vector<std::string>{"Anna", "anna (2)"}), Names(gm));
    EXPECT_EQ((Levels{"Anna"}), Won(gm, "Anna"));
    EXPECT_EQ((Levels{"anna"}), Won(gm, "anna (2)"));
    EXPECT_NE(std::string::npos, AllTold().find("now called anna (2)")) << AllTold();
    gm = Start(usual, {});
    EXPECT_EQ((std::vector<std::string>{"Anna", "anna (2)"}), Names(gm));
    EXPECT_EQ("", AllTold());
    EXPECT_EQ(1u, FilesStarting(usual + "data/", "anna_state.xml.old-").size());
}

// The profile the player chose or played last is current again, whichever
// save folder the game saved in then. Bob is current in the usual folder;
// while it is read-only the game saves in the fallback, where the player
// chooses Anna; back in the usual folder, and at every start after, Anna is
// current. A choice made later in the usual folder wins again. A profile
// the game made current itself (Anna deleted) and played there is current
// in the fallback too, over the older choice of Cleo that folder's list
// holds.
TEST_F(ProgressCases, TheProfileChosenOrPlayedLastIsCurrentWhateverFolderItWasSavedIn)
{
    GameManager* gm = Start(usual, {fallback});
    ASSERT_TRUE(gm->AddPlayer("Anna"));
    ASSERT_TRUE(gm->AddPlayer("Bob"));
    ASSERT_TRUE(gm->AddPlayer("Cleo"));
    ASSERT_TRUE(gm->SetCurrPlayer("Bob"));
    ASSERT_TRUE(gm->SavePlayers());
    gm = Start(fallback, {usual}, usual);
    ASSERT_NE(nullptr, gm->GetCurrPlayer());
    EXPECT_EQ("Bob", gm->GetCurrPlayer()->GetName());
    ASSERT_TRUE(gm->SetCurrPlayer("Anna"));
    Win(gm, "Anna", "2");
    for (int start = 0; start < 2; ++start) {
        gm = Start(usual, {fallback});
        ASSERT_NE(nullptr, gm->GetCurrPlayer());
        EXPECT_EQ("Anna", gm->GetCurrPlayer()->GetName()) << "start " << start;
        EXPECT_EQ((Levels{"2"}), Won(gm, "Anna"));
        ASSERT_TRUE(gm->SavePlayers());
    }
    ASSERT_TRUE(gm->SetCurrPlayer("Bob"));
    ASSERT_TRUE(gm->SavePlayers());
    gm = Start(fallback, {usual}, usual);
    EXPECT_EQ("Bob", gm->GetCurrPlayer()->GetName());
    ASSERT_TRUE(gm->SetCurrPlayer("Cleo"));
    ASSERT_TRUE(gm->SavePlayers());
    gm = Start(usual, {fallback});
    ASSERT_EQ("Cleo", gm->GetCurrPlayer()->GetName());
    ASSERT_TRUE(gm->SetCurrPlayer("Anna"));
    ASSERT_TRUE(gm->SavePlayers());
    // Deleted: at the next start another profile is current without a
    // choice, and played.
    ASSERT_TRUE(gm->DeletePlayer("Anna"));
    gm = Start(usual, {fallback});
    ASSERT_NE(nullptr, gm->GetCurrPlayer());
    const std::string played = gm->GetCurrPlayer()->GetName();
    EXPECT_NE("Cleo", played);
    Win(gm, played, "3");
    gm = Start(fallback, {usual}, usual);
    ASSERT_NE(nullptr, gm->GetCurrPlayer());
    EXPECT_EQ(played, gm->GetCurrPlayer()->GetName());
    gm = Start(usual, {fallback});
    ASSERT_NE(nullptr, gm->GetCurrPlayer());
    EXPECT_EQ(played, gm->GetCurrPlayer()->GetName());
}

// Anna wins 1 in the usual folder. Her drive is not mounted at one start:
// the player makes "Anna" again in the fallback (another identity), who wins
// 5, and is offered as "Anna (2)" when the drive is back. Played on in the
// fallback, where she is still "Anna", her later wins are brought at every
// return: a name of her own is no progress of hers. A later start in the
// fallback takes the new name with all her wins, told as a name, not as
// newer progress.
TEST_F(ProgressCases, ARenamedProfilesLaterPlayIsBroughtAtEveryReturn)
{
    const std::string parked = dir / "usual-unmounted";
    GameManager* gm = Start(usual, {fallback});
    ASSERT_TRUE(gm->AddPlayer("Anna"));
    Win(gm, "Anna", "1");
    fs::rename(usual, parked);
    gm = Start(fallback, {usual});
    ASSERT_TRUE(gm->AddPlayer("Anna"));
    Win(gm, "Anna", "5");
    fs::rename(parked, usual);
    gm = Start(usual, {fallback});
    EXPECT_EQ((std::vector<std::string>{"Anna", "Anna (2)"}), Names(gm));
    Levels wins{"5"};
    for (const char* level : {"6", "7"}) {
        SCOPED_TRACE(level);
        fs::rename(usual, parked);
        gm = Start(fallback, {usual});
        EXPECT_EQ((std::vector<std::string>{"Anna"}), Names(gm));
        Win(gm, "Anna", level);
        wins.push_back(level);
        fs::rename(parked, usual);
        gm = Start(usual, {fallback});
        EXPECT_EQ((std::vector<std::string>{"Anna", "Anna (2)"}), Names(gm)) << AllTold();
        EXPECT_EQ((Levels{"1"}), Won(gm, "Anna"));
        EXPECT_EQ(wins, Won(gm, "Anna (2)")) << AllTold();
        EXPECT_EQ(std::string::npos, AllTold().find("differs")) << AllTold();
        EXPECT_TRUE(
            FilesStarting(usual + "data/", fs::path(gm->StateFilePath("Anna (2)")).filename().string() + ".other-")
                .empty());
        EXPECT_TRUE(FilesStarting(usual + "data/", "Anna_state.xml.other-").empty());
    }
    // A start in the fallback while the usual folder is read-only.
    gm = Start(fallback, {usual}, usual);
    EXPECT_EQ((std::vector<std::string>{"Anna (2)", "Anna"}), Names(gm)) << AllTold();
    EXPECT_EQ(wins, Won(gm, "Anna (2)"));
    EXPECT_EQ((Levels{"1"}), Won(gm, "Anna"));
    EXPECT_EQ(wins, WonIn(ktest::ReadFile(gm->StateFilePath("Anna (2)"))));
    EXPECT_EQ(std::string::npos, AllTold().find("Newer progress of Anna (2)")) << AllTold();
    EXPECT_EQ(std::string::npos, AllTold().find("Anna (2), saved in")) << AllTold();
    EXPECT_TRUE(FilesStarting(fallback + "data/", "Anna_state.xml.other-").empty());
    gm = Start(usual, {fallback});
    EXPECT_EQ(wins, Won(gm, "Anna (2)"));
    EXPECT_EQ("", AllTold());
}

// A deletion record removes only the progress it saw. Anna's older copy
// (save 2, win 1) was deleted, and its record lies in one folder; the usual
// folder holds Anna at save 4 (wins 1-3), saved after it. Records in an
// earlier version's shape (the whole file moved aside) and in today's both
// leave her as she is; a record of the very copy deletes it. An earlier
// version's empty record cannot say what it saw: the copy is not offered,
// and is kept aside and told.
TEST_F(ProgressCases, ADeletionRecordRemovesOnlyTheProgressItSaw)
{
    enum class Shape { WholeFileOfSave2, TodaysOfSave2, WholeFileOfSave4, Empty };
    struct Case {
        const char* what;
        Shape shape;
        bool inFallback;
        bool offered;
    } cases[] = {
        {"an earlier record of save 2 here", Shape::WholeFileOfSave2, false, true},
        {"an earlier record of save 2 in the fallback", Shape::WholeFileOfSave2, true, true},
        {"today's record of save 2 here", Shape::TodaysOfSave2, false, true},
        {"today's record of save 2 in the fallback", Shape::TodaysOfSave2, true, true},
        {"an earlier record of save 4 here", Shape::WholeFileOfSave4, false, false},
        {"an earlier record of save 4 in the fallback", Shape::WholeFileOfSave4, true, false},
        {"an earlier empty record here", Shape::Empty, false, false},
        {"an earlier empty record in the fallback", Shape::Empty, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameManager* gm = AnnaWithWin1();
        ASSERT_NE(nullptr, gm->GetPlayer("Anna"));
        const std::string path = gm->StateFilePath("Anna");
        const std::string save2 = ktest::ReadFile(path);
        const profilestore::ProfileMark mark2 = gm->GetStore()->MarkOf("Anna");
        ASSERT_EQ(2u, mark2.saves);
        Win(gm, "Anna", "2");
        Win(gm, "Anna", "3");
        const std::string save4 = ktest::ReadFile(path);
        std::string record;
        switch (c.shape) {
        case Shape::WholeFileOfSave2:
            record = save2;
            break;
        case Shape::WholeFileOfSave4:
            record = save4;
            break;
        case Shape::TodaysOfSave2: {
            std::string versions;
            for (const auto& [place, count] : mark2.versions)
                versions += (versions.empty() ? "" : " ") + place + ":" + std::to_string(count);
            record = "<Deleted Name=\"Anna\" Id=\"" + mark2.id + "\" Saves=\"2\" Order=\"" +
                     std::to_string(mark2.order) + "\" Token=\"" + mark2.token + "\" Versions=\"" + versions + "\"/>";
            break;
        }
        case Shape::Empty:
            break;
        }
        const std::string folder = c.inFallback ? fallback : usual;
        fs::create_directories(folder + "data");
        ktest::WriteFile(folder + "data/Anna_state.xml.deleted-" + mark2.id, record);

        gm = Start(usual, {fallback});
        if (c.offered) {
            EXPECT_EQ((std::vector<std::string>{"Anna"}), Names(gm)) << AllTold();
            EXPECT_EQ((Levels{"1", "2", "3"}), Won(gm, "Anna"));
            EXPECT_EQ(save4, ktest::ReadFile(path));
            EXPECT_EQ("", AllTold());
            // And again: the record, however it is read, deletes nothing later.
            gm = Start(usual, {fallback});
            EXPECT_EQ((Levels{"1", "2", "3"}), Won(gm, "Anna"));
            continue;
        }
        EXPECT_EQ(0, gm->GetProfilesCount()) << AllTold();
        EXPECT_FALSE(fs::exists(path));
        const std::vector<std::string> kept = FilesStarting(usual + "data/", "Anna_state.xml.kept-");
        if (c.shape == Shape::WholeFileOfSave4) {
            // The very copy the record saw: deleted as the player asked.
            EXPECT_TRUE(kept.empty());
            EXPECT_EQ("", AllTold());
        } else {
            // What the record saw cannot be known: kept aside and told.
            ASSERT_EQ(1u, kept.size());
            EXPECT_EQ(save4, ktest::ReadFile(kept[0]));
            EXPECT_NE(std::string::npos, AllTold().find(kept[0])) << AllTold();
        }
        gm = Start(usual, {fallback});
        EXPECT_EQ(0, gm->GetProfilesCount());
        EXPECT_EQ("", AllTold());
    }
}

// Two copies of Anna went apart at one count: from her save with win 1,
// one copy won 2 and another (the file put back by hand, as from a backup)
// won 5. A record of the first one's deletion that says what it saw but
// carries no token of its write (an earlier version's, brought up to
// date) lies here or in the fallback: it saw win 2, never win 5, so the
// copy with win 5 stays, as it is.
TEST_F(ProgressCases, ARecordWithoutATokenRemovesNoOtherProgressOfItsCount)
{
    for (const bool inFallback : {false, true}) {
        SCOPED_TRACE(inFallback ? "the record in the fallback" : "the record here");
        GameManager* gm = AnnaWithWin1();
        ASSERT_NE(nullptr, gm->GetPlayer("Anna"));
        const std::string path = gm->StateFilePath("Anna");
        const std::string base = ktest::ReadFile(path);
        Win(gm, "Anna", "2");
        const std::string deleted = ktest::ReadFile(path);
        ktest::WriteFile(path, base);
        gm = Start(usual, {fallback});
        Win(gm, "Anna", "5");
        const std::string kept = ktest::ReadFile(path);
        profilestore::ProfileMark seen, copy;
        ASSERT_TRUE(profilestore::ProfileStore::ReadMark(deleted, &seen));
        ASSERT_TRUE(profilestore::ProfileStore::ReadMark(kept, &copy));
        ASSERT_EQ(seen.versions, copy.versions);
        seen.token.clear();
        const std::string folder = inFallback ? fallback : usual;
        fs::create_directories(folder + "data");
        ktest::WriteFile(folder + "data/Anna_state.xml.deleted-" + seen.id,
                         profilestore::RecordText(seen, profilestore::BodyOf(deleted)));

        for (int start = 0; start < 2; ++start) {
            gm = Start(usual, {fallback});
            EXPECT_EQ((std::vector<std::string>{"Anna"}), Names(gm)) << start << "\n" << AllTold();
            EXPECT_EQ((Levels{"1", "5"}), Won(gm, "Anna")) << start;
            EXPECT_EQ(kept, ktest::ReadFile(path)) << start;
        }
    }
}

// Two games on one folder with no lock to be had: game A checks Anna's file
// and starts a slow write; game B, while A's sync lasts, checks the same old
// bytes, saves win 3 and reports it done; then A's write lands. Neither win
// is lost: each is in the file or kept aside and told (by either game), and
// the next start offers the file and tells nothing new of it.
TEST_F(ProgressCases, TwoSavesThatOverlapWithoutALockLoseNoWin)
{
    GameManager* gm = Start(usual, {});
    ASSERT_TRUE(gm->AddPlayer("Anna"));
    Win(gm, "Anna", "1");
    const std::string path = usual + "data/Anna_state.xml";
    profilestore::ProfileStore b(profilestore::RealStoreFiles(), usual, "data/users.xml");
    profilestore::ProfileStore::Players bPlayers;
    b.Load({}, bPlayers);
    ASSERT_EQ(1u, bPlayers.size());
    bool bSaved = false;
    profilestore::StoreOutcome bOutcome;
    {
        // B's whole save runs while A's write of the state file syncs.
        const ktest::FailingCalls fault([&](ktest::Call call, const std::string& name) {
            if (call != ktest::Call::Fsync || ktest::Target(name) != path || bSaved) return 0;
            bSaved = true;
            bPlayers[0]->GetGameState()->AddState("Won", "3");
            bOutcome = b.Save(bPlayers);
            return 0;
        });
        gm->GetPlayer("Anna")->GetGameState()->AddState("Won", "2");
        told.clear();
        gm->SavePlayers();
    }
    ASSERT_TRUE(bSaved);
    EXPECT_TRUE(bOutcome.problem.empty()) << bOutcome.problem;
    // Where each win lies: the file, or a copy kept aside that a game told.
    std::string toldFiles = AllTold();
    for (const std::string& k : bOutcome.keptAside) toldFiles += k + "\n";
    for (const char* level : {"2", "3"}) {
        SCOPED_TRACE(level);
        bool safe = false;
        for (const std::string& file : FilesStarting(usual + "data/", "Anna_state.xml")) {
            const Levels won = WonIn(ktest::ReadFile(file));
            if (std::find(won.begin(), won.end(), level) == won.end()) continue;
            safe = safe || file == path || toldFiles.find(file) != std::string::npos;
        }
        EXPECT_TRUE(safe) << toldFiles;
    }
    gm = Start(usual, {});
    EXPECT_EQ(1, gm->GetProfilesCount());
    EXPECT_TRUE(FilesStarting(usual + "data/", "Anna_state.xml.saving").empty());
}

// A deletion record of an earlier version's shape (the whole older copy
// moved aside, here after one win) lies in another save folder: it saw one
// win, so the profile with three stays, offered, at every start.
TEST_F(ProgressCases, AnEarlierVersionsDeletionRecordRemovesNoProgressItNeverSaw)
{
    GameManager* gm = Start(usual, {fallback});
    ASSERT_TRUE(gm->AddPlayer("Anna"));
    Win(gm, "Anna", "1");
    const std::string older = ktest::ReadFile(usual + "data/Anna_state.xml");
    Win(gm, "Anna", "2");
    Win(gm, "Anna", "3");
    profilestore::ProfileMark mark;
    ASSERT_TRUE(profilestore::ProfileStore::ReadMark(older, &mark));
    fs::create_directories(fallback + "data");
    ktest::WriteFile(fallback + "data/Anna_state.xml.deleted-" + mark.id, older);
    for (int start = 0; start < 2; ++start) {
        gm = Start(usual, {fallback});
        EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Won(gm, "Anna")) << start;
    }
}
