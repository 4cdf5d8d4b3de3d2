#include "ScriptingFixture.h"

#include "TheoraWriter.h"
#include "framework/AudioManager.h"
#include "src/Extended/MovieEntity.h"
#include "src/Extended/ScriptLog.h"
#include "support/FakeAudio.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

using KelmFramework::AudioManager;
using KelmFramework::CMovieEntity;
using KelmFramework::ConvertYUV;
using KelmFramework::ConvertYUVRow;

namespace {

const YCbCr kRed{81, 90, 240}, kBlue{41, 240, 110}, kGreen{145, 54, 34}, kWhite{235, 128, 128};

class MovieTest : public ScriptingFixture {
protected:
    MovieTest() : audioManager(fakeAudio.Openers())
    {
        SetScriptLogTap([this](const std::string& line) { log.push_back(line); });
    }
    ~MovieTest() override
    {
        SetScriptLogTap(nullptr);
        // The movies go before the audio manager they were given.
        manager.reset();
    }

    std::string Write(const std::string& name, const TheoraMovieParams& params, TheoraPixelSource pixel = nullptr)
    {
        // A picture that changes every frame (a repeated one is coded as a
        // repeat packet).
        if (!pixel) pixel = [](int f, int, int) { return YCbCr{uint8_t(40 + 8 * f), 128, 128}; };
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(WriteTheoraMovie(path, params, pixel));
        return path;
    }
    static TheoraMovieParams Clip(int frames, int fpsNum = 25, int fpsDen = 1)
    {
        TheoraMovieParams params;
        params.width = params.height = 16;
        params.frames = frames;
        params.fpsNumerator = fpsNum;
        params.fpsDenominator = fpsDen;
        return params;
    }
    CMovieEntity* Movie()
    {
        auto* movie = KelmFramework::CreateMovieEntity();
        movie->SetAudioManager(&audioManager);
        return movie;
    }
    uint32_t Pixel(CMovieEntity* movie, int x, int y)
    {
        const FakeGX::Texture& t = fake.textures.at(movie->GetFrameTexture());
        return t.pixels[size_t(y) * size_t(t.w) + size_t(x)];
    }

