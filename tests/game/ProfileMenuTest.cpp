// The player's profiles across starts of the real game, made and chosen
// through the main menu's own buttons, with the save folder broken and
// mended between starts as an unlucky player meets it: a folder where the
// profile list should be, a damaged list, a usual save folder that is full
// for a while, a second copy of the game started beside the first, more
// saved games than the menu has rows for. The game runs headless from the committed data in a child
// process; the test checks what the menu said and the files left behind.
#include "FrameLook.h"
#include "GameChild.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "platform/Platform.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/ProfileStore/ProfileStore.h"
#include "src/Extended/ButtonExEntity.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameApp.h"
#include "src/Screens/Common/LoadScreen.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "support/ChildRun.h"
#include "support/FailingCalls.h"
#include "support/Poll.h"
#include "support/ReplayPlatform.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using KelmFramework::CEntity;

namespace {

const char kFolderVar[] = "KV_PROFILE_MENU_DIR";
const char kRunVar[] = "KV_PROFILE_MENU_RUN";

using ktest::Lua;
using ktest::ReadFile;

// ---- the child side ----

bool IsMenu(CEntity* top)
{
    auto* screen = dynamic_cast<CScriptedScreen*>(top);
    return screen && screen->GetName().find("MainMenu") != std::string::npos && screen->IsInputAllowed() &&
           Lua("g_menu.screen == nil") == "false";
}

// Steps that each look at the game once a frame and queue input when ready.
using Steps = ktest::ChildSteps;

std::string Profiles()
{
    return Lua("(function() local t = {} for i = 0, GM:GetProfilesCount() - 1 do "
               "t[#t + 1] = GM:GetPlayerIndex(i):GetName() end return table.concat(t, ',') end)()");
}

void StartUp(Steps& s)
{
    // The logos and the load screen give way to clicks.
    s.Add([&s](CEntity* top) {
        if (IsMenu(top)) {
            s.result["menuMessage"] = Lua("g_menu.message:GetText()");
            s.result["profilesAtStart"] = Profiles();
            s.result["current"] = Lua("GM:GetCurrPlayer() and GM:GetCurrPlayer():GetName()");
            s.result["annaWon"] = Lua("(function() local p = GM:GetPlayer('Anna') local r = p and "
                                      "p:GetGameState():GetState('LevelsWon') local t = {} for i = 0, (r and "
                                      "r:GetSize() or 0) - 1 do t[#t + 1] = r:Get(i) end "
                                      "return table.concat(t, ',') end)()");
            return true;
        }
        if (s.FramesInStep() % 10 == 0) s.r.Click(512, 384);
        return false;
    });
}

// New, the name typed, Enter: what the menu's message line says then.
void MakeProfile(Steps& s, const std::string& name)
{
    s.Add([&s](CEntity* top) {
        if (!IsMenu(top) || Lua("g_menu.mode") != "list") return false;
        s.Press(700, 640); // New
        return true;
    });
    s.Add([&s, name](CEntity*) {
        if (Lua("g_menu.mode") != "create") return false;
        s.r.Type(name.c_str());
        return true;
    });
    s.Add([&s, name](CEntity*) {
        if (Lua("g_menu.typed") != name) return false;
        s.r.Key(0x0D, '\r');
        return true;
    });
    // A refused name leaves the name entry open: Escape closes it.
    s.Add([&s, name](CEntity*) {
        if (s.FramesInStep() < 5) return false;
        s.result["made " + name] = Lua("g_menu.message:GetText()");
        if (Lua("g_menu.mode") == "create") s.r.Key(0x1B, 27);
        return true;
    });
    s.Add([](CEntity*) { return Lua("g_menu.mode") == "list"; });
}

// The profile rows as the player sees them: the rows hidden every other
// frame show which pixels they draw; none may fall on New or Delete, below them or
// off the screen.
std::vector<ButtonExEntity*> Buttons(const std::string& prefix)
{
    std::vector<ButtonExEntity*> found;
    KelmFramework::EntityManager* m = KelmFramework::GetEngine()->GetEntityManager();
    for (CEntity* e : m->GetEntities()) {
        auto* b = dynamic_cast<ButtonExEntity*>(e);
        if (b && b->IsAlive() && b->GetVisibleFlag() && b->GetName().rfind(prefix, 0) == 0) found.push_back(b);
    }
    return found;
}

void LookAtProfileRows(Steps& s)
{
    struct Seen {
        look::Frame shown, hidden, again;
        std::vector<ButtonExEntity*> rows;
    };
    auto seen = std::make_shared<Seen>();
    s.Add([&s, seen](CEntity* top) {
        if (!IsMenu(top) || s.FramesInStep() < 5) return false;
        s.result["rows"] = std::to_string(Buttons("Profile").size());
        s.result["menuRows"] = Lua("MAX_PROFILES");
        if (!look::Grab(&seen->shown)) s.result["failure"] = "no frame to read back";
        seen->rows = Buttons("Profile");
        for (ButtonExEntity* b : seen->rows) b->SetVisible(false);
        return true;
    });
    s.Add([seen](CEntity*) {
        look::Grab(&seen->hidden);
        for (ButtonExEntity* b : seen->rows) b->SetVisible(true);
        return true;
    });
    s.Add([seen](CEntity*) {
        look::Grab(&seen->again);
        for (ButtonExEntity* b : seen->rows) b->SetVisible(false);
        return true;
    });
    s.Add([&s, seen](CEntity*) {
        look::Frame hiddenAgain;
        look::Grab(&hiddenAgain);
        for (ButtonExEntity* b : seen->rows) b->SetVisible(true);
        const auto drawn = look::TextPixels(seen->shown, seen->hidden, seen->again, hiddenAgain);
        look::Rect rows;
        for (const auto& [x, y] : drawn) rows.Add(x, y);
        s.result["rowsDrawn"] = rows.Text();
        std::string problems;
        for (ButtonExEntity* b : Buttons("New"))
            if (look::ButtonRect(*b).Intersects(rows)) problems += "rows reach New; ";
        for (ButtonExEntity* b : Buttons("Delete")) {
            const look::Rect del = look::ButtonRect(*b);
            for (const auto& [x, y] : drawn)
                if (del.Contains(x, y) || y >= del.y0) {
                    problems += "rows reach Delete or below it; ";
                    break;
                }
        }
        if (!rows.Empty() && (rows.y1 >= look::kScreenH - 1 || rows.x1 >= look::kScreenW - 1))
            problems += "rows reach the screen's edge; ";
        if (rows.Empty()) problems += "no rows drawn; ";
        for (const std::string& p : look::CheckInsideScreen(Buttons("Profile"), drawn)) problems += p + "; ";
        s.result["rowProblems"] = problems;
        if (!problems.empty()) look::SavePng(seen->shown, "profile-rows.png");
        return true;
    });
}

void Quit(Steps& s)
{
    s.Add([&s](CEntity* top) {
        if (!IsMenu(top)) return false;
        s.result["profilesAtEnd"] = Profiles();
        for (const char* key : {"PROFILE_EXISTS", "PROFILE_CREATED", "PROFILE_NOT_SAVED", "PROFILES_FOUND",
                                "PROFILES_REBUILT", "PROFILES_UNREADABLE"})
            s.result[std::string("text ") + key] = Lua(std::string("GetString('") + key + "')");
        s.Press(280, 540); // Quit
        return true;
    });
}

void RunChild(const std::string& dir, const std::string& run)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ktest::ReplayPlatform replay(platform::Current());
    Steps s(replay);
    // "full": the usual save folder is full all along this start.
    std::unique_ptr<ktest::FailingCalls> full;
    if (run.find("full") != std::string::npos)
        full = std::make_unique<ktest::FailingCalls>(ktest::FailOn(ktest::Call::Write, dir + "/home/data/", ENOSPC));
    StartUp(s);
    if (run == "anna") {
        MakeProfile(s, "Anna");
        // Her progress, as the levels keep it.
        s.Add([](CEntity*) {
            GetScriptManager().DoString("local gs = GM:GetPlayer('Anna'):GetGameState() "
                                        "gs:AddState('LevelsWon', '1') gs:AddState('LevelsWon', '2')");
            return true;
        });
    } else if (run == "again") {
        MakeProfile(s, "Anna");
        MakeProfile(s, "Cleo");
    } else if (run == "full") {
        MakeProfile(s, "Dana");
    } else if (run == "hold") {
        // Waits at the menu until told to go on, then records a win.
        s.Add([&s, dir](CEntity*) {
            if (s.FramesInStep() == 1) std::ofstream(dir + "/ready-hold") << "ready";
            if (fs::exists(dir + "/go")) return true;
            // Frames run as fast as they can here: the wait is paced so that
            // a slow second game does not use up the frames this run has.
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            return false;
        });
        s.Add([](CEntity*) {
            GetScriptManager().DoString("GM:GetPlayer('Anna'):GetGameState():AddState('LevelsWon', '3') "
                                        "GM:SavePlayers()");
            return true;
        });
    } else if (run == "crowd") {
        LookAtProfileRows(s);
    }
    Quit(s);
    replay.onFrame = [&s](int frame) { s.Frame(frame); };
    const int rc = ktest::RunGameOn(&replay);
    full.reset();
    ktest::WriteResult(dir + "/result-" + run + ".txt", rc, s.result);
}

