// A test application over the fake engine (frames really run), the fake
// platform (desktop size, message boxes) and the fake sound layer, in a
// scratch working folder with a save folder below it.
#pragma once

#include "platform/File.h"

#include "LoopEngine.h"
#include "framework/Application.h"
#include "framework/HtmlLog.h"
#include "framework/ResourceManager.h"
#include "framework/StringManager.h"
#include "support/FakeAudio.h"
#include "support/FakePlatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

class TestApp : public KelmFramework::CApplication {
public:
    std::vector<float> updates;        // dt of every Update
    std::function<void(int)> onUpdate; // with the update's number
    int renders = 0;
    int modeChanges = 0;

    bool Update(float dt) override
    {
        updates.push_back(dt);
        if (onUpdate) onUpdate(int(updates.size()));
        return CApplication::Update(dt);
    }
    bool Render() override
    {
        ++renders;
        return CApplication::Render();
    }
    void OnWindowModeChanged() override { ++modeChanges; }
};

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv_app_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        work = tmpl;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        ASSERT_EQ(chdir(work.c_str()), 0);
        // The real engine names the application folder; the fake one does not.
        ::platform::SetApplicationFolder(work + "/");
        save = work + "/save/";
        ASSERT_EQ(system(("mkdir -p '" + save + "'").c_str()), 0);
        KelmFramework::HtmlLog::Instance().Reset();
        KelmFramework::StringManager::DestroyInstance();
        KelmFramework::ExitGuard = true;
        platform.canShowMessageBox = true;
    }
    void TearDown() override
    {
        app.reset();
        KelmFramework::CResourceManager::ReleaseEngineResources();
        KelmFramework::StringManager::DestroyInstance();
        KelmFramework::HtmlLog::Instance().Reset();
        KelmFramework::ExitGuard = true;
        if (!oldCwd.empty()) (void)chdir(oldCwd.c_str());
        ::platform::ResetApplicationFolder();
        (void)system(("rm -rf '" + work + "'").c_str());
    }

    // An application configured like a game: 1024x768, files in the save folder.
    TestApp& MakeApp()
    {
        app.reset(new TestApp());
        app->SetWidth(1024);
        app->SetHeight(768);
        app->SetTitle("Test Game");
        app->SetVersion("1.2.3");
        app->SetIconId(101);
        app->SetSaveFolder(save);
        app->SetAudioOpeners(audio.Openers());
        return *app;
    }
    void Setting(const char* section, const char* key, const std::string& value) { gx.settings[section][key] = value; }
    // The framework's own lines of the engine log.
    std::vector<std::string> FrameworkLog() const
    {
        std::vector<std::string> out;
        for (const auto& line : gx.log)
            if (line.rfind("----HINT: ", 0) == 0 || line.rfind("-WARNING: ", 0) == 0 || line.rfind("ERORR: ", 0) == 0 ||
                line.rfind("Production name: ", 0) == 0 || line.rfind("Warning: ", 0) == 0)
                out.push_back(line);
        return out;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void WriteFile(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    LoopGX gx;
    FakeGX::Scope scope{gx};
    FakePlatform platform;
    FakeAudio audio;
    std::unique_ptr<TestApp> app;
    std::string work, save, oldCwd;
};
