/*
 * Converts Y'CbCr planes to opaque ARGB and keeps decoded pictures in reusable buffers.
 * ConvertYCbCr widens subsampled chroma rows with DoubleSamples and passes each row to
 * g_convertRow. g_convertRow is picked once at static initialisation: AVX2 when the processor
 * reports it, otherwise SSE2 on x86, and the scalar Pixel loop elsewhere. Each vector converter
 * finishes its leftover pixels with the next narrower one. ConvertYCbCrPixelwise and ConvertYUV go
 * through Pixel directly. CMovieFrame::Assign copies a picture's planes into one owned buffer, and
 * every buffer's size is added to or taken from g_liveBytes, which LiveBytes reports.
 */
#include "src/Extended/Movie/MovieFrame.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_MOVIE_X86 1
#endif

namespace KelmFramework {

namespace {

// The sum of Bytes() over every CMovieFrame in the process: Assign adds a new buffer's size, Free
// subtracts the current capacity, and moves hand the capacity over so each byte is counted once.
std::atomic<size_t> g_liveBytes{0};

inline uint32_t Clamp255(int v)
{
    return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// BT.601 in fixed point scaled by 256, with c carrying 298 * (y - 16) plus 128 to round the shift.
// For y = 16 and cb = cr = 128, c = 128, every channel is 128 >> 8 = 0, giving 0xFF000000. For y =
// 235, c = 65390 and 65390 >> 8 = 255, giving 0xFFFFFFFF. Luma below 16 makes c negative, which
// clamps to 0.
inline uint32_t Pixel(int y, int cb, int cr)
{
    const int c = 298 * (y - 16) + 128;
    const int d = cb - 128;
    const int e = cr - 128;
    return 0xFF000000u | Clamp255((c + 409 * e) >> 8) << 16 | Clamp255((c - 100 * d - 208 * e) >> 8) << 8 |
           Clamp255((c + 516 * d) >> 8);
}

// One row with a chroma sample for every pixel.
using RowConverter = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t* out, int count);

void ConvertRowScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t* out, int count)
{
    for (int i = 0; i < count; ++i) out[i] = Pixel(y[i], cb[i], cr[i]);
}

#if defined(KV_MOVIE_X86)

// The sums are those of Pixel: each product pair comes from one
// multiply-add of 16-bit lanes into 32-bit lanes, the shift is arithmetic,
// and the two saturating packs (to 16 bits signed, then to 8 bits unsigned)
// clamp to 0..255 as Pixel does, since every sum shifted fits 16 bits.
void ConvertRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t* out, int count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i y16 = _mm_set1_epi16(16), c128 = _mm_set1_epi16(128), one = _mm_set1_epi16(1);
    const __m128i round = _mm_set1_epi32(128);
    // _mm_set_epi16 lists lanes from high to low, so each pair holds 298 in its even lane and the
    // chroma factor in its odd lane. This matches the unpacks below, which put luma first, so one
    // madd gives 298 * (y - 16) + 409 * e per pixel.
    const __m128i kR = _mm_set_epi16(409, 298, 409, 298, 409, 298, 409, 298);
    const __m128i kG1 = _mm_set_epi16(-100, 298, -100, 298, -100, 298, -100, 298);
    // G needs three terms: 298 * yy - 100 * d from the first madd, and -208 * e + 128 * 1 from
    // pairing e with a lane of ones, which also supplies the rounding constant.
    const __m128i kG2 = _mm_set_epi16(128, -208, 128, -208, 128, -208, 128, -208);
    const __m128i kB = _mm_set_epi16(516, 298, 516, 298, 516, 298, 516, 298);
    const __m128i alpha = _mm_set1_epi8(-1);
    auto channels = [&](__m128i yy, __m128i d, __m128i e, __m128i* r, __m128i* g, __m128i* b) {
        // yy, d, e: eight 16-bit lanes each.
        const __m128i ye0 = _mm_unpacklo_epi16(yy, e), ye1 = _mm_unpackhi_epi16(yy, e);
        const __m128i yd0 = _mm_unpacklo_epi16(yy, d), yd1 = _mm_unpackhi_epi16(yy, d);
        const __m128i e10 = _mm_unpacklo_epi16(e, one), e11 = _mm_unpackhi_epi16(e, one);
        const __m128i r0 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ye0, kR), round), 8);
        const __m128i r1 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ye1, kR), round), 8);
        const __m128i g0 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yd0, kG1), _mm_madd_epi16(e10, kG2)), 8);
        const __m128i g1 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yd1, kG1), _mm_madd_epi16(e11, kG2)), 8);
        const __m128i b0 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yd0, kB), round), 8);
        const __m128i b1 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yd1, kB), round), 8);
        *r = _mm_packs_epi32(r0, r1);
        *g = _mm_packs_epi32(g0, g1);
        *b = _mm_packs_epi32(b0, b1);
    };
    int i = 0;
    // Each pass handles sixteen pixels, with the low and high byte halves each widened to eight
    // 16-bit lanes. Fewer than sixteen leftover pixels go to the scalar loop at the end.
    for (; i + 16 <= count; i += 16) {
        const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
        const __m128i ev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i));
        __m128i rl, gl, bl, rh, gh, bh;
        channels(_mm_sub_epi16(_mm_unpacklo_epi8(yv, zero), y16), _mm_sub_epi16(_mm_unpacklo_epi8(dv, zero), c128),
                 _mm_sub_epi16(_mm_unpacklo_epi8(ev, zero), c128), &rl, &gl, &bl);
        channels(_mm_sub_epi16(_mm_unpackhi_epi8(yv, zero), y16), _mm_sub_epi16(_mm_unpackhi_epi8(dv, zero), c128),
                 _mm_sub_epi16(_mm_unpackhi_epi8(ev, zero), c128), &rh, &gh, &bh);
        // The saturating pack to unsigned bytes keeps pixel order: lanes 0-7 come from the low
        // half and 8-15 from the high half.
        const __m128i r = _mm_packus_epi16(rl, rh), g = _mm_packus_epi16(gl, gh), b = _mm_packus_epi16(bl, bh);
        // Memory order of an ARGB word: B, G, R, A.
        const __m128i bg0 = _mm_unpacklo_epi8(b, g), bg1 = _mm_unpackhi_epi8(b, g);
        const __m128i ra0 = _mm_unpacklo_epi8(r, alpha), ra1 = _mm_unpackhi_epi8(r, alpha);
        __m128i* o = reinterpret_cast<__m128i*>(out + i);
        // Interleaving the (B,G) pairs with the (R,A) pairs yields four ARGB words per store, for
        // pixels 0-3, 4-7, 8-11 and 12-15 in turn.
        _mm_storeu_si128(o, _mm_unpacklo_epi16(bg0, ra0));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bg0, ra0));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bg1, ra1));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bg1, ra1));
    }
    ConvertRowScalar(y + i, cb + i, cr + i, out + i, count - i);
}

