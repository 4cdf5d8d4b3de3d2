// The whole framework as a program: an application starts on the real engine
// (offscreen video, OpenAL), runs a couple of seconds of frames over a tiny
// data folder made here, and shuts down. Each run happens in a child process
// of this test program so the engine, the sound library and every
// process-wide object start fresh, and so the sound driver can be chosen
// per run; the parent checks the logs the run left behind.
#include "engine/GX_Impl.h"
#include "engine/gxFont.h"
#include "framework/Application.h"
#include "framework/ResourceManager.h"
#include "framework/RunLoop.h"
#include "framework/StringManager.h"
#include "framework/TextureLoad.h"
#include "framework/XMLParser.h"
#include "platform/Platform.h"
#include "support/ChildRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace KelmFramework;

namespace {

const char kScenarioVar[] = "KV_APP_RUN_SCENARIO";
const char kFolderVar[] = "KV_APP_RUN_DIR";
const char kWorkVar[] = "KV_APP_RUN_CWD"; // another working folder than the data's

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// A 16x16 32-bit BMP (bottom-up rows), opaque white.
std::string CursorBmp()
{
    const int w = 16, h = 16;
    const uint32_t pixelBytes = w * h * 4, fileSize = 54 + pixelBytes;
    std::string b(54, '\0');
    auto put16 = [&](size_t at, uint32_t v) { b[at] = char(v & 0xFF), b[at + 1] = char((v >> 8) & 0xFF); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    b[0] = 'B', b[1] = 'M';
    put32(2, fileSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    put16(26, 1);
    put16(28, 32);
    put32(34, pixelBytes);
    b.append(pixelBytes, char(0xFF));
    return b;
}

// ---- the child side ----

class RunApp : public CApplication {
public:
    float elapsed = 0;
    static constexpr int kMinFrames = 20;
    float runFor = 2.0f;
    int frames = 0;
    bool drewText = false;

    bool Update(float dt) override
    {
        ++frames;
        elapsed += dt;
        // Both: a loaded machine may draw few frames in the time.
        if (elapsed >= runFor && frames > kMinFrames) SetQuit(true);
        return CApplication::Update(dt);
    }
    bool Render() override
    {
        CFontHandle font(&CResourceManager::Instance(), "SystemFont");
        if (font.Get()) {
            font.Get()->Draw(10, 10, 0, "Korvalin");
            drewText = true;
        }
        return CApplication::Render();
    }
};

// Runs one scenario in this (child) process; the parent reads the results.
void RunScenario(const std::string& scenario, const std::string& dir)
{
    const char* work = std::getenv(kWorkVar);
    ASSERT_EQ(chdir(work ? work : dir.c_str()), 0);
    std::map<std::string, std::string> result;
    {
        StringManager::Instance()->LoadWithDefaults("data\\Text\\English.txt");
        RunApp* app = new RunApp();
        // The offscreen display is 1024x768: a game of that size does not fit
        // in a window there.
        const bool fullSize = scenario == "fit";
        app->SetWidth(fullSize ? 1024.0f : 640.0f);
        app->SetHeight(fullSize ? 768.0f : 480.0f);
        app->SetTitle("Run Test");
        app->SetVersion("0.0.1");
        app->SetIconId(101);
        app->SetSaveFolder(dir + "/save/");
        if (scenario != "sysfont") app->SetResourceScript("data\\Resource\\main.res");
        if (scenario == "nopack") app->SetPackPath("data\\missing.pak");
        const bool started = app->Init();
        result["started"] = started ? "1" : "0";
        // Data the framework finds by itself, named relative to the game.
        result["fileFound"] = FileExists("data\\cursor.bmp") ? "1" : "0";
        XMLParser xml;
        result["xmlRead"] = ParseXMLFile("data\\Text\\info.xml", xml) ? "1" : "0";
        if (started) {
            ktest::PinGraphicsDrivers();
            // The window's cursor follows the cursor modes.
            app->SetCursorMode(CApplication::CURSOR_ARROW + 1);
            app->SetCursorMode(CApplication::CURSOR_ARROW);
            GX_Impl* impl = GX_Impl::Instance();
            result["arrow"] = impl && impl->m_window.cursor == platform::Current().StandardCursor() ? "1" : "0";
            result["fullAtStart"] = app->IsFullScreen() ? "1" : "0";
            app->Run();
            result["frames"] = std::to_string(app->frames);
            result["elapsed"] = std::to_string(app->elapsed);
            result["text"] = app->drewText ? "1" : "0";
            result["loops"] = std::to_string(CRunLoop::GetDepth());
            CFontHandle font(&CResourceManager::Instance(), "SystemFont");
            GX* gx = app->GetGX();
            result["fontTexture"] =
                font.Get() ? std::to_string(gx->Texture_Width(font.Get()->GetTexture(), true)) : "none";
        }
        delete app;
        StringManager::DestroyInstance();
    }
    result["engineGone"] = GX_Impl::Instance() == nullptr ? "1" : "0";
    std::ofstream out(dir + "/result.txt");
    for (const auto& [k, v] : result) out << k << "=" << v << "\n";
}

TEST(ApplicationRunChild, Scenario)
{
    const char* scenario = std::getenv(kScenarioVar);
    const char* dir = std::getenv(kFolderVar);
    if (!scenario || !dir) GTEST_SKIP() << "runs inside the ApplicationRun tests only";
    RunScenario(scenario, dir);
}

// ---- the parent side ----

class ApplicationRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_apprun_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(system(("mkdir -p '" + dir + "/save' '" + dir + "/data/Text' '" + dir + "/data/Resource'").c_str()),
                  0);
    }
    void TearDown() override
    {
        if (!HasFailure()) (void)system(("rm -rf '" + dir + "'").c_str());
    }

    // The shipped data: settings, texts, a resource script with the cursor.
    void MakeData()
    {
        WriteFile(dir + "/app.ini", "[SYSTEM]\nWindowed=1\nSysCursor=0\nSoundVolume=0.5\nMusicVolume=0.25\nLanguage=0\n"
                                    "[LANGUAGES]\n0=data\\Text\\English.txt\n");
        WriteFile(dir + "/data/Text/English.txt", "[GXSTRINGTABLE]\nLOADING = \"Loading\"\n");
        WriteFile(dir + "/data/cursor.bmp", CursorBmp());
        WriteFile(dir + "/data/Text/info.xml", "<info>found</info>");
        WriteFile(dir + "/data/Resource/main.res",
                  "Texture CursorTexture { filename = data\\cursor.bmp resgroup = 1 }\n"
                  "Sprite Cursor { texture = CursorTexture rect = 0,0,16,16 resgroup = 1 }\n");
    }

    // Runs the scenario in a child process with the given environment
    // changes (an empty value removes the variable). Returns its exit status.
    int RunChild(const std::string& scenario, const std::map<std::string, std::string>& env)
    {
        std::map<std::string, std::string> vars = {
            {kScenarioVar, scenario},
            {kFolderVar, dir},
            {"KV_APP_DIR", dir}, // the engine's application folder
            {"SDL_VIDEODRIVER", "offscreen"},
        };
        for (const auto& [k, v] : env) vars[k] = v;
        const std::string outPath = dir + "/child.out";
        int code = ktest::RunTestInChild("ApplicationRunChild.Scenario", vars, outPath);
        if (code != 0) ADD_FAILURE() << "child run failed (" << code << "):\n" << ReadFile(outPath);
        return code;
    }

    std::map<std::string, std::string> Result()
    {
        std::map<std::string, std::string> r;
        for (const auto& line : Lines(ReadFile(dir + "/result.txt"))) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return r;
    }
    // The engine log without the lines that describe the machine and change
    // from run to run (date, system, memory, graphics driver).
    std::vector<std::string> EngineLog()
    {
        static const char* const kMachine[] = {"Date: ",
                                               "OS: ",
                                               "Memory: ",
                                               "D3D Driver: ",
                                               "Description: ",
                                               "Version: ",
                                               "Mode: ",
                                               "MaxSimultaneousTextures: ",
                                               "Texture size limit: "};
        std::vector<std::string> out;
        for (const auto& line : Lines(ReadFile(dir + "/save/app.log"))) {
            bool machine = line.empty();
            for (const char* prefix : kMachine) machine = machine || line.rfind(prefix, 0) == 0;
            if (!machine) out.push_back(line);
        }
        return out;
    }
    // Level and message of every entry row of the game log.
    std::vector<std::string> GameLogRows()
    {
        std::vector<std::string> rows;
        const std::string html = ReadFile(dir + "/save/Log.html");
        const std::string open = "\t<FONT color=\"black\" size=\"2\">\n";
        for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
            at += open.size();
            size_t end = html.find("\t</FONT></TD>\n</TR>", at);
            if (end == std::string::npos) break;
            std::string entry = html.substr(at, end - at);
            // "\t\t<STRONG><FONT color=..">Info:</FONT>\n\t\t</STRONG></FONT>" + message
            size_t labelEnd = entry.find("</FONT>");
            size_t labelStart = entry.rfind('>', labelEnd);
            size_t msg = entry.find("</STRONG></FONT>");
            rows.push_back(entry.substr(labelStart + 1, labelEnd - labelStart - 1) + " " +
                           entry.substr(msg + std::strlen("</STRONG></FONT>")));
            at = end;
        }
        return rows;
    }

