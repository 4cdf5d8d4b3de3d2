// The player's progress where the player meets it: the real game started
// again and again while the usual save folder comes and goes or cannot be
// written, profiles made through the main menu's New form, chosen by their
// rows and played, the message boxes the game shows and the files it leaves.
// Each row of the table is one player's story over several starts. The game
// runs headless in a child process; where the test runs as the superuser the
// game runs as an ordinary user, so that a folder's rights bind it as they
// bind a player.
#include "GameChild.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "platform/Platform.h"
#include "src/Base/GameManager/ProfileFiles.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameApp.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "support/ChildRun.h"
#include "support/ReplayPlatform.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <linux/capability.h>
#include <map>
#include <sstream>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using KelmFramework::CEntity;

namespace {

const char kFolderVar[] = "KV_SAVE_STORY_DIR";
const char kRunVar[] = "KV_SAVE_STORY_RUN";
const char kUserVar[] = "KV_SAVE_STORY_USER";
// The folder the game is started from (a desktop shortcut's, a terminal's).
const char kWorkVar[] = "KV_SAVE_STORY_WORK";
// The superuser without the rights that override a file's mode.
const char kBoundSuperuser[] = "bound";

using ktest::Lua;
using ktest::ReadFile;

// ---- the child side ----

// The platform underneath, with the message boxes the player is shown
// written down and answered at once.
class WatchedPlatform : public ktest::ReplayPlatform {
public:
    using ReplayPlatform::ReplayPlatform;
    bool ShowMessageBox(platform::MessageBoxKind, const char* title, const char* text) override
    {
        std::string box = std::string(title ? title : "") + " " + (text ? text : "");
        for (char& c : box)
            if (c == '\n') c = ' ';
        boxes.push_back(box);
        return true;
    }
    std::vector<std::string> boxes;
};

bool IsMenu(CEntity* top)
{
    auto* screen = dynamic_cast<CScriptedScreen*>(top);
    return screen && screen->GetName().find("MainMenu") != std::string::npos && screen->IsInputAllowed() &&
           Lua("g_menu.screen == nil") == "false" && Lua("g_menu.mode") == "list";
}

// Every profile offered with the levels it has won: "Name=1,2;Other=5".
std::string Offered()
{
    return Lua("(function() local t = {} for i = 0, GM:GetProfilesCount() - 1 do local p = GM:GetPlayerIndex(i) "
               "local r = p:GetGameState():GetState('LevelsWon') local w = {} "
               "for j = 0, (r and r:GetSize() or 0) - 1 do w[#w + 1] = r:Get(j) end "
               "t[#t + 1] = p:GetName() .. '=' .. table.concat(w, ',') end return table.concat(t, ';') end)()");
}

// What the player does at one start, as steps apart by "|": "new:NAME"
// makes a profile through the New form, "pick:NAME" clicks its row, "win:N"
// wins level N for the chosen profile (as a level records it), "look" only
// looks. Each step looks at the
// game once a frame and queues input when the game is ready for it.
class Player : public ktest::ChildSteps {
public:
    explicit Player(WatchedPlatform& p) : ChildSteps(p) {}

