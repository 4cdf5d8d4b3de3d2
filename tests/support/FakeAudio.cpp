/*
 * Supplies the device and decoder openers for FakeAudio: openSource answers from the test's
 * missing, undecodable and lengths settings, and the device turns each source into a
 * FakeAudioStream. Each stream adds itself to the shared State when constructed and removes itself
 * when destroyed, so FakeAudio::Streams lists only live ones. play, stop and Advance keep a simple
 * position model that a test drives by hand.
 */
#include "support/FakeAudio.h"

#include <algorithm>

namespace {

class FakeSource : public audio::Source {
public:
    FakeSource(std::string file, int64_t length, audio::Format format)
        : file_(std::move(file)), length_(length), format_(format)
    {
    }
    audio::Format format() const override { return format_; }
    // Reads no samples and seeks nowhere; the device takes only the file name, length and format
    // from a source.
    int read(int, int16_t*) override { return 0; }
    int64_t length() const override { return length_; }
    bool seek(int64_t) override { return true; }
    int64_t position() const override { return 0; }
    const std::string& file() const { return file_; }

private:
    std::string file_;
    int64_t length_;
    audio::Format format_;
};

class FakeDevice : public audio::Device {
public:
    explicit FakeDevice(std::shared_ptr<FakeAudio::State> state) : state_(std::move(state)) {}
    audio::StreamPtr openStream(const audio::SourcePtr& source, bool streamed) override
    {
        // The static cast takes the source to be a FakeSource, as openSource below makes.
        auto* src = static_cast<FakeSource*>(source.get());
        return audio::StreamPtr(
            new FakeAudioStream(state_, audio::DevicePtr(this), src->file(), streamed, src->length(), src->format()));
    }
    std::string name() const override { return "fake"; }
    bool isGlobal() const override { return false; }

private:
    std::shared_ptr<FakeAudio::State> state_;
};

} // namespace

FakeAudio::FakeAudio() : state_(std::make_shared<State>()) {}

KelmFramework::AudioOpeners FakeAudio::Openers()
{
    KelmFramework::AudioOpeners o;
    o.openDevice = [this]() -> audio::DevicePtr {
        // Counted even when the device is unavailable.
        ++deviceOpens;
        if (!deviceAvailable) return nullptr;
        lastDevice = audio::DevicePtr(new FakeDevice(state_));
        return lastDevice;
    };
    o.openSource = [this](const std::string& file, std::string* problem) -> audio::SourcePtr {
        if (problem) problem->clear();
        // A missing file gives null with an empty problem; an undecodable one gives null with a
        // reason.
        if (missing.count(file)) return nullptr;
        if (undecodable.count(file)) {
            if (problem) *problem = "not a sound file";
            return nullptr;
        }
        auto it = lengths.find(file);
        audio::Format f;
        f.channels = channels;
        f.sampleRate = sampleRate;
        // Files without a length entry get 44100 frames.
        return audio::SourcePtr(new FakeSource(file, it == lengths.end() ? 44100 : it->second, f));
    };
    return o;
}

std::vector<FakeAudioStream*> FakeAudio::Streams(const std::string& file) const
{
    std::vector<FakeAudioStream*> out;
    for (FakeAudioStream* s : state_->streams)
        if (s->file == file) out.push_back(s);
    return out;
}

FakeAudioStream::FakeAudioStream(std::shared_ptr<FakeAudio::State> state, audio::DevicePtr device, std::string f,
                                 bool s, int64_t length, audio::Format format)
    : file(std::move(f)), streamed(s), state_(std::move(state)), device_(std::move(device)), length_(length),
      format_(format)
{
    state_->streams.push_back(this);
}

FakeAudioStream::~FakeAudioStream()
{
    auto& v = state_->streams;
    // Removed by identity, so a destroyed stream no longer appears in Streams().
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    ++state_->streamsDestroyed;
}

void FakeAudioStream::play()
{
    if (playing_) return;
    // A stream that ended restarts from frame 0; one that was only stopped resumes at its
    // position.
    if (ended_) {
        position_ = 0;
        ended_ = false;
    }
    playing_ = true;
    ++plays;
}

void FakeAudioStream::stop()
{
    if (!playing_) return;
    playing_ = false;
    ++stops;
}

void FakeAudioStream::Advance(int64_t frames)
{
    if (!playing_) return;
    position_ += frames;
    // Example with length 100 at position 90: Advance(25) reaches 115, which loops to 15 with
    // repeat and ends the stream otherwise.
    if (position_ < length_) return;
    // A zero length cannot loop and ends instead, which also keeps the modulo from dividing by
    // zero.
    if (repeat_ && length_ > 0) position_ %= length_;
    else End();
}

void FakeAudioStream::End()
{
    // Ending by itself does not count as a stop.
    playing_ = false;
    ended_ = true;
    position_ = 0;
}
