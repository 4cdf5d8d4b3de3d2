// Picture files made in memory for decoder and texture tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imgfile {

// w x h ARGB pixels with a distinct colour and alpha per pixel.
std::vector<uint32_t> Pattern(int w, int h, bool alpha);

std::string Png(const std::vector<uint32_t>& argb, int w, int h);
std::string Bmp(const std::vector<uint32_t>& argb, int w, int h); // 24-bit
std::string Tga(const std::vector<uint32_t>& argb, int w, int h); // 32-bit
// A smooth 16 x 16 picture: red = x * 8 + 40, green = y * 8 + 60, blue = 128.
std::string SmoothJpeg16();
// DDS of 32-bit pixels, with or without the alpha mask.
std::string DdsRgb(const std::vector<uint32_t>& argb, int w, int h, bool alpha);
// DDS header for a block-compressed picture followed by the given blocks.
std::string DdsBlocks(const char fourcc[4], int w, int h, const std::string& blocks);

} // namespace imgfile
