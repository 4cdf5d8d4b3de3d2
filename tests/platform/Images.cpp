// Picture decoding (PNG, BMP, TGA, JPEG, DDS) and the BMP writer.
#include "platform/Image.h"
#include "support/ImageFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

using platform::DecodeImage;
using platform::Image;

namespace {

// Returns the largest absolute difference among the four 8-bit channels of two packed pixels,
// checking the bytes at shifts 0, 8, 16 and 24. For 0xFF804020 against 0xFF7E4425 the byte
// differences are 5, 4, 2 and 0, so the result is 5.
int MaxChannelDiff(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return d;
}

// Builds a byte string from a list of raw values. Zero bytes stay in the string, which a string
// literal would cut off.
std::string Block(std::initializer_list<uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Lossless formats must decode to exactly the source pattern, so the whole pixel vector is
// compared at once.
TEST(ImageDecode, ExactFormatsTable)
{
    struct Case {
        const char* name;
        int w, h;
        bool alpha;
        // Encoder for the case, taking the ARGB pixels, the width and the height. Each imgfile
        // writer used here has this signature.
        std::string (*make)(const std::vector<uint32_t>&, int, int);
    } cases[] = {
        {"png 7x5 alpha", 7, 5, true, imgfile::Png}, {"png 1x1", 1, 1, true, imgfile::Png},
        {"png 13x3", 13, 3, false, imgfile::Png},    {"bmp 5x3", 5, 3, false, imgfile::Bmp},
        {"tga 6x4 alpha", 6, 4, true, imgfile::Tga},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The alpha flag picks a pattern with varying alpha. The BMP case asks for an opaque one.
        auto src = imgfile::Pattern(c.w, c.h, c.alpha);
        std::string file = c.make(src, c.w, c.h);
        Image img;
        std::string why;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), &img, &why)) << why;
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        EXPECT_EQ(img.source, Image::Source::Decoded);
        EXPECT_EQ(img.pixels, src);
    }
}

// Gray, gray-with-alpha and RGB PNGs must all widen to packed ARGB.
TEST(ImageDecode, PngChannelLayoutsBecomeArgb)
{
    const auto src = imgfile::Pattern(9, 4, true);
    for (int channels = 1; channels <= 3; ++channels) {
        SCOPED_TRACE(channels);
        const std::string file = imgfile::PngChannels(src, 9, 4, channels);
        Image img;
        std::string why;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), &img, &why)) << why;
        ASSERT_EQ(img.pixels.size(), src.size());
        for (size_t i = 0; i < src.size(); ++i) {
            const uint32_t r = (src[i] >> 16) & 0xFF;
            // Only the two-channel layout carries alpha. The one- and three-channel layouts must
            // come out opaque.
            const uint32_t a = channels == 2 ? src[i] >> 24 : 0xFF;
            // The expectation assumes the gray sample was taken from the source's red byte and is
            // copied into all three colour channels. For a source pixel 0x80402010 with two
            // channels, r is 0x40 and the wanted pixel is 0x80404040.
            const uint32_t want = channels == 3 ? (src[i] | 0xFF000000u) : (a << 24 | r << 16 | r << 8 | r);
            EXPECT_EQ(img.pixels[i], want) << i;
        }
    }
}

TEST(ImageDecode, JpegIsClose)
{
    const int w = 16, h = 16;
    std::vector<uint32_t> src(w * h);
    // Reference gradient that the fixture's JPEG is expected to hold: red runs 40 to 160 across,
    // green 60 to 180 down, blue stays 128. Nothing passes it to SmoothJpeg16, so the two must
    // stay in step by hand.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[y * w + x] = 0xFF000000u | uint32_t(x * 8 + 40) << 16 | uint32_t(y * 8 + 60) << 8 | 128;
    std::string file = imgfile::SmoothJpeg16();
    Image img;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), &img, nullptr));
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    int worst = 0;
    for (size_t i = 0; i < src.size(); ++i) worst = std::max(worst, MaxChannelDiff(src[i], img.pixels[i]));
    // JPEG is lossy, so any channel may be off by up to 8 rather than match exactly.
    EXPECT_LE(worst, 8);
    EXPECT_EQ(img.pixels[0] >> 24, 0xFFu);
}