    // The text of the last start block's Video row of the game log.
    std::string VideoRow()
    {
        const std::string html = ReadFile(dir + "/save/Log.html");
        const std::string label = "Video: ";
        size_t at = html.rfind(label);
        if (at == std::string::npos) return "(no Video row)";
        at += label.size();
        return html.substr(at, html.find('<', at) - at);
    }

    std::string dir;
};

TEST_F(ApplicationRun, StartsRunsAndShutsDownWithTheExactLogs)
{
    MakeData();
    ASSERT_EQ(RunChild("normal", {{"ALSOFT_DRIVERS", "null"}}), 0);
    auto r = Result();
    EXPECT_EQ(r["started"], "1");
    EXPECT_GE(std::stof(r["elapsed"]), 2.0f);
    EXPECT_GT(std::stoi(r["frames"]), 20);
    EXPECT_EQ(r["text"], "1");
    EXPECT_EQ(r["arrow"], "1");
    EXPECT_EQ(r["loops"], "0");
    EXPECT_EQ(r["fontTexture"], "512");
    EXPECT_EQ(r["engineGone"], "1");
    // The shipped settings became the user's.
    EXPECT_EQ(ReadFile(dir + "/save/app.ini"), ReadFile(dir + "/app.ini"));

    const std::vector<std::string> expected = {
        "Production name: Run Test ( version: 0.0.1 )",
        "GX Started..",
        "GX version: 1.80",
        "Application: Run Test",
        "Init done.",
        "----HINT: GX is created.",
        "----HINT: AudioManager is created.",
        "----HINT: Audio device is created.",
        "----HINT: ResourceManager is created. Resource file: data\\Resource\\main.res",
        "----HINT: Init resource group is loaded.",
        "----HINT: EntityManager is created.",
        "----HINT: StringManager is created.",
        "----HINT: StringManager is destroyed.",
        "----HINT: EntityManager is destroyed (0).",
        "----HINT: AudioManager is destroyed (0).",
        "----HINT: ResourceManager is destroyed.",
        "Finishing..",
        "The End.",
        "----HINT: GX is destroyed.",
    };
    EXPECT_EQ(EngineLog(), expected);

    const std::vector<std::string> rows = {
        "Info: Production name: Run Test ( version: 0.0.1 )",
        "Info: GX is created.",
        "Info: AudioManager is created.",
        "Info: Audio device is created.",
        "Info: ResourceManager is created. Resource file: data\\Resource\\main.res",
        "Info: Init resource group is loaded.",
        "Info: EntityManager is created.",
        "Info: StringManager is created.",
        "Info: StringManager is destroyed.",
        "Info: EntityManager is destroyed: 0",
        "Info: AudioManager is destroyed: 0",
        "Info: ResourceManager is destroyed.",
        "Info: GX is destroyed.",
    };
    EXPECT_EQ(GameLogRows(), rows);
    // The start block names the graphics device the engine made.
    EXPECT_NE(VideoRow().find(", GL Driver: "), std::string::npos) << VideoRow();

    // A second start keeps the user's settings and appends to the game log.
    WriteFile(dir + "/save/app.ini", "[SYSTEM]\nWindowed=1\nSysCursor=1\n");
    ASSERT_EQ(RunChild("normal", {{"ALSOFT_DRIVERS", "null"}}), 0);
    EXPECT_EQ(ReadFile(dir + "/save/app.ini"), "[SYSTEM]\nWindowed=1\nSysCursor=1\n");
    EXPECT_EQ(GameLogRows().size(), 2 * rows.size());
}

