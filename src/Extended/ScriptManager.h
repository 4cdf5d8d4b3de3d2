// The one Lua state of the program and the only road from the program into
// Lua: scripts are run from files or text, global Lua functions are called by
// name with typed arguments and at most one typed result, and every script
// error is reported once to the registered error sinks and then swallowed, so
// the caller carries on with a default result.
#pragma once

extern "C" {
#include <lua.h>
}

#include "src/Extended/LuaEntity.h"

#include <luabind/luabind.hpp>
#include <luabind/object.hpp>

#include <functional>
#include <exception>
#include <string>
#include <utility>
#include <vector>

class CScriptManager {
public:
    using ErrorSink = std::function<void(const std::string&)>;
    using TextOperation = void (CScriptManager::*)(const std::string&);

    CScriptManager(const CScriptManager&) = delete;
    CScriptManager& operator=(const CScriptManager&) = delete;

    lua_State* GetLuaState() const { return L_; }

    // Closes the state; every later call does nothing. The state is also
    // closed at process exit.
    void Close();
    // Closes the state at process exit before the objects made so far are
    // destroyed: code that hands Lua objects whose destructors use another
    // process-wide object (the texture cache) calls this once that object
    // exists.
    static void CloseBeforeExitOf();

    // Load and run a chunk; load and run errors are reported once.
    void DoFile(const std::string& path);
    void DoString(const std::string& text);

    // ---- calls of global Lua functions by name ----
    void CallFunction(const std::string& name);
    bool CallBoolFunction(const std::string& name);
    void CallFunctionWithFloat(const std::string& name, float value);
    void CallFunctionWithString(const std::string& name, const std::string& text);
    void CallFunctionWithTwoStrings(const std::string& name, const std::string& a, const std::string& b);
    void CallFunctionWithInt(const std::string& name, unsigned value);
    void CallFunctionWithArgument(const std::string& name, const std::string& text);
    void CallFunctionWithArgument(const std::string& name, int value);
    // The script fills the list through its push_back ("vector_string").
    void CallFunctionWithArgument(const std::string& name, std::vector<std::string>& out);
    void CallFunctionWithArgument(const std::string& name, std::vector<std::string> in,
                                  std::vector<std::string>& out);

    // Object arguments reach Lua as references the program keeps owning.
    // They are templates so that each caller's class only has to be bound.
    template <class T> void CallFunctionWithObject(const std::string& name, T* object)
    {
        CallVoid(name, [&](lua_State* L) { PushValue(L, object); return 1; });
    }
    template <class T> void CallFunctionWithScreen(const std::string& name, T* s) { CallFunctionWithObject(name, s); }
    template <class T> void CallFunctionWithPanel(const std::string& name, T* p) { CallFunctionWithObject(name, p); }
    template <class T> void CallFunctionWithPhone(const std::string& name, T* p) { CallFunctionWithObject(name, p); }
    template <class T> void CallFunctionWithPlayField(const std::string& name, T* p) { CallFunctionWithObject(name, p); }
    template <class T> void CallFunctionWithSequence(const std::string& name, T* s) { CallFunctionWithObject(name, s); }
    template <class T> void CallFunctionWithTwoObjects(const std::string& name, T* a, T* b)
    {
        CallVoid(name, [&](lua_State* L) { PushValue(L, a); PushValue(L, b); return 2; });
    }
    // Vectors go to Lua as Lua-owned copies.
    template <class V> void CallFunctionWithTwoVectors(const std::string& name, const V& a, const V& b)
    {
        CallVoid(name, [&](lua_State* L) { PushValue(L, a); PushValue(L, b); return 2; });
    }
    template <class V> void CallFunctionForPhoto(const std::string& name, const V& v)
    {
        CallVoid(name, [&](lua_State* L) { PushValue(L, v); return 1; });
    }
    template <class T> float CallFloatFunctionWithObject(const std::string& name, T* object)
    {
        return CallTyped<float>(name, 0.0f, [&](lua_State* L) { PushValue(L, object); return 1; });
    }
    template <class T> bool CallBoolFunctionWithObject(const std::string& name, T* object)
    {
        return CallTyped<bool>(name, false, [&](lua_State* L) { PushValue(L, object); return 1; });
    }
    template <class T> std::string CallStringFunctionWithObject(const std::string& name, T* object)
    {
        return CallTyped<std::string>(name, std::string(), [&](lua_State* L) { PushValue(L, object); return 1; });
    }
    // nil gives null; anything that is not an object of class R gives null
    // without a report.
    template <class R> R* CallObjectFunctionWithString(const std::string& name, const std::string& text)
    {
        return CallTyped<R*>(name, nullptr, [&](lua_State* L) { lua_pushlstring(L, text.data(), text.size()); return 1; });
    }
    template <class C> std::string CallProcessConsoleCommand(const std::string& name, C* console, const std::string& line)
    {
        return CallTyped<std::string>(name, std::string(), [&](lua_State* L) {
            PushValue(L, console);
            lua_pushlstring(L, line.data(), line.size());
            return 2;
        });
    }
    template <class C>
    std::string CallAutocompletion(const std::string& name, C* console, const std::string& typed, const std::string& line)
    {
        return CallTyped<std::string>(name, std::string(), [&](lua_State* L) {
            PushValue(L, console);
            lua_pushlstring(L, typed.data(), typed.size());
            lua_pushlstring(L, line.data(), line.size());
            return 3;
        });
    }

