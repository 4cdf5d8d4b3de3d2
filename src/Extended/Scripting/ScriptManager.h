// The one Lua state of the program and the only road from the program into
// Lua: scripts are run from files or text, global Lua functions are called by
// name with typed arguments and at most one typed result, and every script
// error is reported once to the registered error sinks and then swallowed, so
// the caller carries on with a default result. Every entry into Lua (argument
// pushes and global writes included) runs inside one protected call, and the
// state's memory is capped, so no script can take the process down.
#pragma once

extern "C" {
#include <lua.h>
}

#include "src/Extended/Scripting/LuaEntity.h"
#include "src/Extended/Scripting/LuaNumbers.h"

#include <luabind/luabind.hpp>
#include <luabind/object.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The copy the program keeps of an object a script handed it: Lua may collect
// the script's object at any time. A picture's copy shares its texture's
// keeper, whatever class made it, so the texture stays while the copy draws.
template <class R>
std::unique_ptr<R> CopyForProgram(const R& object)
{
    return std::unique_ptr<R>(new R(object));
}

class CScriptManager {
public:
    using ErrorSink = std::function<void(const std::string&)>;
    using TextOperation = void (CScriptManager::*)(const std::string&);
    // What the state may use and has used (the script limits keep it:
    // Limits/ScriptLimits.h).
    struct Limits;

    CScriptManager(const CScriptManager&) = delete;
    CScriptManager& operator=(const CScriptManager&) = delete;

    lua_State* GetLuaState() const { return L_; }
    // Whether L is the manager's state and still open (objects that keep
    // references into the state ask before releasing them).
    static bool IsStateOpen(lua_State* L);

    // Closes the state; every later call does nothing. The state is also
    // closed at process exit.
    void Close();
    // Closes the state at process exit before the objects made so far are
    // destroyed: code that hands Lua objects whose destructors use another
    // process-wide object (the texture cache) calls this once that object
    // exists.
    static void CloseBeforeExitOf();

    // Load and run a chunk; load and run errors are reported once. Chunks are
    // text only: precompiled chunks are refused (they can crash the VM).
    void DoFile(const std::string& path);
    void DoString(const std::string& text);

    // ---- limits ----
    // Bytes the state may hold; an allocation beyond fails with Lua's "not
    // enough memory" error. 0 removes the cap.
    void SetMemoryLimit(size_t bytes);
    size_t GetMemoryLimit() const;
    size_t GetMemoryInUse() const;
    static constexpr size_t kDefaultMemoryLimit = size_t(256) << 20;
    // The limits below hold for one outermost entry from the program,
    // whatever it calls: nested entries (Lua -> program -> Lua) spend from
    // the same account and never renew it, and a nested entry stopped by the
    // outermost one's limit fails, and the outermost one with it, which
    // reports the stop once.
    //
    // Lua instructions one entry may run before it fails with "script step
    // limit exceeded". 0 (the default) means no limit.
    void SetStepLimit(unsigned long steps);
    // Seconds of processor time one entry may use before it fails with
    // "script time limit exceeded": start-up entries (script loads, a
    // screen's set-up, precaching; they load pictures, which a slow machine
    // may take long over) get the first, everything else (per-frame
    // callbacks, timers, the console) the second. The program's own work in
    // its calls and in nested entries counts; a frame callback that sets up a
    // screen gets the start-up time, from its own start. Time the thread does
    // not run (a busy machine's other processes, a slow disk, a command's
    // wait) does not count, but an entry that waits ten times its budget on
    // the clock fails as well. 0 means no limit.
    static constexpr double kStartupSeconds = 30.0;
    static constexpr double kFrameSeconds = 2.0;
    void SetTimeLimits(double startupSeconds, double frameSeconds);
    // Live entities past which a running script fails ("too many entities"):
    // a script that makes entities without end would exhaust the memory.
    static constexpr size_t kDefaultEntityLimit = 200000;
    void SetEntityLimit(size_t entities);
    // While one exists, entries get the start-up budget.
    class StartupScope {
    public:
        explicit StartupScope(CScriptManager& manager);
        ~StartupScope();
        StartupScope(const StartupScope&) = delete;
        StartupScope& operator=(const StartupScope&) = delete;

