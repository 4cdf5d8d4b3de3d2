#include "Image.h"

#include "platform/File.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

// stb_image is compiled here, file-local, with only the decoders we use: a
// smaller surface for untrusted data and no clash with other copies.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace platform {

namespace {

// Hard ceiling for any picture side, whatever the caller allows: keeps every
// size computation below far from overflow.
constexpr int kMaxSide = 1 << 15;

// stb_image's last failure text, or the fallback when it left none.
const char* Reason(const char* fallback)
{
    const char* r = stbi_failure_reason();
    return r && *r ? r : fallback;
}

uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t ReadLE16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Expand565(uint16_t c)
{
    uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 2) | (g >> 4);
    b = (b << 3) | (b >> 2);
    return (r << 16) | (g << 8) | b;
}

uint32_t Mix(uint32_t a, uint32_t b, int wa, int wb, int div)
{
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int ca = int((a >> shift) & 0xFF), cb = int((b >> shift) & 0xFF);
        out |= uint32_t((ca * wa + cb * wb) / div) << shift;
    }
    return out;
}

// One 4x4 colour block: 16 RGB values with alpha (alpha 0 only for the
// three-colour mode of DXT1).
void DecodeColourBlock(const uint8_t* b, bool dxt1, uint32_t out[16])
{
    uint16_t c0 = ReadLE16(b), c1 = ReadLE16(b + 2);
    uint32_t pal[4];
    pal[0] = Expand565(c0) | 0xFF000000u;
    pal[1] = Expand565(c1) | 0xFF000000u;
    if (!dxt1 || c0 > c1) {
        pal[2] = Mix(pal[0], pal[1], 2, 1, 3) | 0xFF000000u;
        pal[3] = Mix(pal[0], pal[1], 1, 2, 3) | 0xFF000000u;
    } else {
        pal[2] = Mix(pal[0], pal[1], 1, 1, 2) | 0xFF000000u;
        pal[3] = 0; // transparent black
    }
    uint32_t idx = ReadLE32(b + 4);
    for (int i = 0; i < 16; ++i) out[i] = pal[(idx >> (2 * i)) & 3];
}

