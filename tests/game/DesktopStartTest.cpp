// The real game started on a real X server whose screen is exactly the
// game's size (1024x768), where a window of the game cannot fit: a first
// start goes full screen without holding the player up with a message box,
// and only a player who chose a window is told that it does not fit. The
// game's message boxes are seen where the platform shows them.
#include "GameChild.h"
#include "platform/Platform.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Base/GameManager/Player.h"
#include "src/GameApp.h"
#include "support/ChildRun.h"
#include "support/ReplayPlatform.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kFolderVar[] = "KV_DESKTOP_DIR";
const char kModeVar[] = "KV_DESKTOP_MODE";

// ---- the child side ----

// The platform underneath, but every message box the game shows is written
// down and answered at once, as a player clicking OK would.
class BoxRecorder : public ktest::ReplayPlatform {
public:
    using ReplayPlatform::ReplayPlatform;
    std::vector<std::string> boxes;
    bool ShowMessageBox(platform::MessageBoxKind, const char* title, const char* text) override
    {
        boxes.push_back(std::string(title ? title : "") + ": " + (text ? text : ""));
        return true;
    }
};

void RunChild(const std::string& dir, const std::string& mode)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    BoxRecorder recorder(platform::Current());
    std::map<std::string, std::string> result;
    int seenAt = -1;
    recorder.onFrame = [&](int frame) {
        GameApp* app = GetGameApp();
        if (!app || seenAt >= 0) return;
        ktest::KeepGraphicsDriverLoaded();
        // A few frames into the first screen: the start is over.
        if (frame < 20) return;
        seenAt = frame;
        result["desktop"] = std::to_string(app->GetDesktopWidth()) + "x" + std::to_string(app->GetDesktopHeight());
        result["full"] = app->IsFullScreen() ? "1" : "0";
        result["windowFull"] = recorder.IsFullscreen() ? "1" : "0";
        if (mode == "make windowed player") {
            // A player who chose a window (on a larger desktop, say).
            GameManager* gm = GameManager::Instance();
            gm->AddPlayer("Ann");
            gm->SetCurrPlayer("Ann");
            if (Player* p = gm->GetCurrPlayer()) p->GetPreferences().fullScreen = false;
            gm->SavePlayers();
        }
        app->DoExit(true);
    };
    const int rc = ktest::RunGameOn(&recorder);
    std::string boxes;
    // One line in the result file: its line breaks written as "\\n".
    for (const std::string& b : recorder.boxes)
        for (char c : b + " | ") boxes += c == '\n' ? std::string("\\n") : std::string(1, c);
    result["boxes"] = std::to_string(recorder.boxes.size());
    result["boxTexts"] = boxes;
    ktest::WriteResult(dir + "/result.txt", rc, result);
}

TEST(DesktopStartChild, Run)
{
    const char* dir = std::getenv(kFolderVar);
    const char* mode = std::getenv(kModeVar);
    if (!dir || !mode) GTEST_SKIP() << "runs inside the DesktopStart test only";
    RunChild(dir, mode);
}

// ---- the parent side ----

// An X server of its own with one 1024x768 screen, for the life of the
// object; Display() is empty when none could be started.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // The server's own talk would only clutter the test's output.
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
            // No reset when the last client leaves: a start right after it
            // would be turned away.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            return;
        }
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 60000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~XServer()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

const char kForcedBox[] = "Warning!: Your screen resolution is not supported for windowed game mode.\\n"
                          "Game will be automatically switched to full screen. | ";

class DesktopStart : public ::testing::Test {
protected:
    // One start of the game in `home`'s folder on the X server; its findings.
    std::map<std::string, std::string> Start(const ktest::TempDir& home, const std::string& mode)
    {
        std::map<std::string, std::string> vars = ktest::HeadlessGameEnv(home.Path(), ktest::SourceTree());
        vars["SDL_VIDEODRIVER"] = ""; // the X server's own
        vars["DISPLAY"] = x.Display();
        vars[kFolderVar] = home.Path();
        vars[kModeVar] = mode;
        const std::string out = home / "child.out";
        fs::remove(home / "result.txt");
        const int code = ktest::RunTestInChild("DesktopStartChild.Run", vars, out);
        std::map<std::string, std::string> r = ktest::ReadResult(home / "result.txt");
        EXPECT_EQ(0, code) << mode << ":\n" << ktest::ReadFile(out);
        EXPECT_EQ("0", r["rc"]) << mode;
        EXPECT_EQ("1024x768", r["desktop"]) << mode;
        EXPECT_EQ("1", r["full"]) << mode << ": a window does not fit, so the game runs full screen";
        EXPECT_EQ("1", r["windowFull"]) << mode;
        return r;
    }
    static std::string SavedSettings(const ktest::TempDir& home)
    {
        return home / "home/data/Tavik Works/Korvalin/Beta/app.ini";
    }

    XServer x;
};

TEST_F(DesktopStart, FirstStartShowsNoBoxAndAWindowChosenBeforeIsExplained)
{
    if (x.Display().empty()) GTEST_SKIP() << "no X server: Xvfb could not be started";
    struct Case {
        const char* what;
        std::string settings; // the app.ini beside the game
        bool startAgain;      // and start the player who chose a window again
    };
    const Case cases[] = {
        {"the shipped settings", ktest::ReadFile(ktest::SourceTree() + "/app.ini"), false},
        {"settings that ask for a window", "[SYSTEM]\nWindowed=1\nSysCursor=1\n", true},
    };
    for (const Case& c : cases) {
        ktest::TempDir home;
        fs::create_directories(home / "home");
        ktest::WriteFile(home / "app.ini", c.settings);
        auto r = Start(home, "make windowed player");
        EXPECT_EQ("0", r["boxes"]) << c.what << ": nothing may hold up the first start: " << r["boxTexts"];
        EXPECT_NE(std::string::npos, ktest::ReadFile(SavedSettings(home)).find("Windowed=0")) << c.what;
        if (!c.startAgain) continue;
        // The second start of that player, who chose a window, and whose
        // settings say so: the game is forced to full screen and says why,
        // once.
        ktest::WriteFile(SavedSettings(home), "[SYSTEM]\nWindowed=1\nSysCursor=1\n");
        r = Start(home, "again");
        EXPECT_EQ("1", r["boxes"]) << r["boxTexts"];
        EXPECT_EQ(kForcedBox, r["boxTexts"]);
    }
}

} // namespace
