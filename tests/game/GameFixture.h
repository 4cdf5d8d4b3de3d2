// A fake engine, a temporary save folder, a game manager on it, a game log
// in the folder and a sink that collects script errors.
#pragma once

#include "framework/HtmlLog.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "support/FakeGX.h"
#include "support/LuaGlobal.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Records what the game manager applies to the running game.
struct FakeSettings : IGameSettings {
    float music = 0.3f, sound = 0.4f;
    bool full = false, tooLarge = false, cursor = true;
    std::vector<std::string> calls;
    float GetMusicVolume() override { return music; }
    float GetSoundVolume() override { return sound; }
    void SetMusicVolume(float v) override
    {
        music = v;
        calls.push_back("music " + std::to_string(v));
    }
    void SetSoundVolume(float v) override
    {
        sound = v;
        calls.push_back("sound " + std::to_string(v));
    }
    bool IsFullScreen() override { return full; }
    bool IsWindowTooLarge() override { return tooLarge; }
    void SetFullScreen(bool f) override
    {
        full = f;
        calls.push_back(f ? "full" : "windowed");
    }
    bool IsCustomCursorVisible() override { return cursor; }
    void SetCustomCursorVisible(bool c) override { cursor = c; }
};

class GameFixture : public ::testing::Test {
protected:
    GameFixture() : scope(fake)
    {
        sink = sm().AddErrorSink([this](const std::string& t) { reports.push_back(t); });
        KelmFramework::HtmlLog::Instance().Reset();
        ktest::WriteFile(dir / "Log.html", "");
        KelmFramework::HtmlLog::Instance().SetFileName(dir / "Log.html");
    }
    ~GameFixture() override
    {
        GameManager::DestroyInstance();
        sm().DoString("collectgarbage()");
        sm().RemoveErrorSink(sink);
        KelmFramework::HtmlLog::Instance().Reset();
    }
    static CScriptManager& sm() { return GetScriptManager(); }

    // A fresh manager on the temporary save folder.
    GameManager* Manager()
    {
        bool made = !GameManager::Exists();
        GameManager* gm = GameManager::Instance();
        if (made) {
            gm->SetSaveFolder(dir.Path());
            gm->SetPlayersFile("data\\users.xml");
            gm->SetGameSettings(&settings);
            // Tests have no start-up script; its missing file is no news.
            if (!keepInitReports) reports.clear();
        }
        return gm;
    }
    // Drops the manager and makes a new one that loads the files.
    GameManager* Reload()
    {
        GameManager::DestroyInstance();
        GameManager* gm = Manager();
        gm->LoadPlayers();
        return gm;
    }
    std::string Global(const char* name) { return LuaGlobalText(sm().GetLuaState(), name); }
    std::string LogText() const { return ktest::ReadFile(dir / "Log.html"); }
    std::string Users() const { return dir / "data/users.xml"; }
    std::string StateFile(const std::string& encoded) const { return dir / ("data/" + encoded + "_state.xml"); }

    FakeGX fake;
    FakeGX::Scope scope;
    ktest::TempDir dir;
    FakeSettings settings;
    std::vector<std::string> reports;
    int sink = 0;
    bool keepInitReports = false;
};
