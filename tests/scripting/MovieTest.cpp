/*
 * Tests movie playback of small Theora files written to a temporary directory. Two plain tests
 * check the YCbCr to ARGB conversion: fixed video-range values against known words, and the vector
 * form against the pixel-by-pixel form. The fixture tests play files through CMovieEntity with a
 * fake audio back end and the fake graphics textures and quads. The fixture records every script
 * log line so failures can be checked, and it removes the movies before its own audio manager is
 * destroyed. Tests call Destroy on their movies and then step Frame() so the entities can be
 * released.
 */
#include "ScriptingFixture.h"

#include "TheoraWriter.h"
#include "framework/AudioManager.h"
#include "src/Extended/Movie/MovieEntity.h"
#include "src/Extended/Movie/MovieFrame.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "support/FakeAudio.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

using KelmFramework::AudioManager;
using KelmFramework::CMovieEntity;
using KelmFramework::CMovieFrame;
using KelmFramework::ConvertYCbCr;
using KelmFramework::ConvertYCbCrPixelwise;
using KelmFramework::ConvertYUV;
using KelmFramework::YCbCrPlanes;

namespace {

// Video-range YCbCr probe colours. The first case of VideoRangeToFullRange shows kRed converting
// to exactly 0xFFFF0000, and kWhite is video-range white, 0xFFFFFFFF.
const YCbCr kRed{81, 90, 240}, kBlue{41, 240, 110}, kGreen{145, 54, 34}, kWhite{235, 128, 128};

::testing::AssertionResult Near(uint32_t got, YCbCr want, int tol = 24)
{
    // Packs the wanted colour as ConvertYUV takes it, Y in bits 16-23, Cb in 8-15 and Cr in 0-7,
    // so decoded pixels are compared in converted ARGB words.
    const uint32_t w = ConvertYUV(uint32_t(want.y) << 16 | uint32_t(want.cb) << 8 | want.cr);
    // Only the three colour bytes are compared and alpha is ignored. Each may differ by tol, so
    // 0xFFF00A05 passes against 0xFFFF0000 with differences of 15, 10 and 5.
    for (int shift : {0, 8, 16}) {
        if (std::abs(int((got >> shift) & 0xFF) - int((w >> shift) & 0xFF)) > tol)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want 0x" << w;
    }
    // Returns an AssertionResult rather than a bool, so a failing EXPECT_TRUE(Near(...)) prints
    // both words in hex.
    return ::testing::AssertionSuccess();
}

class MovieTest : public ScriptingFixture {
protected:
    // fakeAudio is declared before audioManager, so it is already built when its openers are
    // passed here.
    MovieTest() : audioManager(fakeAudio.Openers())
    {
        // Every script log line lands in log; the failure test reads log.back().
        SetScriptLogTap([this](const std::string& line) { log.push_back(line); });
    }
    // Derived members are destroyed after this body but before the base, so without the reset the
    // base's movies would outlive audioManager.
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
        // The path is returned even when writing failed; the failure is recorded by the EXPECT.
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(WriteTheoraMovie(path, params, pixel));
        return path;
    }
    // Builds 16 x 16 clip parameters of the given length and frame rate, leaving every other field
    // at its default.
    static TheoraMovieParams Clip(int frames, int fpsNum = 25, int fpsDen = 1)
    {
        TheoraMovieParams params;
        params.width = params.height = 16;
        params.frames = frames;
        params.fpsNumerator = fpsNum;
        params.fpsDenominator = fpsDen;
        return params;
    }
    // Each movie uses the fixture's audio manager unless a test replaces it, as the silent-device
    // case does.
    CMovieEntity* Movie()
    {
        auto* movie = KelmFramework::CreateMovieEntity();
        movie->SetAudioManager(&audioManager);
        return movie;
    }
    // Reads the fake texture the movie currently shows, which at() requires to exist. Rows are t.w
    // words wide, and this can exceed the picture width.
    uint32_t Pixel(CMovieEntity* movie, int x, int y)
    {
        const FakeGX::Texture& t = fake.textures.at(movie->GetFrameTexture());
        return t.pixels[size_t(y) * size_t(t.w) + size_t(x)];
    }
    // A 32 x 32 picture, red, blue, green and white by quadrant (meeting at
    // splitX, splitY of the picture), played to its first frame.
    CMovieEntity* PlayQuadrants(const std::string& name, TheoraMovieParams params, int splitX, int splitY)
    {
        // The picture size is forced whatever the caller passed, and the quality is set to 63 so
        // that coding loss stays within Near's tolerance.
        params.width = params.height = 32;
        params.quality = 63;
        const std::string file = Write(name, params, [splitX, splitY](int, int x, int y) {
            return y < splitY ? (x < splitX ? kRed : kBlue) : (x < splitX ? kGreen : kWhite);
        });
        CMovieEntity* movie = Movie();
        // A one-frame clip would otherwise stop, and drop its texture, at its end.
        movie->SetStopAtEnd(false);
        movie->PlayMovie(file, "");
        EXPECT_TRUE(movie->IsPlaying());
        // A short update makes frame 0 the shown frame before the probes are read.
        movie->Update(0.01f);
        return movie;
    }
    // The first frame shows each quadrant's colour at a probe inside it.
    void ExpectQuadrants(CMovieEntity* movie, int left, int right, int top, int bottom)
    {
        // A fatal assertion that only leaves this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop too.
        ASSERT_EQ(movie->GetShownFrame(), 0);
        EXPECT_TRUE(Near(Pixel(movie, left, top), kRed));
        EXPECT_TRUE(Near(Pixel(movie, right, top), kBlue));
        EXPECT_TRUE(Near(Pixel(movie, left, bottom), kGreen));
        EXPECT_TRUE(Near(Pixel(movie, right, bottom), kWhite));
    }

