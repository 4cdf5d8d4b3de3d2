// Picture files to 32-bit ARGB pixels and back: PNG through libpng, JPEG
// through libjpeg, BMP and TGA through stb_image, DDS (A8R8G8B8, X8R8G8B8,
// DXT1/3/5) through our own reader, and an uncompressed BMP writer for
// screenshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Image {
    // How the file stored its pixels; the pixels below are always ARGB words.
    enum class Source {
        Decoded, // PNG, JPEG, BMP, TGA
        DdsArgb, // DDS A8R8G8B8
        DdsXrgb, // DDS X8R8G8B8: alpha is not part of the picture
        DdsDxt1,
        DdsDxt3,
        DdsDxt5,
    };
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // width x height ARGB words, top row first
    Source source = Source::Decoded;

    bool Compressed() const
    {
        return source == Source::DdsDxt1 || source == Source::DdsDxt3 || source == Source::DdsDxt5;
    }
};

// True when the data start with the DDS magic "DDS ".
bool IsDds(const void* data, size_t size);

// Decodes a picture file held in memory. Before any pixel memory is taken it
// refuses pictures wider or taller than maxSide (> 0; at most 32768 anyway)
// and pictures whose declared size the data could not plausibly hold (a
// small file claiming a huge picture: damaged or hostile). False with a short
// reason in *error.
bool DecodeImage(const void* data, size_t size, Image* out, std::string* error, int maxSide = 0);

// Writes w x h ARGB pixels (top row first) as a 24-bit uncompressed BMP.
bool WriteBmp(const char* path, const uint32_t* pixels, int w, int h);

} // namespace platform
