// The movie's cost per frame on the game's own intro, data/video/loading.ogg
// (1024x768): Theora decoding with the copy the queue keeps, the conversion
// to ARGB into the texture's pixels, and the upload (real OpenGL, offscreen,
// finished on the thread that draws); and, frame by frame in the same run, a reference
// decoder writing ARGB: libtheora decoding to planes and a table-driven
// integer conversion of each 2 x 2 block into a plain buffer. The figure to
// watch is the ratio of our whole frame to the reference (goal: at most 2).
// A second benchmark runs the movie entity itself, one update per frame; its
// frame against the sum of the three parts measured alone shows what the
// entity adds by waiting (goal: at most 1.1).
//
// Run headless with SDL_VIDEODRIVER=offscreen (set by default here). The data
// is read from the source tree (found from this file's path, or KV_APP_DIR).
#include "bench/BenchEngine.h"
#include "engine/GX_Impl.h"
#include "platform/GLDevice.h"
#include "src/Extended/Movie/MovieEntity.h"
#include "src/Extended/Movie/MovieFrame.h"
#include "src/Extended/Movie/TheoraReader.h"

#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace KelmFramework;

namespace {

std::string MoviePath()
{
    if (const char* dir = std::getenv("KV_APP_DIR")) return std::string(dir) + "/data/video/loading.ogg";
    // The file's path may be relative to the build folder; the movie entity
    // reads relative names from the game's folder.
    std::string file = std::filesystem::absolute(__FILE__).string();
    std::string dir = file.substr(0, file.find_last_of('/'));
    return dir.substr(0, dir.find_last_of('/')) + "/data/video/loading.ogg";
}

const std::string& MovieBytes()
{
    static const std::string bytes = [] {
        std::ifstream in(MoviePath(), std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }();
    return bytes;
}

GX_Impl* g_gx = nullptr;
// Per frame: decode, conversion and upload each measured alone, summed; and
// the movie entity's whole frame.
double g_partsMs = 0, g_entityMs = 0;

bool StartEngine()
{
    g_gx = kbench::StartEngine("/tmp/kv_bench_movie.log", 1024, 768);
    return g_gx != nullptr;
}

void StopEngine()
{
    kbench::StopEngine(g_gx);
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// ---- the reference ----

// Table-driven integer conversion, the usual fast scalar form: the products
// come from tables, the chroma terms once per 2 x 2 block, and the clamp
// from a table. Same formula, same words.
struct Tables {
    int y[256], rv[256], gu[256], gv[256], bu[256];
    uint8_t clip[1024]; // index: value >> 8, plus 384
    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            y[i] = 298 * (i - 16) + 128;
            rv[i] = 409 * (i - 128);
            gu[i] = -100 * (i - 128);
            gv[i] = -208 * (i - 128);
            bu[i] = 516 * (i - 128);
        }
        for (int i = 0; i < 1024; ++i) clip[i] = uint8_t(i < 384 ? 0 : i > 384 + 255 ? 255 : i - 384);
    }
};

void ReferenceConvert(const Tables& t, const th_ycbcr_buffer planes, const th_info& info, uint32_t* out)
{
    const int w = int(info.pic_width), h = int(info.pic_height), px = int(info.pic_x), py = int(info.pic_y);
    for (int row = 0; row < h; ++row) {
        const unsigned char* yr = planes[0].data + long(py + row) * planes[0].stride + px;
        const long crow = (py + row) >> 1;
        const unsigned char* ur = planes[1].data + crow * planes[1].stride + (px >> 1);
        const unsigned char* vr = planes[2].data + crow * planes[2].stride + (px >> 1);
        uint32_t* o = out + size_t(row) * size_t(w);
        for (int col = 0; col + 1 < w; col += 2) {
            const int u = ur[col >> 1], v = vr[col >> 1];
            const int rv = t.rv[v], g = t.gu[u] + t.gv[v], bu = t.bu[u];
            for (int k = 0; k < 2; ++k) {
                const int c = t.y[yr[col + k]];
                o[col + k] = 0xFF000000u | uint32_t(t.clip[((c + rv) >> 8) + 384]) << 16 |
                             uint32_t(t.clip[((c + g) >> 8) + 384]) << 8 | t.clip[((c + bu) >> 8) + 384];
            }
        }
    }
}

// libtheora on the Ogg pages of the one video stream, nothing else.
class ReferenceDecoder {
public:
    ReferenceDecoder() { Open(); }
    ~ReferenceDecoder() { Close(); }
    const th_info& Info() const { return info_; }

