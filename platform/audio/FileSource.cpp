// Sound files decoded with libsndfile, which finds the format from the file's
// header (Ogg Vorbis, WAV and the rest it supports).
#include "platform/audio/Audio.h"

#include "platform/File.h"
#include "platform/Path.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <vector>

namespace audio {
namespace {

class FileSource final : public Source {
public:
    FileSource(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
    ~FileSource() override { sf_close(file_); }

    Format format() const override
    {
        Format f;
        f.channels = info_.channels;
        f.sampleRate = info_.samplerate;
        f.sampleFormat = SampleFormat::S16;
        return f;
    }

    int read(int frames, int16_t* out) override
    {
        if (frames <= 0) return 0;
        // Read as float and clip ourselves: decoded Vorbis may overshoot 1.0,
        // which a plain conversion to 16 bits would wrap around.
        scratch_.resize(static_cast<size_t>(frames) * info_.channels);
        sf_count_t got = sf_readf_float(file_, scratch_.data(), frames);
        if (got <= 0) return 0;
        const size_t n = static_cast<size_t>(got) * info_.channels;
        for (size_t i = 0; i < n; ++i) {
            float v = scratch_[i] * 32767.0f;
            v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
            out[i] = static_cast<int16_t>(std::lrint(v));
        }
        position_ += got;
        return static_cast<int>(got);
    }

    int64_t length() const override { return info_.frames > 0 ? info_.frames : 0; }

    bool seek(int64_t frame) override
    {
        if (frame < 0) frame = 0;
        if (info_.frames > 0 && frame > info_.frames) frame = info_.frames;
        sf_count_t at = sf_seek(file_, frame, SEEK_SET);
        if (at < 0) return false;
        position_ = at;
        return true;
    }

    int64_t position() const override { return position_; }

private:
    SNDFILE* file_;
    SF_INFO info_;
    int64_t position_ = 0;
    std::vector<float> scratch_;
};

} // namespace

SourcePtr openSource(const std::string& path, std::string* problem)
{
    if (problem) problem->clear();
    // Data authored on Windows: backslashes, and letter case that may not
    // match the files on disk. Over-long names come back empty.
    const std::string file = platform::Resolved(platform::DataPath(path));
    struct stat st;
    if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;

    SF_INFO info = {};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
    if (!sf) {
        if (problem) *problem = sf_strerror(nullptr);
        return nullptr;
    }
    // A header can claim anything; refuse what no mixer can play.
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 384000) {
        if (problem) *problem = "unsupported channel count or sample rate";
        sf_close(sf);
        return nullptr;
    }
    return SourcePtr(new FileSource(sf, info));
}

StreamPtr openSound(const DevicePtr& device, const SourcePtr& source, bool streamed)
{
    if (!device || !source) return nullptr;
    return device->openStream(source, streamed);
}

} // namespace audio
