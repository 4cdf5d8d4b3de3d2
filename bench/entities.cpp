// Entity manager costs per frame: the update pass over many entities, the
// render-list sort after depth changes, and a tree's absolute values.
#include "framework/EntityManager.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace KelmFramework;

namespace {

// Moves its x by dt each update, so the update pass does real work per entity.
class Busy : public CEntity {
public:
    void Update(float dt) override { SetX(GetX() + dt); }
};

// Layers cycle 0 to 7 and z is (i*37)%101, e.g. i = 5 gives z 84; entity i not a multiple of 4
// attaches to entity i - i%4, e.g. 6 to 4.
void FillManager(EntityManager& m, int count, std::vector<CEntity*>* all)
{
    for (int i = 0; i < count; ++i) {
        auto* e = new Busy;
        e->SetLayer(float(i % 8));
        e->SetZ(float((i * 37) % 101));
        // Small trees: every fourth entity is a root.
        if (i % 4 && !all->empty()) e->AttachTo((*all)[size_t(i - i % 4)]);
        m.AddEntity(e);
        all->push_back(e);
    }
    m.Update(0);
}

void BM_UpdatePass(benchmark::State& state)
{
    EntityManager m;
    std::vector<CEntity*> all;
    FillManager(m, int(state.range(0)), &all);
    for (auto _ : state) m.Update(0.016f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdatePass)->Arg(500)->Arg(2000)->Arg(8000);

void BM_ResortAfterDepthChange(benchmark::State& state)
{
    EntityManager m;
    std::vector<CEntity*> all;
    FillManager(m, int(state.range(0)), &all);
    size_t i = 0;
    for (auto _ : state) {
        // i is already incremented when z is computed, so the first iteration sets entity 0's z to
        // 1; Render then meets a changed depth each time.
        all[i++ % all.size()]->SetZ(float(i % 50));
        m.Render();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResortAfterDepthChange)->Arg(500)->Arg(2000)->Arg(8000);

void BM_CreateAndDestroy(benchmark::State& state)
{
    EntityManager m;
    std::vector<CEntity*> all;
    FillManager(m, 2000, &all);
    for (auto _ : state) {
        auto* e = new Busy;
        m.AddEntity(e);
        // Destroyed at once, then one update over the 2000 live entities.
        e->Destroy();
        m.Update(0.016f);
    }
}
BENCHMARK(BM_CreateAndDestroy);

void BM_ScreenPositionDeepTree(benchmark::State& state)
{
    // Sized once and never grown, so the parent pointers taken by AttachTo stay valid; each link
    // adds offset (1, 2) and angle 0.1, so the last entity's screen position passes through every
    // ancestor.
    std::vector<CEntity> chain(size_t(state.range(0)));
    for (size_t i = 1; i < chain.size(); ++i) {
        chain[i].AttachTo(&chain[i - 1]);
        chain[i].SetXY(1, 2);
        chain[i].SetAngle(0.1f);
    }
    for (auto _ : state) benchmark::DoNotOptimize(chain.back().GetScrX() + chain.back().GetScrY());
}
BENCHMARK(BM_ScreenPositionDeepTree)->Arg(4)->Arg(16);

} // namespace
BENCHMARK_MAIN();