    // The next new picture's planes; reopens the file at its end.
    bool Next(th_ycbcr_buffer planes)
    {
        for (int tries = 0; tries < 100000; ++tries) {
            ogg_packet packet;
            if (firstPending_) {
                packet = first_;
                firstPending_ = false;
            } else if (!NextPacket(&packet)) {
                Close();
                Open();
                continue;
            }
            if (th_decode_packetin(dec_, &packet, nullptr) != 0) continue; // a repeat
            return th_decode_ycbcr_out(dec_, planes) == 0;
        }
        return false;
    }

private:
    bool NextPacket(ogg_packet* packet)
    {
        for (;;) {
            if (ready_ && ogg_stream_packetout(&stream_, packet) == 1) return true;
            ogg_page page;
            while (ogg_sync_pageout(&sync_, &page) != 1) {
                if (pos_ >= MovieBytes().size()) return false;
                const size_t n = std::min<size_t>(8192, MovieBytes().size() - pos_);
                std::memcpy(ogg_sync_buffer(&sync_, long(n)), MovieBytes().data() + pos_, n);
                ogg_sync_wrote(&sync_, long(n));
                pos_ += n;
            }
            if (!ready_) {
                ogg_stream_init(&stream_, ogg_page_serialno(&page));
                ready_ = true;
            }
            if (ogg_page_serialno(&page) == stream_.serialno) ogg_stream_pagein(&stream_, &page);
        }
    }
    void Open()
    {
        ogg_sync_init(&sync_);
        th_info_init(&info_);
        th_comment_init(&comment_);
        pos_ = 0;
        while (NextPacket(&first_) && th_decode_headerin(&info_, &comment_, &setup_, &first_) > 0) {}
        dec_ = th_decode_alloc(&info_, setup_);
        firstPending_ = dec_ != nullptr; // the first video packet
    }
    void Close()
    {
        if (dec_) th_decode_free(dec_);
        dec_ = nullptr;
        if (setup_) th_setup_free(setup_);
        setup_ = nullptr;
        th_comment_clear(&comment_);
        th_info_clear(&info_);
        if (ready_) ogg_stream_clear(&stream_);
        ready_ = false;
        ogg_sync_clear(&sync_);
    }