TEST_F(ApplicationRun, DataIsFoundFromAnyWorkingFolder)
{
    // Started from an empty folder, with the game's folder named by KV_APP_DIR:
    // the engine, the framework's own file checks and the XML reader all find
    // the data below the one application folder.
    MakeData();
    const std::string elsewhere = dir + "/elsewhere";
    ASSERT_EQ(system(("mkdir -p '" + elsewhere + "'").c_str()), 0);
    ASSERT_EQ(RunChild("normal", {{"ALSOFT_DRIVERS", "null"}, {kWorkVar, elsewhere}}), 0);
    auto r = Result();
    EXPECT_EQ(r["started"], "1");
    EXPECT_EQ(r["text"], "1");
    EXPECT_EQ(r["fileFound"], "1");
    EXPECT_EQ(r["xmlRead"], "1");
    const auto log = EngineLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "----HINT: Init resource group is loaded."), log.end());
    EXPECT_EQ(ReadFile(dir + "/save/app.ini"), ReadFile(dir + "/app.ini")) << "the shipped settings were found";
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "nothing is written to the working folder";
}

TEST_F(ApplicationRun, WindowTooLargeForTheDesktopIsForcedToFullScreen)
{
    MakeData(); // asks for a window
    ASSERT_EQ(RunChild("fit", {{"ALSOFT_DRIVERS", "null"}}), 0);
    auto r = Result();
    ASSERT_EQ(r["started"], "1");
    EXPECT_EQ(r["fullAtStart"], "1");
    const std::string log = ReadFile(dir + "/save/app.log");
    const std::string box = "Warning!: Your screen resolution is not supported for windowed game mode.\n"
                            "Game will be automatically switched to full screen.";
    size_t at = log.find(box);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(box, at + 1), std::string::npos);
    EXPECT_GT(at, log.find("----HINT: StringManager is created."));
}

