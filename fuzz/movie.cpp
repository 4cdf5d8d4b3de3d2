// Movie files: Ogg pages, the Theora headers and the first frames, kept and
// converted as the movie entity shows them.
#include "src/Extended/Movie/MovieFrame.h"
#include "src/Extended/Movie/TheoraReader.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using KelmFramework::CTheoraReader;
    CTheoraReader reader;
    auto in = std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char*>(data), size));
    // Inputs that do not open as a Theora stream are skipped.
    if (reader.Open(std::move(in)) != CTheoraReader::Status::Ok) return 0;
    KelmFramework::CMovieFrame frame;
    std::vector<uint32_t> argb;
    // At most twelve packets are read. Header and other non-frame packets use up turns too, so
    // only the first frames of a long input are reached.
    for (int i = 0; i < 12; ++i) {
        const CTheoraReader::Packet got = reader.DecodeNext(&frame);
        if (got == CTheoraReader::Packet::End) break;
        if (got != CTheoraReader::Packet::Frame) continue;
        const KelmFramework::YCbCrPlanes& planes = frame.Planes();
        // Each decoded frame must carry exactly the picture size the headers announced, or the run
        // traps.
        if (planes.width != reader.PictureWidth() || planes.height != reader.PictureHeight()) __builtin_trap();
        const size_t w = size_t(planes.width);
        // The buffer holds one whole picture, and w is passed as its row length.
        argb.resize(w * size_t(planes.height));
        KelmFramework::ConvertYCbCr(planes, argb.data(), w);
    }
    return 0;
}