TEST(ProfileMenuChild, Run)
{
    const char* dir = std::getenv(kFolderVar);
    const char* run = std::getenv(kRunVar);
    if (!dir || !run) GTEST_SKIP() << "runs inside the ProfileMenu tests only";
    RunChild(dir, run);
}

// ---- the parent side ----

class ProfileMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir / "home");
        fs::copy_file(ktest::SourceTree() + "/app.ini", dir / "app.ini");
    }

    std::map<std::string, std::string> Run(const std::string& run)
    {
        std::map<std::string, std::string> vars = ktest::HeadlessGameEnv(dir.Path(), ktest::SourceTree());
        vars[kFolderVar] = dir.Path();
        vars[kRunVar] = run;
        const std::string outPath = dir / "child.out";
        fs::remove(dir / ("result-" + run + ".txt"));
        const int code = ktest::RunTestInChild("ProfileMenuChild.Run", vars, outPath);
        std::map<std::string, std::string> r = ktest::ReadResult(dir / ("result-" + run + ".txt"));
        if (code != 0 || r.count("failure") || r["rc"] != "0")
            ADD_FAILURE() << "run " << run << " failed (" << code << "):\n" << ReadFile(outPath);
        return r;
    }
    // Starts a run without waiting for it; its output goes to "child-<run>.out".
    pid_t Start(const std::string& run)
    {
        std::map<std::string, std::string> vars = ktest::HeadlessGameEnv(dir.Path(), ktest::SourceTree());
        vars[kFolderVar] = dir.Path();
        vars[kRunVar] = run;
        fs::remove(dir / ("result-" + run + ".txt"));
        return ktest::StartTestInChild("ProfileMenuChild.Run", vars, dir / ("child-" + run + ".out"));
    }
    static int Wait(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return ktest::ExitCodeOf(status);
    }
    // Every file below a folder with its bytes.
    static std::map<std::string, std::string> Files(const std::string& folder)
    {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path().string());
        return files;
    }

    // The usual save folder and the one the game falls back to.
    std::string Usual() const { return dir / "home/data/Tavik Works/Korvalin/Beta/"; }
    std::string Fallback() const { return dir / "home/.local/state/Tavik Works/Korvalin/Beta/"; }
    // Copies kept aside of a file, with this tag.
    static int Kept(const std::string& path, const std::string& tag)
    {
        int n = 0;
        const fs::path p(path);
        for (const auto& e : fs::directory_iterator(p.parent_path()))
            n += e.path().filename().string().rfind(p.filename().string() + "." + tag + "-", 0) == 0 ? 1 : 0;
        return n;
    }
    static void AgeFolder(const std::string& folder)
    {
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                fs::last_write_time(e.path(), fs::last_write_time(e.path()) - std::chrono::hours(1));
    }

    ktest::TempDir dir;
};

