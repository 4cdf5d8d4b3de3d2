// Scripts through the script manager: the input is Lua text, run with a step
// limit and a memory cap, then the program drives it as the game does (frame
// callbacks with typed arguments, objects handed over, entities deleted
// between frames). The scripts see the whole registered API but nothing of
// the machine (no files, processes or debug hooks). Every input starts from
// the same globals.
#include "engine/gxAnimation.h"
#include "framework/EntityManager.h"
#include "framework/EntityRef.h"
#include "framework/ResourceManager.h"
#include "src/Extended/AutoRegisterEntity.h"
#include "src/Extended/ScreenEx.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "tests/support/FakeGX.h"

extern "C" {
#include <lauxlib.h>
}

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// Takes away what reaches outside the process, keeps a copy of the globals
// and leaves a function in the registry that puts them back.
const char* kSandbox = R"(
os.exit, os.execute, os.remove, os.rename, os.tmpname, os.getenv = nil
io, debug, require, dofile, loadfile, print = nil
package.loadlib, package.searchers, package.loaders = nil
-- Patterns run inside C, out of the step limit's reach: keep their subjects
-- short so a backtracking pattern cannot stall the run.
for _, name in ipairs{'find', 'match', 'gmatch', 'gsub'} do
  local f = string[name]
  string[name] = function(s, ...)
    if type(s) == 'string' and #s > 4096 then error('subject too long for the fuzz run', 2) end
    return f(s, ...)
  end
end
local base, g = {}, _G
for k, v in pairs(g) do base[k] = v end
local stringMeta = getmetatable('')
local stringIndex = stringMeta.__index
local stringCopy = {}
for k, v in pairs(string) do stringCopy[k] = v end
return function()
  setmetatable(g, nil)
  for k in pairs(g) do if base[k] == nil then g[k] = nil end end
  for k, v in pairs(base) do g[k] = v end
  for k in pairs(string) do string[k] = nil end
  for k, v in pairs(stringCopy) do string[k] = v end
  for k in pairs(stringMeta) do stringMeta[k] = nil end
  stringMeta.__index = stringIndex
  collectgarbage('setpause', 200) collectgarbage('setstepmul', 200) collectgarbage('restart')
  collectgarbage()
end
)";

int g_restore = LUA_NOREF;

void Setup(CScriptManager& sm)
{
    sm.SetMemoryLimit(size_t(64) << 20);
    sm.SetStepLimit(300000);
    CScriptManager::StackKeeper keep(sm.GetLuaState());
    sm.Protected([](lua_State* L) {
        if (luaL_loadstring(L, kSandbox) != LUA_OK) lua_error(L);
        lua_call(L, 0, 1);
        g_restore = luaL_ref(L, LUA_REGISTRYINDEX);
    });
}

void Restore(CScriptManager& sm)
{
    CScriptManager::StackKeeper keep(sm.GetLuaState());
    sm.Protected([](lua_State* L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, g_restore);
        lua_call(L, 0, 0);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384) return 0;
    FakeGX fake;
    FakeGX::Scope scope(fake);
    FakeGX::Texture pic;
    pic.w = pic.h = pic.imgW = pic.imgH = 64;
    fake.textureFiles["t.png"] = pic;
    CScriptManager& sm = GetScriptManager();
    static bool ready = false;
    if (!ready) {
        ready = true;
        sm.AddErrorSink([](const std::string&) {});
        Setup(sm);
    }
    auto manager = std::make_unique<KelmFramework::EntityManager>();
    SetSceneObjectFactory([](const std::string&, std::unique_ptr<gxAnimation>, float, float, float, float, float,
                             float) -> KelmFramework::CEntity* { return new CAutoRegisterEntity; });
    {
        std::string text(reinterpret_cast<const char*>(data), size);
        auto* screen = new CScreenEx("fuzz");
        KelmFramework::TEntityRef<CScreenEx> keptScreen(screen);
        auto* created = new CAutoRegisterEntity;
        // The program hands over only objects that still live, as the game does.
        KelmFramework::TEntityRef<CAutoRegisterEntity> kept(created);
        sm.SetGlobal("scr", screen);
        sm.SetGlobal("obj", created);
        sm.DoString(text);
        for (int frame = 0; frame < 3; ++frame) {
            CAutoRegisterEntity* object = kept.Get();
            sm.CallFunctionWithFloat("OnUpdate", 0.016f);
            sm.CallFunctionWithString("OnButtonPress", "ok");
            sm.CallBoolFunction("IsExistMiniGame");
            sm.CallFunctionWithObject("OnObjectFound", object);
            sm.CallFunctionWithTwoObjects("OnToolApply", object, object);
            sm.CallStringFunctionWithObject("GetTextTool", object);
            sm.CallObjectFunctionWithString<gxAnimation>("CreateAnimationByPath", "t.png");
            std::vector<std::string> hints;
            sm.CallFunctionWithArgument("GetAdditionalHintObjects", hints);
            if (frame == 1 && (object = kept.Get())) object->Destroy();
            manager->Update(0.1f);
        }
        if (CScreenEx* alive = keptScreen.Get()) alive->Destroy();
        manager->Update(0.1f);
        sm.CallFunction("OnUpdate");
    }
    manager.reset();
    SetSceneObjectFactory(nullptr);
    Restore(sm);
    // Fonts and pictures a script loaded hold this run's engine: they go with it.
    KelmFramework::CResourceManager::Instance().Clear();
    return 0;
}