bool DecodeDds(const uint8_t* d, size_t size, Image* out, std::string* error, int maxSide)
{
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (size < 128) return fail("DDS header truncated");
    if (ReadLE32(d + 4) != 124) return fail("DDS header size");
    uint32_t height = ReadLE32(d + 12), width = ReadLE32(d + 16);
    const uint8_t* pf = d + 76;
    uint32_t pfFlags = ReadLE32(pf + 4), fourCC = ReadLE32(pf + 8), bits = ReadLE32(pf + 12);
    uint32_t rMask = ReadLE32(pf + 16), gMask = ReadLE32(pf + 20), bMask = ReadLE32(pf + 24), aMask = ReadLE32(pf + 28);

    int limit = (maxSide > 0 && maxSide < kMaxSide) ? maxSide : kMaxSide;
    if (width == 0 || height == 0) return fail("DDS without pixels");
    if (width > uint32_t(limit) || height > uint32_t(limit)) return fail("picture too large");
    const int w = int(width), h = int(height);
    const uint8_t* data = d + 128;
    size_t avail = size - 128;

    if (pfFlags & 0x4) { // four-character code
        Image::Source src;
        size_t blockBytes = 16;
        if (fourCC == 0x31545844u) { // "DXT1"
            src = Image::Source::DdsDxt1;
            blockBytes = 8;
        } else if (fourCC == 0x33545844u) { // "DXT3"
            src = Image::Source::DdsDxt3;
        } else if (fourCC == 0x35545844u) { // "DXT5"
            src = Image::Source::DdsDxt5;
        } else {
            return fail("DDS format not supported");
        }
        size_t bw = (size_t(w) + 3) / 4, bh = (size_t(h) + 3) / 4;
        if (avail < bw * bh * blockBytes) return fail("DDS data truncated");
        out->pixels.assign(size_t(w) * size_t(h), 0);
        uint32_t block[16];
        for (size_t by = 0; by < bh; ++by) {
            for (size_t bx = 0; bx < bw; ++bx) {
                const uint8_t* b = data + (by * bw + bx) * blockBytes;
                if (src == Image::Source::DdsDxt1) {
                    DecodeColourBlock(b, true, block);
                } else {
                    DecodeColourBlock(b + 8, false, block);
                    uint8_t alpha[16];
                    if (src == Image::Source::DdsDxt3) {
                        for (int i = 0; i < 16; ++i) {
                            int nib = (b[i / 2] >> ((i & 1) * 4)) & 0xF;
                            alpha[i] = uint8_t(nib * 17);
                        }
                    } else {
                        int a0 = b[0], a1 = b[1];
                        int pal[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
                        if (a0 > a1) {
                            for (int k = 1; k < 7; ++k) pal[k + 1] = ((7 - k) * a0 + k * a1) / 7;
                        } else {
                            for (int k = 1; k < 5; ++k) pal[k + 1] = ((5 - k) * a0 + k * a1) / 5;
                            pal[6] = 0;
                            pal[7] = 255;
                        }
                        uint64_t bitsA = 0;
                        for (int i = 0; i < 6; ++i) bitsA |= uint64_t(b[2 + i]) << (8 * i);
                        for (int i = 0; i < 16; ++i) alpha[i] = uint8_t(pal[(bitsA >> (3 * i)) & 7]);
                    }
                    for (int i = 0; i < 16; ++i) block[i] = (block[i] & 0x00FFFFFFu) | (uint32_t(alpha[i]) << 24);
                }
                for (int py = 0; py < 4; ++py) {
                    size_t y = by * 4 + size_t(py);
                    if (y >= size_t(h)) break;
                    for (int px = 0; px < 4; ++px) {
                        size_t x = bx * 4 + size_t(px);
                        if (x >= size_t(w)) break;
                        out->pixels[y * size_t(w) + x] = block[py * 4 + px];
                    }
                }
            }
        }
        out->source = src;
    } else if ((pfFlags & 0x40) && bits == 32 && rMask == 0x00FF0000u && gMask == 0x0000FF00u &&
               bMask == 0x000000FFu) {
        bool hasAlpha = (pfFlags & 0x1) && aMask == 0xFF000000u;
        size_t bytes = size_t(w) * size_t(h) * 4;
        if (avail < bytes) return fail("DDS data truncated");
        out->pixels.resize(size_t(w) * size_t(h));
        for (size_t i = 0; i < out->pixels.size(); ++i) {
            uint32_t p = ReadLE32(data + i * 4);
            out->pixels[i] = hasAlpha ? p : (p | 0xFF000000u);
        }
        out->source = hasAlpha ? Image::Source::DdsArgb : Image::Source::DdsXrgb;
    } else {
        return fail("DDS format not supported");
    }
    out->width = w;
    out->height = h;
    return true;
}

// stb_image grows its buffer to a PNG chunk's declared length before it
// reads the chunk, so a few bytes claiming a huge chunk would take gigabytes.
// Every chunk must fit in the data we have.
bool PngChunksFit(const uint8_t* d, size_t size)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(d, kSignature, 8) != 0) return true; // not a PNG
    size_t pos = 8;
    while (size - pos >= 8) { // a chunk header: length and type
        uint32_t len = uint32_t(d[pos]) << 24 | uint32_t(d[pos + 1]) << 16 | uint32_t(d[pos + 2]) << 8 | d[pos + 3];
        if (len > size - pos - 8) return false;
        if (std::memcmp(d + pos + 4, "IEND", 4) == 0) break;
        if (size - pos - 8 - len < 4) break; // no room for the check sum
        pos += 12 + size_t(len);
    }
    return true;
}