    // ---- globals ----
    // The object stays the program's; Lua only holds a reference to it.
    template <class T> void SetGlobal(const std::string& name, T* object)
    {
        Guarded([&](lua_State* L) {
            PushValue(L, object);
            lua_setglobal(L, name.c_str());
        });
    }
    template <class T> void SetGlobalConsole(const std::string& name, T* console) { SetGlobal(name, console); }

    // ---- error reporting ----
    // Reports the error value on top of the stack (and leaves it there).
    void ReportError();
    // Reports a ready text, as a script error.
    void ReportErrorText(const std::string& text);
    // Sinks receive each script error's text once. Returns an id for removal.
    int AddErrorSink(ErrorSink sink);
    void RemoveErrorSink(int id);
    // Number of script errors reported since start (for tests and the log).
    unsigned ErrorCount() const { return errorCount_; }

    // The message handler installed for luabind's protected calls: reports
    // the error and hands its message back unchanged.
    static int OnPcallError(lua_State* L);
    // The message handler of the manager's own calls: gives the message as
    // text without reporting (the caller reports after the call).
    static int MessageHandler(lua_State* L);
    // Text of the error value at index: strings and numbers as they are,
    // anything else "(error object is a <type> value)".
    static std::string ErrorText(lua_State* L, int index);

    // Calls Lua's function with the pushed arguments; when it succeeded the
    // callers find `results` values on the top. Nothing is reported and
    // false is returned when it failed (after reporting). The stack is not
    // restored here; callers use a StackKeeper.
    template <class Push> bool Invoke(const std::string& name, int results, Push&& push);

    class StackKeeper {
    public:
        explicit StackKeeper(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
        ~StackKeeper() { lua_settop(L_, top_); }
        StackKeeper(const StackKeeper&) = delete;
        StackKeeper& operator=(const StackKeeper&) = delete;

    private:
        lua_State* L_;
        int top_;
    };

private:
    friend CScriptManager& GetScriptManager();
    friend struct ScriptManagerSlot;
    CScriptManager();
    ~CScriptManager();

    template <class T> static void PushValue(lua_State* L, const T& value) { luabind::detail::convert_to_lua(L, value); }
    static void PushValue(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }

    // Pushes the global function (or whatever value the name has). A lookup
    // that raises an error (a metamethod on the globals) is reported and
    // gives false.
    bool PushGlobal(const std::string& name);

    template <class Push> void CallVoid(const std::string& name, Push&& push)
    {
        if (!L_) return;
        StackKeeper keep(L_);
        Invoke(name, 0, std::forward<Push>(push));
    }
    template <class R, class Push> R CallTyped(const std::string& name, R fallback, Push&& push);
    template <class F> void Guarded(F&& f);

    static bool ReadResult(lua_State* L, bool& out);
    static bool ReadResult(lua_State* L, float& out);
    static bool ReadResult(lua_State* L, std::string& out);
    template <class R> static bool ReadResult(lua_State* L, R*& out)
    {
        if (lua_isnil(L, -1)) {
            out = nullptr;
            return true;
        }
        luabind::object o(luabind::from_stack(L, -1));
        auto cast = luabind::object_cast_nothrow<R*>(o);
        if (!cast) return false;
        out = *cast;
        return true;
    }

    lua_State* L_ = nullptr;
    std::vector<std::pair<int, ErrorSink>> sinks_;
    int nextSinkId_ = 1;
    unsigned errorCount_ = 0;
};

// The accessor: the first call creates the state and registers the Lua API.
CScriptManager& GetScriptManager();

// A callable that runs one script-manager operation on its own copy of a text.
std::function<void()> BindScriptManagerCall(CScriptManager::TextOperation op, CScriptManager* manager,
                                            const std::string& text);
// A callable that calls the global Lua function of that name.
std::function<void()> BindScriptFunctionCall(const std::string& name);

// ---- template bodies ----

template <class Push> bool CScriptManager::Invoke(const std::string& name, int results, Push&& push)
{
    int handler = lua_gettop(L_) + 1;
    lua_pushcfunction(L_, &CScriptManager::MessageHandler);
    if (!PushGlobal(name)) return false;
    int args = 0;
    try {
        args = push(L_);
    } catch (const std::exception& e) {
        ReportErrorText(std::string("cannot pass the arguments of ") + name + ": " + e.what());
        return false;
    }
    if (lua_pcall(L_, args, results, handler) != LUA_OK) {
        ReportError();
        return false;
    }
    return true;
}

template <class R, class Push> R CScriptManager::CallTyped(const std::string& name, R fallback, Push&& push)
{
    if (!L_) return fallback;
    StackKeeper keep(L_);
    if (!Invoke(name, 1, std::forward<Push>(push))) return fallback;
    R out = fallback;
    try {
        if (!ReadResult(L_, out)) return fallback;
    } catch (const std::exception&) {
        return fallback;
    }
    return out;
}

template <class F> void CScriptManager::Guarded(F&& f)
{
    if (!L_) return;
    StackKeeper keep(L_);
    try {
        f(L_);
    } catch (const std::exception& e) {
        ReportErrorText(e.what());
    }
}
