// The output device on OpenAL: one context per device, one AL source per
// stream. Whole sounds play one AL buffer; streamed sounds play a short queue
// of AL buffers that a worker thread of the device refills while they play,
// so music goes on while the main thread is busy loading.
//
// Threads: every call of the interface comes from the main thread. The worker
// touches only the StreamedSound objects in its device's list, and only under
// each one's mutex_; it holds no references, calls nothing above this file
// and never deletes anything. A stream leaves the list (waiting for a pass in
// progress) before any of its state goes, and the device joins the worker
// before it goes. The mixer's own state is OpenAL's, which locks it itself.
#include "platform/audio/Audio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {
namespace {

class ALDevice;

// Everything process-wide: the one open device, the window focus, and the
// current AL context (OpenAL keeps one per process).
std::mutex g_lock;
ALDevice* g_device = nullptr;
bool g_focused = true;

float clampGain(float v)
{
    // NaN fails both comparisons and ends up silent.
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// Output channels: mono and stereo play as they are; more are folded into
// stereo (even channels left, odd channels right).
int outChannels(int channels)
{
    return channels >= 2 ? 2 : 1;
}

ALenum alFormat(int outCh)
{
    return outCh == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// Reads up to `frames` frames of `src` as mono or stereo into `out`
// (frames * outChannels samples); returns the frames read.
int readFrames(Source& src, int channels, int frames, int16_t* out, std::vector<int16_t>& scratch)
{
    if (channels <= 2) return src.read(frames, out);
    scratch.resize(static_cast<size_t>(frames) * channels);
    int got = src.read(frames, scratch.data());
    for (int f = 0; f < got; ++f) {
        const int16_t* in = &scratch[static_cast<size_t>(f) * channels];
        int32_t l = 0, r = 0;
        int nl = 0, nr = 0;
        for (int c = 0; c < channels; ++c) {
            if (c % 2 == 0) {
                l += in[c];
                ++nl;
            } else {
                r += in[c];
                ++nr;
            }
        }
        out[2 * f] = static_cast<int16_t>(l / nl);
        out[2 * f + 1] = static_cast<int16_t>(r / nr);
    }
    return got;
}

ALuint newSource()
{
    ALuint id = 0;
    alGenSources(1, &id);
    if (id == 0 || !alIsSource(id)) return 0;
    // Plain playback: no distance model, no panning of mono sounds.
    alSourcei(id, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(id, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(id, AL_ROLLOFF_FACTOR, 0.0f);
    return id;
}

ALint sourceState(ALuint id)
{
    ALint state = AL_INITIAL;
    alGetSourcei(id, AL_SOURCE_STATE, &state);
    return state;
}

class StreamedSound;

class ALDevice final : public Device {
public:
    ALDevice(ALCdevice* dev, ALCcontext* ctx, bool global, std::string name)
        : dev_(dev), ctx_(ctx), global_(global), name_(std::move(name)),
          canTellLoss_(alcIsExtensionPresent(dev, "ALC_EXT_disconnect") == ALC_TRUE)
    {
    }

    ~ALDevice() override
    {
        {
            std::lock_guard<std::mutex> lk(workMutex_);
            quit_ = true;
        }
        workWake_.notify_all();
        if (worker_.joinable()) worker_.join();

        std::lock_guard<std::mutex> lk(g_lock);
        if (g_device == this) g_device = nullptr;
        if (alcGetCurrentContext() == ctx_) alcMakeContextCurrent(nullptr);
        alcDestroyContext(ctx_);
        alcCloseDevice(dev_);
    }

    StreamPtr openStream(const SourcePtr& source, bool streamed) override;
    std::string name() const override { return name_; }
    bool isGlobal() const override { return global_; }

    // Under g_lock.
    void applyFocus() { alListenerf(AL_GAIN, (global_ || g_focused) ? 1.0f : 0.0f); }

    void addStreamed(StreamedSound* s)
    {
        std::lock_guard<std::mutex> lk(workMutex_);
        streamed_.push_back(s);
        if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    }

    // Waits for a refill pass in progress, so the worker never sees the
    // stream again once this returns.
    void removeStreamed(StreamedSound* s)
    {
        std::lock_guard<std::mutex> lk(workMutex_);
        streamed_.erase(std::remove(streamed_.begin(), streamed_.end(), s), streamed_.end());
    }

private:
    void work();

    // False once the output is gone (a sound card unplugged): its voices stop
    // by themselves, and refilling them would decode the music in a loop.
    bool connected()
    {
        ALCint connected = ALC_TRUE;
        if (canTellLoss_) alcGetIntegerv(dev_, ALC_CONNECTED, 1, &connected);
        return connected != ALC_FALSE;
    }

    ALCdevice* dev_;
    ALCcontext* ctx_;
    bool global_;
    std::string name_;
    const bool canTellLoss_;

    std::mutex workMutex_; // guards streamed_ and quit_; held during a pass
    std::condition_variable workWake_;
    std::vector<StreamedSound*> streamed_;
    bool quit_ = false;
    std::thread worker_;
};

// A sound decoded whole into one AL buffer. Only AL calls and atomics: OpenAL
// does its own locking.
class WholeSound final : public Stream {
public:
    WholeSound(DevicePtr device, ALuint source, ALuint buffer, Format format, int64_t length)
        : device_(std::move(device)), source_(source), buffer_(buffer), format_(format), length_(length)
    {
    }

    ~WholeSound() override
    {
        alSourceStop(source_);
        alSourcei(source_, AL_BUFFER, 0);
        alDeleteSources(1, &source_);
        alDeleteBuffers(1, &buffer_);
    }

    void play() override
    {
        // Paused: resumes; stopped at its end or never started: from the start.
        if (sourceState(source_) != AL_PLAYING) alSourcePlay(source_);
    }
    void stop() override
    {
        if (sourceState(source_) == AL_PLAYING) alSourcePause(source_);
    }
    void reset() override
    {
        const bool playing = sourceState(source_) == AL_PLAYING;
        alSourceRewind(source_);
        if (playing) alSourcePlay(source_);
    }
    bool isPlaying() override { return sourceState(source_) == AL_PLAYING; }
    void setRepeat(bool repeat) override
    {
        repeat_ = repeat;
        alSourcei(source_, AL_LOOPING, repeat ? AL_TRUE : AL_FALSE);
    }
    bool getRepeat() override { return repeat_; }
    void setVolume(float volume) override
    {
        volume_ = volume;
        alSourcef(source_, AL_GAIN, clampGain(volume));
    }
    float getVolume() override { return volume_; }
    int64_t getPosition() override
    {
        ALint offset = 0;
        alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
        return offset;
    }
    void setPosition(int64_t frame) override
    {
        frame = std::max<int64_t>(0, std::min(frame, length_));
        alSourcei(source_, AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
    }
    int64_t getLength() override { return length_; }
    Format format() override { return format_; }

private:
    DevicePtr device_; // first: released last
    ALuint source_;
    ALuint buffer_;
    Format format_;
    int64_t length_;
    std::atomic<float> volume_{1.0f};
    std::atomic<bool> repeat_{false};
};

// A sound decoded in slices into a queue of AL buffers. The main thread and
// the device's worker meet under mutex_.
class StreamedSound final : public Stream {
public:
    // About a second queued: the worker may be starved that long before the
    // music runs dry.
    static constexpr int kBuffers = 8;

    StreamedSound(RefPtr<ALDevice> device, SourcePtr source, ALuint alSource)
        : device_(std::move(device)), source_(std::move(source)), alSource_(alSource)
    {
        format_ = source_->format();
        outCh_ = outChannels(format_.channels);
        slice_ = std::max(1024, format_.sampleRate / 8);
        for (ALuint& b : buffers_) {
            alGenBuffers(1, &b);
            if (b != 0 && !alIsBuffer(b)) b = 0;
        }
    }

    // Queues the first slices and hands the stream to the worker; false when
    // the mixer gave no buffers.
    bool start()
    {
        for (ALuint b : buffers_)
            if (b == 0) return false;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            free_.assign(std::begin(buffers_), std::end(buffers_));
            fill();
        }
        device_->addStreamed(this);
        return true;
    }

    ~StreamedSound() override
    {
        device_->removeStreamed(this);
        alSourceStop(alSource_);
        alSourcei(alSource_, AL_BUFFER, 0);
        alDeleteSources(1, &alSource_);
        for (ALuint b : buffers_)
            if (b != 0) alDeleteBuffers(1, &b);
    }

    void play() override
    {
        std::lock_guard<std::mutex> lk(mutex_);
        checkEnded();
        if (playing_) return;
        if (ended_) rewind(0);
        // A source that ran dry has played everything queued on it.
        if (sourceState(alSource_) == AL_STOPPED) unqueueAll(true);
        fill();
        if (queued_.empty()) {
            ended_ = true;
            return;
        }
        alSourcePlay(alSource_);
        playing_ = true;
    }

    void stop() override
    {
        std::lock_guard<std::mutex> lk(mutex_);
        checkEnded();
        if (!playing_) return;
        alSourcePause(alSource_);
        playing_ = false;
    }

    void reset() override { setPosition(0); }

    bool isPlaying() override
    {
        std::lock_guard<std::mutex> lk(mutex_);
        checkEnded();
        return playing_;
    }

    void setRepeat(bool repeat) override { repeat_ = repeat; }
    bool getRepeat() override { return repeat_; }

    void setVolume(float volume) override
    {
        volume_ = volume;
        alSourcef(alSource_, AL_GAIN, clampGain(volume));
    }
    float getVolume() override { return volume_; }

    int64_t getPosition() override
    {
        std::lock_guard<std::mutex> lk(mutex_);
        checkEnded();
        if (ended_) return 0;
        ALint offset = 0;
        alGetSourcei(alSource_, AL_SAMPLE_OFFSET, &offset);
        int64_t pos = played_ + offset;
        const int64_t len = source_->length();
        return len > 0 ? pos % len : pos;
    }

    void setPosition(int64_t frame) override
    {
        std::lock_guard<std::mutex> lk(mutex_);
        checkEnded();
        const bool wasPlaying = playing_;
        rewind(frame);
        fill();
        if (wasPlaying && !queued_.empty()) {
            alSourcePlay(alSource_);
            playing_ = true;
        }
    }

    int64_t getLength() override { return source_->length(); }
    Format format() override { return format_; }

    // Worker thread: hand back played buffers and queue fresh ones.
    void service()
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (!playing_) return;
        if (sourceState(alSource_) == AL_STOPPED) {
            // Either the end or the queue ran dry; both mean all was heard.
            unqueueAll(true);
            if (eof_) {
                playing_ = false;
                ended_ = true;
                return;
            }
            fill();
            if (!queued_.empty()) alSourcePlay(alSource_);
            return;
        }
        unqueueProcessed();
        fill();
    }

private:
    struct Queued {
        ALuint id;
        int frames;
    };

    // Notices an end that the worker has not seen yet.
    void checkEnded()
    {
        if (playing_ && eof_ && sourceState(alSource_) == AL_STOPPED) {
            unqueueAll(false);
            playing_ = false;
            ended_ = true;
        }
    }

    void unqueueProcessed()
    {
        ALint done = 0;
        alGetSourcei(alSource_, AL_BUFFERS_PROCESSED, &done);
        while (done-- > 0 && !queued_.empty()) {
            ALuint id = 0;
            alSourceUnqueueBuffers(alSource_, 1, &id);
            if (id != queued_.front().id) break; // the mixer's queue is not ours: leave it rather than guess
            played_ += queued_.front().frames;
            free_.push_back(queued_.front().id);
            queued_.pop_front();
        }
    }

    // The source must be stopped or never started. Detaching the whole queue
    // works in both states; unqueueing one by one fails on a source that was
    // never started, which left its buffers queued in the mixer while we took
    // them for free: they were refused new data and queued a second time.
    void unqueueAll(bool countAsPlayed)
    {
        alSourcei(alSource_, AL_BUFFER, 0);
        for (const Queued& q : queued_) {
            if (countAsPlayed) played_ += q.frames;
            free_.push_back(q.id);
        }
        queued_.clear();
    }

    void rewind(int64_t frame)
    {
        alSourceStop(alSource_);
        unqueueAll(false);
        // Back to the initial state, so buffers queued from here on count as
        // pending rather than played.
        alSourceRewind(alSource_);
        const int64_t len = source_->length();
        if (frame < 0) frame = 0;
        if (len > 0 && frame > len) frame = len;
        source_->seek(frame);
        played_ = source_->position();
        eof_ = false;
        ended_ = false;
        playing_ = false;
    }

    // One slice; with repeat on it runs on from the start of the source so the
    // loop has no gap.
    int decodeSlice()
    {
        pcm_.resize(static_cast<size_t>(slice_) * outCh_);
        int total = 0;
        bool rewound = false;
        while (total < slice_) {
            int got = readFrames(*source_, format_.channels, slice_ - total, &pcm_[static_cast<size_t>(total) * outCh_],
                                 scratch_);
            if (got > 0) {
                total += got;
                rewound = false;
                continue;
            }
            if (!repeat_ || rewound) break; // the end, or an empty source
            if (!source_->seek(0)) break;
            rewound = true;
        }
        return total;
    }

    void fill()
    {
        if (eof_ && repeat_ && !ended_ && source_->seek(0)) eof_ = false; // repeat switched on during the last slices
        while (!free_.empty() && !eof_) {
            const int frames = decodeSlice();
            if (frames == 0) {
                eof_ = true;
                break;
            }
            ALuint id = free_.back();
            free_.pop_back();
            alBufferData(id, alFormat(outCh_), pcm_.data(), frames * outCh_ * 2, format_.sampleRate);
            alSourceQueueBuffers(alSource_, 1, &id);
            queued_.push_back({id, frames});
        }
    }

    RefPtr<ALDevice> device_; // first: released last
    SourcePtr source_;
    ALuint alSource_;
    ALuint buffers_[kBuffers] = {};
    Format format_;
    int outCh_ = 1;
    int slice_ = 0;

    std::mutex mutex_;
    std::vector<ALuint> free_;
    std::deque<Queued> queued_;
    std::vector<int16_t> pcm_, scratch_;
    int64_t played_ = 0; // source frames before the head of the queue
    bool playing_ = false;
    bool ended_ = false; // ended by itself: the next play starts over
    bool eof_ = false;   // the decoder has nothing more to queue
    std::atomic<bool> repeat_{false};
    std::atomic<float> volume_{1.0f};
};

void ALDevice::work()
{
    pthread_setname_np(pthread_self(), "kv-audio-feed");
    std::unique_lock<std::mutex> lk(workMutex_);
    while (!quit_) {
        if (connected())
            for (StreamedSound* s : streamed_) s->service();
        workWake_.wait_for(lk, std::chrono::milliseconds(20), [this] { return quit_; });
    }
}

StreamPtr ALDevice::openStream(const SourcePtr& source, bool streamed)
{
    if (!source) return nullptr;
    const Format fmt = source->format();
    if (fmt.channels < 1 || fmt.sampleRate < 1) return nullptr;
    const int outCh = outChannels(fmt.channels);

    ALuint alSource = newSource();
    if (!alSource) return nullptr; // out of voices

    if (streamed) {
        auto* s = new StreamedSound(RefPtr<ALDevice>(this), source, alSource);
        StreamPtr keep(s);
        if (!s->start()) return nullptr;
        return keep;
    }

    // Whole: decode everything now; the source is not needed afterwards.
    std::vector<int16_t> pcm, scratch;
    const int chunk = 16384;
    int64_t frames = 0;
    for (;;) {
        pcm.resize(static_cast<size_t>(frames + chunk) * outCh);
        int got = readFrames(*source, fmt.channels, chunk, &pcm[static_cast<size_t>(frames) * outCh], scratch);
        if (got <= 0) break;
        frames += got;
        if (frames * outCh * 2 > INT_MAX / 2) {
            alDeleteSources(1, &alSource);
            return nullptr; // too long to hold whole; stream it instead
        }
    }
    const int64_t length = frames;
    if (frames == 0) frames = 1; // an empty sound plays one silent frame and ends
    pcm.resize(static_cast<size_t>(frames) * outCh, 0);

    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (buffer == 0 || !alIsBuffer(buffer)) {
        alDeleteSources(1, &alSource);
        return nullptr;
    }
    alBufferData(buffer, alFormat(outCh), pcm.data(), static_cast<ALsizei>(frames * outCh * 2), fmt.sampleRate);
    alSourcei(alSource, AL_BUFFER, static_cast<ALint>(buffer));
    return StreamPtr(new WholeSound(DevicePtr(this), alSource, buffer, fmt, length));
}

bool parseGlobal(const std::string& parameters)
{
    // "key=value,key=value"; only "global" means something here.
    bool global = true;
    size_t at = 0;
    while (at <= parameters.size()) {
        size_t end = parameters.find(',', at);
        if (end == std::string::npos) end = parameters.size();
        std::string item = parameters.substr(at, end - at);
        size_t eq = item.find('=');
        if (eq != std::string::npos && item.substr(0, eq) == "global") {
            std::string v = item.substr(eq + 1);
            global = !(v == "false" || v == "0" || v == "no");
        }
        at = end + 1;
    }
    return global;
}

} // namespace

DevicePtr openDevice(const char* name, const std::string& parameters)
{
    std::lock_guard<std::mutex> lk(g_lock);
    if (g_device && g_device->tryRef()) return DevicePtr::adopt(g_device);

    const char* wanted = (name && *name) ? name : nullptr;
    ALCdevice* dev = alcOpenDevice(wanted);
    if (!dev) return nullptr;
    // Room for many loaded sounds at once: every loaded sound keeps its voice.
    const ALCint attrs[] = {ALC_MONO_SOURCES, 1024, ALC_STEREO_SOURCES, 256, 0};
    ALCcontext* ctx = alcCreateContext(dev, attrs);
    if (!ctx) {
        alcCloseDevice(dev);
        return nullptr;
    }
    alcMakeContextCurrent(ctx);
    const ALCchar* deviceName = alcGetString(dev, ALC_DEVICE_SPECIFIER);
    auto* d = new ALDevice(dev, ctx, parseGlobal(parameters), deviceName ? deviceName : "");
    g_device = d;
    d->applyFocus();
    return DevicePtr(d);
}

void setWindowFocus(bool focused)
{
    std::lock_guard<std::mutex> lk(g_lock);
    g_focused = focused;
    if (g_device) g_device->applyFocus();
}

bool hasWindowFocus()
{
    std::lock_guard<std::mutex> lk(g_lock);
    return g_focused;
}

} // namespace audio
