/*
 * Reads a Theora video from an Ogg byte stream and returns decoded pictures as packed pixels,
 * which ConvertYUV and ConvertYUVRow turn into opaque ARGB. Open reads the start pages, keeps the
 * first Theora stream, decodes its headers and checks the format and picture size. It also keeps
 * the first video packet it meets, so DecodeNext returns that packet before any that NextPacket
 * pulls later. ReadPage fills the Ogg sync state from the input, FeedPage routes pages to the kept
 * stream, and DecodePacket and Pack turn one packet into one packed value per visible pixel. Close
 * frees all state, and Open calls it first, so a reader can be opened again.
 */
#include "src/Extended/TheoraReader.h"

#include <algorithm>

namespace KelmFramework {

namespace {

// Limits an intermediate channel value to 0..255: -20 gives 0 and 300 gives 255.
inline uint32_t Clamp255(int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }

} // namespace

// Expects Y in bits 16-23, Cb in bits 8-15 and Cr in bits 0-7, as Pack builds them. Each channel
// is computed in fixed point with 8 fraction bits, and 128 is added to round. Y=16 with Cb=Cr=128
// gives c=d=e=0 and (0+128)>>8=0 for every channel, which is black. Y=235 with neutral chroma
// gives (298*219+128)>>8=65390>>8=255 for every channel, which is white.
uint32_t ConvertYUV(uint32_t packed)
{
    const int c = 298 * (int((packed >> 16) & 0xFF) - 16);
    const int d = int((packed >> 8) & 0xFF) - 128;
    const int e = int(packed & 0xFF) - 128;
    const uint32_t r = Clamp255((c + 409 * e + 128) >> 8);
    const uint32_t g = Clamp255((c - 100 * d - 208 * e + 128) >> 8);
    const uint32_t b = Clamp255((c + 516 * d + 128) >> 8);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Gives each element the same value as ConvertYUV: the rounding 128 is folded into c, and min and
// max do the clamping. The __restrict qualifiers promise that packed and argb do not overlap.
void ConvertYUVRow(const uint32_t* __restrict packed, uint32_t* __restrict argb, int count)
{
    // Plain 32-bit arithmetic without branches or lookups, so the compiler
    // turns the loop into vector code (see CMakeLists.txt).
    for (int i = 0; i < count; ++i) {
        const uint32_t p = packed[i];
        const int c = int((p >> 16) & 0xFF) * 298 - 298 * 16 + 128;
        const int d = int((p >> 8) & 0xFF) - 128;
        const int e = int(p & 0xFF) - 128;
        const int r = std::min(std::max((c + 409 * e) >> 8, 0), 255);
        const int g = std::min(std::max((c - 100 * d - 208 * e) >> 8, 0), 255);
        const int b = std::min(std::max((c + 516 * d) >> 8, 0), 255);
        argb[i] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
}

// Owns one logical Ogg stream's state, which is initialised with the serial that FeedPage matches
// pages against and cleared on destruction. Copying is deleted so the state is cleared only once.
struct CTheoraReader::Stream {
    ogg_stream_state state;
    int serial = 0;
    explicit Stream(int s) : serial(s) { ogg_stream_init(&state, s); }
    ~Stream() { ogg_stream_clear(&state); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
};

CTheoraReader::CTheoraReader()
{
    // Neither allocates; Open fills them.
    th_info_init(&m_info);
    th_comment_init(&m_comment);
}

CTheoraReader::~CTheoraReader() { Close(); }

// Each step checks or resets its flag, so Close may run on a reader that is already closed, as
// Open and the destructor rely on. m_video is reset before m_streams is cleared because it points
// into that list.
void CTheoraReader::Close()
{
    if (m_decoder) th_decode_free(m_decoder);
    m_decoder = nullptr;
    if (m_setup) th_setup_free(m_setup);
    m_setup = nullptr;
    if (m_infoReady) {
        th_comment_clear(&m_comment);
        th_info_clear(&m_info);
        m_infoReady = false;
    }
    m_video = nullptr;
    m_streams.clear();
    if (m_syncReady) ogg_sync_clear(&m_sync);
    m_syncReady = false;
    m_firstPending = false;
    m_in.reset();
}

// Returns the next whole page and reads kReadChunk bytes whenever the sync state needs more. The
// bytes of a final short read are still written, and any page they complete is returned. After
// that, the failed stream state ends the loop with false.
bool CTheoraReader::ReadPage(ogg_page* page)
{
    for (;;) {
        const int r = ogg_sync_pageout(&m_sync, page);
        if (r == 1) return true;
        if (r < 0) continue; // bytes skipped while finding the next page
        if (!m_in || !*m_in) return false;
        char* buffer = ogg_sync_buffer(&m_sync, kReadChunk);
        if (!buffer) return false;
        m_in->read(buffer, kReadChunk);
        const std::streamsize got = m_in->gcount();
        if (got <= 0) return false;
        ogg_sync_wrote(&m_sync, long(got));
    }
}

// Pages whose serial is not in m_streams, which holds only the kept Theora stream, are dropped and
// still count as success. A page that ogg_stream_pagein refuses is dropped too. The result is
// false only when the buffered body passes kMaxPacketBytes; the reason then goes to m_damage.
bool CTheoraReader::FeedPage(ogg_page* page)
{
    const int serial = ogg_page_serialno(page);
    for (auto& s : m_streams) {
        if (s->serial != serial) continue;
        if (ogg_stream_pagein(&s->state, page) != 0) return true;
        // A packet continued over page after page is held whole until it
        // ends: bound what a file can make us keep.
        if (s->state.body_fill > kMaxPacketBytes) {
            m_damage = "a packet is larger than " + std::to_string(kMaxPacketBytes) + " bytes";
            return false;
        }
        return true;
    }
    return true;
}

// Once m_damage is set, this returns false on every call until Open clears it.
bool CTheoraReader::NextPacket(ogg_packet* packet)
{
    if (!m_video || !m_damage.empty()) return false;
    for (;;) {
        const int r = ogg_stream_packetout(&m_video->state, packet);
        if (r == 1) return true;
        if (r < 0) continue; // a gap in the stream: take the next packet
        ogg_page page;
        if (!ReadPage(&page)) return false;
        if (!FeedPage(&page)) return false;
    }
}

// On failure the reason goes to *why when why is given, with a recorded m_damage taking precedence
// over the generic text. Close then leaves the reader closed.
CTheoraReader::Status CTheoraReader::Open(std::unique_ptr<std::istream> in, std::string* why)
{
    Close();
    auto fail = [&](Status status, const std::string& text) {
        if (why) *why = m_damage.empty() ? text : m_damage;
        Close();
        return status;
    };
    m_damage.clear();
    m_in = std::move(in);
    ogg_sync_init(&m_sync);
    m_syncReady = true;

    // The streams' first pages come first in an Ogg file. The first page of
    // any other kind ends this phase.
    ogg_page page;
    while (ReadPage(&page)) {
        // The first page that is not a start page is fed rather than dropped, because it may
        // already carry video packets.
        if (!ogg_page_bos(&page)) {
            if (!FeedPage(&page)) return fail(Status::BadHeaders, "");
            break;
        }
        // A Stream is made for every start page. Unless it proves to be Theora and is kept, it is
        // destroyed at the end of the iteration.
        auto stream = std::make_unique<Stream>(ogg_page_serialno(&page));
        if (m_video) continue; // a second Theora stream, or another kind: ignored
        th_info_init(&m_info);
        th_comment_init(&m_comment);
        m_infoReady = true;
        ogg_packet packet;
        // th_decode_headerin returns a positive value for a header packet, so the first packet of
        // a Theora start page must decode as one.
        bool isTheora = ogg_stream_pagein(&stream->state, &page) == 0 &&
                        ogg_stream_packetout(&stream->state, &packet) == 1 &&
                        th_decode_headerin(&m_info, &m_comment, &m_setup, &packet) >= 1;
        if (!isTheora) {
            th_comment_clear(&m_comment);
            th_info_clear(&m_info);
            m_infoReady = false;
            continue;
        }
        m_streams.push_back(std::move(stream));
        m_video = m_streams.back().get();
    }
    if (!m_video) return fail(Status::NoTheora, "no Theora stream");

    // The remaining headers, up to the first video packet. The end of the
    // file before that leaves the movie unplayable.
    for (;;) {
        // A result of 0 means the first video packet has arrived. That packet stays in
        // m_firstPacket, and m_firstPending makes DecodeNext decode it first.
        if (!NextPacket(&m_firstPacket)) return fail(Status::BadHeaders, "the file ends inside the Theora headers");
        const int r = th_decode_headerin(&m_info, &m_comment, &m_setup, &m_firstPacket);
        if (r == 0) break;
        if (r < 0) return fail(Status::BadHeaders, "the Theora headers do not decode");
    }
    if (m_info.pixel_fmt != TH_PF_420)
        return fail(Status::UnsupportedFormat, "pixel format other than 4:2:0");
    // Example with a 320-wide frame: pic_x 8 plus pic_width 320 gives 328, so the picture is
    // refused.
    if (m_info.pic_width == 0 || m_info.pic_height == 0 || m_info.frame_width > unsigned(kMaxPictureSide) ||
        m_info.frame_height > unsigned(kMaxPictureSide) || m_info.pic_x + m_info.pic_width > m_info.frame_width ||
        m_info.pic_y + m_info.pic_height > m_info.frame_height)
        return fail(Status::UnsupportedFormat, "picture size " + std::to_string(m_info.pic_width) + "x" +
                                                   std::to_string(m_info.pic_height) + " out of bounds");
    m_decoder = th_decode_alloc(&m_info, m_setup);
    if (!m_decoder) return fail(Status::BadHeaders, "the Theora decoder refuses the headers");
    m_firstPending = true;
    return Status::Ok;
}

// Returns End when the reader is not open or no packet is left, and Skipped when the packet gives
// no new picture or the picture does not fit the planes.
CTheoraReader::Packet CTheoraReader::DecodeNext(std::vector<uint32_t>* packed)
{
    if (!m_decoder) return Packet::End;
    ogg_packet packet;
    ogg_packet* p = &packet;
    if (m_firstPending) {
        m_firstPending = false;
        p = &m_firstPacket;
    } else if (!NextPacket(&packet)) {
        return Packet::End;
    }
    return DecodePacket(p, packed) ? Packet::Frame : Packet::Skipped;
}

bool CTheoraReader::DecodePacket(ogg_packet* packet, std::vector<uint32_t>* packed)
{
    // 0 is a new picture; a repeated picture (TH_DUPFRAME) or an error gives
    // nothing to show.
    if (th_decode_packetin(m_decoder, packet, nullptr) != 0) return false;
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(m_decoder, planes) != 0) return false;
    return Pack(planes, packed);
}

// Writes the visible pixels in row order into *packed. Chroma planes have half resolution in both
// directions, so the pixel at (x,y) takes its chroma from (x>>1, y>>1).
bool CTheoraReader::Pack(const th_ycbcr_buffer planes, std::vector<uint32_t>* packed) const
{
    const int w = PictureWidth(), h = PictureHeight(), px = PictureX(), py = PictureY();
    // The picture and its chroma must lie inside the decoded planes.
    if (px + w > planes[0].width || py + h > planes[0].height) return false;
    // For px=1 and w=4, the chroma columns used run from 0 to (1+4-1)>>1=2, so both chroma planes
    // must be at least 3 wide. Rows follow the same rule.
    const int cx0 = px >> 1, cy0 = py >> 1, cx1 = (px + w - 1) >> 1, cy1 = (py + h - 1) >> 1;
    for (int i = 1; i < 3; ++i)
        if (cx1 >= planes[i].width || cy1 >= planes[i].height || cx0 < 0 || cy0 < 0) return false;
    packed->resize(size_t(w) * size_t(h));
    uint32_t* out = packed->data();
    for (int row = 0; row < h; ++row) {
        const unsigned char* yRow = planes[0].data + long(py + row) * planes[0].stride + px;
        const long crow = (py + row) >> 1;
        const unsigned char* cbRow = planes[1].data + crow * planes[1].stride;
        const unsigned char* crRow = planes[2].data + crow * planes[2].stride;
        for (int col = 0; col < w; ++col) {
            const int c = (px + col) >> 1;
            *out++ = uint32_t(yRow[col]) << 16 | uint32_t(cbRow[c]) << 8 | crRow[c];
        }
    }
    return true;
}

} // namespace KelmFramework