// The three channels of eight (sixteen) pixels from 16-bit luma - 16 and
// chroma - 128, as 16-bit lanes.
__attribute__((target("avx2"))) inline void Channels(__m256i yy, __m256i d, __m256i e, __m256i* r, __m256i* g,
                                                     __m256i* b)
{
    const __m256i one = _mm256_set1_epi16(1), round = _mm256_set1_epi32(128);
    // Each 32-bit constant puts 298 in the low 16 bits and the chroma factor in the high 16 bits,
    // the same lane pairs as the SSE2 table. The negative factors pass through uint16_t so their
    // bits land in their own half without sign-extending into the other.
    const __m256i kR = _mm256_set1_epi32(409 << 16 | 298);
    const __m256i kG1 = _mm256_set1_epi32(int(uint32_t(uint16_t(-100)) << 16 | 298));
    const __m256i kG2 = _mm256_set1_epi32(int(128u << 16 | uint16_t(-208)));
    const __m256i kB = _mm256_set1_epi32(516 << 16 | 298);
    const __m256i ye0 = _mm256_unpacklo_epi16(yy, e), ye1 = _mm256_unpackhi_epi16(yy, e);
    const __m256i yd0 = _mm256_unpacklo_epi16(yy, d), yd1 = _mm256_unpackhi_epi16(yy, d);
    const __m256i e10 = _mm256_unpacklo_epi16(e, one), e11 = _mm256_unpackhi_epi16(e, one);
    const __m256i r0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(ye0, kR), round), 8);
    const __m256i r1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(ye1, kR), round), 8);
    const __m256i g0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yd0, kG1), _mm256_madd_epi16(e10, kG2)), 8);
    const __m256i g1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yd1, kG1), _mm256_madd_epi16(e11, kG2)), 8);
    const __m256i b0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yd0, kB), round), 8);
    const __m256i b1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yd1, kB), round), 8);
    *r = _mm256_packs_epi32(r0, r1);
    *g = _mm256_packs_epi32(g0, g1);
    *b = _mm256_packs_epi32(b0, b1);
}

