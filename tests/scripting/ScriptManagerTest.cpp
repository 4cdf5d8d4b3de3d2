/*
 * Tests the Lua script manager. It covers every typed call helper against right, wrong, missing,
 * failing and undefined Lua answers, lists passed by reference and by value, stack balance after
 * failures, and text for non-string errors. It also covers chunk and file errors naming the file
 * and line, file lookup, luabind's own calls, strict-global scripts, bound call objects, global
 * ownership, nested calls and the checked number-to-integer conversion. The fixture adds an error
 * sink that collects reports, and TearDown checks that the Lua stack height is unchanged. Probe is
 * a bound class whose id lets Lua show which object it received.
 */
#include "src/Extended/Scripting/ScriptManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A bound class to pass to Lua and to receive back.
struct Probe {
    int id = 0;
};

int EchoInt(int v)
{
    return v;
}
double EchoUnsigned(unsigned v)
{
    return double(v);
}
double EchoSize(std::size_t v)
{
    return double(v);
}

void BindProbe()
{
    // The Lua state belongs to the shared manager and outlives each test, so the bindings are
    // registered only once.
    static bool done = false;
    if (done) return;
    done = true;
    using namespace luabind;
    // The Echo functions hand their converted parameter back as a number, so Lua shows what the
    // integer conversion produced.
    module(
        GetScriptManager()
            .GetLuaState())[class_<Probe>("Probe").def(constructor<>()).def_readwrite("id", &Probe::id),
                            def("EchoInt", &EchoInt), def("EchoUnsigned", &EchoUnsigned), def("EchoSize", &EchoSize)];
}

class ScriptManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BindProbe();
        sink = sm().AddErrorSink([this](const std::string& text) { reports.push_back(text); });
        // The stack height is recorded here and compared in TearDown.
        top = lua_gettop(sm().GetLuaState());
    }
    void TearDown() override
    {
        EXPECT_EQ(top, lua_gettop(sm().GetLuaState())) << "the Lua stack must be left as it was";
        sm().RemoveErrorSink(sink);
    }
    static CScriptManager& sm() { return GetScriptManager(); }
    std::string Global(const char* name)
    {
        lua_State* L = sm().GetLuaState();
        lua_getglobal(L, name);
        // Only nil is handled specially; numbers come back in Lua's text form, which the integer
        // checks at the end compare against.
        std::string s = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }

    int sink = 0;
    int top = 0;
    std::vector<std::string> reports;
};

// One typed call operation: runs F and renders its result as text.
struct Operation {
    const char* label;
    const char* right; // a Lua expression of the right result type
    const char* wrong; // a Lua expression of a wrong type
    std::string rightResult;
    std::string defaultResult;
    std::string args; // the arguments F must receive, as recorded
    std::function<std::string()> call;
};

std::string B(bool b)
{
    return b ? "true" : "false";
}
std::string F(float f)
{
    return std::to_string(f);
}

