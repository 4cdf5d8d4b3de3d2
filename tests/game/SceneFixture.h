// For scene tests: a fake engine, an entity manager, a script manager whose errors and log
// rows are collected, and small generated pictures.
#pragma once

#include "engine/gxAnimation.h"
#include "engine/gxEmitter.h"
#include "framework/EntityManager.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "support/FakeGX.h"
#include "support/ParticleFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class SceneFixture : public ::testing::Test {
protected:
    SceneFixture() : scope(fake), manager(new KelmFramework::EntityManager)
    {
        sink = sm().AddErrorSink([this](const std::string& t) { reports.push_back(t); });
        SetScriptLogTap([this](const std::string& t) { reports.push_back(t); });
    }
    ~SceneFixture() override
    {
        sm().DoString("collectgarbage()");
        manager.reset();
        SetScriptLogTap(nullptr);
        sm().RemoveErrorSink(sink);
    }
    static CScriptManager& sm() { return GetScriptManager(); }
    void Run(const std::string& lua) { sm().DoString(lua); }
    void Frame(float dt = 0.1f) { manager->Update(dt); }
    std::string Global(const char* name)
    {
        lua_State* L = sm().GetLuaState();
        lua_getglobal(L, name);
        std::string s = lua_isnil(L, -1)       ? "nil"
                        : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                        : lua_tostring(L, -1)  ? lua_tostring(L, -1)
                                               : "?";
        lua_pop(L, 1);
        return s;
    }
    template <class T>
    void SetGlobal(const char* name, T value)
    {
        luabind::globals(sm().GetLuaState())[name] = value;
    }
    bool Reported(const std::string& part) const
    {
        for (const std::string& r : reports)
            if (r.find(part) != std::string::npos) return true;
        return false;
    }

    // A w x h texture whose texels all have the given ARGB value.
    gxTexture Picture(int w, int h, uint32_t argb)
    {
        gxTexture t = fake.AddTexture(w, h);
        for (uint32_t& p : fake.textures[t].pixels) p = argb;
        return t;
    }
    void SetTexel(gxTexture t, int x, int y, uint32_t argb)
    {
        fake.textures[t].pixels[size_t(y) * size_t(fake.textures[t].w) + size_t(x)] = argb;
    }
    // A particle-system file that emits steadily, forever.
    static std::string SparksFile() { return ktest::SteadySparksPsi(); }
    // A one-frame animation over the whole picture; kept by the fixture.
    gxAnimation* Anim(gxTexture t, float w, float h)
    {
        animations.emplace_back(new gxAnimation(t, 1, 0.0f, 0, 0, w, h));
        return animations.back().get();
    }

    FakeGX fake;
    FakeGX::Scope scope;
    std::unique_ptr<KelmFramework::EntityManager> manager;
    std::vector<std::unique_ptr<gxAnimation>> animations;
    std::vector<std::string> reports;
    int sink = 0;
};
