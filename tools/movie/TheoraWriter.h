// Encodes small Ogg/Theora movies: the test movies of the movie entity, the
// seed files of its fuzz target and the game's sample movie. Pictures come
// from a callback, one Y'CbCr sample triple per picture pixel (chroma is
// taken at even coordinates: 4:2:0).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TheoraMovieParams {
    int width = 32, height = 32;  // the picture
    int picX = 0, picY = 0;       // its offset inside the coded frame
    int fpsNumerator = 25, fpsDenominator = 1;
    int frames = 1;
    int quality = 48;             // 0..63
    bool otherStreamFirst = false; // a non-Theora stream before the video
    bool videoStream = true;       // false: only the other stream
    int padFrame = 0;              // extra coded area right and below the picture
};

struct YCbCr {
    uint8_t y, cb, cr;
};

// Pixel (x, y) of picture `frame`.
using TheoraPixelSource = std::function<YCbCr(int frame, int x, int y)>;

// The whole file; empty when the encoder refuses the settings.
std::string EncodeTheoraMovie(const TheoraMovieParams& params, const TheoraPixelSource& pixel);

// Writes it whole to a temporary file and renames it into place.
bool WriteTheoraMovie(const std::string& path, const TheoraMovieParams& params, const TheoraPixelSource& pixel);