    private:
        CScriptManager& m_manager;
    };
    // While one exists inside an entry, the time passes outside its budget:
    // a nested frame loop that waits for the player (the console's prompt).
    class WaitScope {
    public:
        explicit WaitScope(CScriptManager& manager);
        ~WaitScope();
        WaitScope(const WaitScope&) = delete;
        WaitScope& operator=(const WaitScope&) = delete;

    private:
        CScriptManager& m_manager;
        double m_start, m_cpuStart;
    };
    // A request to end the program (a signal handler may call it): the
    // running script fails at its next check (within a thousand instructions
    // or its next function call a hundredth of a second on), and so does
    // every later one that runs long enough to be checked, so no script can
    // hold up the end. A script that runs longer than a tenth of a second
    // also looks, every tenth of a second, for a quit or close request of the
    // window (which it leaves queued) and records one the same way.
    enum class QuitReason { None = 0, Signal = 1, Window = 2 };
    static void RequestQuit();
    static bool QuitRequested();
    static QuitReason GetQuitReason();
    static void ClearQuitRequest();

    // ---- frames ----
    // A frame of the program begins: the callbacks it runs from now until
    // the next BeginFrame (or EndFrame) share one frame's time. Script loads
    // and screen set-ups (and a callback that sets up a screen) have their
    // own start-up time, which neither spends from the frame's nor counts in
    // it. Without a frame every call has a frame's time of its own.
    void BeginFrame();
    void EndFrame();

    // ---- for library functions that may run long on a script's input ----
    // Whether the script running in L must stop now: its time or steps are
    // spent, too many entities live, or the program is quitting (the window
    // is asked too). A stop is recorded as the hook records it: every later
    // instruction of the call fails.
    static bool MustStop(lua_State* L);
    // Raises the stop as a script error at the innermost script line when
    // MustStop.
    static void CheckLimits(lua_State* L);
    // Whether the call under way was stopped already.
    static bool Stopped(lua_State* L);

    // ---- calls of global Lua functions by name ----
    // Whether a global function of that name exists: a callback a script
    // may leave out is called only when it is there.
    bool HasFunction(const std::string& name);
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
    void CallFunctionWithArgument(const std::string& name, std::vector<std::string> in, std::vector<std::string>& out);

