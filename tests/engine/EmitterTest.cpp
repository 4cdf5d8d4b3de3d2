// Particle emitter: the file record, emission and its residue, lifetimes,
// halting, trails, colours and the pool limit, with the fake engine's seeded
// random numbers.
#include "engine/gxEmitter.h"
#include "engine/gxSprite.h"
#include "support/FakeGX.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Writes the file layout by hand, independently of the emitter's own coder.
struct Record {
    unsigned char b[128] = {};
    void F(int off, float v) { std::memcpy(b + off, &v, 4); }
    void I(int off, int32_t v) { std::memcpy(b + off, &v, 4); }
    // The string is built with an explicit length so zero bytes inside the record are kept.
    std::string Bytes() const { return std::string(reinterpret_cast<const char*>(b), sizeof b); }
};

// Builds an endless emitter (lifetime -1) of 10-second particles with constant size 1 and opaque
// white, so the particle counts depend only on the emission rate.
gxEmitterSettings Steady(int emission = 60)
{
    gxEmitterSettings s;
    s.emission = emission;
    s.lifetime = -1;
    s.particleLifeMin = s.particleLifeMax = 10;
    s.sizeStart = s.sizeEnd = 1;
    s.colorStart.Set(1, 1, 1, 1);
    s.colorEnd.Set(1, 1, 1, 1);
    return s;
}

class EmitterTest : public ::testing::Test {
protected:
    FakeGX fake;
    // Declared after fake so it is destroyed first, while the fake still exists. While it lives,
    // CreateEngine hands out the fake.
    FakeGX::Scope scope{fake};
};

TEST_F(EmitterTest, FileFieldsAreReadAtTheirOffsets)
{
    Record r;
    r.I(0, 0x7EADBEEF); // the sprite slot of the writing program
    r.I(4, 123);
    // Each float field gets a distinct value, its offset plus 0.5, so a field read from the wrong
    // offset shows up.
    for (int off = 8; off < 128; off += 4) r.F(off, float(off) + 0.5f);
    // Offset 28 holds the relative flag. Only byte 28 counts, and the three bytes after it are
    // filled with 0xCC to show they are ignored.
    r.b[28] = 1;
    r.b[29] = r.b[30] = r.b[31] = 0xCC;
    fake.files["p.psi"] = r.Bytes() + "trailing bytes are ignored";
    gxSprite sprite(0, 0, 0, 4, 4);
    gxEmitter e("p.psi", &sprite);
    const gxEmitterSettings& s = e.GetSettings();
    EXPECT_EQ(s.sprite, &sprite);
    EXPECT_EQ(s.emission, 123);
    EXPECT_TRUE(s.relative);
    // Fields are listed in file order, offsets 8 to 124 in steps of 4; index 5 stands for offset
    // 28 and is skipped.
    float got[] = {s.lifetime,
                   s.particleLifeMin,
                   s.particleLifeMax,
                   s.direction,
                   s.spread,
                   0,
                   s.speedMin,
                   s.speedMax,
                   s.gravityMin,
                   s.gravityMax,
                   s.radialAccelMin,
                   s.radialAccelMax,
                   s.tangentialAccelMin,
                   s.tangentialAccelMax,
                   s.sizeStart,
                   s.sizeEnd,
                   s.sizeVar,
                   s.spinStart,
                   s.spinEnd,
                   s.spinVar,
                   s.colorStart.r,
                   s.colorStart.g,
                   s.colorStart.b,
                   s.colorStart.a,
                   s.colorEnd.r,
                   s.colorEnd.g,
                   s.colorEnd.b,
                   s.colorEnd.a,
                   s.colorVar,
                   s.alphaVar};
    for (int i = 0; i < 30; ++i) {
        int off = 8 + 4 * i;
        if (off == 28) continue;
        EXPECT_FLOAT_EQ(got[i], float(off) + 0.5f) << "offset " << off;
    }
    // The coder writes the same record back (the sprite slot as 0).
    unsigned char out[128];
    s.Encode(out);
    // Encode writes the sprite slot and the bytes after the flag as zero, so the expected record
    // is changed to match.
    r.I(0, 0);
    r.b[29] = r.b[30] = r.b[31] = 0;
    EXPECT_EQ(std::memcmp(out, r.b, 128), 0);
    // A good record logs nothing.
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(EmitterTest, ShortOrMissingFilesEmitNothing)
{
    // The record is one byte short of 128.
    fake.files["short.psi"] = Record().Bytes().substr(0, 127);
    gxSprite sprite(0, 0, 0, 4, 4);
    gxEmitter shortOne("short.psi", &sprite);
    gxEmitter missing("gone.psi", &sprite);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"Particle system short.psi has incorrect format.",
                                                  "Can't load resource: gone.psi"}));
    for (gxEmitter* e : {&shortOne, &missing}) {
        // Neither emitter produces a particle, and each keeps the sprite it was given.
        e->Start();
        for (int i = 0; i < 10; ++i) e->Advance(0.1f);
        EXPECT_EQ(e->GetParticlesAlive(), 0);
        EXPECT_EQ(e->GetSettings().sprite, &sprite);
    }
}

