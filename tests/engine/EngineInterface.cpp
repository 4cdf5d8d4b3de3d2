/*
 * Checks how CreateEngine gates versions and shares the engine. A wrong version gives null, two
 * calls with the right version return the same engine, and each call is matched by one Release.
 * While a FakeGX scope is active, CreateEngine hands back the fake, whose file reading and seeded
 * random numbers the second test uses. Once the scope ends, the real engine is returned again.
 */
#include "engine/GX.h"

#include <gtest/gtest.h>

TEST(EngineInterface, CreateEngineChecksTheVersion)
{
    EXPECT_EQ(CreateEngine(0x17F), nullptr);
    GX* a = CreateEngine(GX_VERSION);
    GX* b = CreateEngine(GX_VERSION);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    b->Release();
    a->Release();
}

#include "support/FakeGX.h"

TEST(EngineInterface, TestEngineReplacesTheRealOne)
{
    FakeGX fake;
    {
        FakeGX::Scope scope(fake);
        fake.files["a.txt"] = "abc";
        GX* gx = CreateEngine(GX_VERSION);
        ASSERT_EQ(gx, &fake);
        uint32_t size = 0;
        char* block = static_cast<char*>(gx->Resource_ReadFile("a.txt", &size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(size, 3u);
        // The block compares as a C string, so it ends with a zero byte past its three counted
        // ones.
        EXPECT_STREQ(block, "abc");
        gx->Resource_ReleaseFile(block);
        gx->Random_SetSeed(5);
        EXPECT_EQ(gx->Random_Integer(0, 9), 3);
    }
    GX* real = CreateEngine(GX_VERSION);
    EXPECT_NE(real, &fake);
    real->Release();
}