    // Object arguments reach Lua as references the program keeps owning.
    // They are templates so that each caller's class only has to be bound.
    template <class T>
    void CallFunctionWithObject(const std::string& name, T* object)
    {
        CallVoid(name, [&](lua_State* L) {
            PushValue(L, object);
            return 1;
        });
    }
    template <class T>
    void CallFunctionWithScreen(const std::string& name, T* s)
    {
        CallFunctionWithObject(name, s);
    }
    template <class T>
    void CallFunctionWithPanel(const std::string& name, T* p)
    {
        CallFunctionWithObject(name, p);
    }
    template <class T>
    void CallFunctionWithPhone(const std::string& name, T* p)
    {
        CallFunctionWithObject(name, p);
    }
    template <class T>
    void CallFunctionWithPlayField(const std::string& name, T* p)
    {
        CallFunctionWithObject(name, p);
    }
    template <class T>
    void CallFunctionWithSequence(const std::string& name, T* s)
    {
        CallFunctionWithObject(name, s);
    }
    template <class T>
    void CallFunctionWithTwoObjects(const std::string& name, T* a, T* b)
    {
        CallVoid(name, [&](lua_State* L) {
            PushValue(L, a);
            PushValue(L, b);
            return 2;
        });
    }
    // Vectors go to Lua as Lua-owned copies.
    template <class V>
    void CallFunctionWithTwoVectors(const std::string& name, const V& a, const V& b)
    {
        CallVoid(name, [&](lua_State* L) {
            PushValue(L, a);
            PushValue(L, b);
            return 2;
        });
    }
    template <class V>
    void CallFunctionForPhoto(const std::string& name, const V& v)
    {
        CallVoid(name, [&](lua_State* L) {
            PushValue(L, v);
            return 1;
        });
    }
    template <class T>
    float CallFloatFunctionWithObject(const std::string& name, T* object)
    {
        return CallTyped<float>(name, 0.0f, [&](lua_State* L) {
            PushValue(L, object);
            return 1;
        });
    }
    template <class T>
    bool CallBoolFunctionWithObject(const std::string& name, T* object)
    {
        return CallTyped<bool>(name, false, [&](lua_State* L) {
            PushValue(L, object);
            return 1;
        });
    }
    template <class T>
    std::string CallStringFunctionWithObject(const std::string& name, T* object)
    {
        return CallTyped<std::string>(name, std::string(), [&](lua_State* L) {
            PushValue(L, object);
            return 1;
        });
    }
    // nil gives null; anything that is not an object of class R gives null
    // without a report. The program keeps what it gets, while the script's
    // object may be collected at any time: the result is the caller's own
    // copy (see CopyForProgram).
    template <class R>
    std::unique_ptr<R> CallObjectFunctionWithString(const std::string& name, const std::string& text)
    {
        static_assert(!std::is_base_of<KelmFramework::CEntity, R>::value, "entities are never copied");
        std::unique_ptr<R> out;
        if (!L_) return out;
        StackKeeper keep(L_);
        Protected([&](lua_State* L) {
            lua_getglobal(L, name.c_str());
            lua_pushlstring(L, text.data(), text.size());
            lua_call(L, 1, 1);
            R* result = nullptr;
            if (ReadResult(L, result) && result) out = CopyForProgram(*result);
        });
        return out;
    }
    template <class C>
    std::string CallProcessConsoleCommand(const std::string& name, C* console, const std::string& line)
    {
        return CallTyped<std::string>(name, std::string(), [&](lua_State* L) {
            PushValue(L, console);
            lua_pushlstring(L, line.data(), line.size());
            return 2;
        });
    }
    template <class C>
    std::string CallAutocompletion(const std::string& name, C* console, const std::string& typed,
                                   const std::string& line)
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
    template <class T>
    void SetGlobal(const std::string& name, T* object)
    {
        if (!L_) return;
        StackKeeper keep(L_);
        Protected([&](lua_State* L) {
            PushValue(L, object);
            lua_setglobal(L, name.c_str());
        });
    }
    template <class T>
    void SetGlobalConsole(const std::string& name, T* console)
    {
        SetGlobal(name, console);
    }

    // ---- error reporting ----
    // Reports the error value on top of the stack (and leaves it there).
    void ReportError();
    // Reports a ready text, as a script error.
    void ReportErrorText(const std::string& text);
    // Sinks receive each script error's text once. Returns an id for removal.
    int AddErrorSink(ErrorSink sink);
    void RemoveErrorSink(int id);
    // Number of script errors reported since start (for tests and the log).
    unsigned ErrorCount() const { return m_errorCount; }

    // The message handler installed for luabind's protected calls: reports
    // the error and hands its message back unchanged.
    static int OnPcallError(lua_State* L);
    // The message handler of the manager's own calls: gives the message as
    // text without reporting (the caller reports after the call).
    static int MessageHandler(lua_State* L);
    // Text of the error value at index: strings and numbers as they are,
    // anything else "(error object is a <type> value)".
    static std::string ErrorText(lua_State* L, int index);

    // Runs body(L) inside one protected call: Lua errors raised anywhere in
    // it (argument pushes, finalizers run by a collector step, running out of
    // memory, the step limit) and C++ exceptions thrown by it are reported
    // once and give false. What the body leaves on the stack stays there
    // when it succeeded; callers restore the stack with a StackKeeper. The
    // body must not keep C++ objects with destructors across Lua calls that
    // may fail (a Lua error leaves the body without unwinding it).
    template <class Body>
    bool Protected(Body&& body);

