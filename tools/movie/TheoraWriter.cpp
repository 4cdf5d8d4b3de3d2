/*
 * Builds a whole Ogg file in memory and can write it to disk. EncodeTheoraMovie may first add a
 * one-packet stream of another kind, then the Theora headers (the first alone on its own page),
 * then each frame copied from the pixel callback into three planes, encoded and paged out, with a
 * final flush. WriteTheoraMovie writes that result to "path.tmp", flushes, syncs and closes it,
 * and only then renames it over `path`; on any failure it removes the temporary file. Drain and
 * AppendPage copy each finished page's header and body into the output string.
 */
#include "TheoraWriter.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

void AppendPage(std::string* out, const ogg_page& page)
{
    out->append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    out->append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
}

// With `flush` every buffered packet is forced out, even onto a part-filled page; without it only
// pages the library counts as full come out, so later packets can share a page.
void Drain(ogg_stream_state* os, std::string* out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page)) AppendPage(out, page);
}

// A stream of another kind: one packet on a page that begins and ends it.
void AppendOtherStream(std::string* out)
{
    ogg_stream_state os;
    // This serial number differs from the video stream's, so a reader sees two separate streams.
    ogg_stream_init(&os, 0x5151);
    static unsigned char body[] = "\x01vorbis-like test stream";
    ogg_packet op{};
    op.packet = body;
    // Leaves out the string literal's closing NUL.
    op.bytes = sizeof body - 1;
    op.b_o_s = 1;
    op.e_o_s = 1;
    ogg_stream_packetin(&os, &op);
    Drain(&os, out, true);
    ogg_stream_clear(&os);
}

} // namespace

std::string EncodeTheoraMovie(const TheoraMovieParams& params, const TheoraPixelSource& pixel)
{
    std::string out;
    // The other stream comes first if asked for, or stands alone when there is no video; otherwise
    // the file holds only the video stream.
    if (params.otherStreamFirst || !params.videoStream) AppendOtherStream(&out);
    if (!params.videoStream) return out;

    th_info info;
    th_info_init(&info);
    // Rounds the coded size up to a multiple of 16, e.g. picX 4, width 16, padFrame 0: (4+16+15) &
    // ~15 = 32.
    const int fw = (params.picX + params.width + params.padFrame + 15) & ~15;
    const int fh = (params.picY + params.height + params.padFrame + 15) & ~15;
    info.frame_width = unsigned(fw);
    info.frame_height = unsigned(fh);
    info.pic_width = unsigned(params.width);
    info.pic_height = unsigned(params.height);
    info.pic_x = unsigned(params.picX);
    info.pic_y = unsigned(params.picY);
    info.colorspace = TH_CS_UNSPECIFIED;
    // Vertical subsampling needs horizontal subsampling as well, so shifts 0, 1 give 4:4:4.
    const int xs = params.chromaShiftX ? 1 : 0, ys = xs && params.chromaShiftY ? 1 : 0;
    info.pixel_fmt = xs ? (ys ? TH_PF_420 : TH_PF_422) : TH_PF_444;
    info.fps_numerator = unsigned(params.fpsNumerator);
    info.fps_denominator = unsigned(params.fpsDenominator);
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.quality = params.quality;
    info.target_bitrate = 0;
    th_enc_ctx* enc = th_encode_alloc(&info);
    th_info_clear(&info);
    // `info` is cleared before the check so it is freed either way; the empty result tells
    // WriteTheoraMovie to fail.
    if (!enc) return std::string();

    ogg_stream_state os;
    ogg_stream_init(&os, 0x7e0a);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet op;
    bool first = true;
    while (th_encode_flushheader(enc, &comment, &op) > 0) {
        ogg_stream_packetin(&os, &op);
        // The first header alone on the stream's first page.
        if (first) Drain(&os, &out, true);
        first = false;
    }
    Drain(&os, &out, true);
    th_comment_clear(&comment);

    std::vector<unsigned char> planes[3];
    // Planes start as video black (luma 16, neutral chroma 128) and are reused across frames, so
    // padding and offset areas keep these values.
    planes[0].assign(size_t(fw) * size_t(fh), 16);
    const int cw = fw >> xs, ch = fh >> ys;
    planes[1].assign(size_t(cw) * size_t(ch), 128);
    planes[2].assign(size_t(cw) * size_t(ch), 128);
    th_ycbcr_buffer buffer;
    for (int i = 0; i < 3; ++i) {
        buffer[i].width = i ? cw : fw;
        buffer[i].height = i ? ch : fh;
        buffer[i].stride = buffer[i].width;
        buffer[i].data = planes[i].data();
    }
    for (int f = 0; f < params.frames; ++f) {
        for (int y = 0; y < params.height; ++y)
            for (int x = 0; x < params.width; ++x) {
                const YCbCr s = pixel(f, x, y);
                const int fx = params.picX + x, fy = params.picY + y;
                planes[0][size_t(fy) * size_t(fw) + size_t(fx)] = s.y;
                // Only pixels at even frame coordinates (per subsampled axis) set chroma. With
                // picX 4 under 4:2:0, picture x 0 lands on fx 4 and writes chroma column 2.
                if (fx % (1 << xs) == 0 && fy % (1 << ys) == 0) {
                    planes[1][size_t(fy >> ys) * size_t(cw) + size_t(fx >> xs)] = s.cb;
                    planes[2][size_t(fy >> ys) * size_t(cw) + size_t(fx >> xs)] = s.cr;
                }
            }
        if (th_encode_ycbcr_in(enc, buffer) != 0) break;
        // Passing 1 for the final frame lets the encoder mark its last packet as the end of the
        // stream.
        const int last = f + 1 == params.frames;
        while (th_encode_packetout(enc, last, &op) > 0) {
            ogg_stream_packetin(&os, &op);
            Drain(&os, &out, false);
        }
    }
    Drain(&os, &out, true);
    ogg_stream_clear(&os);
    th_encode_free(enc);
    return out;
}

bool WriteTheoraMovie(const std::string& path, const TheoraMovieParams& params, const TheoraPixelSource& pixel)
{
    const std::string data = EncodeTheoraMovie(params, pixel);
    if (data.empty()) return false;
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Each step runs even after an earlier one failed, so the file is always closed and any
    // failure leaves `ok` false.
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    // The rename comes after the sync, so `path` never holds a partly written movie.
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}
