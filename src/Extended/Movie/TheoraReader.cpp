/*
 * Pulls Ogg pages from the input in kReadChunk pieces and keeps stream state only for the first
 * Theora stream among the opening pages. Packets of that stream are decoded into CMovieFrame
 * copies. Open has to succeed before DecodeNext yields anything: it parses header packets until a
 * video packet appears, checks format and size, allocates the decoder and holds that first packet
 * back for DecodeNext. Close is called by Open, by every failing Open path and by the destructor,
 * so it releases only what was set up.
 */
#include "src/Extended/Movie/TheoraReader.h"

#include <algorithm>

namespace KelmFramework {

// Owns one logical stream's libogg state from init to clear. It cannot be copied, so the state is
// cleared once, and it is held through unique_ptr so that m_video keeps pointing at the same
// object while m_streams changes.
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

CTheoraReader::~CTheoraReader()
{
    Close();
}

void CTheoraReader::Close()
{
    // Each part is released only if it was set up, so Close works on a reader never opened, half
    // opened or already closed; m_video is dropped together with the streams it points into.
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

bool CTheoraReader::ReadPage(ogg_page* page)
{
    for (;;) {
        const int r = ogg_sync_pageout(&m_sync, page);
        if (r == 1) return true;
        // A negative result means sync was lost and bytes were skipped; the next call looks for
        // the following page in data already buffered.
        if (r < 0) continue; // bytes skipped while finding the next page
        if (!m_in || !*m_in) return false;
        char* buffer = ogg_sync_buffer(&m_sync, kReadChunk);
        if (!buffer) return false;
        // A short final read still hands its gcount bytes to libogg. Input ends only when a read
        // yields nothing or the stream is already in a failed state.
        m_in->read(buffer, kReadChunk);
        const std::streamsize got = m_in->gcount();
        if (got <= 0) return false;
        ogg_sync_wrote(&m_sync, long(got));
    }
}

bool CTheoraReader::FeedPage(ogg_page* page)
{
    const int serial = ogg_page_serialno(page);
    for (auto& s : m_streams) {
        if (s->serial != serial) continue;
        // A page libogg refuses is dropped without ending reading, as are pages whose serial
        // matches no kept stream (the return after the loop).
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

bool CTheoraReader::NextPacket(ogg_packet* packet)
{
    // Damage is sticky: once a bound has been broken, no further packet comes until Open clears
    // m_damage.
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
        if (!ogg_page_bos(&page)) {
            // The first page that does not begin a stream may already carry header data for the
            // video stream, so it is fed before the loop ends. A packet over kMaxPacketBytes fails
            // Open, with m_damage as the reason.
            if (!FeedPage(&page)) return fail(Status::BadHeaders, "");
            break;
        }
        // A Stream is made for every beginning page to test it, but only the first Theora one is
        // kept. The others are destroyed at the end of their iteration, so FeedPage later drops
        // their pages.
        auto stream = std::make_unique<Stream>(ogg_page_serialno(&page));
        if (m_video) continue; // a second Theora stream, or another kind: ignored
        // Reinitialised for each candidate, so a stream that is not Theora leaves no header state
        // behind; m_infoReady lets Close clear it if Open fails midway.
        th_info_init(&m_info);
        th_comment_init(&m_comment);
        m_infoReady = true;
        ogg_packet packet;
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
        // th_decode_headerin returns a positive value for each header packet and 0 for the first
        // video packet, which stays in m_firstPacket for DecodeNext.
        if (!NextPacket(&m_firstPacket)) return fail(Status::BadHeaders, "the file ends inside the Theora headers");
        const int r = th_decode_headerin(&m_info, &m_comment, &m_setup, &m_firstPacket);
        if (r == 0) break;
        if (r < 0) return fail(Status::BadHeaders, "the Theora headers do not decode");
    }
    if (m_info.pixel_fmt != TH_PF_420 && m_info.pixel_fmt != TH_PF_422 && m_info.pixel_fmt != TH_PF_444)
        return fail(Status::UnsupportedFormat, "reserved pixel format");
    // Frame sides of at most kMaxPictureSide bound the decoder's planes, and the picture rectangle
    // has to lie within the frame.
    if (m_info.pic_width == 0 || m_info.pic_height == 0 || m_info.frame_width > unsigned(kMaxPictureSide) ||
        m_info.frame_height > unsigned(kMaxPictureSide) || m_info.pic_x + m_info.pic_width > m_info.frame_width ||
        m_info.pic_y + m_info.pic_height > m_info.frame_height)
        return fail(Status::UnsupportedFormat, "picture size " + std::to_string(m_info.pic_width) + "x" +
                                                   std::to_string(m_info.pic_height) + " out of bounds");
    m_decoder = th_decode_alloc(&m_info, m_setup);
    if (!m_decoder) return fail(Status::BadHeaders, "the Theora decoder refuses the headers");
    // Makes DecodeNext decode the held packet before any later packet is read from the stream.
    m_firstPending = true;
    return Status::Ok;
}

CTheoraReader::Packet CTheoraReader::DecodeNext(CMovieFrame* frame)
{
    // No decoder means Open failed or was never called, or Close ran; every later call returns End
    // as well.
    if (!m_decoder) return Packet::End;
    ogg_packet packet;
    ogg_packet* p = &packet;
    if (m_firstPending) {
        m_firstPending = false;
        p = &m_firstPacket;
    } else if (!NextPacket(&packet)) {
        return Packet::End;
    }
    return DecodePacket(p, frame) ? Packet::Frame : Packet::Skipped;
}

bool CTheoraReader::DecodePacket(ogg_packet* packet, CMovieFrame* frame)
{
    // 0 is a new picture; a repeated picture (TH_DUPFRAME) or an error gives
    // nothing to show.
    if (th_decode_packetin(m_decoder, packet, nullptr) != 0) return false;
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(m_decoder, planes) != 0) return false;
    return Keep(planes, frame);
}

bool CTheoraReader::Keep(const th_ycbcr_buffer planes, CMovieFrame* frame) const
{
    YCbCrPlanes in;
    // Bit 0 of the pixel format marks full horizontal chroma and bit 1 full vertical chroma.
    // TH_PF_420 (0) gives xdec = ydec = 1, TH_PF_422 (2) gives xdec = 1 and ydec = 0, and
    // TH_PF_444 (3) gives both 0.
    in.xdec = (m_info.pixel_fmt & 1) ? 0 : 1;
    in.ydec = (m_info.pixel_fmt & 2) ? 0 : 1;
    in.x = PictureX();
    in.y = PictureY();
    in.width = PictureWidth();
    in.height = PictureHeight();
    // The picture and its chroma must lie inside the decoded planes.
    if (in.x + in.width > planes[0].width || in.y + in.height > planes[0].height) return false;
    const int cx1 = (in.x + in.width - 1) >> in.xdec, cy1 = (in.y + in.height - 1) >> in.ydec;
    for (int i = 1; i < 3; ++i)
        if (cx1 >= planes[i].width || cy1 >= planes[i].height) return false;
    for (int i = 0; i < 3; ++i) {
        in.data[i] = planes[i].data;
        in.stride[i] = planes[i].stride;
    }
    frame->Assign(in);
    return true;
}

} // namespace KelmFramework
