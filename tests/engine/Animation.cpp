// Frame layout and play modes of animations.
#include "engine/gxAnimation.h"
#include "support/FakeGX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct AnimationTest : ::testing::Test {
    FakeGX fake;
    FakeGX::Scope scope{fake};
    gxTexture tex = fake.AddTexture(256, 256, 256, 256);

    // Texture-pixel position of the shown frame (corner 0, unmirrored).
    static void FramePos(const gxAnimation& a, float* x, float* y)
    {
        *x = a.GetQuad().v[0].tx * a.GetTextureWidth();
        *y = a.GetQuad().v[0].ty * a.GetTextureHeight();
    }

    // Frames shown after Play and then one frame time per step; "." and the
    // frame it rests on once stopped.
    static std::string Sequence(gxAnimation& a, int steps)
    {
        std::string out;
        a.Play();
        a.Advance(0.5f); // only starts the clock
        out += std::to_string(a.GetFrame());
        for (int i = 0; i < steps; ++i) {
            a.Advance(0.1f);
            if (!a.IsPlaying()) {
                out += "." + std::to_string(a.GetFrame());
                break;
            }
            out += std::to_string(a.GetFrame());
        }
        return out;
    }
};

} // namespace

TEST_F(AnimationTest, FramesContinueOnTheNextRows)
{
    gxAnimation a(tex, 8, 10, 128, 0, 64, 32);
    struct {
        int frame;
        float x, y;
    } table[] = {{0, 128, 0}, {1, 192, 0}, {2, 0, 32},   {5, 192, 32},
                 {6, 0, 64},  {7, 64, 64}, {-1, 64, 64}, {8, 128, 0}};
    for (auto& row : table) {
        a.SetFrame(row.frame);
        float x, y;
        FramePos(a, &x, &y);
        EXPECT_FLOAT_EQ(x, row.x) << "frame " << row.frame;
        EXPECT_FLOAT_EQ(y, row.y) << "frame " << row.frame;
    }
    a.SetFrame(-1);
    EXPECT_EQ(a.GetFrame(), 7);
    a.SetFrame(8);
    EXPECT_EQ(a.GetFrame(), 0);
}

TEST_F(AnimationTest, EveryPlayMode)
{
    const char* expected[8] = {
        "0123.3",    // forward once, stopped on 3
        "3210.0",    // reverse once
        "0123210.0", // ping-pong once
        "3210123.3", // reverse ping-pong once
        "012301230", "321032103", "012321012", "321012321",
    };
    for (int mode = 0; mode < 8; ++mode) {
        gxAnimation a(tex, 4, 10, 0, 0, 32, 32);
        a.SetMode(mode);
        EXPECT_EQ(Sequence(a, 8), expected[mode]) << "mode " << mode;
    }
}

TEST_F(AnimationTest, FirstAdvanceOnlyStartsTheClockAndSurplusIsConsumed)
{
    gxAnimation a(tex, 4, 10, 0, 0, 32, 32);
    a.SetMode(gxAnimation::ANIM_FWD | gxAnimation::ANIM_LOOP);
    a.Play();
    a.Advance(5.0f);
    EXPECT_EQ(a.GetFrame(), 0);
    a.Advance(0.25f);
    EXPECT_EQ(a.GetFrame(), 2);
    a.Advance(0.05f); // 0.05 carried + 0.05
    EXPECT_EQ(a.GetFrame(), 3);

    // A once mode stops on its last frame even when dt covers many frames.
    a.SetMode(gxAnimation::ANIM_FWD);
    a.Play();
    a.Advance(0);
    a.Advance(3.0f);
    EXPECT_FALSE(a.IsPlaying());
    EXPECT_EQ(a.GetFrame(), 3);
    a.Resume();
    EXPECT_TRUE(a.IsPlaying());
    a.Stop();
    a.Advance(1.0f);
    EXPECT_EQ(a.GetFrame(), 3);
}

TEST_F(AnimationTest, SpeedRewindAndTextureRect)
{
    gxAnimation a(tex, 4, 20, 0, 0, 32, 32);
    EXPECT_FLOAT_EQ(a.GetSpeed(), 20);
    a.SetSpeed(5);
    EXPECT_FLOAT_EQ(a.GetSpeed(), 5);
    a.Rewind(true);
    EXPECT_EQ(a.GetFrame(), 3);
    a.Rewind();
    EXPECT_EQ(a.GetFrame(), 0);

    a.SetFrame(2);
    a.SetTextureRect(0, 64, 16, 16);
    float x, y;
    FramePos(a, &x, &y);
    EXPECT_FLOAT_EQ(x, 32);
    EXPECT_FLOAT_EQ(y, 64);
    EXPECT_EQ(a.GetWidth(), 16);
}

TEST_F(AnimationTest, MirroringCarriesOverToEveryFrame)
{
    gxAnimation a(tex, 4, 10, 0, 0, 32, 32);
    a.SetFlip(true, false);
    a.SetFrame(1);
    // Corner 0 shows the frame's right edge.
    EXPECT_FLOAT_EQ(a.GetQuad().v[0].tx * 256, 64);
    EXPECT_FLOAT_EQ(a.GetQuad().v[1].tx * 256, 32);
}

TEST_F(AnimationTest, BadValuesNeverHangOrDivideByZero)
{
    gxAnimation a(tex, 4, 10, 0, 0, 32, 32);
    a.SetFrames(0);
    a.SetFrames(-3);
    EXPECT_EQ(a.GetFrames(), 4);
    gxAnimation none(tex, 0, 10, 0, 0, 32, 32);
    EXPECT_EQ(none.GetFrames(), 1);

    for (float fps : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        gxAnimation s(tex, 4, fps, 0, 0, 32, 32);
        s.Play();
        s.Advance(0);
        s.Advance(100.0f);
        EXPECT_EQ(s.GetFrame(), 0) << fps;
    }
    gxAnimation fast(tex, 4, 1e6f, 0, 0, 32, 32);
    fast.Play();
    fast.Advance(0);
    fast.Advance(std::numeric_limits<float>::infinity());
    fast.Advance(1e30f);
    EXPECT_TRUE(fast.IsPlaying());

    // A frame wider than the image, or a texture without image size, shows the
    // first frame's rectangle.
    gxAnimation wide(tex, 3, 10, 16, 8, 300, 32);
    gxTexture blank = fake.AddTexture(64, 64); // no image size
    gxAnimation noImage(blank, 3, 10, 16, 8, 16, 16);
    gxAnimation noTexture(0, 3, 10, 16, 8, 16, 16);
    // Sizes no int can hold (scripts can ask for them) have no layout either.
    gxAnimation huge(tex, 3, 10, 16, 8, 1e23f, 32);
    gxAnimation infinite(tex, 3, 10, 16, 8, std::numeric_limits<float>::infinity(), 32);
    for (gxAnimation* x : {&wide, &noImage, &noTexture, &huge, &infinite}) {
        x->SetFrame(2);
        EXPECT_EQ(x->GetFrame(), 2);
        float px, py;
        FramePos(*x, &px, &py);
        EXPECT_FLOAT_EQ(px, 16);
        EXPECT_FLOAT_EQ(py, 8);
    }
}
