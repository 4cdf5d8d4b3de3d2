// Encodes small Ogg/Theora movies: the test movies of the movie entity, the
// seed files of its fuzz target and the game's sample movie. Pictures come
// from a callback, one Y'CbCr sample triple per picture pixel (with
// subsampled chroma, the chroma of a sample's first pixel is taken).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TheoraMovieParams {
    int width = 32, height = 32; // the picture
    int picX = 0, picY = 0;      // its offset inside the coded frame
    int fpsNumerator = 25, fpsDenominator = 1;
    int frames = 1;
    int quality = 48;              // 0..63
    bool otherStreamFirst = false; // a non-Theora stream before the video
    bool videoStream = true;       // false: only the other stream
    int padFrame = 0;              // extra coded area right and below the picture
    // Chroma subsampling across and down: 1, 1 is 4:2:0; 1, 0 is 4:2:2;
    // 0, 0 is 4:4:4.
    int chromaShiftX = 1, chromaShiftY = 1;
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