    void Play(const std::string& words)
    {
        Add([this](CEntity* top) {
            if (IsMenu(top)) {
                result["offeredAtStart"] = Offered();
                result["menuMessage"] = Lua("g_menu.message:GetText()");
                result["currentAtStart"] = Lua("GM:GetCurrPlayer() and GM:GetCurrPlayer():GetName()");
                return true;
            }
            // The logos and the load screen give way to clicks.
            if (FramesInStep() % 10 == 0) r.Click(512, 384);
            return false;
        });
        std::istringstream in(words);
        for (std::string word; std::getline(in, word, '|');) {
            const size_t colon = word.find(':');
            const std::string what = word.substr(0, colon), arg = word.substr(colon + 1);
            if (what == "new") New(arg);
            else if (what == "pick") Pick(arg);
            else if (what == "win") Win(arg);
            else if (what == "delete") Delete(arg);
            else if (what == "look") continue;
            else result["failure"] = "unknown step " + word;
        }
        Add([this](CEntity* top) {
            if (!IsMenu(top)) return false;
            result["offeredAtEnd"] = Offered();
            Press(280, 540); // Quit
            return true;
        });
    }

private:
    // New, the name typed, Enter: what the menu's message line says then.
    void New(const std::string& name)
    {
        Add([this](CEntity* top) {
            if (!IsMenu(top)) return false;
            Press(700, 640); // New
            return true;
        });
        Add([this, name](CEntity*) {
            if (Lua("g_menu.mode") != "create") return false;
            r.Type(name.c_str());
            return true;
        });
        Add([this, name](CEntity*) {
            if (Lua("g_menu.typed") != name) return false;
            r.Key(0x0D, '\r');
            return true;
        });
        Add([this, name](CEntity* top) {
            if (!IsMenu(top)) return false;
            result["made " + name] = Lua("g_menu.message:GetText()");
            return true;
        });
    }
    void Pick(const std::string& name)
    {
        Add([this, name](CEntity* top) {
            if (!IsMenu(top)) return false;
            const std::string row = Lua("(function() for i = 0, GM:GetProfilesCount() - 1 do if "
                                        "GM:GetPlayerIndex(i):GetName() == '" +
                                        name + "' then return i end end end)()");
            float x = 0, y = 0;
            if (!ktest::ButtonPoint("Profile" + row, &x, &y, true)) {
                result["failure"] = "no row of " + name + " to click";
                return true;
            }
            Press(x, y);
            return true;
        });
        Add([name](CEntity*) { return Lua("GM:GetCurrPlayer() and GM:GetCurrPlayer():GetName()") == name; });
    }
    void Delete(const std::string& name)
    {
        Add([this, name](CEntity* top) {
            if (!IsMenu(top)) return false;
            result["deleted " + name] = Lua("GM:DeletePlayer('" + name + "')");
            return true;
        });
    }
    void Win(const std::string& level)
    {
        Add([this, level](CEntity* top) {
            if (!IsMenu(top)) return false;
            result["won " + level + " by"] = Lua("GM:GetCurrPlayer() and GM:GetCurrPlayer():GetName()");
            GetScriptManager().DoString("Game_RecordWin(" + level + ")");
            return true;
        });
    }
};

// The player's own identity (a user id, or kBoundSuperuser): the rights of
// the folders bind the game.
void BecomeUser(const char* user)
{
    if (!user || geteuid() != 0) return;
    if (std::string(user) == kBoundSuperuser) {
        __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
        ASSERT_EQ(0, syscall(SYS_capget, &head, caps));
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            caps[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
            caps[CAP_TO_INDEX(cap)].permitted &= ~CAP_TO_MASK(cap);
            caps[CAP_TO_INDEX(cap)].inheritable &= ~CAP_TO_MASK(cap);
        }
        ASSERT_EQ(0, syscall(SYS_capset, &head, caps));
        return;
    }
    const uid_t id = uid_t(std::stoul(user));
    if (id == 0) return;
    ASSERT_EQ(0, setgroups(0, nullptr));
    ASSERT_EQ(0, setgid(id));
    ASSERT_EQ(0, setuid(id));
    // A change of identity clears both: the game still goes with the test,
    // and the leak check at exit may still look at the process.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_DUMPABLE, 1);
}

TEST(SaveFolderStoryChild, Run)
{
    const char* dir = std::getenv(kFolderVar);
    const char* run = std::getenv(kRunVar);
    if (!dir || !run) GTEST_SKIP() << "runs inside the SaveFolderStories tests only";
    BecomeUser(std::getenv(kUserVar));
    const char* work = std::getenv(kWorkVar);
    ASSERT_EQ(0, chdir(work && *work ? work : dir));
    WatchedPlatform replay(platform::Current());
    Player player(replay);
    player.Play(run);
    replay.onFrame = [&player](int frame) { player.Frame(frame); };
    const int rc = ktest::RunGameOn(&replay);
    std::string boxes;
    for (const std::string& b : replay.boxes) boxes += b + " || ";
    player.result["boxes"] = boxes;
    ktest::WriteResult(std::string(dir) + "/result.txt", rc, player.result);
}

// ---- the parent side ----

// The levels a state file records as won.
std::vector<std::string> WonIn(const std::string& path)
{
    XMLDocument doc("GameState");
    if (!doc.LoadFromText(ReadFile(path)) || !doc.GetRoot()) return {"(unreadable)"};
    CGameState st;
    ReadGameStates(*doc.GetRoot(), st);
    const CGameStateRecord* r = st.GetState("LevelsWon");
    return r ? r->GetValues() : std::vector<std::string>();
}

// The state files in a save folder's data/, by file name.
std::map<std::string, std::string> StateFiles(const std::string& folder)
{
    std::map<std::string, std::string> found;
    const std::string end = "_state.xml";
    if (!fs::is_directory(folder + "data")) return found;
    for (const auto& e : fs::directory_iterator(folder + "data")) {
        const std::string name = e.path().filename().string();
        if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
            found[name] = e.path().string();
    }
    return found;
}

using Levels = std::vector<std::string>;

// One player's computer: a home with the usual save folder below
// $XDG_DATA_HOME and the fallback below ~/.local/state, the game's settings
// beside them, and the identity the game runs as.
class Home {
public:
    // With `ownGame`, the game is installed in a folder of the player's own
    // ("game/", its data linked entry by entry), where it may save.
    explicit Home(std::string player, bool ownGame = false) : m_player(std::move(player))
    {
        fs::create_directories(dir / "home");
        fs::copy_file(ktest::SourceTree() + "/app.ini", dir / "app.ini");
        m_game = ktest::SourceTree();
        if (!ownGame) return;
        m_game = dir / "game";
        fs::create_directories(dir / "game/data");
        fs::copy_file(ktest::SourceTree() + "/app.ini", dir / "game/app.ini");
        for (const auto& e : fs::directory_iterator(ktest::SourceTree() + "/data"))
            fs::create_symlink(e.path(), dir / "game/data" / e.path().filename());
    }

