#include "Image.h"

#include "platform/File.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

// PNG and JPEG go to libpng and libjpeg, which take limits before they
// allocate. stb_image is compiled here, file-local, only for BMP and TGA: a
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

bool SizeAllowed(uint64_t w, uint64_t h, int limit, bool plausible, size_t bytes, std::string* error);

bool Fail(std::string* error, const std::string& why)
{
    if (error) *error = why;
    return false;
}

// The fields of the 128-byte header the decoder reads.
struct DdsHeader {
    uint32_t width = 0, height = 0;
    uint32_t pfFlags = 0, fourCC = 0, bits = 0;
    uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
};

DdsHeader ReadDdsHeader(const uint8_t* d)
{
    DdsHeader h;
    h.height = ReadLE32(d + 12);
    h.width = ReadLE32(d + 16);
    const uint8_t* pf = d + 76;
    h.pfFlags = ReadLE32(pf + 4);
    h.fourCC = ReadLE32(pf + 8);
    h.bits = ReadLE32(pf + 12);
    h.rMask = ReadLE32(pf + 16);
    h.gMask = ReadLE32(pf + 20);
    h.bMask = ReadLE32(pf + 24);
    h.aMask = ReadLE32(pf + 28);
    return h;
}

// DXT3: sixteen explicit 4-bit alphas.
void DecodeExplicitAlpha(const uint8_t* b, uint8_t alpha[16])
{
    for (int i = 0; i < 16; ++i) {
        int nib = (b[i / 2] >> ((i & 1) * 4)) & 0xF;
        alpha[i] = uint8_t(nib * 17);
    }
}

// DXT5: two end points and sixteen 3-bit indices into the ramp between them.
void DecodeInterpolatedAlpha(const uint8_t* b, uint8_t alpha[16])
{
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

// One compressed block of the given kind as 16 ARGB pixels.
void DecodeDxtBlock(Image::Source kind, const uint8_t* b, uint32_t block[16])
{
    if (kind == Image::Source::DdsDxt1) {
        DecodeColourBlock(b, true, block);
        return;
    }
    DecodeColourBlock(b + 8, false, block);
    uint8_t alpha[16];
    if (kind == Image::Source::DdsDxt3) DecodeExplicitAlpha(b, alpha);
    else DecodeInterpolatedAlpha(b, alpha);
    for (int i = 0; i < 16; ++i) block[i] = (block[i] & 0x00FFFFFFu) | (uint32_t(alpha[i]) << 24);
}

// Copies a block's pixels that fall inside the picture.
void PutBlock(const uint32_t block[16], size_t bx, size_t by, size_t w, size_t h, std::vector<uint32_t>* pixels)
{
    for (size_t py = 0; py < 4; ++py) {
        size_t y = by * 4 + py;
        if (y >= h) break;
        for (size_t px = 0; px < 4; ++px) {
            size_t x = bx * 4 + px;
            if (x >= w) break;
            (*pixels)[y * w + x] = block[py * 4 + px];
        }
    }
}

// The compressed kinds by their four-character code; false for others.
bool DxtKind(uint32_t fourCC, Image::Source* kind, size_t* blockBytes)
{
    *blockBytes = 16;
    if (fourCC == 0x31545844u) { // "DXT1"
        *kind = Image::Source::DdsDxt1;
        *blockBytes = 8;
    } else if (fourCC == 0x33545844u) { // "DXT3"
        *kind = Image::Source::DdsDxt3;
    } else if (fourCC == 0x35545844u) { // "DXT5"
        *kind = Image::Source::DdsDxt5;
    } else {
        return false;
    }
    return true;
}

bool DecodeDxt(const DdsHeader& hd, const uint8_t* data, size_t avail, Image* out, std::string* error)
{
    Image::Source kind;
    size_t blockBytes;
    if (!DxtKind(hd.fourCC, &kind, &blockBytes)) return Fail(error, "DDS format not supported");
    const size_t w = hd.width, h = hd.height;
    const size_t bw = (w + 3) / 4, bh = (h + 3) / 4;
    if (avail < bw * bh * blockBytes) return Fail(error, "DDS data truncated");
    out->pixels.assign(w * h, 0);
    uint32_t block[16];
    for (size_t by = 0; by < bh; ++by) {
        for (size_t bx = 0; bx < bw; ++bx) {
            DecodeDxtBlock(kind, data + (by * bw + bx) * blockBytes, block);
            PutBlock(block, bx, by, w, h, &out->pixels);
        }
    }
    out->source = kind;
    return true;
}

// Uncompressed 32-bit pixels in A8R8G8B8 order.
bool IsDdsArgb(const DdsHeader& hd)
{
    return (hd.pfFlags & 0x40) && hd.bits == 32 && hd.rMask == 0x00FF0000u && hd.gMask == 0x0000FF00u &&
           hd.bMask == 0x000000FFu;
}

bool DecodeArgb(const DdsHeader& hd, const uint8_t* data, size_t avail, Image* out, std::string* error)
{
    const bool hasAlpha = (hd.pfFlags & 0x1) && hd.aMask == 0xFF000000u;
    const size_t count = size_t(hd.width) * size_t(hd.height);
    if (avail < count * 4) return Fail(error, "DDS data truncated");
    out->pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t p = ReadLE32(data + i * 4);
        out->pixels[i] = hasAlpha ? p : (p | 0xFF000000u);
    }
    out->source = hasAlpha ? Image::Source::DdsArgb : Image::Source::DdsXrgb;
    return true;
}