// The profile list is a folder for two starts (as after a restore gone
// wrong), then a list again, then damaged: no start loses Anna's progress
// or a profile made meanwhile, and the menu says what happened.
TEST_F(ProfileMenu, ProfilesOutliveAnUnreadableOrDamagedList)
{
    auto r = Run("anna");
    EXPECT_EQ(r["text PROFILE_CREATED"] + "Anna", r["made Anna"]);
    const std::string users = Usual() + "data/users.xml", anna = Usual() + "data/Anna_state.xml";
    const std::string annaText = ReadFile(anna);
    ASSERT_NE(std::string::npos, annaText.find("Value=\"2\"")) << annaText;
    if (HasFailure()) return;

    fs::rename(users, dir / "users-aside.xml");
    fs::create_directory(users);
    r = Run("again");
    EXPECT_EQ(0u, r["menuMessage"].find(r["text PROFILES_UNREADABLE"])) << r["menuMessage"];
    EXPECT_EQ("Anna", r["profilesAtStart"]) << "offered from her own file";
    EXPECT_EQ(r["text PROFILE_EXISTS"], r["made Anna"]);
    EXPECT_EQ(r["text PROFILE_NOT_SAVED"] + "Cleo", r["made Cleo"]);
    EXPECT_EQ("Anna,Cleo", r["profilesAtEnd"]);
    EXPECT_EQ(annaText, ReadFile(anna));
    EXPECT_EQ(0, Kept(anna, "old"));
    EXPECT_NE(std::string::npos, ReadFile(Usual() + "Log.html")
                                     .find("Told the player: The profile list in " + Usual() +
                                           "data/ cannot be read, so it is not saved. Your progress is saved, "
                                           "and the game offers every saved profile again at the next start."))
        << ReadFile(Usual() + "Log.html");
    EXPECT_TRUE(fs::is_regular_file(Usual() + "data/Cleo_state.xml"));
    if (HasFailure()) return;

    fs::remove(users);
    fs::rename(dir / "users-aside.xml", users);
    r = Run("look");
    EXPECT_EQ(r["text PROFILES_FOUND"] + "Cleo", r["menuMessage"]);
    EXPECT_EQ("Anna,Cleo", r["profilesAtStart"]);
    EXPECT_EQ("Anna", r["current"]);
    EXPECT_EQ(annaText.substr(0, annaText.find("<Preferences>")),
              ReadFile(anna).substr(0, ReadFile(anna).find("<Preferences>")));
    EXPECT_NE(std::string::npos, ReadFile(users).find("\"Cleo\""));
    if (HasFailure()) return;

    const std::string list = ReadFile(users);
    std::ofstream(users, std::ios::binary) << list.substr(0, list.size() / 2);
    r = Run("look");
    EXPECT_EQ(r["text PROFILES_REBUILT"] + "Anna, Cleo", r["menuMessage"]);
    EXPECT_EQ("Anna,Cleo", r["profilesAtStart"]);
    EXPECT_EQ(1, Kept(users, "corrupt"));
    EXPECT_NE(std::string::npos, ReadFile(users).find("\"Anna\""));
}