// The same steps on 256-bit registers. Unpacking and packing work within
// each 128-bit half, so the pixels come back in order after the packs; only
// the final interleave needs the halves put together.
__attribute__((target("avx2"))) void ConvertRowAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                    uint32_t* out, int count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i y16 = _mm256_set1_epi16(16), c128 = _mm256_set1_epi16(128);
    const __m256i alpha = _mm256_set1_epi8(-1);
    int i = 0;
    // Each pass handles thirty-two pixels. The remainder goes to ConvertRowSse2, which takes
    // sixteen at a time and leaves the rest to the scalar loop.
    for (; i + 32 <= count; i += 32) {
        const __m256i yv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb + i));
        const __m256i ev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr + i));
        __m256i rl, gl, bl, rh, gh, bh;
        Channels(_mm256_sub_epi16(_mm256_unpacklo_epi8(yv, zero), y16),
                 _mm256_sub_epi16(_mm256_unpacklo_epi8(dv, zero), c128),
                 _mm256_sub_epi16(_mm256_unpacklo_epi8(ev, zero), c128), &rl, &gl, &bl);
        Channels(_mm256_sub_epi16(_mm256_unpackhi_epi8(yv, zero), y16),
                 _mm256_sub_epi16(_mm256_unpackhi_epi8(dv, zero), c128),
                 _mm256_sub_epi16(_mm256_unpackhi_epi8(ev, zero), c128), &rh, &gh, &bh);
        const __m256i r = _mm256_packus_epi16(rl, rh), g = _mm256_packus_epi16(gl, gh), b = _mm256_packus_epi16(bl, bh);
        const __m256i bg0 = _mm256_unpacklo_epi8(b, g), bg1 = _mm256_unpackhi_epi8(b, g);
        const __m256i ra0 = _mm256_unpacklo_epi8(r, alpha), ra1 = _mm256_unpackhi_epi8(r, alpha);
        // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
        const __m256i o0 = _mm256_unpacklo_epi16(bg0, ra0), o1 = _mm256_unpackhi_epi16(bg0, ra0);
        const __m256i o2 = _mm256_unpacklo_epi16(bg1, ra1), o3 = _mm256_unpackhi_epi16(bg1, ra1);
        __m256i* o = reinterpret_cast<__m256i*>(out + i);
        // Selector 0x20 joins the low 128-bit halves of its two inputs and 0x31 the high halves.
        // So o0 with o1 gives pixels 0-7 and 16-23, o2 with o3 gives 8-15 and 24-31, and the four
        // stores land in pixel order.
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(o0, o1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(o2, o3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(o0, o1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(o2, o3, 0x31));
    }
    ConvertRowSse2(y + i, cb + i, cr + i, out + i, count - i);
}

// Each chroma sample twice: out[k] = in[k / 2] for k < 2 * count.
void DoubleSamples(const uint8_t* in, uint8_t* out, int count)
{
    int i = 0;
    // Unpacking a register with itself repeats every byte, so sixteen samples become thirty-two;
    // the tail is doubled one byte at a time.
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(v, v));
    }
    for (; i < count; ++i) out[2 * i] = out[2 * i + 1] = in[i];
}

RowConverter PickRowConverter()
{
    // Runs once, while g_convertRow is initialised; AVX2 is chosen only when the running processor
    // reports it.
    if (__builtin_cpu_supports("avx2")) return ConvertRowAvx2;
    return ConvertRowSse2;
}