    ogg_sync_state sync_{};
    ogg_stream_state stream_{};
    bool ready_ = false;
    size_t pos_ = 0;
    th_info info_{};
    th_comment comment_{};
    th_setup_info* setup_ = nullptr;
    th_dec_ctx* dec_ = nullptr;
    ogg_packet first_{};
    bool firstPending_ = false;
};

// ---- our path, phase by phase, against the reference ----

void BM_MovieFrameAgainstReference(benchmark::State& state)
{
    if (MovieBytes().empty()) {
        state.SkipWithError("no data/video/loading.ogg");
        return;
    }
    if (!StartEngine()) {
        state.SkipWithError("no engine");
        return;
    }
    CTheoraReader reader;
    reader.Open(std::make_unique<std::istringstream>(MovieBytes()));
    const int w = reader.PictureWidth(), h = reader.PictureHeight();
    gxTexture tex = g_gx->Texture_New(w, h);
    CMovieFrame frame;
    ReferenceDecoder reference;
    const Tables tables;
    std::vector<uint32_t> refOut(size_t(w) * size_t(h)), check(refOut.size());
    double decode = 0, convert = 0, upload = 0, pixelwise = 0, ref = 0;
    bool same = true;
    int frames = 0;
    for (auto _ : state) {
        // Our frame: decode and keep, convert into the locked pixels, upload.
        Clock::time_point t0 = Clock::now();
        CTheoraReader::Packet got;
        while ((got = reader.DecodeNext(&frame)) != CTheoraReader::Packet::Frame) {
            if (got == CTheoraReader::Packet::End) {
                reader.Open(std::make_unique<std::istringstream>(MovieBytes()));
                t0 = Clock::now();
            }
        }
        const Clock::time_point t1 = Clock::now();
        uint32_t* pixels = g_gx->Texture_MapPixels(tex, false, 0, 0, w, h);
        ConvertYCbCr(frame.Planes(), pixels, size_t(g_gx->Texture_Width(tex, false)));
        const Clock::time_point t2 = Clock::now();
        g_gx->Texture_UnmapPixels(tex);
        platform::FinishDrawing();
        const Clock::time_point t3 = Clock::now();
        // The reference decoder writing the same frame as ARGB.
        th_ycbcr_buffer planes;
        const bool decoded = reference.Next(planes);
        if (decoded) ReferenceConvert(tables, planes, reference.Info(), refOut.data());
        const Clock::time_point t4 = Clock::now();
        // The conversion one pixel at a time, as it was.
        ConvertYCbCrPixelwise(frame.Planes(), check.data(), size_t(w));
        const Clock::time_point t5 = Clock::now();
        if (frames == 0 && decoded) same = check == refOut;
        decode += Ms(t0, t1);
        convert += Ms(t1, t2);
        upload += Ms(t2, t3);
        ref += Ms(t3, t4);
        pixelwise += Ms(t4, t5);
        ++frames;
        benchmark::DoNotOptimize(refOut.data());
    }
    g_gx->Texture_Delete(tex);
    StopEngine();
    if (!same) state.SkipWithError("the reference's first frame differs from ours");
    const double n = frames > 0 ? frames : 1;
    state.counters["decode_ms"] = decode / n;
    state.counters["convert_ms"] = convert / n;
    state.counters["upload_ms"] = upload / n;
    state.counters["frame_ms"] = (decode + convert + upload) / n;
    g_partsMs = (decode + convert + upload) / n;
    state.counters["pixelwise_convert_ms"] = pixelwise / n;
    state.counters["reference_ms"] = ref / n;
    state.counters["ratio"] = ref > 0 ? (decode + convert + upload) / ref : 0;
}
BENCHMARK(BM_MovieFrameAgainstReference)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The movie entity as the game runs it: one update per frame shows one frame
// (convert and upload) and decodes one ahead.
void BM_MovieEntityFrame(benchmark::State& state)
{
    if (MovieBytes().empty() || !StartEngine()) {
        state.SkipWithError("no movie or no engine");
        return;
    }
    {
        CMovieEntity movie;
        movie.SetRepeat(true);
        movie.PlayMovie(MoviePath(), "");
        if (!movie.IsPlaying()) state.SkipWithError("the movie does not play");
        uint32_t fpsNum = 25, fpsDen = 1;
        {
            CTheoraReader probe;
            probe.Open(std::make_unique<std::istringstream>(MovieBytes()));
            if (probe.FpsNumerator() && probe.FpsDenominator()) {
                fpsNum = probe.FpsNumerator();
                fpsDen = probe.FpsDenominator();
            }
        }
        const float step = float(fpsDen) / float(fpsNum);
        double total = 0;
        int frames = 0;
        for (auto _ : state) {
            const Clock::time_point t0 = Clock::now();
            movie.Update(step);
            platform::FinishDrawing();
            total += Ms(t0, Clock::now());
            ++frames;
        }
        g_entityMs = frames > 0 ? total / frames : 0;
        state.counters["entity_frame_ms"] = g_entityMs;
    }
    StopEngine();
}
BENCHMARK(BM_MovieEntityFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    double load[3] = {0, 0, 0};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_partsMs > 0 && g_entityMs > 0) {
        std::printf(
            "movie entity frame %.3f ms; decode + conversion + upload alone %.3f ms: ratio %.2f (goal <= 1.1)\n",
            g_entityMs, g_partsMs, g_entityMs / g_partsMs);
    }
    return 0;
}