// The usual folder is full for one start: the profile made then is not left
// behind when the game saves in the usual folder again, and the player is
// told each time what came from where.
TEST_F(ProfileMenu, AProfileMadeInTheFallbackFolderComesBack)
{
    auto r = Run("anna");
    AgeFolder(Usual());
    r = Run("full");
    EXPECT_EQ("Anna", r["profilesAtStart"]);
    EXPECT_EQ(r["text PROFILE_CREATED"] + "Dana", r["made Dana"]);
    EXPECT_NE(std::string::npos,
              ReadFile(Fallback() + "app.log")
                  .find("Newer progress of Anna, saved in " + Usual() + ", was brought to " + Fallback() + "."));
    EXPECT_EQ(std::string::npos, ReadFile(Usual() + "data/users.xml").find("Dana"));
    if (HasFailure()) return;
    AgeFolder(Fallback());

    r = Run("look");
    EXPECT_EQ("Anna,Dana", r["profilesAtStart"]);
    const std::string log = ReadFile(Usual() + "app.log");
    const std::string::size_type told = log.find("Newer progress of ");
    ASSERT_NE(std::string::npos, told) << log;
    const std::string line = log.substr(told, log.find('\n', told) - told);
    EXPECT_NE(std::string::npos, line.find("Dana")) << line;
    EXPECT_NE(std::string::npos, line.find(", saved in " + Fallback() + ", was brought to " + Usual() + ".")) << line;
    EXPECT_NE(std::string::npos, ReadFile(Usual() + "data/users.xml").find("\"Dana\""));
}