#else

void DoubleSamples(const uint8_t* in, uint8_t* out, int count)
{
    for (int i = 0; i < count; ++i) out[2 * i] = out[2 * i + 1] = in[i];
}

RowConverter PickRowConverter()
{
    return ConvertRowScalar;
}

#endif

const RowConverter g_convertRow = PickRowConverter();

} // namespace

// The word 0x108080 (luma 16, neutral chroma) unpacks to 16, 128, 128 and gives 0xFF000000.
uint32_t ConvertYUV(uint32_t packed)
{
    return Pixel(int((packed >> 16) & 0xFF), int((packed >> 8) & 0xFF), int(packed & 0xFF));
}

// Indexes chroma per pixel with x >> xdec, so it needs no widened rows; these are the words
// ConvertYCbCr reproduces.
void ConvertYCbCrPixelwise(const YCbCrPlanes& in, uint32_t* out, size_t pitch)
{
    for (int row = 0; row < in.height; ++row) {
        const uint8_t* yRow = in.data[0] + ptrdiff_t(in.y + row) * in.stride[0];
        const ptrdiff_t crow = (in.y + row) >> in.ydec;
        const uint8_t* cbRow = in.data[1] + crow * in.stride[1];
        const uint8_t* crRow = in.data[2] + crow * in.stride[2];
        uint32_t* o = out + size_t(row) * pitch;
        for (int col = 0; col < in.width; ++col) {
            const int x = in.x + col, c = x >> in.xdec;
            o[col] = ConvertYUV(uint32_t(yRow[x]) << 16 | uint32_t(cbRow[c]) << 8 | crRow[c]);
        }
    }
}

void ConvertYCbCr(const YCbCrPlanes& in, uint32_t* out, size_t pitch)
{
    if (in.width <= 0 || in.height <= 0) return;
    // Chroma shared across pixels is doubled into a row of its own once per
    // chroma row, so that every row converts with one sample per pixel.
    std::vector<uint8_t> wide;
    // first is the chroma column under the picture's first pixel, phase (0 or 1) says whether that
    // pixel is the second of its pair, and samples covers phase + width pixels. With xdec = 1, x =
    // 1 and width 5: first = 0, phase = 1, samples = 3. The doubled row is in0 in0 in1 in1 in2
    // in2, and reading from offset 1 gives pixels 1-5 the samples 0, 1, 1, 2, 2, just as x >> 1
    // would.
    const int first = in.x >> in.xdec, phase = in.x - (first << in.xdec);
    const int samples = in.xdec ? (phase + in.width + 1) / 2 : 0;
    // One buffer of 4 * samples bytes holds the widened Cb row, then the widened Cr row. Without
    // horizontal subsampling it stays empty and its pointers are never read.
    if (in.xdec) wide.resize(2 * size_t(samples) * 2);
    uint8_t* wideCb = wide.data();
    uint8_t* wideCr = wide.data() + 2 * size_t(samples);
    // The chroma row last doubled; -1 forces the first row to widen, and with ydec = 1 each
    // doubled row serves two luma rows.
    ptrdiff_t widened = -1;
    for (int row = 0; row < in.height; ++row) {
        const uint8_t* yRow = in.data[0] + ptrdiff_t(in.y + row) * in.stride[0] + in.x;
        const ptrdiff_t crow = (in.y + row) >> in.ydec;
        const uint8_t* cbRow = in.data[1] + crow * in.stride[1];
        const uint8_t* crRow = in.data[2] + crow * in.stride[2];
        if (in.xdec) {
            if (crow != widened) {
                DoubleSamples(cbRow + first, wideCb, samples);
                DoubleSamples(crRow + first, wideCr, samples);
                widened = crow;
            }
            cbRow = wideCb + phase;
            crRow = wideCr + phase;
        } else {
            // Full-width chroma is indexed like luma, so only the picture's left edge needs
            // adding.
            cbRow += in.x;
            crRow += in.x;
        }
        // Each row writes exactly width words starting at row * pitch; any words between width and
        // pitch are left as they were.
        g_convertRow(yRow, cbRow, crRow, out + size_t(row) * pitch, in.width);
    }
}

