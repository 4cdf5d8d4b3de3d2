// Picture decoding (PNG, JPEG, BMP, TGA through stb_image, DDS through our own
// reader): any input either decodes to a picture of the size it claims or is
// refused, within a bounded size.
#include "platform/Image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::Image img;
    std::string why;
    if (platform::DecodeImage(data, size, &img, &why, 1024)) {
        if (img.width <= 0 || img.height <= 0 || img.width > 1024 || img.height > 1024 ||
            img.pixels.size() != size_t(img.width) * size_t(img.height))
            std::abort();
    } else if (why.empty() || !img.pixels.empty()) {
        std::abort();
    }
    return 0;
}
