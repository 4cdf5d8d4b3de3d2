// Makes the game's sample movie, or the seed files of the movie fuzz target.
//
//   make_movie data/video/loading.ogg       the load screen's intro movie
//   make_movie --seeds fuzz/corpus/movie    small seed files
#include "TheoraWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

uint8_t Byte(double v)
{
    // Clamps to 0..255 and then truncates, e.g. 300 becomes 255 and 12.7 becomes 12.
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A slow colour wash with a bright disc crossing it.
YCbCr Intro(int frame, int x, int y, int w, int h)
{
    // Frame time in seconds at 25 frames per second.
    const double t = frame / 25.0;
    // The disc moves from 0.2 to 0.8 of the width over three seconds and swings 0.2 of the height
    // above and below the middle.
    const double cx = w * (0.2 + 0.6 * (t / 3.0)), cy = h * 0.5 + h * 0.2 * std::sin(t * 2.0);
    const double r = std::hypot(x - cx, y - cy);
    // Radius is 0.12 of the height, about 92 pixels at 768, dimming from 225 at the centre to
    // about 207 at the edge.
    if (r < h * 0.12) return {Byte(225 - r * 0.2), 128, 128};
    return {Byte(40 + 60.0 * y / h), Byte(128 + 50 * std::sin(t + x * 0.004)),
            Byte(128 + 40 * std::cos(t * 0.7 + y * 0.005))};
}

// Writes three seeds into an existing `dir` and stops at the first one that fails.
bool Seeds(const std::string& dir)
{
    auto solid = [](int, int, int) { return YCbCr{81, 90, 240}; };
    // A diagonal luma ramp that moves 8 steps per frame and wraps at 256.
    auto moving = [](int f, int x, int y) { return YCbCr{uint8_t((x + y + f * 8) & 0xFF), 128, 128}; };
    struct Seed {
        const char* name;
        TheoraMovieParams params;
        TheoraPixelSource pixel;
    };
    TheoraMovieParams small;
    small.width = 16;
    small.height = 16;
    small.frames = 3;
    TheoraMovieParams offset = small;
    offset.picX = 4;
    // Moves the 16 by 16 picture inside the coded frame: 4+16 rounds up to 32 across and 2+16 to
    // 32 down.
    offset.picY = 2;
    TheoraMovieParams other = small;
    other.otherStreamFirst = true;
    other.frames = 2;
    const Seed seeds[] = {
        {"solid.ogg", small, solid}, {"offset.ogg", offset, moving}, {"two_streams.ogg", other, solid}};
    for (const Seed& s : seeds)
        if (!WriteTheoraMovie(dir + "/" + s.name, s.params, s.pixel)) return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 0 means success, 1 means a write failed and 2 means bad arguments.
    if (argc == 3 && std::strcmp(argv[1], "--seeds") == 0) return Seeds(argv[2]) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_movie OUTPUT.ogg | make_movie --seeds DIR\n");
        return 2;
    }
    TheoraMovieParams params;
    params.width = 1024;
    params.height = 768;
    params.frames = 75; // three seconds at 25 per second
    params.quality = 32;
    const int w = params.width, h = params.height;
    if (!WriteTheoraMovie(argv[1], params, [w, h](int f, int x, int y) { return Intro(f, x, y, w, h); })) {
        std::fprintf(stderr, "make_movie: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
