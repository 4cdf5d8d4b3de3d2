// A fake engine, an entity manager and a sink that collects script errors.
#pragma once

#include "framework/EntityManager.h"
#include "src/Extended/ScriptManager.h"
#include "support/LuaGlobal.h"
#include "support/FakeGX.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class ScriptingFixture : public ::testing::Test {
protected:
    ScriptingFixture() : scope(fake), manager(new KelmFramework::EntityManager)
    {
        sink = sm().AddErrorSink([this](const std::string& t) { reports.push_back(t); });
    }
    ~ScriptingFixture() override
    {
        sm().DoString("collectgarbage()");
        manager.reset();
        sm().RemoveErrorSink(sink);
    }
    static CScriptManager& sm() { return GetScriptManager(); }
    void Run(const std::string& lua) { sm().DoString(lua); }
    void Frame(float dt = 0.1f) { manager->Update(dt); }
    std::string Global(const char* name) { return LuaGlobalText(sm().GetLuaState(), name); }

    FakeGX fake;
    FakeGX::Scope scope;
    std::unique_ptr<KelmFramework::EntityManager> manager;
    std::vector<std::string> reports;
    int sink = 0;
};