// ---- kept frames ----

CMovieFrame::~CMovieFrame()
{
    Free();
}

// The source is left with capacity 0 and empty planes, so its destructor subtracts nothing from
// g_liveBytes.
CMovieFrame::CMovieFrame(CMovieFrame&& other) noexcept
    : m_data(std::move(other.m_data)), m_capacity(other.m_capacity), m_planes(other.m_planes)
{
    other.m_capacity = 0;
    other.m_planes = YCbCrPlanes();
}

CMovieFrame& CMovieFrame::operator=(CMovieFrame&& other) noexcept
{
    if (this == &other) return *this;
    // This frame's own buffer goes first, so its bytes leave the count before the other frame's
    // capacity is taken over.
    Free();
    m_data = std::move(other.m_data);
    m_capacity = other.m_capacity;
    m_planes = other.m_planes;
    other.m_capacity = 0;
    other.m_planes = YCbCrPlanes();
    return *this;
}

void CMovieFrame::Free()
{
    // On an empty frame this subtracts 0; Assign also calls it to drop a buffer that is too small.
    g_liveBytes -= m_capacity;
    m_data.reset();
    m_capacity = 0;
    m_planes = YCbCrPlanes();
}

size_t CMovieFrame::LiveBytes()
{
    return g_liveBytes;
}

void CMovieFrame::Assign(const YCbCrPlanes& in)
{
    // The kept luma starts at a chroma sample's first pixel, so the picture
    // keeps its place relative to its chroma.
    const int cx0 = in.x >> in.xdec, cy0 = in.y >> in.ydec;
    // ax and ay round the picture's corner down to the first pixel of its chroma sample. For 4:2:0
    // with x = 3, y = 1 and a 10 x 6 picture: cx0 = 1, cy0 = 0, ax = 2, ay = 0, giving 11 x 7
    // luma. Chroma is cw = (12 >> 1) - 1 + 1 = 6 by ch = (6 >> 1) + 1 = 4, so need = 77 + 2 * 24 =
    // 125 bytes, and the kept planes have x = 1, y = 1.
    const int ax = cx0 << in.xdec, ay = cy0 << in.ydec;
    const int lw = in.x + in.width - ax, lh = in.y + in.height - ay;
    const int cw = ((in.x + in.width - 1) >> in.xdec) - cx0 + 1;
    const int ch = ((in.y + in.height - 1) >> in.ydec) - cy0 + 1;
    const size_t luma = size_t(lw) * size_t(lh), chroma = size_t(cw) * size_t(ch);
    const size_t need = luma + 2 * chroma;
    // The buffer only grows: a smaller picture reuses it, and Bytes() keeps reporting the larger
    // capacity. Old contents are not carried over because every byte used is rewritten below.
    if (need > m_capacity) {
        Free();
        m_data.reset(new uint8_t[need]);
        m_capacity = need;
        g_liveBytes += need;
    }
    // One allocation holds luma (lw x lh), then Cb and Cr (cw x ch each), with rows packed without
    // padding, as the strides set below describe.
    uint8_t* planes[3] = {m_data.get(), m_data.get() + luma, m_data.get() + luma + chroma};
    for (int r = 0; r < lh; ++r)
        std::memcpy(planes[0] + size_t(r) * size_t(lw), in.data[0] + ptrdiff_t(ay + r) * in.stride[0] + ax, size_t(lw));
    for (int p = 1; p < 3; ++p)
        for (int r = 0; r < ch; ++r)
            std::memcpy(planes[p] + size_t(r) * size_t(cw), in.data[p] + ptrdiff_t(cy0 + r) * in.stride[p] + cx0,
                        size_t(cw));
    m_planes.data[0] = planes[0];
    m_planes.data[1] = planes[1];
    m_planes.data[2] = planes[2];
    m_planes.stride[0] = lw;
    m_planes.stride[1] = m_planes.stride[2] = cw;
    m_planes.xdec = in.xdec;
    m_planes.ydec = in.ydec;
    m_planes.x = in.x - ax;
    m_planes.y = in.y - ay;
    m_planes.width = in.width;
    m_planes.height = in.height;
}

} // namespace KelmFramework
