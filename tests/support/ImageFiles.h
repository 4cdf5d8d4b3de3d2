// Picture files made in memory for decoder and texture tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imgfile {

// w x h ARGB pixels with a distinct colour and alpha per pixel.
std::vector<uint32_t> Pattern(int w, int h, bool alpha);

std::string Png(const std::vector<uint32_t>& argb, int w, int h);
// PNG with 1 (grey: the red channel), 2 (grey and alpha) or 3 (RGB) channels.
std::string PngChannels(const std::vector<uint32_t>& argb, int w, int h, int channels);
std::string Bmp(const std::vector<uint32_t>& argb, int w, int h); // 24-bit
std::string Tga(const std::vector<uint32_t>& argb, int w, int h); // 32-bit
// A smooth 16 x 16 picture: red = x * 8 + 40, green = y * 8 + 60, blue = 128.
std::string SmoothJpeg16();
// DDS of 32-bit pixels, with or without the alpha mask.
std::string DdsRgb(const std::vector<uint32_t>& argb, int w, int h, bool alpha);
// DDS header for a block-compressed picture followed by the given blocks.
std::string DdsBlocks(const char fourcc[4], int w, int h, const std::string& blocks);

// The same PNG, JPEG, BMP or TGA file declaring another picture size (its
// pixel data unchanged): what a damaged or hostile header looks like.
std::string Resized(std::string file, uint32_t w, uint32_t h);

} // namespace imgfile
