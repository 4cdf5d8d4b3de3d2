// Costs at the Lua boundary: a script calling a bound entity method (SetX)
// in a loop against the same loop through a hand-written Lua C function, and
// the program calling a Lua function by name once per frame through the
// script manager. Prints nanoseconds per call and the ratios.
#include "framework/EntityManager.h"
#include "src/Extended/AutoRegisterEntity.h"
#include "src/Extended/Scripting/ScriptManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace KelmFramework;

namespace {

// Calls per benchmark iteration; PerCall divides the iteration time by this count.
constexpr int kCalls = 1000;

// A plain bound class (no entity, no checked reference): what luabind itself
// costs per method call.
struct Plain {
    float x = 0;
    void SetX(float v) { x = v; }
};

// Built once through TheWorld, so all four benchmarks share one entity, one set of bindings and
// one set of Lua functions.
struct World {
    EntityManager manager;
    CEntity* entity = nullptr;
    World()
    {
        entity = new CAutoRegisterEntity;
        manager.Update(0);
        auto& sm = GetScriptManager();
        lua_State* L = sm.GetLuaState();
        // Takes the light userdata at argument 1 as the entity and the number at argument 2;
        // argument types are not checked.
        lua_pushcfunction(L, [](lua_State* L) -> int {
            auto* e = static_cast<CEntity*>(lua_touserdata(L, 1));
            e->SetX(float(lua_tonumber(L, 2)));
            return 0;
        });
        lua_setglobal(L, "rawSetX");
        lua_pushlightuserdata(L, entity);
        lua_setglobal(L, "rawEntity");
        sm.SetGlobal("boundEntity", entity);
        luabind::module(L)[luabind::class_<Plain>("BenchPlain").def("SetX", &Plain::SetX)];
        // Static, so the pointer handed to Lua stays valid after the constructor returns.
        static Plain plain;
        sm.SetGlobal("plainObject", &plain);
        // Each loop copies its globals into locals first, so the loop body measures only the call.
        sm.DoString("function BoundLoop(n) local e = boundEntity for i = 1, n do e:SetX(i) end end "
                    "function PlainLoop(n) local p = plainObject for i = 1, n do p:SetX(i) end end "
                    "function RawLoop(n) local e, f = rawEntity, rawSetX for i = 1, n do f(e, i) end end "
                    "ticks = 0 function OnUpdate(dt) ticks = ticks + dt end");
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

void PerCall(benchmark::State& state, int calls)
{
    // kIsIterationInvariantRate turns the count into calls per second over the whole run, and
    // kInvert turns that into seconds per call. For example, 1000 calls in 20 µs is 5e7 per
    // second, inverted to 2e-8 s, which the Reporter prints as 20 ns.
    state.counters["ns_per_call"] =
        benchmark::Counter(double(calls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BoundMethodSetX(benchmark::State& state)
{
    TheWorld();
    auto& sm = GetScriptManager();
    for (auto _ : state) sm.CallFunctionWithInt("BoundLoop", kCalls);
    PerCall(state, kCalls);
}
BENCHMARK(BM_BoundMethodSetX);

void BM_PlainBoundSetX(benchmark::State& state)
{
    TheWorld();
    auto& sm = GetScriptManager();
    for (auto _ : state) sm.CallFunctionWithInt("PlainLoop", kCalls);
    PerCall(state, kCalls);
}
BENCHMARK(BM_PlainBoundSetX);

void BM_RawCFunctionSetX(benchmark::State& state)
{
    TheWorld();
    auto& sm = GetScriptManager();
    for (auto _ : state) sm.CallFunctionWithInt("RawLoop", kCalls);
    PerCall(state, kCalls);
}
BENCHMARK(BM_RawCFunctionSetX);

void BM_CallByNamePerFrame(benchmark::State& state)
{
    TheWorld();
    auto& sm = GetScriptManager();
    for (auto _ : state) sm.CallFunctionWithFloat("OnUpdate", 0.016f);
    PerCall(state, 1);
}
BENCHMARK(BM_CallByNamePerFrame);

// Keeps each benchmark's time per call for the ratios.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("ns_per_call");
            // Converts seconds per call to nanoseconds, keyed by the benchmark's name.
            if (it != r.counters.end()) perCall[r.benchmark_name()] = it->second.value * 1e9;
        }
    }
    std::map<std::string, double> perCall;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.perCall;
    double bound = t["BM_BoundMethodSetX"], plain = t["BM_PlainBoundSetX"], raw = t["BM_RawCFunctionSetX"],
           byName = t["BM_CallByNamePerFrame"];
    // Missing names read as 0 through operator[], so a filtered run that skips any benchmark
    // prints no ratios.
    if (bound > 0 && plain > 0 && raw > 0 && byName > 0) {
        std::printf("\nns per call: entity SetX %.1f, plain bound SetX %.1f, raw C function SetX %.1f, "
                    "call by name %.1f\n",
                    bound, plain, raw, byName);
        std::printf("entity / raw: %.2f, entity / plain bound: %.2f, call by name / entity SetX: %.2f\n", bound / raw,
                    bound / plain, byName / bound);
    }
    benchmark::Shutdown();
    return 0;
}