    std::string Dir() const { return dir.Path(); }
    // The game's own folder, as the game names it ("/" behind it).
    std::string Game() const { return m_game + "/"; }
    std::string Usual() const { return dir / "home/data/Tavik Works/Korvalin/Beta/"; }
    std::string Fallback() const { return dir / "home/.local/state/Tavik Works/Korvalin/Beta/"; }

    // One start of the game, where the player does `words` (see Player).
    // From the working folder `work` (the home's folder when empty).
    std::map<std::string, std::string> Start(const std::string& words, const std::string& work = "")
    {
        if (m_player != kBoundSuperuser && uid_t(std::stoul(m_player)) != geteuid())
            GiveToPlayer(uid_t(std::stoul(m_player)));
        std::map<std::string, std::string> vars = ktest::HeadlessGameEnv(dir.Path(), m_game);
        vars[kWorkVar] = work;
        vars["XDG_STATE_HOME"] = dir / "home/.local/state";
        vars[kFolderVar] = dir.Path();
        vars[kRunVar] = words;
        vars[kUserVar] = m_player;
        const std::string outPath = dir / "child.out";
        fs::remove(dir / "result.txt");
        const int code = ktest::RunTestInChild("SaveFolderStoryChild.Run", vars, outPath);
        std::map<std::string, std::string> r = ktest::ReadResult(dir / "result.txt");
        if (code != 0 || r.count("failure") || r["rc"] != "0")
            ADD_FAILURE() << "the start \"" << words << "\" failed (" << code << "): " << r["failure"] << "\n"
                          << ReadFile(outPath);
        return r;
    }

private:
    // Everything below the home is the player's, as the player's own files are.
    void GiveToPlayer(uid_t player)
    {
        const auto give = [player](const fs::path& p) {
            if (lchown(p.c_str(), player, player) != 0) ADD_FAILURE() << "cannot give " << p << " to the player";
        };
        give(dir.Path());
        for (const auto& e : fs::recursive_directory_iterator(dir.Path())) give(e.path());
    }

    ktest::TempDir dir;
    std::string m_player;
    std::string m_game;
};

// The identity a player's game runs as: the test's own, or, for the
// superuser whom no folder's rights bind, an ordinary user when one can
// reach the temporary folder and the game's data, else the superuser
// without the rights that override a file's mode.
std::string PlayerIdentity()
{
    if (geteuid() != 0) return std::to_string(geteuid());
    for (const fs::path& start : {fs::temp_directory_path(), fs::path(ktest::SourceTree()) / "data"})
        for (fs::path p = start; p != p.root_path(); p = p.parent_path())
            if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none) return kBoundSuperuser;
    return "65534";
}

