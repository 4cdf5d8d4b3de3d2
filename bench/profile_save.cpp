// One save of the players' progress after a level is won: with a handful of
// profiles of a played game (three players, each a few hundred states), and
// with twelve profiles each near the largest state file the reader takes,
// and with that one profile alone; and a save with nothing changed.
// Only the won player's file has changed, as in the game; the files go to a
// temporary folder on the real disk (synced, as the game writes them).
#include "framework/HtmlLog.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Base/GameManager/ProfileFiles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

struct Home {
    std::string root;
    explicit Home(int players, std::size_t statesEach, std::size_t valueBytes)
    {
        char tmpl[] = "/tmp/kv_bench_save_XXXXXX";
        root = mkdtemp(tmpl) ? tmpl : "/tmp";
        KelmFramework::HtmlLog::Instance().SetFileName(root + "/Log.html");
        GameManager::DestroyInstance();
        GameManager* gm = GameManager::Instance();
        gm->SetSaveFolder(root);
        gm->SetPlayersFile("data/users.xml");
        for (int p = 0; p < players; ++p) {
            const std::string name = "Player" + std::to_string(p);
            gm->AddPlayer(name);
            CGameState* st = gm->GetPlayer(name)->GetGameState();
            for (std::size_t i = 0; i < statesEach; ++i)
                st->AddState("Level" + std::to_string(i % 40) + "Object" + std::to_string(i),
                             std::string(valueBytes, char('a' + i % 26)));
        }
        gm->SetCurrPlayer("Player0");
        gm->SavePlayers();
    }
    ~Home()
    {
        GameManager::DestroyInstance();
        std::system(("rm -rf '" + root + "'").c_str());
    }
};

void SaveAfterAWin(benchmark::State& state, int players, std::size_t statesEach, std::size_t valueBytes)
{
    Home home(players, statesEach, valueBytes);
    GameManager* gm = GameManager::Instance();
    CGameState* st = gm->GetCurrPlayer()->GetGameState();
    int won = 0;
    for (auto _ : state) {
        st->AddState("LevelsWon", std::to_string(++won));
        benchmark::DoNotOptimize(gm->SavePlayers());
    }
    state.SetLabel(std::to_string(players) + " profiles");
}

// A typical played game: 300 states of short values per player.
void BM_SaveAfterAWin_ThreePlayedProfiles(benchmark::State& state)
{
    SaveAfterAWin(state, 3, 300, 8);
}
BENCHMARK(BM_SaveAfterAWin_ThreePlayedProfiles)->Unit(benchmark::kMillisecond);

// Twelve profiles of about 3.5 MB of state file each (the bound is 4 MiB).
void BM_SaveAfterAWin_TwelveProfilesNearTheBound(benchmark::State& state)
{
    SaveAfterAWin(state, 12, 3400, 1000);
}
BENCHMARK(BM_SaveAfterAWin_TwelveProfilesNearTheBound)->Unit(benchmark::kMillisecond)->Iterations(20);

// A save with nothing changed: what the profiles that did not change cost
// a save.
void BM_SaveWithNothingChanged_TwelveProfilesNearTheBound(benchmark::State& state)
{
    Home home(12, 3400, 1000);
    GameManager* gm = GameManager::Instance();
    for (auto _ : state) benchmark::DoNotOptimize(gm->SavePlayers());
    state.SetLabel("12 profiles");
}
BENCHMARK(BM_SaveWithNothingChanged_TwelveProfilesNearTheBound)->Unit(benchmark::kMillisecond);

// The won profile alone: what the twelve take beyond this is the cost of
// the eleven that did not change.
void BM_SaveAfterAWin_OneProfileNearTheBound(benchmark::State& state)
{
    SaveAfterAWin(state, 1, 3400, 1000);
}
BENCHMARK(BM_SaveAfterAWin_OneProfileNearTheBound)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