bool DecodeDds(const uint8_t* d, size_t size, Image* out, std::string* error, int limit)
{
    if (size < 128) return Fail(error, "DDS header truncated");
    if (ReadLE32(d + 4) != 124) return Fail(error, "DDS header size");
    const DdsHeader hd = ReadDdsHeader(d);
    // The data must hold every pixel (checked below), so any size is plausible.
    if (!SizeAllowed(hd.width, hd.height, limit, true, size, error)) return false;
    const uint8_t* data = d + 128;
    const size_t avail = size - 128;
    bool decoded = false;
    if (hd.pfFlags & 0x4) decoded = DecodeDxt(hd, data, avail, out, error); // four-character code
    else if (IsDdsArgb(hd)) decoded = DecodeArgb(hd, data, avail, out, error);
    else return Fail(error, "DDS format not supported");
    if (!decoded) return false;
    out->width = int(hd.width);
    out->height = int(hd.height);
    return true;
}

// Pictures up to this many pixels (4 MB of ARGB, more than the screen) are
// always accepted; above it a file must be large enough to hold its picture.
constexpr uint64_t kAlwaysPlausible = 1024 * 1024;
// Deflate's best case: one 258-byte match in two bits. No complete PNG packs
// its rows tighter.
constexpr uint64_t kDeflateMaxRatio = 1032;
// RGB and RGBA pictures cannot pass 344 pixels a byte even when blank; only
// a near-empty grey or palette picture passes 512.
constexpr uint64_t kPngMaxPixelsPerByte = 512;
// Baseline and progressive JPEG spend at least one bit per 8x8 block and
// component (a DC code), so even a flat grey picture keeps under 512 pixels a
// byte; twice that leaves room for anything real.
constexpr uint64_t kJpegMaxPixelsPerByte = 1024;
// Run-length BMP and TGA: at best 255 (BMP) or 128 (TGA) pixels in two bytes.
constexpr uint64_t kRleMaxPixelsPerByte = 256;
// Real progressive JPEGs have about ten scans; each scan walks the whole
// picture, so thousands of tiny ones would take minutes.
constexpr int kMaxJpegScans = 100;
// Damaged-data warnings before a JPEG is given up.
constexpr int kMaxJpegWarnings = 100;

// The size rules every decoded picture passes before its pixels are
// allocated: the caller's side limit, and a plausible size for its data.
bool SizeAllowed(uint64_t w, uint64_t h, int limit, bool plausible, size_t bytes, std::string* error)
{
    char why[160];
    if (w == 0 || h == 0) return Fail(error, "picture without pixels");
    if (w > uint64_t(limit) || h > uint64_t(limit)) {
        std::snprintf(why, sizeof why, "picture of %llux%llu exceeds the size limit of %d", (unsigned long long)w,
                      (unsigned long long)h, limit);
        return Fail(error, why);
    }
    if (!plausible && w * h > kAlwaysPlausible) {
        std::snprintf(why, sizeof why, "picture of %llux%llu is implausibly large for its %zu bytes",
                      (unsigned long long)w, (unsigned long long)h, bytes);
        return Fail(error, why);
    }
    return true;
}

