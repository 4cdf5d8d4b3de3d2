// Movie files: Ogg pages, the Theora headers and the first frames, packed
// and converted as the movie entity shows them.
#include "src/Extended/TheoraReader.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using KelmFramework::CTheoraReader;
    CTheoraReader reader;
    auto in = std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char*>(data), size));
    if (reader.Open(std::move(in)) != CTheoraReader::Status::Ok) return 0;
    std::vector<uint32_t> packed, argb;
    for (int i = 0; i < 12; ++i) {
        const CTheoraReader::Packet got = reader.DecodeNext(&packed);
        if (got == CTheoraReader::Packet::End) break;
        if (got != CTheoraReader::Packet::Frame) continue;
        const size_t want = size_t(reader.PictureWidth()) * size_t(reader.PictureHeight());
        if (packed.size() != want) __builtin_trap();
        argb.resize(want);
        KelmFramework::ConvertYUVRow(packed.data(), argb.data(), int(want));
    }
    return 0;
}