TEST(ImageDecode, DdsUncompressed)
{
    auto src = imgfile::Pattern(5, 3, true);
    // The last argument picks a format with an alpha channel. That file must decode exactly and
    // report DdsArgb.
    std::string argb = imgfile::DdsRgb(src, 5, 3, true);
    Image img;
    ASSERT_TRUE(DecodeImage(argb.data(), argb.size(), &img, nullptr));
    EXPECT_EQ(img.source, Image::Source::DdsArgb);
    EXPECT_EQ(img.pixels, src);
    EXPECT_FALSE(img.Compressed());

    std::string xrgb = imgfile::DdsRgb(src, 5, 3, false);
    // The same Image is reused, so this decode must replace the earlier result completely.
    ASSERT_TRUE(DecodeImage(xrgb.data(), xrgb.size(), &img, nullptr));
    EXPECT_EQ(img.source, Image::Source::DdsXrgb);
    // Without an alpha channel, every pixel must come back opaque whatever alpha the source held.
    for (size_t i = 0; i < src.size(); ++i) EXPECT_EQ(img.pixels[i], src[i] | 0xFF000000u);
}

TEST(ImageDecode, DdsBlockCompressed)
{
    // DXT1, four-colour block: red (0xF800) and blue (0x001F); indices per
    // pixel 0, 1, 2, 3 along the first row, 0 elsewhere.
    std::string four = Block({0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00});
    // Three-colour block (c0 <= c1): index 3 is transparent black.
    std::string three = Block({0x1F, 0x00, 0x00, 0xF8, 0x03, 0x00, 0x00, 0x00});
    // A 5x3 picture needs two 4x4 blocks across and one down, so exactly the two 8-byte blocks are
    // supplied. Pixels past the picture's edge are dropped.
    std::string dds = imgfile::DdsBlocks("DXT1", 5, 3, four + three);
    Image img;
    std::string why;
    ASSERT_TRUE(DecodeImage(dds.data(), dds.size(), &img, &why)) << why;
    EXPECT_EQ(img.source, Image::Source::DdsDxt1);
    EXPECT_TRUE(img.Compressed());
    ASSERT_EQ(img.width, 5);
    ASSERT_EQ(img.height, 3);
    EXPECT_EQ(img.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(img.pixels[1], 0xFF0000FFu);
    // 0xAA is 170, two thirds of 255, and 0x55 is 85, one third.
    EXPECT_EQ(img.pixels[2], 0xFFAA0055u); // 2/3 red + 1/3 blue
    EXPECT_EQ(img.pixels[3], 0xFF5500AAu);
    // Index 5 is the first pixel of the second row, which uses index 0 of the first block.
    EXPECT_EQ(img.pixels[5 + 0], 0xFFFF0000u);
    // Index 4 is the fifth column, the first pixel of the second block.
    EXPECT_EQ(img.pixels[4], 0u) << "second block, pixel 0: index 3 = transparent";

    // DXT5: alpha endpoints 255 and 0 (eight-value mode), pixel 0 index 1 = 0,
    // pixel 1 index 0 = 255; colour white.
    std::string dxt5 = Block({255, 0, 0x01, 0, 0, 0, 0, 0}) + Block({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    // DXT5 blocks are 16 bytes: eight of alpha followed by eight of colour, so one 4x4 block fills
    // the picture.
    dds = imgfile::DdsBlocks("DXT5", 4, 4, dxt5);
    ASSERT_TRUE(DecodeImage(dds.data(), dds.size(), &img, nullptr));
    EXPECT_EQ(img.source, Image::Source::DdsDxt5);
    EXPECT_EQ(img.pixels[0], 0x00FFFFFFu);
    EXPECT_EQ(img.pixels[1], 0xFFFFFFFFu);

    // DXT3: explicit 4-bit alpha, pixel 0 = 0x8 -> 0x88, pixel 1 = 0xF.
    std::string dxt3 = Block({0xF8, 0, 0, 0, 0, 0, 0, 0}) + Block({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    dds = imgfile::DdsBlocks("DXT3", 4, 4, dxt3);
    ASSERT_TRUE(DecodeImage(dds.data(), dds.size(), &img, nullptr));
    EXPECT_EQ(img.pixels[0], 0x88FFFFFFu);
    EXPECT_EQ(img.pixels[1], 0xFFFFFFFFu);
    // Pixel 2's 4-bit alpha is 0, so it must be fully transparent.
    EXPECT_EQ(img.pixels[2], 0x00FFFFFFu);
}

// Every malformed input must fail with a reason and leave no pixels behind.
TEST(ImageDecode, BadDataIsRejected)
{
    auto src = imgfile::Pattern(8, 8, true);
    std::string png = imgfile::Png(src, 8, 8);
    std::string dds = imgfile::DdsRgb(src, 8, 8, true);
    // An 8x8 DXT1 picture needs four 8-byte blocks, 32 bytes, but only 24 are given.
    std::string dxt = imgfile::DdsBlocks("DXT1", 8, 8, std::string(8 * 3, '\0')); // needs 4 blocks
    std::string other = imgfile::DdsBlocks("ATI2", 4, 4, std::string(16, '\0'));
    // 2^20 by 2^20 pixels backed by 64 bytes must be refused before any buffer for them is sized.
    std::string huge = imgfile::DdsBlocks("DXT1", 1 << 20, 1 << 20, std::string(64, '\0'));
    std::string zero = imgfile::DdsRgb({}, 0, 0, true);
    // A chunk that claims far more than the file holds (a decoder that
    // trusted it would reserve gigabytes before noticing).
    std::string longChunk = png;
    size_t idat = longChunk.find("IDAT");
    // Overwrites the four bytes just before the chunk type, which the PNG format uses as the
    // chunk's length.
    longChunk.replace(idat - 4, 4, std::string("\x7E\x00\x00\x1D", 4));
    // A Huffman table declaring more than 256 symbols.
    std::string bigTable = imgfile::SmoothJpeg16();
    size_t dht = bigTable.find("\xFF\xC4");
    // After the marker, the two length bytes and the class byte come sixteen symbol counts, one
    // per code length. Setting the last two counts to 200 each declares at least 400 symbols.
    bigTable[dht + 5 + 14] = char(200);
    bigTable[dht + 5 + 15] = char(200);
    // A scan that decodes with tables never defined.
    std::string noTable = imgfile::SmoothJpeg16();
    size_t sos = noTable.find("\xFF\xDA");
    // Overwrites the byte that holds the first scan component's table selectors.
    noTable[sos + 6] = char(0x33);
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"truncated png", png.substr(0, png.size() / 2)},
        {"png chunk longer than the file", longChunk},
        {"png ending in a chunk header", png.substr(0, png.size() - 12) + std::string("\x7F\x00\x00\x00IDAT", 8)},
        {"jpeg table of more than 256 symbols", bigTable},
        {"the same after fill bytes", "\xFF\xFF" + bigTable},
        {"jpeg scan with an undefined table", noTable},
        {"truncated dds pixels", dds.substr(0, dds.size() - 1)},
        {"truncated dds header", dds.substr(0, 100)},
        {"short dxt data", dxt},
        {"unknown dds format", other},
        {"huge dds", huge},
        {"empty dds", zero},
        {"garbage", std::string("this is not a picture at all, not even a little")},
        {"empty", std::string()},
    };
    for (const Case& c : cases) {
        Image img;
        std::string why;
        EXPECT_FALSE(DecodeImage(c.data.data(), c.data.size(), &img, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
        EXPECT_TRUE(img.pixels.empty()) << c.name;
    }
    // A caller's size limit applies before decoding.
    Image img;
    std::string big = imgfile::Png(imgfile::Pattern(300, 2, false), 300, 2);
    // The limit is compared against the 300-pixel width. 256 refuses it and 300 accepts it, so a
    // dimension equal to the limit passes.
    EXPECT_FALSE(DecodeImage(big.data(), big.size(), &img, nullptr, 256));
    EXPECT_TRUE(DecodeImage(big.data(), big.size(), &img, nullptr, 300));
}

// Dimensions are judged from the header alone, so a file that claims too much is refused without
// reading its pixel data. Each reason is matched as a substring of the message.
TEST(ImageDecode, SizeRulesApplyBeforeAnyPixelIsDecoded)
{
    const std::string png = imgfile::Png(imgfile::Pattern(8, 8, true), 8, 8);
    const std::string jpeg = imgfile::SmoothJpeg16();
    const std::string bmp = imgfile::Bmp(imgfile::Pattern(5, 3, false), 5, 3);
    const std::string tga = imgfile::Tga(imgfile::Pattern(6, 4, true), 6, 4);
    const std::string big = imgfile::Png(imgfile::Pattern(1100, 1000, true), 1100, 1000);
    const std::string dds = imgfile::DdsRgb(imgfile::Pattern(5, 3, true), 5, 3, true);
    struct Case {
        const char* name;
        std::string file;
        int limit;
        const char* reason; // nullptr: decodes
    } cases[] = {
        {"765-byte jpeg claiming 16384x16384", imgfile::Resized(jpeg, 16384, 16384), 16384,
         "picture of 16384x16384 is implausibly large for its 765 bytes"},
        {"the same under the default limit", imgfile::Resized(jpeg, 16384, 16384), 4096,
         "picture of 16384x16384 exceeds the size limit of 4096"},
        {"png claiming 4000x4000", imgfile::Resized(png, 4000, 4000), 4096, "is implausibly large"},
        {"png claiming 40000 wide", imgfile::Resized(png, 40000, 1), 0, "exceeds the size limit of 32768"},
        {"bmp claiming 3000x3000", imgfile::Resized(bmp, 3000, 3000), 4096, "is implausibly large"},
        {"tga claiming 3000x3000", imgfile::Resized(tga, 3000, 3000), 4096, "is implausibly large"},
        {"dds over the limit", dds, 4, "picture of 5x3 exceeds the size limit of 4"},
        {"real 1100x1000 png", big, 4096, nullptr},
        {"real 1100x1000 png over the limit", big, 1024, "exceeds the size limit of 1024"},
        {"small pictures are never implausible", imgfile::Resized(jpeg, 1024, 1024), 4096, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        std::string why;
        bool ok = DecodeImage(c.file.data(), c.file.size(), &img, &why, c.limit);
        if (!c.reason) {
            EXPECT_TRUE(ok) << why;
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_TRUE(img.pixels.empty());
    }
}

TEST(ImageWrite, BmpRoundTripIsUpright)
{
    // Five pixels of three bytes make 15 bytes, padded to 16 per row.
    const int w = 5, h = 3; // odd width: padded rows
    auto src = imgfile::Pattern(w, h, false);
    char path[] = "/tmp/kv_bmp_XXXXXX";
    // mkstemp creates a uniquely named empty file and replaces the X's in place. Only the name is
    // needed, so the descriptor is closed at once.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(platform::WriteBmp(path, src.data(), w, h));
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string file = ss.str();
    std::remove(path);
    // A 54-byte header plus three padded rows of 16 bytes makes 102 bytes.
    EXPECT_EQ(file.size(), 54u + 16u * 3u);
    Image img;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), &img, nullptr));
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    // An exact match after the round trip shows the writer's row order agrees with the decoder's,
    // so the picture is not flipped.
    EXPECT_EQ(img.pixels, src);
    // Writing into a directory that does not exist must return false.
    EXPECT_FALSE(platform::WriteBmp("/nonexistent-dir/x.bmp", src.data(), w, h));
}