// A second game started on the same profiles (a second click on the icon) is
// refused before it writes anything; the first saves a win and quits, and the
// next start offers that win. A first game killed outright leaves no lock
// behind.
TEST_F(ProfileMenu, ASecondGameOnTheSameProfilesIsRefused)
{
    Run("anna");
    if (HasFailure()) return;
    const pid_t first = Start("hold");
    ASSERT_TRUE(ktest::PollUntil([&] { return fs::exists(dir / "ready-hold"); }, 300))
        << ReadFile(dir / "child-hold.out");
    const auto before = Files(Usual());
    const std::string appLog = ReadFile(Usual() + "app.log");

    const pid_t second = Start("second");
    EXPECT_EQ(0, Wait(second)) << ReadFile(dir / "child-second.out");
    std::map<std::string, std::string> r = ktest::ReadResult(dir / "result-second.txt");
    EXPECT_EQ("0", r["rc"]);
    EXPECT_EQ(0u, r.count("menuMessage")) << "the second game never reached the menu";
    const std::string out = ReadFile(dir / "child-second.out");
    EXPECT_NE(std::string::npos, out.find("The game is running already and keeps your profiles in " + Usual() +
                                          ". Only one copy of the game may use them at a time, so this one closes."))
        << out;
    // Nothing written: not the profiles, the settings nor the logs.
    auto after = Files(Usual());
    after[Usual() + "Log.html"] = before.count(Usual() + "Log.html") ? before.at(Usual() + "Log.html") : "";
    after[Usual() + "app.log"] = before.count(Usual() + "app.log") ? before.at(Usual() + "app.log") : "";
    EXPECT_TRUE(before == after);
    EXPECT_EQ(0, ReadFile(Usual() + "app.log").compare(0, appLog.size(), appLog));
    EXPECT_EQ(std::string::npos, ReadFile(Usual() + "app.log").find("Production name", appLog.size()));
    EXPECT_FALSE(fs::exists(Fallback()));

    std::ofstream(dir / "go") << "go";
    EXPECT_EQ(0, Wait(first)) << ReadFile(dir / "child-hold.out");
    r = ktest::ReadResult(dir / "result-hold.txt");
    EXPECT_EQ("0", r["rc"]);
    EXPECT_EQ(0u, r.count("failure")) << r["failure"];
    fs::remove(dir / "go");
    fs::remove(dir / "ready-hold");
    r = Run("look");
    EXPECT_EQ("Anna", r["profilesAtStart"]);
    EXPECT_EQ("1,2,3", r["annaWon"]);
    if (HasFailure()) return;

    // Killed while it holds the folder: the next start is not refused.
    const pid_t killed = Start("hold");
    ASSERT_TRUE(ktest::PollUntil([&] { return fs::exists(dir / "ready-hold"); }, 300));
    kill(killed, SIGKILL);
    EXPECT_EQ(128 + SIGKILL, Wait(killed));
    r = Run("look");
    EXPECT_EQ("Anna", r["profilesAtStart"]);
    EXPECT_EQ("1,2,3", r["annaWon"]);
}

