#include "src/Extended/Scripting/ScriptManager.h"

#include "framework/HtmlLog.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/Platform.h"
#include "platform/QuitRequest.h"
#include "src/Extended/Scripting/Limits/ScriptLimits.h"
#include "src/Extended/Scripting/LuaGuards.h"
#include "src/Extended/Scripting/LuaRegistration.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include <luabind/class_info.hpp>
#include <luabind/error.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The manager's state while it is open.
static lua_State* g_openState = nullptr;

// The window is asked for a quit now and then; the request stays queued,
// and the frame loop ends the game with it.
bool ScriptLimits::QuitNoticed(CScriptManager::Limits::Entry& entry, double now)
{
    if (!platform::QuitRequestNoted() && now >= entry.nextQuitLook) {
        entry.nextQuitLook = now + kQuitLookEvery;
        if (platform::Current().QuitPending()) platform::NoteQuitRequest(platform::QuitSource::Window);
    }
    return platform::QuitRequestNoted();
}

namespace {

int Panic(lua_State* L)
{
    std::fprintf(stderr, "Lua panic: %s\n", CScriptManager::ErrorText(L, -1).c_str());
    return 0;
}

} // namespace

CScriptManager::CScriptManager() : m_limits(new Limits)
{
    L_ = ScriptLimits::NewLimitedState(*m_limits);
    g_openState = L_;
    lua_atpanic(L_, &Panic);
    // Opening the libraries and the binding layer may fail only for memory,
    // which a fresh state has.
    luaL_openlibs(L_);
    luabind::open(L_);
    // "class_info" and "class_names" let the console and tests look at the
    // bound classes.
    luabind::bind_class_info(L_);
    luabind::set_pcall_callback(&CScriptManager::OnPcallError);
    Protected([](lua_State* L) {
        ScriptLimits::InstallTextOnlyLoaders(L);
        GuardBindingEntryPoints(L);
        ScriptLimits::LimitScriptLibraries(L);
    });
}

CScriptManager::~CScriptManager()
{
    Close();
}

bool CScriptManager::IsStateOpen(lua_State* L)
{
    return L && L == g_openState;
}

void CScriptManager::Close()
{
    if (L_) {
        g_openState = nullptr;
        // Closing runs the finalizers scripts set, under limits of their own.
        const bool outermost = ScriptLimits::EnterClose(*m_limits, L_);
        m_limits->closing = true;
        // A finalizer refused memory while the state closes leaves Lua's close
        // half done (it frees blocks twice): a script that filled the state
        // gets what its finalizers need, once, at the end.
        const size_t cap = m_limits->memoryLimit;
        m_limits->memoryLimit = 0;
        lua_close(L_);
        m_limits->memoryLimit = cap;
        m_limits->closing = false;
        ScriptLimits::Leave(*m_limits, L_, outermost);
    }
    L_ = nullptr;
}

void CScriptManager::RequestQuit()
{
    platform::NoteQuitRequest(platform::QuitSource::Signal);
}

CScriptManager::QuitReason CScriptManager::GetQuitReason()
{
    return QuitReason(int(platform::QuitRequestSource()));
}

bool CScriptManager::QuitRequested()
{
    return platform::QuitRequestNoted();
}

void CScriptManager::ClearQuitRequest()
{
    platform::ClearQuitRequest();
}

// ---- protected entry ----

int CScriptManager::Trampoline(lua_State* L)
{
    auto* body = static_cast<BodyBase*>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    // A C++ exception becomes a Lua error here; the message is copied out of
    // the exception before Lua may jump out of this frame.
    char message[512];
    bool failed = false;
    try {
        body->Run(L);
    } catch (const std::exception& e) {
        std::snprintf(message, sizeof message, "%s", e.what());
        failed = true;
    } catch (...) {
        std::snprintf(message, sizeof message, "unknown C++ exception");
        failed = true;
    }
    if (failed) return luaL_error(L, "%s", message);
    return lua_gettop(L);
}

