// The sound layer: a device, decoded sample sources and output streams that
// play them, each shared through intrusive reference counts. Mixing, gain and
// buffer queues come from OpenAL; decoding (Ogg Vorbis, WAV and the other
// formats libsndfile knows, detected from the file's content) from libsndfile.
//
// Lifetime: a stream holds its device (and, when streamed, its source), so a
// device lives until its last stream goes. Releasing the last reference to a
// stream stops it. Streamed sounds are refilled by one worker thread per
// device; the thread is joined when the device goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace audio {

// Intrusive count. It starts at 0; the release that brings it back to 0
// deletes the object.
class RefCounted {
public:
    void ref() const { count_.fetch_add(1, std::memory_order_relaxed); }
    void unref() const
    {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    // Takes a reference only while the object is still alive (count > 0), so a
    // registry of weak pointers can hand out objects that are not being deleted.
    bool tryRef() const
    {
        int n = count_.load(std::memory_order_relaxed);
        while (n > 0)
            if (count_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
        return false;
    }
    int refCount() const { return count_.load(std::memory_order_relaxed); }

protected:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() = default;

private:
    mutable std::atomic<int> count_{0};
};

template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* p) : p_(p)
    {
        if (p_) p_->ref();
    }
    RefPtr(const RefPtr& o) : p_(o.p_)
    {
        if (p_) p_->ref();
    }
    RefPtr(RefPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U>
    RefPtr(const RefPtr<U>& o) : p_(o.get())
    {
        if (p_) p_->ref();
    }
    ~RefPtr()
    {
        if (p_) p_->unref();
    }

    RefPtr& operator=(RefPtr o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }

    // Wraps an object whose reference the caller already took (tryRef).
    static RefPtr adopt(T* p)
    {
        RefPtr r;
        r.p_ = p;
        return r;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() { *this = RefPtr(); }

    friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.p_ == b.p_; }
    friend bool operator!=(const RefPtr& a, const RefPtr& b) { return a.p_ != b.p_; }
    friend bool operator==(const RefPtr& a, std::nullptr_t) { return a.p_ == nullptr; }
    friend bool operator!=(const RefPtr& a, std::nullptr_t) { return a.p_ != nullptr; }

private:
    T* p_ = nullptr;
};

enum class SampleFormat {
    S16, // signed 16-bit, interleaved; every source decodes to this
};

struct Format {
    int channels = 0;
    int sampleRate = 0;
    SampleFormat sampleFormat = SampleFormat::S16;
};

// Decoded samples of one sound, read front to back.
class Source : public RefCounted {
public:
    virtual Format format() const = 0;
    // Reads up to `frames` interleaved frames into `out`; returns how many were
    // read, 0 at the end.
    virtual int read(int frames, int16_t* out) = 0;
    // Length in sample frames; 0 when unknown.
    virtual int64_t length() const = 0;
    virtual bool seek(int64_t frame) = 0;
    virtual int64_t position() const = 0;
};
using SourcePtr = RefPtr<Source>;

// One playing voice.
class Stream : public RefCounted {
public:
    // Starts playing; nothing while playing. After stop() it continues from
    // where it stopped; after it ended by itself it starts from the beginning.
    virtual void play() = 0;
    // Pauses and keeps the position.
    virtual void stop() = 0;
    // Rewinds to the beginning; a playing stream goes on playing from there.
    virtual void reset() = 0;
    // False after stop() and after the sound ended by itself.
    virtual bool isPlaying() = 0;
    // Loops back to the beginning without a gap.
    virtual void setRepeat(bool repeat) = 0;
    virtual bool getRepeat() = 0;
    // The volume reaches the mixer clamped to 0..1; getVolume returns exactly
    // the value that was set.
    virtual void setVolume(float volume) = 0;
    virtual float getVolume() = 0;
    // Position and length in sample frames of the source.
    virtual int64_t getPosition() = 0;
    virtual void setPosition(int64_t frame) = 0;
    virtual int64_t getLength() = 0;
    virtual Format format() = 0;
};
using StreamPtr = RefPtr<Stream>;

class Device : public RefCounted {
public:
    // A whole sound decodes the source into one buffer now (the source is not
    // kept); a streamed one decodes it in slices while it plays and keeps it.
    // Null when the source cannot be played (no voice or buffer left).
    virtual StreamPtr openStream(const SourcePtr& source, bool streamed) = 0;
    virtual std::string name() const = 0;
    // False when the device was opened with "global=false": it then goes
    // silent while the window does not have the focus (see setWindowFocus).
    virtual bool isGlobal() const = 0;
};
using DevicePtr = RefPtr<Device>;

// Opens the output device. `name` picks a device by the mixer's own name
// (null or empty: the default). `parameters` is a list of key=value pairs
// separated by commas; "global=false" makes the device follow the window's
// focus. There is one output device per process: while it is open, opening
// again hands out the same one. Null when no device can be opened (no sound
// card); the caller then runs silently.
DevicePtr openDevice(const char* name = nullptr, const std::string& parameters = std::string());

// Opens a sound file; its format is found from the content, not the name.
// `\` in the path is taken as `/`, and a name whose letter case does not
// match the file on disk still finds it. Null when it cannot be opened; then
// `problem` (when given) is left empty for a missing file and otherwise says
// why the file could not be decoded.
SourcePtr openSource(const std::string& path, std::string* problem = nullptr);

// Shorthand for device->openStream(source, streamed); null when either is null.
StreamPtr openSound(const DevicePtr& device, const SourcePtr& source, bool streamed);

// The window system tells the layer when the game window gains or loses the
// keyboard focus; devices opened with "global=false" are silent meanwhile.
// The layer starts out focused.
void setWindowFocus(bool focused);
bool hasWindowFocus();

} // namespace audio