// The lock file is a folder or a dangling link (a restore gone wrong, a
// tidy-up by hand): a second game on the profiles is still refused.
TEST_F(ProfileMenu, ASecondGameIsRefusedWhenTheLockFileCannotBeUsed)
{
    Run("anna");
    if (HasFailure()) return;
    const std::string lockFile = Usual() + "game.lock";
    for (const std::string what : {"a folder", "a dangling link"}) {
        SCOPED_TRACE(what);
        fs::remove_all(lockFile);
        if (what == "a folder") fs::create_directory(lockFile);
        else fs::create_symlink(dir / "nowhere", lockFile);
        const pid_t first = Start("hold");
        ASSERT_TRUE(ktest::PollUntil([&] { return fs::exists(dir / "ready-hold"); }, 300))
            << ReadFile(dir / "child-hold.out");
        const pid_t second = Start("second");
        EXPECT_EQ(0, Wait(second)) << ReadFile(dir / "child-second.out");
        const std::map<std::string, std::string> r = ktest::ReadResult(dir / "result-second.txt");
        EXPECT_EQ(0u, r.count("menuMessage")) << "the second game reached the menu";
        EXPECT_NE(std::string::npos, ReadFile(dir / "child-second.out").find("The game is running already"))
            << ReadFile(dir / "child-second.out");
        std::ofstream(dir / "go") << "go";
        EXPECT_EQ(0, Wait(first)) << ReadFile(dir / "child-hold.out");
        fs::remove(dir / "go");
        fs::remove(dir / "ready-hold");
        EXPECT_FALSE(fs::exists(dir / "nowhere"));
    }
}

// Twelve saved games and no profile list: the menu offers as many as it has
// rows for, drawn clear of New and Delete and inside the screen; the others
// are kept and named to the player.
TEST_F(ProfileMenu, TheMenuOffersNoMoreProfilesThanItsRows)
{
    fs::create_directories(Usual() + "data");
    for (int i = 0; i < 12; ++i) {
        CGameState st;
        st.AddState("LevelsWon", std::to_string(i));
        // Profiles the game made (another folder's, say) that no list names.
        profilestore::ProfileMark mark;
        mark.name = "Player" + std::to_string(10 + i);
        mark.id = "id-" + mark.name;
        mark.saves = 1;
        mark.order = 1;
        std::ofstream(Usual() + "data/" + mark.name + "_state.xml", std::ios::binary)
            << profilestore::ProfileStore::StateFileText(st, PlayerPreferences(), mark);
    }
    auto r = Run("crowd");
    EXPECT_EQ(std::to_string(kMaxProfiles), r["menuRows"]);
    EXPECT_EQ(std::to_string(kMaxProfiles), r["rows"]);
    EXPECT_EQ("Player10,Player11,Player12,Player13,Player14,Player15", r["profilesAtStart"]);
    EXPECT_EQ("", r["rowProblems"]) << r["rowsDrawn"];
    const std::string log = ReadFile(Usual() + "Log.html");
    EXPECT_NE(std::string::npos, log.find("The menu has room for 6 profiles.")) << log;
    EXPECT_NE(std::string::npos, log.find("Player16, Player17, Player18, Player19, Player20, Player21"));
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(fs::exists(Usual() + "data/Player" + std::to_string(10 + i) + "_state.xml"));
}

} // namespace
