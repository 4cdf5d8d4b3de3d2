// Presents held to the display's refresh on a hand-run clock: when pacing
// starts and stops, and that the sleeps keep the refresh's rhythm.
#include "platform/PresentPacer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint64_t kPeriod = 16667; // 60 Hz

// A game whose frame and present together take `work` microseconds, with
// presents that return at once; runs n frames and returns the total time.
struct Game {
    platform::PresentPacer pacer;
    uint64_t now = 1000000;
    int sleeps = 0;

    uint64_t Run(int n, uint64_t work, uint64_t presentBlocks = 0)
    {
        uint64_t start = now;
        for (int i = 0; i < n; ++i) {
            now += work;
            uint64_t began = now;
            now += presentBlocks;
            uint64_t s = pacer.AfterPresent(began, now);
            if (s) ++sleeps;
            now += s;
        }
        return now - start;
    }
};

TEST(PresentPacer, RefusedSwapIntervalPacesEveryPresentAtTheRefreshRate)
{
    Game g;
    g.pacer.Configure(kPeriod, true);
    EXPECT_TRUE(g.pacer.Pacing());
    uint64_t t = g.Run(60, 500);
    EXPECT_NEAR(double(t), 60.0 * kPeriod, 2.0 * kPeriod);
    EXPECT_GE(g.sleeps, 59);
}

TEST(PresentPacer, FastPresentsStartPacingAndAHeldPresentStopsIt)
{
    Game g;
    g.pacer.Configure(kPeriod, false);
    g.Run(4, 300);
    EXPECT_FALSE(g.pacer.Pacing()) << "a few quick frames are not yet a pattern";
    g.Run(10, 300);
    EXPECT_TRUE(g.pacer.Pacing());
    uint64_t t = g.Run(60, 300);
    EXPECT_NEAR(double(t), 60.0 * kPeriod, 2.0 * kPeriod);
    // The display starts holding presents back: the pacer steps aside at once.
    g.sleeps = 0;
    g.Run(10, 300, kPeriod - 300);
    EXPECT_FALSE(g.pacer.Pacing());
    EXPECT_EQ(g.sleeps, 0);
}

TEST(PresentPacer, SlowFramesAreNotHeldBackAndOffMeansOff)
{
    Game g;
    g.pacer.Configure(kPeriod, true);
    // Frames slower than the display: no sleep at all, and a single slow
    // frame among quick ones is made up by the next one.
    g.Run(10, kPeriod * 2);
    EXPECT_EQ(g.sleeps, 0);
    g.Run(10, 1000);
    uint64_t before = g.now;
    g.Run(1, kPeriod + 5000);
    g.Run(1, 1000);
    EXPECT_NEAR(double(g.now - before), 2.0 * kPeriod, 1000.0);

    Game off;
    off.pacer.Configure(0, true);
    EXPECT_FALSE(off.pacer.Pacing());
    EXPECT_EQ(off.Run(100, 300), 100u * 300u);
    EXPECT_EQ(off.sleeps, 0);
}

} // namespace
