// The player's profiles across starts of the real game, made and chosen
// through the main menu's own buttons, with the save folder broken and
// mended between starts as an unlucky player meets it: a folder where the
// profile list should be, a damaged list, a usual save folder that is full
// for a while. The game runs headless from the committed data in a child
// process; the test checks what the menu said and the files left behind.
#include "GameChild.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "platform/FileErrors.h"
#include "platform/Platform.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameApp.h"
#include "src/Screens/Common/LoadScreen.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "support/ChildRun.h"
#include "support/ReplayPlatform.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

CEntity* TopScreen()
{
    KelmFramework::CEngine* engine = KelmFramework::GetEngine();
    KelmFramework::EntityManager* m = engine ? engine->GetEntityManager() : nullptr;
    return m ? m->GetTopScreen() : nullptr;
}

bool IsMenu(CEntity* top)
{
    auto* screen = dynamic_cast<CScriptedScreen*>(top);
    return screen && screen->GetName().find("MainMenu") != std::string::npos && screen->IsInputAllowed() &&
           Lua("g_menu.screen == nil") == "false";
}

// Steps that each look at the game once a frame and queue input when ready.
class Steps {
public:
    explicit Steps(ktest::ReplayPlatform& replay) : r(replay) {}

    void Add(std::function<bool(CEntity*)> step) { m_steps.push_back(std::move(step)); }
    void Frame(int frame)
    {
        // The leak scan at exit must still see the driver's own allocations.
        if (frame == 0) ktest::KeepGraphicsDriverLoaded();
        if (frame > kFrameLimit) {
            if (result.count("failure") == 0) result["failure"] = "frame limit in step " + std::to_string(m_step);
            GetScriptManager().DoString("GetGameApp():DoExit(true)");
            return;
        }
        ++m_inStep;
        if (m_step < m_steps.size() && m_steps[m_step](TopScreen())) {
            ++m_step;
            m_inStep = 0;
        }
    }
    int FramesInStep() const { return m_inStep; }
    void Press(float x, float y)
    {
        r.MoveTo(x, y);
        r.NextFrame();
        r.NextFrame();
        r.Click(x, y);
    }

    ktest::ReplayPlatform& r;
    std::map<std::string, std::string> result;

private:
    static constexpr int kFrameLimit = 6000;
    std::vector<std::function<bool(CEntity*)>> m_steps;
    size_t m_step = 0;
    int m_inStep = 0;
};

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
    if (run.find("full") != std::string::npos) {
        const std::string usual = dir + "/home/data/";
        platform::SetFileFaultForTest([usual](platform::FileOp op, const std::string& path) {
            return op == platform::FileOp::Write && path.rfind(usual, 0) == 0 ? ENOSPC : 0;
        });
    }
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
    }
    Quit(s);
    replay.onFrame = [&s](int frame) { s.Frame(frame); };
    const int rc = ktest::RunGameOn(&replay);
    platform::SetFileFaultForTest(nullptr);
    ktest::WriteResult(dir + "/result.txt", rc, s.result);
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
        fs::remove(dir / "result.txt");
        const int code = ktest::RunTestInChild("ProfileMenuChild.Run", vars, outPath);
        std::map<std::string, std::string> r = ktest::ReadResult(dir / "result.txt");
        if (code != 0 || r.count("failure") || r["rc"] != "0")
            ADD_FAILURE() << "run " << run << " failed (" << code << "):\n" << ReadFile(outPath);
        return r;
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

} // namespace