// The stb_image in use (2.27) writes past its Huffman tables when a JPEG
// table declares more than 256 symbols, and reads through uninitialised
// tables when a scan uses one that was never defined. Walk the markers as the
// decoder does and refuse such files before it sees them.
bool JpegTablesFit(const uint8_t* d, size_t size)
{
    // The decoder takes any run of 0xFF before the start marker.
    size_t pos = 0;
    while (pos < size && d[pos] == 0xFF) ++pos;
    if (pos == 0 || pos >= size || d[pos] != 0xD8) return true; // not a JPEG
    ++pos;
    bool dc[4] = {}, ac[4] = {};
    bool progressive = false;
    while (size - pos >= 2) {
        if (d[pos] != 0xFF) { // entropy-coded data between markers
            ++pos;
            continue;
        }
        uint8_t m = d[pos + 1];
        if (m == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) { // no length
            pos += 2;
            continue;
        }
        if (m == 0xD9) break; // end of image
        if (size - pos < 4) break;
        size_t len = size_t(d[pos + 2]) << 8 | d[pos + 3];
        if (len < 2) return false;
        size_t end = pos + 2 + len;
        if (end > size) end = size;
        if (m == 0xC4) {
            for (size_t q = pos + 4; q < end;) {
                if (end - q < 17) return false;
                size_t n = 0;
                for (int i = 1; i <= 16; ++i) n += d[q + size_t(i)];
                if (n > 256) return false;
                int cls = d[q] >> 4, id = d[q] & 15;
                if (cls > 1 || id > 3) return false;
                (cls == 0 ? dc : ac)[id] = true;
                q += 17 + n;
            }
        } else if (m == 0xC2) {
            progressive = true;
        } else if (m == 0xDA) {
            // Scan header: component count, then (component, DC/AC table) pairs,
            // then the spectral start.
            if (end - pos < 5) return false;
            size_t count = d[pos + 4];
            if (end - pos < 5 + 2 * count + 1) return false;
            int spectralStart = d[pos + 5 + 2 * count];
            for (size_t c = 0; c < count; ++c) {
                int tables = d[pos + 6 + 2 * c];
                int td = tables >> 4, ta = tables & 15;
                if (td > 3 || ta > 3) return false;
                bool needDc = !progressive || spectralStart == 0;
                bool needAc = !progressive || spectralStart != 0;
                if ((needDc && !dc[td]) || (needAc && !ac[ta])) return false;
            }
        }
        pos = end;
    }
    return true;
}

} // namespace

bool IsDds(const void* data, size_t size)
{
    return data && size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

bool DecodeImage(const void* data, size_t size, Image* out, std::string* error, int maxSide)
{
    if (!out) return false;
    *out = Image();
    if (!data || size == 0) {
        if (error) *error = "no data";
        return false;
    }
    const uint8_t* d = static_cast<const uint8_t*>(data);
    if (IsDds(data, size)) return DecodeDds(d, size, out, error, maxSide);

    if (size > size_t(INT_MAX)) {
        if (error) *error = "file too large";
        return false;
    }
    if (!PngChunksFit(d, size)) {
        if (error) *error = "PNG chunk longer than the file";
        return false;
    }
    if (!JpegTablesFit(d, size)) {
        if (error) *error = "bad JPEG Huffman table";
        return false;
    }
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(d, int(size), &w, &h, &comp)) {
        if (error) *error = Reason("unknown format");
        return false;
    }
    int limit = (maxSide > 0 && maxSide < kMaxSide) ? maxSide : kMaxSide;
    if (w <= 0 || h <= 0 || w > limit || h > limit) {
        if (error) *error = "picture too large";
        return false;
    }
    stbi_uc* rgba = stbi_load_from_memory(d, int(size), &w, &h, &comp, 4);
    if (!rgba) {
        if (error) *error = Reason("decode failed");
        return false;
    }
    out->width = w;
    out->height = h;
    out->pixels.resize(size_t(w) * size_t(h));
    const stbi_uc* p = rgba;
    for (uint32_t& px : out->pixels) {
        px = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
        p += 4;
    }
    stbi_image_free(rgba);
    out->source = Image::Source::Decoded;
    return true;
}

bool WriteBmp(const char* path, const uint32_t* pixels, int w, int h)
{
    if (!path || !pixels || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
    const uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * uint32_t(h);
    uint8_t header[54] = {};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, 54 + imageBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h)); // positive: rows stored bottom up
    header[26] = 1;
    header[28] = 24;
    put32(34, imageBytes);
    put32(38, 2835); // 72 dpi
    put32(42, 2835);

    // Built whole and written atomically: a failed write leaves no half picture.
    std::string file(reinterpret_cast<const char*>(header), sizeof header);
    file.reserve(sizeof header + size_t(imageBytes));
    std::vector<uint8_t> row(rowBytes, 0);
    for (int y = h - 1; y >= 0; --y) {
        const uint32_t* src = pixels + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            row[size_t(x) * 3 + 0] = uint8_t(src[x]);
            row[size_t(x) * 3 + 1] = uint8_t(src[x] >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(src[x] >> 16);
        }
        file.append(reinterpret_cast<const char*>(row.data()), rowBytes);
    }
    return WriteFileAtomically(path, file);
}

} // namespace platform