std::vector<Operation> Operations()
{
    // The ids 7 and 9 are what the recorder shows as #7 and #9.
    static Probe probe;
    probe.id = 7;
    static Probe* other = new Probe{9};
    auto& sm = GetScriptManager();
    // For example, CallFloatFunctionWithObject turns the answer 2.5 into F(2.5f), while the string
    // '2.5' counts as the wrong type and yields F(0).
    return {
        {"CallFunction", "1", "{}", "", "", "",
         [&] {
             sm.CallFunction("F");
             return std::string();
         }},
        {"CallBoolFunction", "true", "1", "true", "false", "", [&] { return B(sm.CallBoolFunction("F")); }},
        {"CallFunctionWithFloat", "1", "1", "", "", "0.5",
         [&] {
             sm.CallFunctionWithFloat("F", 0.5f);
             return std::string();
         }},
        {"CallFunctionWithString", "1", "1", "", "", "ok",
         [&] {
             sm.CallFunctionWithString("F", "ok");
             return std::string();
         }},
        {"CallFunctionWithTwoStrings", "1", "1", "", "", "cap,msg",
         [&] {
             sm.CallFunctionWithTwoStrings("F", "cap", "msg");
             return std::string();
         }},
        {"CallFunctionWithInt", "1", "1", "", "", "36",
         [&] {
             sm.CallFunctionWithInt("F", 36u);
             return std::string();
         }},
        {"CallFunctionWithArgument(int)", "1", "1", "", "", "-4",
         [&] {
             sm.CallFunctionWithArgument("F", -4);
             return std::string();
         }},
        {"CallFunctionWithArgument(text)", "1", "1", "", "", "Screen",
         [&] {
             sm.CallFunctionWithArgument("F", std::string("Screen"));
             return std::string();
         }},
        {"CallFunctionWithObject", "1", "1", "", "", "#7",
         [&] {
             sm.CallFunctionWithObject("F", &probe);
             return std::string();
         }},
        {"CallFunctionWithTwoObjects", "1", "1", "", "", "#7,#9",
         [&] {
             sm.CallFunctionWithTwoObjects("F", &probe, other);
             return std::string();
         }},
        {"CallFloatFunctionWithObject", "2.5", "'2.5'", F(2.5f), F(0), "#7",
         [&] { return F(sm.CallFloatFunctionWithObject("F", &probe)); }},
        {"CallBoolFunctionWithObject", "true", "0", "true", "false", "#7",
         [&] { return B(sm.CallBoolFunctionWithObject("F", &probe)); }},
        {"CallStringFunctionWithObject", "'tool'", "42", "tool", "", "#7",
         [&] { return sm.CallStringFunctionWithObject("F", &probe); }},
        {"CallObjectFunctionWithString", "Probe()", "'x'", "object", "null", "path",
         [&] {
             // The caller owns the returned object, and a non-object answer gives null.
             std::unique_ptr<Probe> p = sm.CallObjectFunctionWithString<Probe>("F", "path");
             return std::string(p ? "object" : "null");
         }},
        {"CallProcessConsoleCommand", "'done'", "false", "done", "", "#7,line",
         [&] { return sm.CallProcessConsoleCommand("F", &probe, "line"); }},
        {"CallAutocompletion", "'spawn '", "{}", "spawn ", "", "#7,sp,sp",
         [&] { return sm.CallAutocompletion("F", &probe, "sp", "sp"); }},
    };
}

// rec joins its arguments with commas into the global got, writing userdata as # plus its id; for
// instance, a probe and "line" become "#7,line".
const char* kRecorder =
    "local function rec(...) local t = {} for i = 1, select('#', ...) do local v = select(i, ...) "
    "t[#t + 1] = type(v) == 'userdata' and ('#' .. v.id) or tostring(v) end got = table.concat(t, ',') end ";

TEST_F(ScriptManagerTest, EveryTypedCallAgainstEveryKindOfAnswer)
{
    for (const Operation& op : Operations()) {
        struct Answer {
            const char* kind;
            std::string script;
            bool right;
            size_t reports;
        };
        // Only an error and an undefined function make a report, one each; wrong or missing
        // answers fall back to the default result silently.
        std::vector<Answer> answers = {
            {"right type", std::string(kRecorder) + "function F(...) rec(...) return " + op.right + " end", true, 0},
            {"wrong type", std::string(kRecorder) + "function F(...) rec(...) return " + op.wrong + " end", false, 0},
            {"nothing", std::string(kRecorder) + "function F(...) rec(...) end", false, 0},
            {"error", "function F() error('boom') end", false, 1},
            {"undefined", "F = nil", false, 1},
        };
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(op.label) + " / " + a.kind);
            // got is reset before each script so a stale record cannot pass.
            sm().DoString("got = nil");
            sm().DoString(a.script);
            // Reports are cleared after loading the script so that only the call's own reports
            // count.
            reports.clear();
            std::string result = op.call();
            EXPECT_EQ(a.right ? op.rightResult : op.defaultResult, result);
            ASSERT_EQ(a.reports, reports.size());
            if (a.reports) {
                EXPECT_NE(std::string::npos,
                          reports[0].find(std::string(a.kind) == "error" ? "boom" : "attempt to call a nil value"))
                    << reports[0];
            } else {
                // A call with no arguments leaves got as an empty string, which is compared as
                // nil.
                EXPECT_EQ(op.args.empty() ? std::string("nil") : op.args, Global("got") == "" ? "nil" : Global("got"));
            }
        }
    }
}

// Member functions that are noexcept cannot be bound directly by luabind.
int ListSize(const std::vector<std::string>& l)
{
    return int(l.size());
}
std::string ListAt(const std::vector<std::string>& l, int i)
{
    return l.at(size_t(i));
}

