// Texture lookup costs: resolving a name that needs the full extension probe,
// taking a handle to a texture already in the cache, and merging a 1024x1024
// colour/alpha pair. Runs against the in-memory test engine so only our own
// work (and the file-system probes) is measured.
#include "framework/HtmlLog.h"
#include "framework/ResourceManager.h"
#include "framework/TextureLoad.h"
#include "tests/support/FakeGX.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace KelmFramework;

namespace {

struct Scratch {
    std::string root;
    FakeGX fake;
    FakeGX::Scope scope{fake};
    Scratch()
    {
        char tmpl[] = "/tmp/kv_bench_tex_XXXXXX";
        root = mkdtemp(tmpl) ? tmpl : "/tmp";
        std::system(("mkdir -p '" + root + "/data/tex'").c_str());
        // The last extension probed, so every candidate is tried.
        Add("data/tex/tree.tga");
    }
    ~Scratch()
    {
        CResourceManager::ReleaseEngineResources();
        std::system(("rm -rf '" + root + "'").c_str());
    }
    void Add(const std::string& rel)
    {
        std::ofstream(root + "/" + rel) << "x";
        FakeGX::Texture t;
        t.w = t.h = t.imgW = t.imgH = 4;
        t.pixels.assign(16, 0xFF808080);
        fake.textureFiles[root + "/" + rel] = t;
    }
};

void BM_TextureLoadFullProbe(benchmark::State& state)
{
    Scratch s;
    const std::string name = s.root + "/data/tex/tree";
    for (auto _ : state) {
        gxTexture t = TextureLoad(name);
        benchmark::DoNotOptimize(t);
        s.fake.Texture_Delete(t);
    }
}
BENCHMARK(BM_TextureLoadFullProbe);

void BM_TextureLoadExactName(benchmark::State& state)
{
    Scratch s;
    const std::string name = s.root + "/data/tex/tree.tga";
    for (auto _ : state) {
        gxTexture t = TextureLoad(name);
        benchmark::DoNotOptimize(t);
        s.fake.Texture_Delete(t);
    }
}
BENCHMARK(BM_TextureLoadExactName);

void BM_CachedTextureHandle(benchmark::State& state)
{
    Scratch s;
    const std::string name = s.root + "/data/tex/tree";
    CTextureHandle keep(&CResourceManager::Instance(), name);
    for (auto _ : state) {
        CTextureHandle h(&CResourceManager::Instance(), name);
        benchmark::DoNotOptimize(h.Get());
    }
}
BENCHMARK(BM_CachedTextureHandle);

void BM_MergeAlpha1024(benchmark::State& state)
{
    FakeGX fake;
    gxTexture c = fake.AddTexture(1024, 1024);
    gxTexture a = fake.AddTexture(512, 512);
    for (auto _ : state) {
        MergeAlphaTexture(&fake, c, a);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 1024);
}
BENCHMARK(BM_MergeAlpha1024);

} // namespace

BENCHMARK_MAIN();