    FakeAudio fakeAudio;
    AudioManager audioManager;
    ktest::TempDir temp;
    const std::string dir = temp.Path();
    std::vector<std::string> log;
};

::testing::AssertionResult Near(uint32_t got, YCbCr want, int tol = 24)
{
    const uint32_t w = ConvertYUV(uint32_t(want.y) << 16 | uint32_t(want.cb) << 8 | want.cr);
    for (int shift : {0, 8, 16}) {
        if (std::abs(int((got >> shift) & 0xFF) - int((w >> shift) & 0xFF)) > tol)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want 0x" << w;
    }
    return ::testing::AssertionSuccess();
}

TEST(MovieColour, VideoRangeToFullRange)
{
    struct Case {
        int y, cb, cr;
        uint32_t argb;
    };
    const Case cases[] = {
        {16, 128, 128, 0xFF000000},  // black
        {235, 128, 128, 0xFFFFFFFF}, // white
        {0, 128, 128, 0xFF000000},   // below black clamps
        {255, 128, 128, 0xFFFFFFFF}, // above white clamps
        {81, 90, 240, 0xFFFF0000},   // red
        {126, 128, 128, 0xFF808080}, // mid grey
        {16, 255, 255, 0xFFCB00FF},   // blue saturates, green clamps at 0
    };
    for (const Case& c : cases) {
        const uint32_t packed = uint32_t(c.y) << 16 | uint32_t(c.cb) << 8 | uint32_t(c.cr);
        EXPECT_EQ(ConvertYUV(packed), c.argb) << c.y << "," << c.cb << "," << c.cr;
    }
    // The row form gives exactly the same words for every input.
    std::vector<uint32_t> in(1 << 16), out(in.size());
    for (uint32_t y = 0; y < 256; ++y) {
        for (uint32_t i = 0; i < in.size(); ++i) in[i] = y << 16 | i;
        ConvertYUVRow(in.data(), out.data(), int(in.size()));
        for (uint32_t i = 0; i < in.size(); ++i)
            if (out[i] != ConvertYUV(in[i])) FAIL() << std::hex << in[i];
    }
}

TEST_F(MovieTest, ShowsAFrameOnceItIsDueAndAtMostOnePerUpdate)
{
    struct Case {
        int fpsNum, fpsDen;
        float dt;
        std::vector<int> shown; // frame number after each update
        int still;              // leading frames with one picture (coded as repeats)
    };
    const Case cases[] = {
        {25, 1, 1.0f / 64, {0, 0, 1, 1, 1, 2, 2, 3}, 1},
        {25, 1, 0.125f, {0, 1, 2, 3, 4, 5}, 1}, // late: catches up one frame per update
        {1, 1, 0.25f, {0, 0, 0, 1, 1, 1, 1, 2}, 1},
        {25, 1, 0.125f, {0, 3, 4, 5}, 3}, // repeats keep their time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fpsNum << "/" << c.fpsDen << " dt " << c.dt);
        const int still = c.still;
        const std::string file = Write("due.ogg", Clip(12, c.fpsNum, c.fpsDen), [still](int f, int, int) {
            return YCbCr{uint8_t(40 + 8 * std::max(f, still - 1)), 128, 128};
        });
        CMovieEntity* movie = Movie();
        movie->PlayMovie(file, "");
        ASSERT_TRUE(movie->IsPlaying());
        std::vector<int> shown;
        for (size_t i = 0; i < c.shown.size(); ++i) {
            movie->Update(c.dt);
            shown.push_back(movie->GetShownFrame());
        }
        EXPECT_EQ(shown, c.shown);
        movie->Destroy();
    }
}

TEST_F(MovieTest, PictureJumpsToTheSoundOnlyWhenItLeadsByMoreThanAFrame)
{
    struct Case {
        int64_t leadFrames; // at 44100 per second
        float movieTime;
    };
    const Case cases[] = {{8820, 0.2f}, {2205, 0.0f}, {0, 0.0f}};
    const std::string file = Write("sound.ogg", Clip(10));
    for (const Case& c : cases) {
        CMovieEntity* movie = Movie();
        movie->PlayMovie(file, "voice.ogg");
        ASSERT_TRUE(movie->GetSoundStream());
        auto* stream = static_cast<FakeAudioStream*>(movie->GetSoundStream().get());
        EXPECT_EQ(stream->plays, 1);
        stream->Advance(c.leadFrames);
        movie->Update(0);
        EXPECT_FLOAT_EQ(movie->GetMovieTime(), c.movieTime) << c.leadFrames;
        movie->Destroy();
    }
    // Without a device the movie plays silently on its own clock.
    fakeAudio.deviceAvailable = false;
    AudioManager silent(fakeAudio.Openers());
    CMovieEntity* movie = Movie();
    movie->SetAudioManager(&silent);
    movie->PlayMovie(file, "voice.ogg");
    EXPECT_TRUE(movie->IsPlaying());
    EXPECT_FALSE(movie->GetSoundStream());
    movie->StopMovie();
}

TEST_F(MovieTest, EndOfStreamRepeatsStopsOrHoldsTheLastFrame)
{
    struct Case {
        const char* what;
        bool repeat, stopAtEnd;
        bool playing, texture;
    };
    const Case cases[] = {
        {"repeat", true, true, true, true},
        {"stop", false, true, false, false},
        {"hold", false, false, true, true},
    };
    const std::string file = Write("end.ogg", Clip(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMovieEntity* movie = Movie();
        movie->SetRepeat(c.repeat);
        movie->SetStopAtEnd(c.stopAtEnd);
        movie->PlayMovie(file, "voice.ogg");
        EXPECT_TRUE(movie->IsStreamEnded()); // three frames: all queued at once
        std::vector<int> shown;
        for (int i = 0; i < 6; ++i) {
            movie->Update(0.05f);
            shown.push_back(movie->GetShownFrame());
        }
        EXPECT_EQ(movie->IsPlaying(), c.playing);
        EXPECT_EQ(movie->GetFrameTexture() != 0, c.texture);
        if (c.repeat) {
            // 0, 1, 2, then the same movie and its sound from the start.
            EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 4), (std::vector<int>{0, 1, 2, 0}));
            EXPECT_EQ(fakeAudio.Streams("voice.ogg").size(), 1u);
            EXPECT_EQ(fakeAudio.Streams("voice.ogg").back()->plays, 1);
        } else {
            EXPECT_EQ(shown.back(), 2);
            EXPECT_TRUE(movie->IsStreamEnded());
        }
        movie->Destroy();
        Frame();
    }
}