TEST_F(ScriptManagerTest, ListArgumentsAreFilledByTheScript)
{
    using namespace luabind;
    using List = std::vector<std::string>;
    static bool bound = false;
    if (!bound) {
        bound = true;
        // The cast picks the const-reference push_back overload; size and at go through the free
        // functions above.
        module(
            sm().GetLuaState())[class_<List>("test_string_list")
                                    .def("push_back", static_cast<void (List::*)(const std::string&)>(&List::push_back))
                                    .def("size", &ListSize)
                                    .def("at", &ListAt)];
    }
    // The by-reference list is the program's own; the by-value list a copy.
    sm().DoString("function FillHints(list) list:push_back('a') list:push_back('b') end "
                  "function Findable(src, out) for i = 0, src:size() - 1 do out:push_back(src:at(i) .. '!') end "
                  "src:push_back('lost') end");
    List hints;
    // The list is passed by reference, so the script's push_back calls fill the program's vector.
    sm().CallFunctionWithArgument("FillHints", hints);
    EXPECT_EQ(List({"a", "b"}), hints);
    List in{"x", "y"}, out;
    sm().CallFunctionWithArgument("Findable", in, out);
    EXPECT_EQ(List({"x!", "y!"}), out);
    EXPECT_EQ(List({"x", "y"}), in);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ScriptManagerTest, ThousandFailingCallsLeaveTheStackAlone)
{
    sm().DoString("function Fails() error('again') end OnUpdateMissing = nil");
    lua_State* L = sm().GetLuaState();
    int before = lua_gettop(L);
    // Each pass makes three failing calls, one of them with a null object, so each should produce
    // one report: 3000 in all, with the stack unchanged.
    for (int i = 0; i < 1000; ++i) {
        sm().CallFunctionWithFloat("OnUpdateMissing", 0.016f);
        sm().CallBoolFunction("Fails");
        sm().CallStringFunctionWithObject<Probe>("Fails", nullptr);
    }
    EXPECT_EQ(before, lua_gettop(L));
    EXPECT_EQ(3000u, reports.size());
}

TEST_F(ScriptManagerTest, NonStringErrorValuesAreReportedAsText)
{
    sm().DoString("function T() error({code = 1}) end function N() error(42) end function Z() error() end");
    sm().CallFunction("T");
    sm().CallFunction("N");
    sm().CallFunction("Z");
    // A table with a metatable but no __tostring is still reported by its type.
    sm().DoString("error(setmetatable({}, {}))");
    ASSERT_EQ(4u, reports.size());
    EXPECT_EQ("(error object is a table value)", reports[0]);
    EXPECT_NE(std::string::npos, reports[1].find("42"));
    EXPECT_EQ("(error object is a nil value)", reports[2]);
    EXPECT_EQ("(error object is a table value)", reports[3]);
}

TEST_F(ScriptManagerTest, ChunkErrorsAreReportedOnceAndTheNextCallWorks)
{
    sm().DoFile("no/such/script.lua");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("no/such/script.lua"));
    // The malformed chunk is reported, and the next chunk and call still work.
    sm().DoString("this is not lua");
    ASSERT_EQ(2u, reports.size());
    EXPECT_NE(std::string::npos, reports[1].find("this is not lua")) << "the chunk is named by its text";
    sm().DoString("function Ok() return true end");
    EXPECT_TRUE(sm().CallBoolFunction("Ok"));
    EXPECT_EQ(2u, reports.size());
}

TEST_F(ScriptManagerTest, ScriptFilesAreFoundByDataPaths)
{
    char tmpl[] = "/tmp/kv_lua_XXXXXX";
    // The file is written as Init.lua but asked for with a backslash and a different case, so the
    // lookup must match despite both.
    std::string dir = mkdtemp(tmpl);
    std::ofstream(dir + "/Init.lua") << "fromFile = 'loaded'";
    sm().DoFile(dir + "\\init.LUA");
    EXPECT_EQ("loaded", Global("fromFile"));
    EXPECT_TRUE(reports.empty()) << reports[0];
    std::remove((dir + "/Init.lua").c_str());
    rmdir(dir.c_str());
}