    // Declaration order is construction order: fakeAudio, then audioManager, then temp, then dir,
    // which reads temp.
    FakeAudio fakeAudio;
    AudioManager audioManager;
    ktest::TempDir temp;
    const std::string dir = temp.Path();
    std::vector<std::string> log;
};

TEST(MovieColour, VideoRangeToFullRange)
{
    struct Case {
        int y, cb, cr;
        uint32_t argb;
    };
    // The video range 16..235 stretches to 0..255. For mid grey, (126 - 16) * 255 / 219 is about
    // 128, which is 0x80.
    const Case cases[] = {
        {16, 128, 128, 0xFF000000},  // black
        {235, 128, 128, 0xFFFFFFFF}, // white
        {0, 128, 128, 0xFF000000},   // below black clamps
        {255, 128, 128, 0xFFFFFFFF}, // above white clamps
        {81, 90, 240, 0xFFFF0000},   // red
        {126, 128, 128, 0xFF808080}, // mid grey
        {16, 255, 255, 0xFFCB00FF},  // blue saturates, green clamps at 0
    };
    for (const Case& c : cases) {
        const uint32_t packed = uint32_t(c.y) << 16 | uint32_t(c.cb) << 8 | uint32_t(c.cr);
        EXPECT_EQ(ConvertYUV(packed), c.argb) << c.y << "," << c.cb << "," << c.cr;
    }
    // The vector form gives exactly the same words for every input: one row
    // of every Cb, Cr pair per luma value.
    std::vector<uint8_t> y(1 << 16), cb(y.size()), cr(y.size());
    std::vector<uint32_t> out(y.size());
    for (size_t i = 0; i < y.size(); ++i) {
        cb[i] = uint8_t(i >> 8);
        cr[i] = uint8_t(i);
    }
    YCbCrPlanes in;
    in.data[0] = y.data();
    in.data[1] = cb.data();
    in.data[2] = cr.data();
    // No chroma subsampling, so each pixel reads its own Cb, Cr pair from the one 65536-wide row.
    in.xdec = in.ydec = 0;
    in.width = int(y.size());
    in.height = 1;
    for (int luma = 0; luma < 256; ++luma) {
        std::fill(y.begin(), y.end(), uint8_t(luma));
        // The pitch equals the row width, so the output has no padding.
        ConvertYCbCr(in, out.data(), out.size());
        for (size_t i = 0; i < y.size(); ++i)
            if (out[i] != ConvertYUV(uint32_t(luma) << 16 | uint32_t(i))) FAIL() << std::hex << luma << " " << i;
    }
}