struct Story {
    const char* what;
    std::function<void(Home&)> play;
    bool ownGame = false;
};

// The files in `folder` whose names hold `part`.
std::vector<std::string> FilesNamed(const std::string& folder, const std::string& part)
{
    std::vector<std::string> found;
    if (!fs::is_directory(folder)) return found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(part) != std::string::npos) found.push_back(e.path().string());
    return found;
}

} // namespace

// A player whose usual save folder is now and then unreachable or cannot be
// written never loses a profile or a win, is offered the newest copy of each,
// and is told where the game saves when it is not the usual place.
namespace {
const std::vector<Story>& Stories()
{
    static const std::vector<Story> stories = {
        {"the usual folder on a drive not always there; a name that differs only in case",
         [](Home& h) {
             // The usual folder lives on a drive the home links to.
             fs::create_directory(h.Dir() + "/drive");
             fs::create_directories(h.Dir() + "/home");
             fs::create_directory_symlink(h.Dir() + "/drive", h.Dir() + "/home/data");
             auto r = h.Start("new:Anna|win:1|win:2");
             EXPECT_EQ("Anna=1,2", r["offeredAtEnd"]);
             ASSERT_EQ((Levels{"1", "2"}), WonIn(h.Usual() + "data/Anna_state.xml"));

             // The drive is not mounted at this start: the game saves in the
             // fallback, where the player makes "anna" and wins a level.
             fs::rename(h.Dir() + "/drive", h.Dir() + "/drive-unmounted");
             r = h.Start("new:anna|win:5");
             EXPECT_EQ("", r["offeredAtStart"]);
             // Told that the profiles there stay, not only that it saves elsewhere.
             EXPECT_NE(std::string::npos, r["boxes"].find("Profiles saved in " + h.Usual() +
                                                          " cannot be read now (No such file or directory)."))
                 << r["boxes"];
             EXPECT_EQ("anna", r["won 5 by"]);
             EXPECT_EQ("anna=5", r["offeredAtEnd"]);
             ASSERT_EQ((Levels{"5"}), WonIn(h.Fallback() + "data/anna_state.xml"));

             // The drive is back: both are offered, each with its wins, each
             // in a file of its own.
             fs::rename(h.Dir() + "/drive-unmounted", h.Dir() + "/drive");
             r = h.Start("look");
             EXPECT_EQ("Anna=1,2;anna (2)=5", r["offeredAtStart"]) << r["boxes"];
             EXPECT_NE(std::string::npos,
                       r["boxes"].find("Two different profiles are named anna; one of them is now called anna (2)."))
                 << r["boxes"];
             const auto files = StateFiles(h.Usual());
             ASSERT_EQ(2u, files.size());
             EXPECT_EQ((Levels{"1", "2"}), WonIn(h.Usual() + "data/Anna_state.xml"));
             std::vector<Levels> won;
             for (const auto& [name, path] : files) won.push_back(WonIn(path));
             EXPECT_EQ((std::vector<Levels>{{"1", "2"}, {"5"}}), won);

             // Told once; both stay, and both can be played.
             r = h.Start("pick:anna (2)|win:6");
             EXPECT_EQ("Anna=1,2;anna (2)=5", r["offeredAtStart"]);
             EXPECT_EQ("", r["boxes"]);
             EXPECT_EQ("Anna=1,2;anna (2)=5,6", r["offeredAtEnd"]);
         }},
        {"a profile made again while the drive was away, played on there under its old name",
         [](Home& h) {
             fs::create_directory(h.Dir() + "/drive");
             fs::create_directories(h.Dir() + "/home");
             fs::create_directory_symlink(h.Dir() + "/drive", h.Dir() + "/home/data");
             auto r = h.Start("new:Anna|win:1");
             EXPECT_EQ("Anna=1", r["offeredAtEnd"]);
             fs::rename(h.Dir() + "/drive", h.Dir() + "/drive-unmounted");
             r = h.Start("new:Anna|win:5");
             EXPECT_EQ("Anna=5", r["offeredAtEnd"]);
             fs::rename(h.Dir() + "/drive-unmounted", h.Dir() + "/drive");
             r = h.Start("look");
             EXPECT_EQ("Anna=1;Anna (2)=5", r["offeredAtStart"]) << r["boxes"];
             // Away again: in the fallback she is still "Anna", and wins 6,
             // then 7. Each return brings her wins, and sets nothing aside.
             std::string wins = "5";
             for (const char* level : {"6", "7"}) {
                 SCOPED_TRACE(level);
                 wins += std::string(",") + level;
                 fs::rename(h.Dir() + "/drive", h.Dir() + "/drive-unmounted");
                 r = h.Start(std::string("pick:Anna|win:") + level);
                 EXPECT_EQ("Anna=" + wins, r["offeredAtEnd"]);
                 fs::rename(h.Dir() + "/drive-unmounted", h.Dir() + "/drive");
                 r = h.Start("look");
                 EXPECT_EQ("Anna=1;Anna (2)=" + wins, r["offeredAtStart"]) << r["boxes"];
                 EXPECT_EQ(std::string::npos, r["boxes"].find("differs")) << r["boxes"];
                 EXPECT_EQ(2u, StateFiles(h.Usual()).size());
                 for (const auto& e : fs::directory_iterator(h.Usual() + "data"))
                     EXPECT_EQ(std::string::npos, e.path().filename().string().find(".other-")) << e.path();
             }
         }},
        {"a profile chosen in the fallback while the drive was away",
         [](Home& h) {
             fs::create_directory(h.Dir() + "/drive");
             fs::create_directories(h.Dir() + "/home");
             fs::create_directory_symlink(h.Dir() + "/drive", h.Dir() + "/home/data");
             auto r = h.Start("new:Ann|new:Bea|pick:Ann");
             EXPECT_EQ("Ann=;Bea=", r["offeredAtEnd"]) << r["boxes"];
             // The drive read-only: the game saves in the fallback, both
             // profiles brought there, Ann current.
             const std::string drive = h.Dir() + "/drive/Tavik Works/Korvalin/Beta";
             for (const std::string& f : {drive, drive + "/data"})
                 fs::permissions(f, fs::perms::owner_write, fs::perm_options::remove);
             r = h.Start("look");
             for (const std::string& f : {drive, drive + "/data"})
                 fs::permissions(f, fs::perms::owner_write, fs::perm_options::add);
             EXPECT_EQ("Ann", r["currentAtStart"]) << r["boxes"];
             // The drive not mounted: Bea is chosen and played in the fallback.
             fs::rename(h.Dir() + "/drive", h.Dir() + "/drive-unmounted");
             r = h.Start("pick:Bea|win:1");
             EXPECT_EQ("Ann", r["currentAtStart"]) << r["boxes"];
             EXPECT_EQ("Ann=;Bea=1", r["offeredAtEnd"]) << r["boxes"];
             // Back home, Bea is current, with her win.
             fs::rename(h.Dir() + "/drive-unmounted", h.Dir() + "/drive");
             r = h.Start("look");
             EXPECT_EQ("Ann=;Bea=1", r["offeredAtStart"]) << r["boxes"];
             EXPECT_EQ("Bea", r["currentAtStart"]) << r["boxes"];
             // Ann chosen at home stays current there.
             r = h.Start("pick:Ann");
             r = h.Start("look");
             EXPECT_EQ("Ann", r["currentAtStart"]) << r["boxes"];
         }},
        {"a usual folder that can be read but not written",
         [](Home& h) {
             auto r = h.Start("new:Anna|win:1");
             EXPECT_EQ("Anna=1", r["offeredAtEnd"]);
             ASSERT_EQ((Levels{"1"}), WonIn(h.Usual() + "data/Anna_state.xml"));

             // The usual folder is read-only at this start: win 2 is saved in
             // the fallback.
             fs::permissions(h.Usual(), fs::perms::owner_write, fs::perm_options::remove);
             fs::permissions(h.Usual() + "data", fs::perms::owner_write, fs::perm_options::remove);
             r = h.Start("pick:Anna|win:2");
             EXPECT_EQ("Anna=1", r["offeredAtStart"]);
             EXPECT_EQ("Anna=1,2", r["offeredAtEnd"]);
             EXPECT_EQ((Levels{"1"}), WonIn(h.Usual() + "data/Anna_state.xml"));
             ASSERT_EQ((Levels{"1", "2"}), WonIn(h.Fallback() + "data/Anna_state.xml"));

             // Now only its data/ cannot be written: the newer copy is offered,
             // the player is told where the game saves, and it saves there.
             fs::permissions(h.Usual(), fs::perms::owner_write, fs::perm_options::add);
             r = h.Start("pick:Anna|win:3");
             EXPECT_EQ("Anna=1,2", r["offeredAtStart"]) << r["boxes"];
             EXPECT_NE(std::string::npos,
                       r["boxes"].find("The game cannot save in " + h.Usual() + " (Permission denied) and saves in " +
                                       h.Fallback() + " instead."))
                 << r["boxes"];
             EXPECT_EQ("Anna=1,2,3", r["offeredAtEnd"]);
             EXPECT_EQ((Levels{"1", "2", "3"}), WonIn(h.Fallback() + "data/Anna_state.xml"));
             EXPECT_EQ((Levels{"1"}), WonIn(h.Usual() + "data/Anna_state.xml"));

             // The folder mended: every win comes back to the usual folder.
             fs::permissions(h.Usual() + "data", fs::perms::owner_write, fs::perm_options::add);
             r = h.Start("look");
             EXPECT_EQ("Anna=1,2,3", r["offeredAtStart"]) << r["boxes"];
             EXPECT_EQ((Levels{"1", "2", "3"}), WonIn(h.Usual() + "data/Anna_state.xml"));
         }},
        {"the state folder a link to the data folder",
         [](Home& h) {
             // One folder under two names: the game locks it once, and every
             // start goes on.
             fs::create_directories(h.Dir() + "/home/data");
             fs::create_directories(h.Dir() + "/home/.local");
             fs::create_directory_symlink(h.Dir() + "/home/data", h.Dir() + "/home/.local/state");
             auto r = h.Start("new:Anna|win:1");
             EXPECT_EQ("Anna=1", r["offeredAtEnd"]) << r["boxes"];
             r = h.Start("pick:Anna|win:2");
             EXPECT_EQ("Anna=1", r["offeredAtStart"]) << r["boxes"];
             EXPECT_EQ("Anna=1,2", r["offeredAtEnd"]);
             r = h.Start("look");
             EXPECT_EQ("Anna=1,2", r["offeredAtStart"]) << r["boxes"];
             EXPECT_EQ("", r["boxes"]);
             EXPECT_EQ((Levels{"1", "2"}), WonIn(h.Usual() + "data/Anna_state.xml"));
         }},
        {"user folders that cannot be written, the game started from two folders",
         [](Home& h) {
             // Left so by a run with the superuser's rights: the game saves
             // in its own folder, whichever folder it is started from.
             for (const char* f : {"/home/data", "/home/.local/state", "/work-a", "/work-b"})
                 fs::create_directories(h.Dir() + f);
             for (const char* f : {"/home/data", "/home/.local/state"})
                 fs::permissions(h.Dir() + f, fs::perms::owner_write, fs::perm_options::remove);
             auto r = h.Start("new:Anna|win:1", h.Dir() + "/work-a");
             EXPECT_EQ("Anna=1", r["offeredAtEnd"]) << r["boxes"];
             EXPECT_EQ((Levels{"1"}), WonIn(h.Game() + "data/Anna_state.xml"));
             // Told where it saves; never that a folder it never made cannot be read.
             EXPECT_NE(std::string::npos, r["boxes"].find("saves in " + h.Game() + "./ instead.")) << r["boxes"];
             EXPECT_EQ(std::string::npos, r["boxes"].find("cannot be read now")) << r["boxes"];

             r = h.Start("pick:Anna|win:2", h.Dir() + "/work-b");
             EXPECT_EQ("Anna=1", r["offeredAtStart"]) << r["boxes"];
             EXPECT_EQ("Anna=1,2", r["offeredAtEnd"]);
             EXPECT_EQ(std::string::npos, r["boxes"].find("cannot be read now")) << r["boxes"];
             r = h.Start("look", h.Dir() + "/work-a");
             EXPECT_EQ("Anna=1,2", r["offeredAtStart"]) << r["boxes"];
             EXPECT_EQ((Levels{"1", "2"}), WonIn(h.Game() + "data/Anna_state.xml"));
             EXPECT_TRUE(StateFiles(h.Dir() + "/work-a/").empty());
             EXPECT_TRUE(StateFiles(h.Dir() + "/work-b/").empty());
         },
         true},
        {"the drive not mounted, and no other folder can be written",
         [](Home& h) {
             fs::create_directory(h.Dir() + "/drive");
             fs::create_directories(h.Dir() + "/home/.local/state");
             fs::create_directory_symlink(h.Dir() + "/drive", h.Dir() + "/home/data");
             auto r = h.Start("new:Anna|win:1");
             EXPECT_EQ("Anna=1", r["offeredAtEnd"]) << r["boxes"];
             // Nothing can be saved anywhere at this start (the terminal says
             // so): the player learns that Anna stays in the folder that
             // cannot be read, and is not told the game saves elsewhere.
             fs::rename(h.Dir() + "/drive", h.Dir() + "/drive-unmounted");
             for (const std::string& f : {h.Dir() + "/home/.local/state", h.Game()})
                 fs::permissions(f, fs::perms::owner_write, fs::perm_options::remove);
             r = h.Start("look");
             for (const std::string& f : {h.Dir() + "/home/.local/state", h.Game()})
                 fs::permissions(f, fs::perms::owner_write, fs::perm_options::add);
             EXPECT_EQ("", r["offeredAtStart"]);
             EXPECT_NE(std::string::npos, r["boxes"].find("Profiles saved in " + h.Usual() +
                                                          " cannot be read now (No such file or directory)."))
                 << r["boxes"];
             EXPECT_EQ(std::string::npos, r["boxes"].find("instead")) << r["boxes"];
             fs::rename(h.Dir() + "/drive-unmounted", h.Dir() + "/drive");
             r = h.Start("look");
             EXPECT_EQ("Anna=1", r["offeredAtStart"]) << r["boxes"];
         },
         true},
        {"a deletion in normal use, the game started from the home",
         [](Home& h) {
             // The home holds a data/ folder (the user's data folder is
             // below it): no file of the game's goes there, nor into the
             // game's own data.
             auto r = h.Start("new:Anna|win:1|new:Bob", h.Dir() + "/home");
             EXPECT_EQ("Anna=1;Bob=", r["offeredAtEnd"]) << r["boxes"];
             r = h.Start("delete:Anna", h.Dir() + "/home");
             EXPECT_EQ("true", r["deleted Anna"]) << r["boxes"];
             EXPECT_EQ("Bob=", r["offeredAtEnd"]);
             EXPECT_EQ(1u, FilesNamed(h.Usual() + "data/", ".deleted-").size());
             EXPECT_EQ(std::vector<std::string>{}, FilesNamed(h.Dir() + "/home/data/", ".deleted-"));
             EXPECT_EQ(std::vector<std::string>{}, FilesNamed(h.Game() + "data/", ".deleted-"));
             r = h.Start("look", h.Dir() + "/home");
             EXPECT_EQ("Bob=", r["offeredAtStart"]) << r["boxes"];
         },
         true},
    };
    return stories;
}
} // namespace

// Each story is a test of its own: ctest runs them side by side, and on a
// machine loaded several times over under the sanitizers each still ends
// well within its limit, where all of them one after another did not.
class SaveFolderStories : public ::testing::TestWithParam<int> {};

TEST_P(SaveFolderStories, EveryProfileAndItsNewestWinsAreOffered)
{
    const Story& s = Stories()[size_t(GetParam())];
    SCOPED_TRACE(s.what);
    Home home(PlayerIdentity(), s.ownGame);
    s.play(home);
}

INSTANTIATE_TEST_SUITE_P(Stories, SaveFolderStories, ::testing::Range(0, int(Stories().size())));
