/*
 * CreateEngine must refuse a version other than GX_VERSION and hand both callers one engine.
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