// Random planes of every chroma layout, picture size, offset and row
// padding: the vector conversion, straight from the decoder's planes and
// from a kept copy, writes the words of the pixel-by-pixel one and nothing
// outside the picture.
TEST(MovieColour, VectorConversionMatchesPixelByPixelForEveryLayout)
{
    // A fixed seed makes any failing layout, size and padding reproduce.
    std::mt19937 random(7);
    // Chroma shifts: halved both ways, halved across only, and full resolution.
    const int layouts[][2] = {{1, 1}, {1, 0}, {0, 0}};
    const int sizes[][2] = {{1, 1},  {2, 2},  {3, 5},  {15, 3}, {16, 2}, {17, 4},
                            {31, 7}, {32, 3}, {33, 9}, {64, 2}, {67, 5}};
    // A sentinel that no conversion should write; it marks the words past each picture row.
    const uint32_t kUnwritten = 0x12345678;
    for (const auto& layout : layouts)
        for (const auto& size : sizes)
            for (int px = 0; px < 4; ++px)
                for (int py = 0; py < 3; ++py) {
                    SCOPED_TRACE(testing::Message() << "dec " << layout[0] << "," << layout[1] << " size " << size[0]
                                                    << "x" << size[1] << " at " << px << "," << py);
                    YCbCrPlanes in;
                    in.xdec = layout[0];
                    in.ydec = layout[1];
                    in.x = px;
                    in.y = py;
                    in.width = size[0];
                    in.height = size[1];
                    const int pad = int(random() % 5);
                    // The plane is wider than offset plus picture by a random pad of 0 to 4
                    // columns, and one row taller, so reads past the picture would use real data.
                    const int lw = px + size[0] + pad, lh = py + size[1] + 1;
                    std::vector<uint8_t> planes[3];
                    for (int p = 0; p < 3; ++p) {
                        // Chroma plane sizes round up. For lw = 7 and xdec = 1, ((7 - 1) >> 1) + 1
                        // = 4 columns.
                        const int w = p ? ((lw - 1) >> in.xdec) + 1 : lw, h = p ? ((lh - 1) >> in.ydec) + 1 : lh;
                        planes[p].resize(size_t(w) * size_t(h));
                        for (uint8_t& b : planes[p]) b = uint8_t(random());
                        in.data[p] = planes[p].data();
                        // The stride equals the plane width, so the padding columns sit between
                        // rows.
                        in.stride[p] = w;
                    }
                    // Three spare words per output row; the last of them must keep kUnwritten.
                    const size_t pitch = size_t(size[0]) + 3;
                    std::vector<uint32_t> want(pitch * size_t(size[1]), kUnwritten), got(want), kept(want);
                    ConvertYCbCrPixelwise(in, want.data(), pitch);
                    ConvertYCbCr(in, got.data(), pitch);
                    CMovieFrame frame;
                    // The same conversion runs again from the frame's own planes, so Assign must
                    // keep the offset, layout and strides the conversion reads.
                    frame.Assign(in);
                    ConvertYCbCr(frame.Planes(), kept.data(), pitch);
                    EXPECT_EQ(got, want);
                    EXPECT_EQ(kept, want);
                    for (size_t r = 0; r < size_t(size[1]); ++r) EXPECT_EQ(want[r * pitch + pitch - 1], kUnwritten);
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
    // At 25 fps frames are due every 0.04 s. With dt 1/64, frame 1 is first due at 0.047 (third
    // update), frame 2 at 0.094 (sixth) and frame 3 at 0.125 (eighth).
    const Case cases[] = {
        {25, 1, 1.0f / 64, {0, 0, 1, 1, 1, 2, 2, 3}, 1},
        {25, 1, 0.125f, {0, 1, 2, 3, 4, 5}, 1}, // late: catches up one frame per update
        {1, 1, 0.25f, {0, 0, 0, 1, 1, 1, 1, 2}, 1},
        {25, 1, 0.125f, {0, 3, 4, 5}, 3}, // repeats keep their time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fpsNum << "/" << c.fpsDen << " dt " << c.dt);
        const int still = c.still;
        // max(f, still - 1) gives frames 0..still-1 one picture, so all but the first are coded as
        // repeats.
        const std::string file = Write("due.ogg", Clip(12, c.fpsNum, c.fpsDen), [still](int f, int, int) {
            return YCbCr{uint8_t(40 + 8 * std::max(f, still - 1)), 128, 128};
        });
        CMovieEntity* movie = Movie();
        movie->PlayMovie(file, "");
        ASSERT_TRUE(movie->IsPlaying());
        std::vector<int> shown;
        for (size_t i = 0; i < c.shown.size(); ++i) {
            // Each case records the shown frame after every update and compares the whole
            // sequence.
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
    // At 44100 samples per second, 8820 samples are 0.2 s, which becomes the movie time; with 2205
    // samples (0.05 s) or none, it stays at 0.
    const Case cases[] = {{8820, 0.2f}, {2205, 0.0f}, {0, 0.0f}};
    const std::string file = Write("sound.ogg", Clip(10));
    for (const Case& c : cases) {
        CMovieEntity* movie = Movie();
        movie->PlayMovie(file, "voice.ogg");
        // The stream is cast to the fake type so its play position can be moved directly.
        ASSERT_TRUE(movie->GetSoundStream());
        auto* stream = static_cast<FakeAudioStream*>(movie->GetSoundStream().get());
        EXPECT_EQ(stream->plays, 1);
        stream->Advance(c.leadFrames);
        // A zero step means only the sound position can move the movie time.
        movie->Update(0);
        EXPECT_FLOAT_EQ(movie->GetMovieTime(), c.movieTime) << c.leadFrames;
        movie->Destroy();
    }
    // Without a device the movie plays silently on its own clock.
    fakeAudio.deviceAvailable = false;
    // This manager is built after deviceAvailable is cleared, so its openers report no device.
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
    // Each case gives the repeat and stop-at-end settings, then the expected playing state and
    // whether a texture remains after six updates.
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
            // The repeat case runs first, so the fake holds only its stream: the restart opens no
            // second stream and plays no second time.
            EXPECT_EQ(fakeAudio.Streams("voice.ogg").size(), 1u);
            EXPECT_EQ(fakeAudio.Streams("voice.ogg").back()->plays, 1);
        } else {
            EXPECT_EQ(shown.back(), 2);
            EXPECT_TRUE(movie->IsStreamEnded());
        }
        movie->Destroy();
        // Advances the fixture a frame between cases.
        Frame();
    }
}

// A movie longer than the queue: decoded frames are held while it plays, and
// none once nothing more can be decoded, once it stops or once it is gone.
TEST_F(MovieTest, DecodedFramesAreFreedWhenTheMovieEndsStopsOrGoes)
{
    enum class End { HoldLastFrame, StopAtEnd, StopMovie, Destroy };
    const End ends[] = {End::HoldLastFrame, End::StopAtEnd, End::StopMovie, End::Destroy};
    // The clip is longer than two queues, so decoding must continue during play. Its last frame
    // number is 2 * kQueueLength + 2.
    const std::string file = Write("long.ogg", Clip(2 * CMovieEntity::kQueueLength + 3));
    // LiveBytes counts the bytes of every live frame, so it must start and end at zero.
    ASSERT_EQ(CMovieFrame::LiveBytes(), 0u);
    for (End end : ends) {
        SCOPED_TRACE(int(end));
        CMovieEntity* movie = Movie();
        movie->SetStopAtEnd(end != End::HoldLastFrame);
        movie->PlayMovie(file, "");
        ASSERT_TRUE(movie->IsPlaying());
        EXPECT_EQ(movie->GetQueuedFrames(), size_t(CMovieEntity::kQueueLength));
        EXPECT_GT(CMovieFrame::LiveBytes(), 0u);
        EXPECT_TRUE(movie->IsDecoderOpen());
        if (end == End::StopMovie || end == End::Destroy) {
            // Four 0.04 s updates at 25 fps show frames, and shown frames are held for reuse while
            // decoding continues.
            for (int i = 0; i < 4; ++i) movie->Update(0.04f);
            EXPECT_GT(movie->GetHeldFrames(), 0u);
            if (end == End::StopMovie) {
                movie->StopMovie();
                EXPECT_EQ(movie->GetHeldFrames(), 0u);
                EXPECT_FALSE(movie->IsDecoderOpen());
                EXPECT_EQ(CMovieFrame::LiveBytes(), 0u);
            }
            movie->Destroy();
            Frame(); // admitted (made during this frame)
            Frame(); // deleted
            EXPECT_EQ(CMovieFrame::LiveBytes(), 0u);
            continue;
        }
        int updates = 0;
        // The update cap ends the loop even if the movie never reaches its end.
        while (movie->IsPlaying() && (!movie->IsStreamEnded() || movie->GetQueuedFrames() > 0) && updates < 100) {
            movie->Update(0.04f);
            ++updates;
            // Once the stream has ended, shown frames are not kept for reuse.
            if (movie->IsStreamEnded()) {
                EXPECT_FALSE(movie->IsDecoderOpen());
                EXPECT_EQ(movie->GetHeldFrames(), movie->GetQueuedFrames());
            }
        }
        EXPECT_EQ(movie->GetShownFrame(), 2 * CMovieEntity::kQueueLength + 2);
        EXPECT_EQ(movie->GetHeldFrames(), 0u);
        EXPECT_FALSE(movie->IsDecoderOpen());
        EXPECT_EQ(CMovieFrame::LiveBytes(), 0u);
        // Held: the last picture stays on screen.
        EXPECT_EQ(movie->IsPlaying(), end == End::HoldLastFrame);
        EXPECT_EQ(movie->GetFrameTexture() != 0, end == End::HoldLastFrame);
        movie->Destroy();
        Frame();
    }
}

// Movies with chroma for every pixel, every pair across, or every 2 x 2
// block, at an odd picture offset: each quadrant shows its own colour.
TEST_F(MovieTest, EveryChromaLayoutShowsItsColours)
{
    const int layouts[][2] = {{1, 1}, {1, 0}, {0, 0}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(testing::Message() << layout[0] << "," << layout[1]);
        TheoraMovieParams params = Clip(1);
        // An odd picture offset tests that every chroma layout rounds its offset.
        params.picX = 3;
        params.picY = 5;
        params.chromaShiftX = layout[0];
        params.chromaShiftY = layout[1];
        // The quadrants meet at (13, 11): on coded block edges (16, 16).
        CMovieEntity* movie = PlayQuadrants("layout.ogg", params, 13, 11);
        // The probes fall on either side of the quadrant edges: columns 5 and 15 around 13, rows 4
        // and 13 around 11.
        ExpectQuadrants(movie, 5, 15, 4, 13);
        movie->Destroy();
        Frame();
    }
}

TEST_F(MovieTest, EveryFailureIsLoggedWithTheFileAndEndsTheWait)
{
    // The encoded file must exceed 400 bytes so the 200-byte cut really truncates it.
    const std::string good = EncodeTheoraMovie(Clip(2), [](int, int, int) { return kRed; });
    ASSERT_GT(good.size(), 400u);
    // Writes the bytes as a file in the temporary directory and returns its path.
    auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    };
    TheoraMovieParams onlyOther = Clip(1);
    // The file has only a non-video stream.
    onlyOther.videoStream = false;
    // Covers a missing file, no video stream, a truncated file, an empty file and non-Ogg bytes.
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
        // rfind with start 0 is a prefix test: the line must begin with "Error".
        EXPECT_EQ(log.back().rfind("Error", 0), 0u) << log.back();
        // A failed movie must still take an Update and a Destroy.
        movie->Update(0.1f);
        movie->Destroy();
    }
    // No sound stream is opened for any of the failing files.
    EXPECT_TRUE(fakeAudio.Streams().empty());
}