TEST_F(EmitterTest, ResidueCarriesFractionsAcrossFrames)
{
    // At 30 per second and 1/60-second steps, each frame adds half a particle. Accumulated amounts
    // of 0.5, 1, 1.5, 2, 2.5 and 3 give 0, 1, 1, 2, 2 and 3 alive.
    gxEmitter e(Steady(30));
    e.Start();
    int counts[6];
    for (int& c : counts) {
        e.Advance(1.0f / 60);
        c = e.GetParticlesAlive();
    }
    EXPECT_EQ(std::vector<int>(counts, counts + 6), (std::vector<int>{0, 1, 1, 2, 2, 3}));
}

TEST_F(EmitterTest, LifetimeEndsEmissionAndParticlesAgeOut)
{
    // 8 per second at 0.125-second steps emits one particle per step, and each lives 0.5 s, which
    // is four steps.
    gxEmitterSettings s = Steady(8);
    s.lifetime = 2;
    s.particleLifeMin = s.particleLifeMax = 0.5f;
    gxEmitter e(s);
    e.Start();
    EXPECT_FLOAT_EQ(e.GetAge(), 0);
    for (int i = 0; i < 15; ++i) e.Advance(0.125f);
    EXPECT_FLOAT_EQ(e.GetAge(), 1.875f);
    EXPECT_EQ(e.GetParticlesAlive(), 4); // half a second of particles
    e.Advance(0.125f);                   // 2 seconds: stopped, nothing new
    // Once the 2-second lifetime is reached the age reads -2, while an endless emitter reads -1.
    EXPECT_FLOAT_EQ(e.GetAge(), -2);
    // The oldest particle aged out and none replaced it.
    EXPECT_EQ(e.GetParticlesAlive(), 3);
    for (int i = 0; i < 3; ++i) e.Advance(0.125f);
    EXPECT_EQ(e.GetParticlesAlive(), 0);

    // An endless emitter keeps going.
    gxEmitter endless(Steady(8));
    endless.Start();
    EXPECT_FLOAT_EQ(endless.GetAge(), -1);
    for (int i = 0; i < 64; ++i) endless.Advance(0.125f);
    EXPECT_FLOAT_EQ(endless.GetAge(), -1);
    // 64 steps are 8 seconds, less than the 10-second particle life, so all 64 are still alive.
    EXPECT_EQ(endless.GetParticlesAlive(), 64);
}

TEST_F(EmitterTest, ParticleReachingItsEndIsRemovedBeforeMoving)
{
    gxEmitterSettings s = Steady(1);
    s.particleLifeMin = s.particleLifeMax = 1;
    gxEmitter e(s);
    e.Start();
    e.Advance(1); // one particle, age 0
    ASSERT_EQ(e.GetParticlesAlive(), 1);
    // Halting without kill stops emission, so the next step only ages the one particle.
    e.Halt(false);
    e.Advance(1); // reaches 1 second: gone
    EXPECT_EQ(e.GetParticlesAlive(), 0);
}

TEST_F(EmitterTest, HaltWithAndWithoutKill)
{
    gxEmitter e(Steady(100));
    e.TrackBounds(true);
    e.StartAt(10, 20);
    e.Advance(0.1f);
    // 100 per second for 0.1 s gives 10.
    ASSERT_EQ(e.GetParticlesAlive(), 10);
    e.Halt(false);
    e.Advance(0.1f);
    EXPECT_EQ(e.GetParticlesAlive(), 10); // they live on, nothing new
    gxRect r;
    e.GetBounds(&r);
    // With bounds tracking on, living particles leave the bounds non-empty; killing them all makes
    // the bounds clean again.
    EXPECT_FALSE(r.clean);
    e.Halt(true);
    EXPECT_EQ(e.GetParticlesAlive(), 0);
    e.GetBounds(&r);
    EXPECT_TRUE(r.clean);
}

