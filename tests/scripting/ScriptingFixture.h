// A fake engine, an entity manager and a sink that collects script errors.
#pragma once

#include "framework/EntityManager.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "support/FakeGX.h"
#include "support/LuaGlobal.h"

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
    // Read inside a protected call: a lookup may run the collector, and a
    // script's finalizer may fail there.
    std::string Global(const char* name)
    {
        std::string s = "?";
        CScriptManager::StackKeeper keep(sm().GetLuaState());
        sm().Protected([&](lua_State* L) {
            lua_getglobal(L, name);
            s = lua_isnil(L, -1)       ? "nil"
                : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                : lua_tostring(L, -1)  ? lua_tostring(L, -1)
                                       : "?";
        });
        return s;
    }

    FakeGX fake;
    FakeGX::Scope scope;
    std::unique_ptr<KelmFramework::EntityManager> manager;
    std::vector<std::string> reports;
    int sink = 0;
};