TEST_F(MovieTest, PictureOffsetIsAppliedAndOtherStreamsAreSkipped)
{
    // A 32 x 32 picture at (4, 2) in its frame; its quadrants meet at (12, 14),
    // on the coded blocks' edges. Unapplied, the offset would show red at
    // every probe but the first.
    TheoraMovieParams params = Clip(1);
    params.picX = 4;
    params.picY = 2;
    params.otherStreamFirst = true;
    CMovieEntity* movie = PlayQuadrants("offset.ogg", params, 12, 14);
    ASSERT_NO_FATAL_FAILURE(ExpectQuadrants(movie, 6, 14, 6, 15));
    // The texture is 48 wide, wider than the 32-column picture.
    EXPECT_EQ(fake.textures.at(movie->GetFrameTexture()).w, 48);
    // Column 40 lies past the picture's columns 4 to 35, and its word stays 0.
    EXPECT_EQ(Pixel(movie, 40, 3), 0u); // outside the picture: never written

    fake.quads.clear();
    movie->SetXY(100, 50);
    movie->Render();
    ASSERT_EQ(fake.quads.size(), 1u);
    // The quad's first vertex lies 24, half the texture's width, left of the x given.
    EXPECT_FLOAT_EQ(fake.quads[0].v[0].x, 100 - 24);
}

TEST_F(MovieTest, ScriptsCreateAndPlayMovies)
{
    const std::string file = Write("lua.ogg", Clip(2));
    Run("m = CreateMovieEntity()\n"
        "m:SetRepeat(false)\n"
        "m:PlayMovie('" +
        file +
        "', '')\n"
        "playing = m:IsPlaying()\n"
        "m:StopMovie()\n"
        "stopped = not m:IsPlaying()\n");
    // The script must run without any report.
    EXPECT_TRUE(reports.empty()) << reports.front();
    // Global gives the Lua value as text, so booleans compare as "true".
    EXPECT_EQ(Global("playing"), "true");
    EXPECT_EQ(Global("stopped"), "true");
}

} // namespace