TEST_F(EmitterTest, PlaceLeavesATrailOnlyWhileRunning)
{
    gxEmitterSettings s = Steady(1000);
    gxEmitter e(s);
    e.Place(0, 0);
    e.Start();
    // Moving while running spreads this step's 100 particles along the path from 0 to 100, so some
    // lie near each end.
    e.Place(100, 0);
    e.Advance(0.1f);
    ASSERT_EQ(e.GetParticlesAlive(), 100);
    float minX = 1e9f, maxX = -1e9f;
    for (int i = 0; i < e.GetParticlesAlive(); ++i) {
        minX = std::min(minX, e.GetParticle(i).x);
        maxX = std::max(maxX, e.GetParticle(i).x);
    }
    EXPECT_LT(minX, 20);
    EXPECT_GT(maxX, 80);

    // Stopped, moved, started: everything comes from the new place.
    e.Halt(true);
    e.Place(500, 500);
    e.Start();
    e.Advance(0.1f);
    for (int i = 0; i < e.GetParticlesAlive(); ++i) {
        // No particle lies more than 2.01 from the new place, so none came from the old one.
        EXPECT_NEAR(e.GetParticle(i).x, 500, 2.01f);
        EXPECT_NEAR(e.GetParticle(i).y, 500, 2.01f);
    }

    // Moving with the particles shifts every one of them.
    float x0 = e.GetParticle(0).x;
    e.Place(510, 500, true);
    // With the third argument true, the particles move by the same 10 as the emitter.
    EXPECT_FLOAT_EQ(e.GetParticle(0).x, x0 + 10);
}

TEST_F(EmitterTest, PoolHoldsFiveHundredAndHugeRatesAreClamped)
{
    gxEmitter e(Steady(INT_MAX));
    e.Start();
    // INT_MAX per second over 1e30 seconds overflows to infinity; the count is still capped at the
    // pool size.
    e.Advance(1e30f); // the rate overflows to infinity
    EXPECT_EQ(e.GetParticlesAlive(), gxEmitter::kMaxParticles);
    e.Advance(0.001f);
    EXPECT_EQ(e.GetParticlesAlive(), gxEmitter::kMaxParticles);

    // A full pool still consumes the residue: after a restart the half
    // particle left over before is gone.
    gxEmitter f(Steady(1500));
    f.Start();
    // 1500 per second for a third of a second fills the pool exactly, at 500.
    f.Advance(1.0f / 3);
    ASSERT_EQ(f.GetParticlesAlive(), 500);
    // GetSettings on a non-const emitter gives a writable reference, so the rate changes in place.
    f.GetSettings().emission = 30;
    f.Advance(1.0f / 60);
    f.Advance(1.0f / 60);
    // The two steps bring the residue to 0.5 and then to 1. The one particle due finds the pool
    // full, and the residue is used up all the same.
    EXPECT_EQ(f.GetParticlesAlive(), 500);
    f.Halt(true);
    f.Start();
    f.Advance(1.0f / 60);
    // The residue was consumed, so the first step after the restart only reaches 0.5. A kept
    // residue would have reached 1.5 and emitted one particle.
    EXPECT_EQ(f.GetParticlesAlive(), 0);
}

TEST_F(EmitterTest, SeededRunsRepeat)
{
    gxEmitterSettings s = Steady(50);
    s.speedMin = 10;
    s.speedMax = 100;
    s.spread = 6.28f;
    s.gravityMin = -5;
    s.gravityMax = 5;
    s.particleLifeMin = 1;
    s.particleLifeMax = 3;
    auto run = [&] {
        // Reseeding the fake's generator before each run makes both runs draw the same numbers.
        fake.Random_SetSeed(7);
        gxEmitter e(s);
        e.Start();
        for (int i = 0; i < 30; ++i) e.Advance(1.0f / 30);
        std::vector<float> xs;
        for (int i = 0; i < e.GetParticlesAlive(); ++i) xs.push_back(e.GetParticle(i).x);
        return xs;
    };
    std::vector<float> a = run(), b = run();
    EXPECT_GT(a.size(), 40u);
    // Equal positions show the two runs drew the same random numbers.
    EXPECT_EQ(a, b);
}