bool CScriptManager::RunProtected(BodyBase& body)
{
    lua_State* L = L_;
    const Limits::Entry& entry = m_limits->entry;
    const bool outermost = ScriptLimits::Enter(*m_limits, L);
    int handler = lua_gettop(L) + 1;
    // Light C functions and light user data: these pushes allocate nothing.
    lua_pushcfunction(L, &CScriptManager::MessageHandler);
    lua_pushcfunction(L, &CScriptManager::Trampoline);
    lua_pushlightuserdata(L, &body);
    int status = lua_pcall(L, 1, LUA_MULTRET, handler);
    ScriptLimits::Leave(*m_limits, L, outermost);
    if (status != LUA_OK) {
        // A nested call stopped with the outermost one fails; the outermost
        // call reports the stop once, at its own script line.
        if (outermost || !entry.failed) ReportError();
        lua_settop(L, handler - 1);
        return false;
    }
    if (outermost && entry.failed) {
        // The stop ended a nested call and no script line of this one ran
        // after it (the outermost function is one of the program's).
        ReportErrorText(entry.why);
        lua_settop(L, handler - 1);
        return false;
    }
    lua_remove(L, handler);
    return true;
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
    const char* file = resolved.c_str();
    StartupScope startup(*this);
    Protected([file](lua_State* L) {
        if (ScriptLimits::LoadScriptFile(L, file) != LUA_OK) lua_error(L);
        lua_call(L, 0, 0);
    });
}

void CScriptManager::DoString(const std::string& text)
{
    if (!L_) return;
    StackKeeper keep(L_);
    // The text up to its first zero byte is the chunk and also its name, so
    // messages quote the beginning of the text.
    const char* chunk = text.c_str();
    Protected([chunk](lua_State* L) {
        if (ScriptLimits::LoadChunkText(L, chunk, std::strlen(chunk), chunk) != LUA_OK) lua_error(L);
        lua_call(L, 0, 0);
    });
}

// ---- calls by name ----

bool CScriptManager::HasFunction(const std::string& name)
{
    if (!L_) return false;
    StackKeeper keep(L_);
    bool found = false;
    Protected([&](lua_State* L) {
        lua_getglobal(L, name.c_str());
        found = lua_isfunction(L, -1) != 0;
    });
    return found;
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
    if (t == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        return std::string(s, len);
    }
    if (t == LUA_TNUMBER) {
        // Formatted here: Lua's own conversion would allocate in the state,
        // which may fail outside a protected call.
        char number[64];
        std::snprintf(number, sizeof number, "%.14g", lua_tonumber(L, index));
        return number;
    }
    return std::string("(error object is a ") + lua_typename(L, t) + " value)";
}

namespace {

// The script line that was running when an error came up in program code
// (a bound function or an object's method), which names no place itself:
// "file:line: ", or nothing when no script was running.
std::string ScriptPlaceOfProgramError(lua_State* L)
{
    lua_Debug ar;
    // Level 0 is the message handler, level 1 the function that raised.
    if (!lua_getstack(L, 1, &ar) || !lua_getinfo(L, "S", &ar) || std::strcmp(ar.what, "C") != 0) return {};
    for (int level = 2; level < 40 && lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0) continue;
        return std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
    }
    return {};
}

} // namespace

int CScriptManager::MessageHandler(lua_State* L)
{
    std::string text = ErrorText(L, 1);
    const std::string place = lua_type(L, 1) == LUA_TSTRING ? ScriptPlaceOfProgramError(L) : std::string();
    if (!place.empty() && text.compare(0, place.size(), place) != 0) text = place + text;
    lua_pushlstring(L, text.data(), text.size());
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
    ++m_errorCount;
    try {
        KelmFramework::HtmlLog::Instance().Error("Lua error: " + text);
    } catch (...) {
    }
    if (m_sinks.empty()) {
        std::fprintf(stderr, "Lua error: %s\n", text.c_str());
        return;
    }
    // A sink may add or remove sinks; walk a copy. Nothing may escape into
    // Lua's C frames, which this can be called from.
    auto sinks = m_sinks;
    for (auto& s : sinks) {
        try {
            s.second(text);
        } catch (...) {
        }
    }
}

int CScriptManager::AddErrorSink(ErrorSink sink)
{
    int id = m_nextSinkId++;
    m_sinks.emplace_back(id, std::move(sink));
    return id;
}

void CScriptManager::RemoveErrorSink(int id)
{
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
        if (it->first == id) {
            m_sinks.erase(it);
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