TEST_F(MovieTest, EveryFailureIsLoggedWithTheFileAndEndsTheWait)
{
    const std::string good = EncodeTheoraMovie(Clip(2), [](int, int, int) { return kRed; });
    ASSERT_GT(good.size(), 400u);
    auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    };
    TheoraMovieParams onlyOther = Clip(1);
    onlyOther.videoStream = false;
    const std::string files[] = {
        dir + "/missing.ogg",
        put("no_theora.ogg", EncodeTheoraMovie(onlyOther, nullptr)),
        put("cut.ogg", good.substr(0, 200)),
        put("empty.ogg", ""),
        put("junk.ogg", std::string(5000, 'x')),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        log.clear();
        CMovieEntity* movie = Movie();
        movie->PlayMovie(file, "voice.ogg");
        EXPECT_FALSE(movie->IsPlaying());
        EXPECT_TRUE(movie->IsStreamEnded());
        EXPECT_TRUE(movie->HasFailed());
        EXPECT_EQ(movie->GetFrameTexture(), 0u);
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back().find(file), std::string::npos) << log.back();
        EXPECT_EQ(log.back().rfind("Error", 0), 0u) << log.back();
        movie->Update(0.1f);
        movie->Destroy();
    }
    EXPECT_TRUE(fakeAudio.Streams().empty());
}

TEST_F(MovieTest, PictureOffsetIsAppliedAndOtherStreamsAreSkipped)
{
    // A 32 x 32 picture at (4, 2) in its frame; its quadrants meet at (12, 14),
    // on the coded blocks' edges. Unapplied, the offset would show red at
    // every probe but the first.
    TheoraMovieParams params = Clip(1);
    params.width = params.height = 32;
    params.picX = 4;
    params.picY = 2;
    params.otherStreamFirst = true;
    params.quality = 63;
    const std::string file = Write("offset.ogg", params, [](int, int x, int y) {
        return y < 14 ? (x < 12 ? kRed : kBlue) : (x < 12 ? kGreen : kWhite);
    });
    CMovieEntity* movie = Movie();
    movie->SetStopAtEnd(false);
    movie->PlayMovie(file, "");
    ASSERT_TRUE(movie->IsPlaying());
    movie->Update(0.01f);
    ASSERT_EQ(movie->GetShownFrame(), 0);
    EXPECT_EQ(fake.textures.at(movie->GetFrameTexture()).w, 48);
    EXPECT_TRUE(Near(Pixel(movie, 6, 6), kRed));
    EXPECT_TRUE(Near(Pixel(movie, 14, 6), kBlue));
    EXPECT_TRUE(Near(Pixel(movie, 6, 15), kGreen));
    EXPECT_TRUE(Near(Pixel(movie, 14, 15), kWhite));
    EXPECT_EQ(Pixel(movie, 40, 3), 0u); // outside the picture: never written

    fake.quads.clear();
    movie->SetXY(100, 50);
    movie->Render();
    ASSERT_EQ(fake.quads.size(), 1u);
    EXPECT_FLOAT_EQ(fake.quads[0].v[0].x, 100 - 24);
}

TEST_F(MovieTest, ScriptsCreateAndPlayMovies)
{
    const std::string file = Write("lua.ogg", Clip(2));
    Run("m = CreateMovieEntity()\n"
        "m:SetRepeat(false)\n"
        "m:PlayMovie('" + file + "', '')\n"
        "playing = m:IsPlaying()\n"
        "m:StopMovie()\n"
        "stopped = not m:IsPlaying()\n");
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(Global("playing"), "true");
    EXPECT_EQ(Global("stopped"), "true");
}

} // namespace