TEST_F(EmitterTest, DrawColoursAndRestoresTheSprite)
{
    gxSprite sprite(0, 0, 0, 4, 4);
    sprite.SetTint(0x40102030);
    gxEmitterSettings s = Steady(1);
    s.sprite = &sprite;
    s.colorStart.Set(1, 0.5f, 0.25f, 1);
    s.colorEnd = s.colorStart;
    gxEmitter e(s);
    e.Start();
    e.Advance(1);
    e.SetOffset(3, 4);
    e.SetScale(2);
    e.Draw();
    ASSERT_EQ(fake.quads.size(), 1u);
    // Red 1, green 0.5 and blue 0.25 become 255, 127 and 63 after truncation (127.5 and 63.75 are
    // cut down), with alpha 255.
    EXPECT_EQ(fake.quads[0].v[0].col, 0xFFFF7F3Fu);
    const gxParticle& p = e.GetParticle(0);
    // The offset (3, 4) is added after the scale of 2 is applied to the particle position.
    EXPECT_FLOAT_EQ(fake.quads[0].v[0].x, 3 + 2 * p.x);
    EXPECT_FLOAT_EQ(fake.quads[0].v[1].x - fake.quads[0].v[0].x, 8); // 4 wide, scale 2
    // Drawing tints the shared sprite for each particle and puts the sprite's own colour back
    // afterwards.
    EXPECT_EQ(sprite.GetColor(0), 0x40102030u);

    fake.quads.clear();
    e.DrawFaded(0.5f);
    // Fading by 0.5 halves alpha: 127.5 truncates to 0x7F.
    EXPECT_EQ(fake.quads[0].v[0].col, 0x7FFF7F3Fu);

    // A negative start red: the sprite's own colour with the particle's alpha.
    gxEmitterSettings t = s;
    t.colorStart.Set(-1, 0, 0, 0.5f);
    t.colorEnd = t.colorStart;
    gxEmitter g(t);
    g.Start();
    g.Advance(1);
    fake.quads.clear();
    g.Draw();
    // A red of -1 keeps the sprite's colour 0x102030 and replaces only alpha, where 0.5 gives
    // 0x7F.
    EXPECT_EQ(fake.quads[0].v[2].col, 0x7F102030u);
    EXPECT_EQ(sprite.GetColor(3), 0x40102030u);

    // Without a sprite nothing is drawn.
    gxEmitter none(Steady(10));
    none.Start();
    none.Advance(1);
    fake.quads.clear();
    // Steady sets no sprite, so Draw and DrawFaded produce no quads.
    none.Draw();
    none.DrawFaded(1);
    EXPECT_TRUE(fake.quads.empty());
}

TEST(ColorFloat, PacksWithTruncationAndWrap)
{
    EXPECT_EQ(gxColorFloat(1, 0.5f, 0.25f, 1).ToARGB(), 0xFFFF7F3Fu);
    EXPECT_EQ(gxColorFloat(0, 0, 0, 0).ToARGB(), 0u);
    // -0.5 * 255 truncates to -127, which wraps into the neighbouring bytes.
    EXPECT_EQ(gxColorFloat(-0.5f, 0, 0, 1).ToARGB(), (0xFFu << 24) + (uint32_t(-127) << 16));
    // 2 times 255 is 510, which spills out of the red byte into the alpha byte.
    EXPECT_EQ(gxColorFloat(2, 0, 0, 0).ToARGB(), 510u << 16);
    // Nothing undefined for values no integer holds.
    gxColorFloat(1e30f, -1e30f, std::nanf(""), INFINITY).ToARGB();
}

TEST_F(EmitterTest, CopyTakesParticlesAndItsOwnEngineReference)
{
    gxEmitter e(Steady(100));
    e.Start();
    e.Advance(0.1f);
    {
        // The copy takes its own engine reference and gives it back when it leaves this block.
        gxEmitter c(e);
        EXPECT_EQ(c.GetParticlesAlive(), 10);
        EXPECT_FLOAT_EQ(c.GetParticle(9).x, e.GetParticle(9).x);
    }
    // The one release is the copy's; the original still holds its reference.
    EXPECT_EQ(fake.releases, 1);
}

} // namespace
