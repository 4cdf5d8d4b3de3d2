#include "src/Extended/ScriptManager.h"

#include "framework/HtmlLog.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "src/Extended/LuaRegistration.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include <luabind/class_info.hpp>
#include <luabind/error.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// luabind keeps 16-byte aligned storage inside its userdata, but Lua only
// aligns a userdata's payload to 8 bytes. The state's allocator therefore
// places every userdata so that its payload starts on a 16-byte boundary.
// Each block carries its offset from the real allocation in the byte before it.
namespace {

constexpr size_t kAlign = 16;

size_t g_userdataHeader = 0; // bytes from a userdata block to its payload

void* AllocBlock(size_t size, size_t offset)
{
    void* base = nullptr;
    if (posix_memalign(&base, kAlign, size + offset) != 0) return nullptr;
    unsigned char* p = static_cast<unsigned char*>(base) + offset;
    p[-1] = static_cast<unsigned char>(offset);
    return p;
}

void FreeBlock(void* ptr)
{
    unsigned char* p = static_cast<unsigned char*>(ptr);
    std::free(p - p[-1]);
}

void* LuaAlloc(void*, void* ptr, size_t osize, size_t nsize)
{
    if (nsize == 0) {
        if (ptr) FreeBlock(ptr);
        return nullptr;
    }
    if (!ptr) {
        size_t offset = kAlign;
        if (osize == LUA_TUSERDATA) offset += (kAlign - g_userdataHeader % kAlign) % kAlign;
        return AllocBlock(nsize, offset);
    }
    unsigned char* old = static_cast<unsigned char*>(ptr);
    void* fresh = AllocBlock(nsize, old[-1]);
    if (!fresh) return nullptr; // Lua keeps the old block on failure
    std::memcpy(fresh, ptr, osize < nsize ? osize : nsize);
    FreeBlock(ptr);
    return fresh;
}

// Finds how far Lua puts a userdata's payload behind the block it allocates.
void* ProbeAlloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    if (!ptr && nsize && osize == LUA_TUSERDATA) {
        void* block = std::malloc(nsize);
        *static_cast<void**>(ud) = block;
        return block;
    }
    if (nsize == 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, nsize);
}

size_t ProbeUserdataHeader()
{
    void* last = nullptr;
    lua_State* L = lua_newstate(&ProbeAlloc, &last);
    if (!L) return 0;
    unsigned char* payload = static_cast<unsigned char*>(lua_newuserdata(L, 1));
    size_t header = last ? size_t(payload - static_cast<unsigned char*>(last)) : 0;
    lua_close(L);
    return header;
}

int Panic(lua_State* L)
{
    std::fprintf(stderr, "Lua panic: %s\n", CScriptManager::ErrorText(L, -1).c_str());
    return 0;
}

} // namespace

CScriptManager::CScriptManager()
{
    if (!g_userdataHeader) g_userdataHeader = ProbeUserdataHeader();
    L_ = lua_newstate(&LuaAlloc, nullptr);
    lua_atpanic(L_, &Panic);
    luaL_openlibs(L_);
    luabind::open(L_);
    // "class_info" and "class_names" let the console and tests look at the
    // bound classes.
    luabind::bind_class_info(L_);
    luabind::set_pcall_callback(&CScriptManager::OnPcallError);
}

CScriptManager::~CScriptManager()
{
    Close();
}

void CScriptManager::Close()
{
    if (L_) lua_close(L_);
    L_ = nullptr;
}

static CScriptManager* g_instance = nullptr;

struct ScriptManagerSlot {
    CScriptManager* instance = nullptr;
    ~ScriptManagerSlot()
    {
        g_instance = nullptr;
        delete instance;
        instance = nullptr;
    }
};

static void CloseAtExit()
{
    if (g_instance) g_instance->Close();
}

void CScriptManager::CloseBeforeExitOf()
{
    // Handlers and destructors of process-wide objects run in reverse order
    // of their registration, so this one runs before the destructors of the
    // objects that exist now.
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::atexit(&CloseAtExit);
}

CScriptManager& GetScriptManager()
{
    static ScriptManagerSlot slot;
    if (!slot.instance) {
        slot.instance = new CScriptManager();
        g_instance = slot.instance;
        // Every bound class is known before the first script runs; the
        // registrars reach the state through this accessor again.
        RegisterLuaApi();
    }
    return *slot.instance;
}

// ---- running chunks ----

void CScriptManager::DoFile(const std::string& path)
{
    if (!L_) return;
    StackKeeper keep(L_);
    // Data paths may use "\\" and a letter case that differs from the disk's.
    std::string resolved = path;
    platform::ResolvePath(platform::DataPath(path), &resolved);
    if (luaL_loadfile(L_, resolved.c_str()) != LUA_OK || lua_pcall(L_, 0, LUA_MULTRET, 0) != LUA_OK) ReportError();
}

void CScriptManager::DoString(const std::string& text)
{
    if (!L_) return;
    StackKeeper keep(L_);
    // The text up to its first zero byte is the chunk and also its name, so
    // messages quote the beginning of the text.
    const char* chunk = text.c_str();
    if (luaL_loadbuffer(L_, chunk, std::strlen(chunk), chunk) != LUA_OK || lua_pcall(L_, 0, LUA_MULTRET, 0) != LUA_OK)
        ReportError();
}

// ---- calls by name ----

static int LookupGlobal(lua_State* L)
{
    lua_getglobal(L, lua_tostring(L, 1));
    return 1;
}