// ---- PNG through libpng ----

struct PngSource {
    const uint8_t* data;
    size_t size, pos;
    char message[200];
};

[[noreturn]] void PngError(png_structp png, png_const_charp msg)
{
    auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
    if (!src->message[0]) std::snprintf(src->message, sizeof src->message, "%s", msg ? msg : "PNG error");
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, size_t n)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > src->size - src->pos) png_error(png, "PNG data ends early");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

// Bytes of compressed pixel data (all IDAT chunks) the file holds.
uint64_t PngIdatBytes(const uint8_t* d, size_t size)
{
    uint64_t total = 0;
    size_t pos = 8;
    while (size - pos >= 8) {
        uint32_t len = uint32_t(d[pos]) << 24 | uint32_t(d[pos + 1]) << 16 | uint32_t(d[pos + 2]) << 8 | d[pos + 3];
        size_t avail = size - pos - 8;
        if (std::memcmp(d + pos + 4, "IDAT", 4) == 0) total += std::min<uint64_t>(len, avail);
        if (std::memcmp(d + pos + 4, "IEND", 4) == 0 || uint64_t(len) + 4 > avail) break;
        pos += 12 + size_t(len);
    }
    return total;
}

// Everything libpng may jump out of lives here, with no object that needs
// destroying; out->pixels belongs to the caller.
bool ReadPng(png_structp png, png_infop info, PngSource* src, Image* out, int limit, std::string* error)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, src, PngRead);
    png_set_user_limits(png, 1u << 20, 1u << 20); // far above ours, which follows with a clearer message
    png_set_chunk_malloc_max(png, 8u << 20);      // ancillary chunks (text, profiles)
    png_read_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    const int channels = type == PNG_COLOR_TYPE_RGB          ? 3
                         : type == PNG_COLOR_TYPE_RGBA       ? 4
                         : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                             : 1;
    const uint64_t rawBytes = uint64_t(h) * (1 + (uint64_t(w) * uint64_t(channels) * uint64_t(depth) + 7) / 8);
    const bool plausible = rawBytes <= (PngIdatBytes(src->data, src->size) + 1) * kDeflateMaxRatio &&
                           uint64_t(w) * h <= uint64_t(src->size) * kPngMaxPixelsPerByte;
    if (!SizeAllowed(w, h, limit, plausible, src->size, error)) return false;

    // Any layout becomes 8-bit RGBA, high bytes of 16-bit samples kept.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 4) return Fail(error, "PNG layout not supported");

    out->pixels.resize(size_t(w) * size_t(h));
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < h; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(out->pixels.data() + size_t(y) * w), nullptr);
    png_read_end(png, nullptr); // the file must be whole, up to its end chunk
    out->width = int(w);
    out->height = int(h);
    return true;
}

bool DecodePng(const uint8_t* d, size_t size, Image* out, std::string* error, int limit)
{
    PngSource src{d, size, 0, {0}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info && ReadPng(png, info, &src, out, limit, error);
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) {
        out->pixels.clear();
        out->width = out->height = 0;
        if (error && src.message[0]) *error = src.message;
        else if (error && error->empty()) *error = "PNG error";
        return false;
    }
    // RGBA bytes to ARGB words.
    for (uint32_t& px : out->pixels) {
        uint8_t b[4];
        std::memcpy(b, &px, 4);
        px = uint32_t(b[3]) << 24 | uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
    }
    return true;
}

// ---- JPEG through libjpeg ----

struct JpegErrors {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int warnings;
};

