/*
 * Fits a 1024x768 back buffer into windows of other shapes while keeping its aspect, and maps
 * points both ways through the fitted rectangle. For 1920x1080 the scale is 1080/768 = 1.40625, so
 * the width becomes 1440 and x is (1920 - 1440) / 2 = 240.
 */
#include "platform/Letterbox.h"

#include <gtest/gtest.h>

TEST(Letterbox, FitsTheBackBufferWithBars)
{
    struct Case {
        int ww, wh;
        platform::LetterboxRect want;
    };
    const Case cases[] = {
        {1024, 768, {0, 0, 1024, 768}},
        {1920, 1080, {240, 0, 1440, 1080}}, // bars left and right
        {1024, 1000, {0, 116, 1024, 768}},  // bars top and bottom
        {0, 768, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        platform::LetterboxRect r = platform::ComputeLetterbox(c.ww, c.wh, 1024, 768);
        EXPECT_EQ(r.x, c.want.x) << c.ww << "x" << c.wh;
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
    platform::LetterboxRect r = platform::ComputeLetterbox(1920, 1080, 1024, 768);
    float bx, by, wx, wy;
    // Window point 960, 540 lies (960 - 240) / 1440 of the way across and 540 / 1080 down, which
    // is 512, 384 in the back buffer.
    platform::WindowToBackBuffer(r, 1024, 768, 240.0f + 720.0f, 540.0f, &bx, &by);
    EXPECT_FLOAT_EQ(bx, 512.0f);
    EXPECT_FLOAT_EQ(by, 384.0f);
    // Mapping back must return the original window point.
    platform::BackBufferToWindow(r, 1024, 768, bx, by, &wx, &wy);
    EXPECT_FLOAT_EQ(wx, 960.0f);
    EXPECT_FLOAT_EQ(wy, 540.0f);
}