TEST_F(ApplicationRun, NoAudioDeviceRunsSilentlyAfterOneWarning)
{
    MakeData();
    // A driver list naming no real driver: the device cannot open.
    ASSERT_EQ(RunChild("normal", {{"ALSOFT_DRIVERS", "kv-no-such-driver"}, {"ALSOFT_CONF", ""}}), 0);
    auto r = Result();
    EXPECT_EQ(r["started"], "1");
    EXPECT_GE(std::stof(r["elapsed"]), 2.0f);
    const auto log = EngineLog();
    const std::string box = "Warning: Sound Card not detected. The game will continue without audio.";
    EXPECT_EQ(std::count(log.begin(), log.end(), box), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "-WARNING: Audio device is NOT created."), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "----HINT: Audio device is created."), 0);
    const auto rows = GameLogRows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Warning: Audio device is NOT created."), 1);
    EXPECT_EQ(log.back(), "----HINT: GX is destroyed.");
}

TEST_F(ApplicationRun, FailedEngineStartTearsDownCleanly)
{
    MakeData();
    ASSERT_EQ(RunChild("normal", {{"ALSOFT_DRIVERS", "null"}, {"SDL_VIDEODRIVER", "kv-no-such-video"}}), 0);
    auto r = Result();
    EXPECT_EQ(r["started"], "0");
    EXPECT_EQ(r["engineGone"], "1");
    const auto log = EngineLog();
    auto failed = std::find(log.begin(), log.end(), "ERORR: Error GX creating.");
    ASSERT_NE(failed, log.end());
    const std::vector<std::string> tail(failed, log.end());
    const std::vector<std::string> expectedTail = {
        "ERORR: Error GX creating.", "----HINT: AudioManager is destroyed (0).", "----HINT: GX is destroyed."};
    // The engine's own closing lines may come between; the framework's are these.
    std::vector<std::string> framework;
    for (const auto& line : tail)
        if (line.rfind("----HINT: ", 0) == 0 || line.rfind("ERORR: ", 0) == 0) framework.push_back(line);
    EXPECT_EQ(framework, expectedTail);
    const auto rows = GameLogRows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Error: Error GX creating."), 1);
    EXPECT_EQ(VideoRow(), ""); // no device was made
}

TEST_F(ApplicationRun, MissingPackStopsTheStart)
{
    MakeData();
    ASSERT_EQ(RunChild("nopack", {{"ALSOFT_DRIVERS", "null"}}), 0);
    EXPECT_EQ(Result()["started"], "0");
    const auto log = EngineLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "ERORR: Error ResPack attaching."), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "----HINT: EntityManager is created."), 0);
    EXPECT_EQ(log.back(), "----HINT: GX is destroyed.");
    EXPECT_EQ(Result()["engineGone"], "1");
}

TEST_F(ApplicationRun, SystemFontNeedsNoDataFiles)
{
    // An empty working folder: no settings, no texts, no resource script.
    ASSERT_EQ(RunChild("sysfont", {{"ALSOFT_DRIVERS", "null"}}), 0);
    auto r = Result();
    EXPECT_EQ(r["started"], "1");
    EXPECT_EQ(r["text"], "1");
    EXPECT_EQ(r["fontTexture"], "512");
    const auto log = EngineLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "-WARNING: Resource file is not used."), 1);
}

} // namespace