// Script files are read by the program and handed to Lua as text: what Lua
// skips at the start of a file is skipped, and messages still name the file
// and the line, whichever road loaded it.
TEST_F(ScriptManagerTest, ScriptFileErrorsNameTheFileAndTheLine)
{
    char tmpl[] = "/tmp/kv_lua_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    struct Case {
        const char* name;
        const char* text;
        const char* line;
    } cases[] = {
        {"plain.lua", "local x = 1\nerror('boom')", "2: boom"},
        {"marked.lua", "\xEF\xBB\xBFlocal x = 1\n\nerror('boom')", "3: boom"},
        {"shebang.lua", "#!/usr/bin/env lua\nerror('boom')", "2: boom"},
        {"both.lua", "\xEF\xBB\xBF# a comment line\nlocal x = 1\nerror('boom')", "3: boom"},
        {"syntax.lua", "local x = 1\nx = = 2", "2: unexpected symbol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.text;
        reports.clear();
        sm().DoFile(path);
        ASSERT_EQ(1u, reports.size());
        const std::string where = path + ":" + c.line;
        EXPECT_NE(std::string::npos, reports[0].find(where)) << reports[0];
        reports.clear();
        // The same file loaded by Lua's own dofile and loadfile must put the same path:line into
        // the caught error values without any report. When loadfile fails, f is nil, and error(e2)
        // rethrows its message.
        sm().DoString("ok1, e1 = pcall(dofile, '" + path + "') f, e2 = loadfile('" + path +
                      "') ok2, e2 = pcall(f or error, e2)");
        EXPECT_TRUE(reports.empty()) << reports[0];
        for (const char* name : {"e1", "e2"}) EXPECT_NE(std::string::npos, Global(name).find(where)) << Global(name);
        std::remove(path.c_str());
    }
    // loadfile's environment argument still becomes the chunk's globals.
    std::ofstream(dir + "/env.lua") << "return seen";
    // The chunk reads seen from the environment table given to loadfile, not from the global.
    sm().DoString("seen = 'global' fromEnv = loadfile('" + dir + "/env.lua', 't', {seen = 'env'})()");
    EXPECT_EQ("env", Global("fromEnv"));
    sm().DoString("seen, fromEnv, ok1, e1, f, ok2, e2 = nil");
    std::remove((dir + "/env.lua").c_str());
    rmdir(dir.c_str());
}

TEST_F(ScriptManagerTest, LuabindsOwnProtectedCallsReportThroughTheHandler)
{
    sm().DoString("function Broken() error('inside luabind') end");
    bool threw = false;
    try {
        luabind::call_function<void>(sm().GetLuaState(), "Broken");
    } catch (const luabind::error& e) {
        threw = true;
        // The thrown error leaves its message on the stack; popping it keeps TearDown's stack
        // check true.
        lua_pop(e.state(), 1);
    }
    EXPECT_TRUE(threw);
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("inside luabind"));
}

TEST_F(ScriptManagerTest, StrictGlobalsDoNotEscapeTheProtectedCall)
{
    // A script that makes undefined globals an error (a common strict mode)
    // must not take the program down when a callback is missing.
    sm().DoString("setmetatable(_G, {__index = function(t, k) error('undefined global ' .. k, 2) end})");
    sm().CallFunction("NoSuchCallback");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("undefined global NoSuchCallback"));
    // Removing the metatable lets later tests on the shared state read undefined globals again.
    sm().DoString("setmetatable(_G, nil)");
}

TEST_F(ScriptManagerTest, BoundCallsKeepTheirOwnText)
{
    sm().DoString("count = 0 function Bump() count = count + 1 end");
    std::string name = "Bump";
    // The bound call keeps its own copy of the name, so renaming afterwards still calls Bump; the
    // chunk then adds 10, giving 11.
    auto call = BindScriptFunctionCall(name);
    name = "Nothing";
    call();
    auto chunk = BindScriptManagerCall(&CScriptManager::DoString, &sm(), "count = count + 10");
    chunk();
    EXPECT_EQ("11", Global("count"));
    EXPECT_TRUE(reports.empty());
}

TEST_F(ScriptManagerTest, GlobalsAreProgramOwnedReferences)
{
    Probe* p = new Probe{5};
    // SetGlobal gives Lua no ownership: after nil and two collections the Probe is intact, and the
    // test deletes it.
    sm().SetGlobal("probe", p);
    sm().DoString("seen = probe.id probe = nil collectgarbage() collectgarbage()");
    EXPECT_EQ("5", Global("seen"));
    EXPECT_EQ(5, p->id) << "collecting the Lua reference leaves the object alone";
    delete p;
}

