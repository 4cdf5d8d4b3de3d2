// Picture decoding (PNG through libpng, JPEG through libjpeg, BMP and TGA
// through stb_image, DDS through our own reader) at the game's real size
// limit: any input either decodes to a picture of the size it claims, within
// the limit and plausible for the input's size, or is refused with a reason.
#include "platform/Image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int kLimit = 4096; // the default of SYSTEM/MaxTextureSize

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::Image img;
    std::string why;
    if (platform::DecodeImage(data, size, &img, &why, kLimit)) {
        const uint64_t pixels = uint64_t(img.width) * uint64_t(img.height);
        // Up to 1024x1024 always; beyond, at most 1024 pixels per byte of input.
        const uint64_t plausible = std::max<uint64_t>(uint64_t(1) << 20, uint64_t(size) * 1024);
        if (img.width <= 0 || img.height <= 0 || img.width > kLimit || img.height > kLimit || pixels > plausible ||
            img.pixels.size() != pixels)
            std::abort();
    } else if (why.empty() || !img.pixels.empty()) {
        std::abort();
    }
    return 0;
}
