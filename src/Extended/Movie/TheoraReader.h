// Reading Theora video out of an Ogg file: pages are demultiplexed with
// libogg, the one Theora stream's headers are parsed and its packets decoded
// with libtheora, and each decoded picture is copied out of the decoder (its
// planes cut to the picture) for later conversion to ARGB.
//
// Bounds: a file may not make the reader hold a picture larger than
// kMaxPictureSide in either direction, nor a packet larger than
// kMaxPacketBytes; such files count as damaged.
#pragma once

#include "src/Extended/Movie/MovieFrame.h"

#include <theora/theoradec.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace KelmFramework {

class CTheoraReader {
public:
    static const int kMaxPictureSide = 4096;
    static const long kMaxPacketBytes = 16L << 20;
    static const int kReadChunk = 8192;

    enum class Status {
        Ok,
        NoTheora,         // no Theora stream among the file's streams
        BadHeaders,       // the headers end early or do not decode
        UnsupportedFormat // a reserved pixel format, or a picture too large
    };
    enum class Packet {
        Frame,   // a new picture was kept
        Skipped, // the packet did not decode or repeated the previous picture
        End      // no further packet of the video stream
    };

    CTheoraReader();
    ~CTheoraReader();
    CTheoraReader(const CTheoraReader&) = delete;
    CTheoraReader& operator=(const CTheoraReader&) = delete;

    // Reads the headers up to the first video packet. On anything but Ok the
    // reader is closed again; `why` then says what was wrong.
    Status Open(std::unique_ptr<std::istream> in, std::string* why = nullptr);
    void Close();
    bool IsOpen() const { return m_decoder != nullptr; }

    // Decodes the next packet of the video stream; a new picture is copied
    // into `frame` (PictureWidth() x PictureHeight() pixels).
    Packet DecodeNext(CMovieFrame* frame);

    int FrameWidth() const { return int(m_info.frame_width); }
    int FrameHeight() const { return int(m_info.frame_height); }
    int PictureWidth() const { return int(m_info.pic_width); }
    int PictureHeight() const { return int(m_info.pic_height); }
    int PictureX() const { return int(m_info.pic_x); }
    int PictureY() const { return int(m_info.pic_y); }
    uint32_t FpsNumerator() const { return m_info.fps_numerator; }
    uint32_t FpsDenominator() const { return m_info.fps_denominator; }

private:
    struct Stream;
    bool ReadPage(ogg_page* page);
    // Feeds a page to the stream of its serial number, if that is kept.
    bool FeedPage(ogg_page* page);
    bool NextPacket(ogg_packet* packet);
    bool DecodePacket(ogg_packet* packet, CMovieFrame* frame);
    bool Keep(const th_ycbcr_buffer planes, CMovieFrame* frame) const;

    std::unique_ptr<std::istream> m_in;
    ogg_sync_state m_sync;
    bool m_syncReady = false;
    std::vector<std::unique_ptr<Stream>> m_streams;
    Stream* m_video = nullptr;
    th_info m_info;
    th_comment m_comment;
    bool m_infoReady = false;
    th_setup_info* m_setup = nullptr;
    th_dec_ctx* m_decoder = nullptr;
    ogg_packet m_firstPacket{};
    bool m_firstPending = false;
    std::string m_damage; // set when a packet or a picture broke a bound
};

} // namespace KelmFramework