TEST_F(ScriptManagerTest, ErrorsInsideNestedCallsAreReportedOnce)
{
    // Lua -> program -> Lua: the inner failure is reported by the inner call
    // and the outer script goes on.
    lua_State* L = sm().GetLuaState();
    // The C function calls back into the manager from inside a Lua call.
    lua_pushcfunction(L, [](lua_State*) -> int {
        GetScriptManager().CallFunction("Inner");
        return 0;
    });
    lua_setglobal(L, "CallInner");
    sm().DoString("function Inner() error('inner failed') end function Outer() CallInner() return true end");
    // Outer still returns true, and the inner failure is reported only once.
    EXPECT_TRUE(sm().CallBoolFunction("Outer"));
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("inner failed"));
}

} // namespace

namespace {

TEST(LuaIntegerConversion, NumbersBeyondTheTypeStopAtItsEdgeAndNaNAtItsTop)
{
    // Halves round to even (2.5 to 2, 3.5 to 4, -1.5 to -2). For int, values up to 2^32 - 1 keep
    // their 32-bit pattern, while larger values and NaN stop at the maximum and values below -2^31
    // stop at the minimum.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double p32 = 4294967296.0;
    struct IntCase {
        double in;
        int out;
    } ints[] = {{0, 0},
                {7, 7},
                {-7, -7},
                {2.5, 2},
                {3.5, 4},
                {-1.5, -2},
                {2147483647.0, 2147483647},
                {-2147483648.0, std::numeric_limits<int>::min()},
                // Hexadecimal colours keep their bits.
                {4278190080.0, int(0xFF000000u)},
                {p32 - 1, -1},
                {p32, std::numeric_limits<int>::max()},
                {p32 + 1, std::numeric_limits<int>::max()},
                {1e300, std::numeric_limits<int>::max()},
                {-p32, std::numeric_limits<int>::min()},
                {-1e300, std::numeric_limits<int>::min()},
                {nan, std::numeric_limits<int>::max()}};
    for (const IntCase& c : ints) EXPECT_EQ(c.out, kvlua::ToInteger<int>(c.in)) << c.in;
    struct UnsignedCase {
        double in;
        unsigned out;
    } unsigneds[] = {{0, 0},
                     {4278190080.0, 0xFF000000u},
                     {-1, 0xFFFFFFFFu},
                     {-2147483648.0, 0x80000000u},
                     {p32, 0xFFFFFFFFu},
                     {-p32, 0xFFFFFFFFu},
                     {nan, 0xFFFFFFFFu}};
    for (const UnsignedCase& c : unsigneds) EXPECT_EQ(c.out, kvlua::ToInteger<unsigned>(c.in)) << c.in;
    struct SizeCase {
        double in;
        std::uint64_t out;
    } sizes[] = {
        {p32, std::uint64_t(1) << 32}, {-1, ~std::uint64_t(0)}, {1e300, ~std::uint64_t(0)}, {nan, ~std::uint64_t(0)}};
    for (const SizeCase& c : sizes) EXPECT_EQ(c.out, kvlua::ToInteger<std::uint64_t>(c.in)) << c.in;
    // long saturates at 1e19, and short saturates at 40000 rather than keeping a bit pattern.
    EXPECT_EQ(std::numeric_limits<long>::max(), kvlua::ToInteger<long>(1e19));
    EXPECT_EQ(std::numeric_limits<short>::max(), kvlua::ToInteger<short>(40000));
}

TEST_F(ScriptManagerTest, BoundIntegerParametersUseTheCheckedConversion)
{
    // Bound parameters use the same conversion: 2^32 and 0/0 become the int maximum and -2^40 the
    // minimum, while 0xFF000000 passes intact as unsigned and 2^32 survives as size_t.
    sm().DoString("a = EchoInt(2^32) b = EchoInt(0/0) c = EchoInt(-2^40) d = EchoUnsigned(2^32) "
                  "e = EchoUnsigned(0xFF000000) f = EchoSize(2^32) g = EchoInt(12)");
    ASSERT_TRUE(reports.empty()) << reports[0];
    EXPECT_EQ("2147483647", Global("a"));
    EXPECT_EQ("2147483647", Global("b"));
    EXPECT_EQ("-2147483648", Global("c"));
    EXPECT_EQ("4294967295", Global("d"));
    EXPECT_EQ("4278190080", Global("e"));
    EXPECT_EQ("4294967296", Global("f"));
    EXPECT_EQ("12", Global("g"));
}

} // namespace
