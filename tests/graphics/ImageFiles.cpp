/*
 * Builds image files in memory for graphics tests. Pattern makes a deterministic ARGB image; Png,
 * Bmp, Tga and Jpeg reorder its bytes and encode it with stb_image_write, whose output callback
 * appends to a string. The DDS writers assemble the header by hand in little-endian order, then
 * append either raw 32-bit pixels or compressed blocks supplied by the caller.
 */
#include "ImageFiles.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <cstring>

namespace imgfile {

namespace {

// Each 0xAARRGGBB pixel becomes R, G, B bytes in that order, plus A last when four components are
// asked for; three components drop alpha.
std::vector<unsigned char> ToRgba(const std::vector<uint32_t>& argb, int comps)
{
    std::vector<unsigned char> out;
    for (uint32_t p : argb) {
        out.push_back((unsigned char)(p >> 16));
        out.push_back((unsigned char)(p >> 8));
        out.push_back((unsigned char)p);
        if (comps == 4) out.push_back((unsigned char)(p >> 24));
    }
    return out;
}

void Append(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

void Put32(std::string& s, uint32_t v)
{
    // Lowest byte first, the little-endian order of every DDS field.
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

std::string DdsHeader(int w, int h, uint32_t pfFlags, const char* fourcc, uint32_t bits, uint32_t r, uint32_t g,
                      uint32_t b, uint32_t a)
{
    std::string s = "DDS ";
    // 124 is the header size after the magic; height and width follow, then zero pitch and depth,
    // one mip level and eleven reserved words.
    Put32(s, 124);
    Put32(s, 0x1007); // caps, height, width, pixel format
    Put32(s, uint32_t(h));
    Put32(s, uint32_t(w));
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, 1);
    for (int i = 0; i < 11; ++i) Put32(s, 0);
    // The pixel-format block is 32 bytes: flags, four-character code, bit count and four channel
    // masks.
    Put32(s, 32);
    Put32(s, pfFlags);
    uint32_t cc = 0;
    // Without a code the field stays zero.
    if (fourcc) std::memcpy(&cc, fourcc, 4);
    Put32(s, cc);
    Put32(s, bits);
    Put32(s, r);
    Put32(s, g);
    Put32(s, b);
    Put32(s, a);
    Put32(s, 0x1000);
    for (int i = 0; i < 4; ++i) Put32(s, 0);
    return s;
}

} // namespace

std::vector<uint32_t> Pattern(int w, int h, bool alpha)
{
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // For x = 1, y = 0 with alpha this gives a = 37, r = 45, g = 9, b = 123; every channel
            // wraps at 256.
            uint32_t a = alpha ? uint32_t((x * 37 + y * 11) & 0xFF) : 0xFF;
            uint32_t r = uint32_t((x * 40 + 5) & 0xFF), g = uint32_t((y * 50 + 9) & 0xFF),
                     b = uint32_t(((x + y) * 23 + 100) & 0xFF);
            p[size_t(y) * size_t(w) + size_t(x)] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return p;
}

std::string Png(const std::vector<uint32_t>& argb, int w, int h)
{
    std::string out;
    auto rgba = ToRgba(argb, 4);
    stbi_write_png_to_func(Append, &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

std::string Bmp(const std::vector<uint32_t>& argb, int w, int h)
{
    std::string out;
    auto rgb = ToRgba(argb, 3);
    stbi_write_bmp_to_func(Append, &out, w, h, 3, rgb.data());
    return out;
}

std::string Tga(const std::vector<uint32_t>& argb, int w, int h)
{
    std::string out;
    auto rgba = ToRgba(argb, 4);
    // This stb setting is global; turning it off keeps the TGA uncompressed.
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(Append, &out, w, h, 4, rgba.data());
    return out;
}

std::string Jpeg(const std::vector<uint32_t>& argb, int w, int h)
{
    std::string out;
    auto rgb = ToRgba(argb, 3);
    // Quality 100, the highest stb accepts.
    stbi_write_jpg_to_func(Append, &out, w, h, 3, rgb.data(), 100);
    return out;
}

std::string DdsRgb(const std::vector<uint32_t>& argb, int w, int h, bool alpha)
{
    // 0x40 marks RGB masks and 0x1 adds an alpha mask; without alpha that mask is zero.
    std::string s = DdsHeader(w, h, 0x40 | (alpha ? 0x1 : 0), nullptr, 32, 0x00FF0000, 0x0000FF00, 0x000000FF,
                              alpha ? 0xFF000000 : 0);
    // Without alpha the top byte is cleared to match the zero alpha mask.
    for (uint32_t p : argb) Put32(s, alpha ? p : (p & 0x00FFFFFF));
    return s;
}

std::string DdsBlocks(const char fourcc[4], int w, int h, const std::string& blocks)
{
    // 0x4 marks a four-character code; the blocks follow the header unchanged, so their size must
    // suit w, h and that code.
    return DdsHeader(w, h, 0x4, fourcc, 0, 0, 0, 0, 0) + blocks;
}

} // namespace imgfile