    // Calls the global function `name` with the pushed arguments inside one
    // protected call; when it succeeded the callers find `results` values on
    // the top (read them with `read`, also inside the protected call).
    template <class Push, class Read>
    bool Invoke(const std::string& name, int results, Push&& push, Read&& read);
    template <class Push>
    bool Invoke(const std::string& name, int results, Push&& push)
    {
        return Invoke(name, results, std::forward<Push>(push), [](lua_State*) {});
    }

    class StackKeeper {
    public:
        explicit StackKeeper(lua_State* L) : L_(L), m_top(lua_gettop(L)) {}
        ~StackKeeper() { lua_settop(L_, m_top); }
        StackKeeper(const StackKeeper&) = delete;
        StackKeeper& operator=(const StackKeeper&) = delete;

    private:
        lua_State* L_;
        int m_top;
    };

private:
    friend CScriptManager& GetScriptManager();
    friend struct ScriptManagerSlot;
    CScriptManager();
    ~CScriptManager();

    template <class T>
    static void PushValue(lua_State* L, const T& value)
    {
        luabind::detail::convert_to_lua(L, value);
    }
    static void PushValue(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }

    // The body of a protected call, without its type.
    struct BodyBase {
        virtual void Run(lua_State* L) = 0;

    protected:
        ~BodyBase() = default;
    };
    template <class F>
    struct TypedBody final : BodyBase {
        explicit TypedBody(F& f) : m_f(f) {}
        void Run(lua_State* L) override { m_f(L); }
        F& m_f;
    };
    bool RunProtected(BodyBase& body);
    static int Trampoline(lua_State* L);

    template <class Push>
    void CallVoid(const std::string& name, Push&& push)
    {
        if (!L_) return;
        StackKeeper keep(L_);
        Invoke(name, 0, std::forward<Push>(push));
    }
    template <class R, class Push>
    R CallTyped(const std::string& name, R fallback, Push&& push);

    static bool ReadResult(lua_State* L, bool& out);
    static bool ReadResult(lua_State* L, float& out);
    static bool ReadResult(lua_State* L, std::string& out);
    template <class R>
    static bool ReadResult(lua_State* L, R*& out)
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
    std::unique_ptr<Limits> m_limits;
    std::vector<std::pair<int, ErrorSink>> m_sinks;
    int m_nextSinkId = 1;
    unsigned m_errorCount = 0;
};

// The accessor: the first call creates the state and registers the Lua API.
CScriptManager& GetScriptManager();

// A callable that runs one script-manager operation on its own copy of a text.
std::function<void()> BindScriptManagerCall(CScriptManager::TextOperation op, CScriptManager* manager,
                                            const std::string& text);
// A callable that calls the global Lua function of that name.
std::function<void()> BindScriptFunctionCall(const std::string& name);

// ---- template bodies ----

template <class Body>
bool CScriptManager::Protected(Body&& body)
{
    if (!L_) return false;
    TypedBody<typename std::remove_reference<Body>::type> typed(body);
    return RunProtected(typed);
}

template <class Push, class Read>
bool CScriptManager::Invoke(const std::string& name, int results, Push&& push, Read&& read)
{
    return Protected([&](lua_State* L) {
        // A lookup through the globals' metatable (a strict-mode script)
        // may raise an error; it is reported like any other.
        lua_getglobal(L, name.c_str());
        // Name the missing function: a bare "attempt to call a nil value"
        // leaves a content author guessing which callback is absent.
        if (lua_isnil(L, -1)) luaL_error(L, "attempt to call a nil value (global '%s')", name.c_str());
        int args = push(L);
        lua_call(L, args, results);
        read(L);
    });
}

template <class R, class Push>
R CScriptManager::CallTyped(const std::string& name, R fallback, Push&& push)
{
    if (!L_) return fallback;
    StackKeeper keep(L_);
    R out = fallback;
    Invoke(name, 1, std::forward<Push>(push), [&](lua_State* L) {
        if (!ReadResult(L, out)) out = fallback;
    });
    return out;
}