[[noreturn]] void JpegErrorExit(j_common_ptr c)
{
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    if (!e->message[0]) (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

void JpegMessage(j_common_ptr c, int level)
{
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    if (level < 0 && ++e->warnings > kMaxJpegWarnings) {
        std::snprintf(e->message, sizeof e->message, "JPEG data too damaged");
        std::longjmp(e->jump, 1);
    }
}

void JpegProgress(j_common_ptr c)
{
    if (!c->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kMaxJpegScans) {
        auto* e = reinterpret_cast<JpegErrors*>(c->err);
        std::snprintf(e->message, sizeof e->message, "JPEG with more than %d scans", kMaxJpegScans);
        std::longjmp(e->jump, 1);
    }
}

// As ReadPng: nothing here needs destroying when libjpeg jumps out.
bool ReadJpeg(jpeg_decompress_struct* cinfo, JpegErrors* err, jpeg_progress_mgr* progress, const uint8_t* d,
              size_t size, Image* out, int limit, std::string* error)
{
    if (setjmp(err->jump)) return false;
    jpeg_create_decompress(cinfo);
    cinfo->progress = progress;
    jpeg_mem_src(cinfo, d, static_cast<unsigned long>(size));
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return Fail(error, "JPEG without a picture");
    const uint64_t w = cinfo->image_width, h = cinfo->image_height;
    if (!SizeAllowed(w, h, limit, w * h <= uint64_t(size) * kJpegMaxPixelsPerByte, size, error)) return false;
    // Progressive pictures keep every coefficient: 2 bytes a sample, up to
    // four components; more than that is refused, never swapped.
    cinfo->mem->max_memory_to_use = long(w * h * 16 + (16 << 20));
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(cinfo);
    const int comps = cinfo->output_components;
    if (cinfo->output_width != w || cinfo->output_height != h || comps != (cmyk ? 4 : 3))
        return Fail(error, "JPEG layout not supported");
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 JDIMENSION(w) * JDIMENSION(comps), 1);
    out->pixels.resize(size_t(w) * size_t(h));
    while (cinfo->output_scanline < cinfo->output_height) {
        uint32_t* dst = out->pixels.data() + size_t(cinfo->output_scanline) * size_t(w);
        if (jpeg_read_scanlines(cinfo, row, 1) != 1) return Fail(error, "JPEG data ends early");
        const JSAMPLE* s = row[0];
        for (uint64_t x = 0; x < w; ++x, s += comps) {
            uint32_t r = s[0], g = s[1], b = s[2];
            if (cmyk) { // stored inverted, as Adobe writes it
                r = r * s[3] / 255;
                g = g * s[3] / 255;
                b = b * s[3] / 255;
            }
            dst[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    out->width = int(w);
    out->height = int(h);
    return true;
}

bool DecodeJpeg(const uint8_t* d, size_t size, Image* out, std::string* error, int limit)
{
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegErrors err;
    std::memset(&err, 0, sizeof err);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.emit_message = JpegMessage;
    jpeg_progress_mgr progress;
    std::memset(&progress, 0, sizeof progress);
    progress.progress_monitor = JpegProgress;
    bool ok = ReadJpeg(&cinfo, &err, &progress, d, size, out, limit, error);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        out->pixels.clear();
        out->width = out->height = 0;
        if (error && err.message[0]) *error = err.message;
        else if (error && error->empty()) *error = "JPEG error";
    }
    return ok;
}

// ---- BMP and TGA through stb_image ----

bool DecodeOther(const uint8_t* d, size_t size, Image* out, std::string* error, int limit)
{
    if (size > size_t(INT_MAX)) return Fail(error, "file too large");
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(d, int(size), &w, &h, &comp)) return Fail(error, Reason("unknown format"));
    if (w < 0 || h < 0) return Fail(error, "picture without pixels");
    const uint64_t pixels = uint64_t(w) * uint64_t(h);
    if (!SizeAllowed(uint64_t(w), uint64_t(h), limit, pixels <= uint64_t(size) * kRleMaxPixelsPerByte, size, error))
        return false;
    stbi_uc* rgba = stbi_load_from_memory(d, int(size), &w, &h, &comp, 4);
    if (!rgba) return Fail(error, Reason("decode failed"));
    out->width = w;
    out->height = h;
    out->pixels.resize(size_t(w) * size_t(h));
    const stbi_uc* p = rgba;
    for (uint32_t& px : out->pixels) {
        px = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
        p += 4;
    }
    stbi_image_free(rgba);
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
    if (error) error->clear();
    if (!data || size == 0) return Fail(error, "no data");
    const uint8_t* d = static_cast<const uint8_t*>(data);
    const int limit = (maxSide > 0 && maxSide < kMaxSide) ? maxSide : kMaxSide;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (IsDds(data, size)) return DecodeDds(d, size, out, error, limit);
    if (size >= 8 && std::memcmp(d, kPngSignature, 8) == 0) return DecodePng(d, size, out, error, limit);
    if (size >= 2 && d[0] == 0xFF && d[1] == 0xD8) return DecodeJpeg(d, size, out, error, limit);
    return DecodeOther(d, size, out, error, limit);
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
