// The frame checks' reading of text pixels: only what changes with the texts
// counts, not what moves by itself while the frames are taken.
#include "FrameLook.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

const uint32_t kGround = 0xFF303040, kLetter = 0xFFE0E0E0, kCoin = 0xFFE0B020;

// A frame of 64 x 32: the ground, the word (a bar at x 4-13, y 4-7) when
// `text`, and a coin (6 x 6) with its corner at (coinX, 20) when coinX >= 0.
look::Frame FrameWith(bool text, int coinX)
{
    look::Frame f;
    f.w = 64;
    f.h = 32;
    f.px.assign(size_t(f.w) * size_t(f.h), kGround);
    auto put = [&f](int x, int y, uint32_t c) {
        if (x >= 0 && x < f.w && y >= 0 && y < f.h) f.px[size_t(y) * size_t(f.w) + size_t(x)] = c;
    };
    if (text)
        for (int y = 4; y < 8; ++y)
            for (int x = 4; x < 14; ++x) put(x, y, kLetter);
    if (coinX >= 0)
        for (int y = 20; y < 26; ++y)
            for (int x = coinX; x < coinX + 6; ++x) put(x, y, kCoin);
    return f;
}

} // namespace

TEST(FrameLook, TextPixelsAreWhatChangesWithTheTextsOnly)
{
    std::set<std::pair<int, int>> word;
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 14; ++x) word.emplace(x, y);
    // The coin's corner in the four frames (with, without, with, without
    // the texts); -1 for no coin.
    struct Case {
        const char* what;
        int coin[4];
    } cases[] = {
        {"nothing moves", {-1, -1, -1, -1}},
        {"a coin lies still", {30, 30, 30, 30}},
        {"a coin flies fast", {20, 30, 40, 50}},
        {"a coin flies slowly", {20, 22, 24, 26}},
        {"a coin shows only while the texts are hidden", {-1, 30, -1, 44}},
        {"a coin arrives in the frame without the texts", {-1, 30, 40, 50}},
    };
    for (const Case& c : cases) {
        const auto pixels = look::TextPixels(FrameWith(true, c.coin[0]), FrameWith(false, c.coin[1]),
                                             FrameWith(true, c.coin[2]), FrameWith(false, c.coin[3]));
        const std::set<std::pair<int, int>> seen(pixels.begin(), pixels.end());
        EXPECT_EQ(seen, word) << c.what;
    }
}
