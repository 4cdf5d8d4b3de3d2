// Decoded movie pictures and their conversion to ARGB.
//
// A picture is kept as its three 8-bit planes (Y', Cb, Cr), cut to the area
// it covers; the chroma planes may be subsampled across (4:2:2), across and
// down (4:2:0) or not at all (4:4:4). The conversion is ITU-R BT.601 video
// range to full-range opaque ARGB in exact integer arithmetic: the vector
// form gives the very words the per-pixel form gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KelmFramework {

// A picture as the converter reads it: pixel (col, row) takes luma at
// (x + col, y + row) and chroma at ((x + col) >> xdec, (y + row) >> ydec) of
// the planes (Y', Cb, Cr).
struct YCbCrPlanes {
    const uint8_t* data[3] = {nullptr, nullptr, nullptr};
    ptrdiff_t stride[3] = {0, 0, 0};
    int xdec = 1, ydec = 1; // 0 or 1
    int x = 0, y = 0;
    int width = 0, height = 0;
};

// One pixel from the packed word Y << 16 | Cb << 8 | Cr.
uint32_t ConvertYUV(uint32_t packed);
// The whole picture, row by row `pitch` words apart from `out`. Vector code
// where the processor has it.
void ConvertYCbCr(const YCbCrPlanes& in, uint32_t* out, size_t pitch);
// The same, one pixel at a time through ConvertYUV.
void ConvertYCbCrPixelwise(const YCbCrPlanes& in, uint32_t* out, size_t pitch);

// A decoded picture kept until it is shown: its planes cut to the picture, in
// one buffer. The bytes all frames hold are counted, so that a test can see
// that nothing is kept after a movie.
class CMovieFrame {
public:
    CMovieFrame() = default;
    ~CMovieFrame();
    CMovieFrame(CMovieFrame&& other) noexcept;
    CMovieFrame& operator=(CMovieFrame&& other) noexcept;
    CMovieFrame(const CMovieFrame&) = delete;
    CMovieFrame& operator=(const CMovieFrame&) = delete;

    // Copies the picture out of the decoder's planes, reusing the buffer
    // when it is large enough.
    void Assign(const YCbCrPlanes& in);
    // The kept picture (its x and y are the offset of the picture within the
    // kept planes: 0 or 1).
    const YCbCrPlanes& Planes() const { return m_planes; }
    size_t Bytes() const { return m_capacity; }
    void Free();

    // Bytes held by every frame of the process.
    static size_t LiveBytes();

private:
    std::unique_ptr<uint8_t[]> m_data;
    size_t m_capacity = 0;
    YCbCrPlanes m_planes;
};

} // namespace KelmFramework