bool CScriptManager::PushGlobal(const std::string& name)
{
    lua_rawgeti(L_, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushlstring(L_, name.data(), name.size());
    lua_rawget(L_, -2);
    if (!lua_isnil(L_, -1) || !lua_getmetatable(L_, -2)) {
        lua_remove(L_, -2);
        return true;
    }
    // The globals have a metatable (a strict-mode script, say) whose lookup
    // may raise an error: look the name up in protected mode.
    lua_pop(L_, 3);
    int handler = lua_gettop(L_) + 1;
    lua_pushcfunction(L_, &CScriptManager::MessageHandler);
    lua_pushcfunction(L_, &LookupGlobal);
    lua_pushlstring(L_, name.data(), name.size());
    if (lua_pcall(L_, 1, 1, handler) != LUA_OK) {
        ReportError();
        return false;
    }
    lua_remove(L_, handler);
    return true;
}

void CScriptManager::CallFunction(const std::string& name)
{
    CallVoid(name, [](lua_State*) { return 0; });
}

bool CScriptManager::CallBoolFunction(const std::string& name)
{
    return CallTyped<bool>(name, false, [](lua_State*) { return 0; });
}

void CScriptManager::CallFunctionWithFloat(const std::string& name, float value)
{
    CallVoid(name, [&](lua_State* L) {
        lua_pushnumber(L, value);
        return 1;
    });
}

void CScriptManager::CallFunctionWithString(const std::string& name, const std::string& text)
{
    CallVoid(name, [&](lua_State* L) {
        PushValue(L, text);
        return 1;
    });
}

void CScriptManager::CallFunctionWithTwoStrings(const std::string& name, const std::string& a, const std::string& b)
{
    CallVoid(name, [&](lua_State* L) {
        PushValue(L, a);
        PushValue(L, b);
        return 2;
    });
}

void CScriptManager::CallFunctionWithInt(const std::string& name, unsigned value)
{
    CallVoid(name, [&](lua_State* L) {
        lua_pushnumber(L, lua_Number(value));
        return 1;
    });
}

void CScriptManager::CallFunctionWithArgument(const std::string& name, const std::string& text)
{
    CallFunctionWithString(name, text);
}

void CScriptManager::CallFunctionWithArgument(const std::string& name, int value)
{
    CallVoid(name, [&](lua_State* L) {
        lua_pushnumber(L, lua_Number(value));
        return 1;
    });
}

void CScriptManager::CallFunctionWithArgument(const std::string& name, std::vector<std::string>& out)
{
    CallVoid(name, [&](lua_State* L) {
        luabind::detail::convert_to_lua(L, boost::ref(out));
        return 1;
    });
}

void CScriptManager::CallFunctionWithArgument(const std::string& name, std::vector<std::string> in,
                                              std::vector<std::string>& out)
{
    CallVoid(name, [&](lua_State* L) {
        luabind::detail::convert_to_lua(L, in);
        luabind::detail::convert_to_lua(L, boost::ref(out));
        return 2;
    });
}

// Results are taken strictly by their Lua type: no number is read as a
// boolean or a string.
bool CScriptManager::ReadResult(lua_State* L, bool& out)
{
    if (lua_type(L, -1) != LUA_TBOOLEAN) return false;
    out = lua_toboolean(L, -1) != 0;
    return true;
}

bool CScriptManager::ReadResult(lua_State* L, float& out)
{
    if (lua_type(L, -1) != LUA_TNUMBER) return false;
    out = float(lua_tonumber(L, -1));
    return true;
}

bool CScriptManager::ReadResult(lua_State* L, std::string& out)
{
    if (lua_type(L, -1) != LUA_TSTRING) return false;
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    out.assign(s, len);
    return true;
}

// ---- errors ----

std::string CScriptManager::ErrorText(lua_State* L, int index)
{
    int t = lua_type(L, index);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        lua_pushvalue(L, index); // tolstring converts numbers in place
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        std::string text(s, len);
        lua_pop(L, 1);
        return text;
    }
    return std::string("(error object is a ") + lua_typename(L, t) + " value)";
}

int CScriptManager::MessageHandler(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING) {
        std::string text = ErrorText(L, 1);
        lua_pushlstring(L, text.data(), text.size());
    } else {
        lua_pushvalue(L, 1);
    }
    return 1;
}

int CScriptManager::OnPcallError(lua_State* L)
{
    std::string text = ErrorText(L, 1);
    GetScriptManager().ReportErrorText(text);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

void CScriptManager::ReportError()
{
    if (!L_) return;
    ReportErrorText(ErrorText(L_, -1));
}

void CScriptManager::ReportErrorText(const std::string& text)
{
    ++errorCount_;
    try {
        KelmFramework::HtmlLog::Instance().Error("Lua error: " + text);
    } catch (...) {
    }
    if (sinks_.empty()) {
        std::fprintf(stderr, "Lua error: %s\n", text.c_str());
        return;
    }
    // A sink may add or remove sinks; walk a copy. Nothing may escape into
    // Lua's C frames, which this can be called from.
    auto sinks = sinks_;
    for (auto& s : sinks) {
        try {
            s.second(text);
        } catch (...) {
        }
    }
}

int CScriptManager::AddErrorSink(ErrorSink sink)
{
    int id = nextSinkId_++;
    sinks_.emplace_back(id, std::move(sink));
    return id;
}

void CScriptManager::RemoveErrorSink(int id)
{
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
        if (it->first == id) {
            sinks_.erase(it);
            return;
        }
}

// ---- bound calls ----

std::function<void()> BindScriptManagerCall(CScriptManager::TextOperation op, CScriptManager* manager,
                                            const std::string& text)
{
    return [op, manager, text]() { (manager->*op)(text); };
}

std::function<void()> BindScriptFunctionCall(const std::string& name)
{
    return BindScriptManagerCall(&CScriptManager::CallFunction, &GetScriptManager(), name);
}
