// An in-memory sound layer for code above it: streams that play instantly and
// that a test moves forward or ends by hand. Hand FakeAudio::Openers() to an
// AudioManager; every stream opened is listed in FakeAudio::Streams().
#pragma once

#include "framework/AudioManager.h"
#include "platform/audio/Audio.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FakeAudioStream;

class FakeAudio {
public:
    struct State {
        std::vector<FakeAudioStream*> streams; // alive, in opening order
        int streamsDestroyed = 0;
    };

    FakeAudio();

    // ---- what tests set ----
    bool deviceAvailable = true;            // false: opening the device fails
    std::set<std::string> missing;          // files that do not exist
    std::set<std::string> undecodable;      // files that exist but cannot be decoded
    std::map<std::string, int64_t> lengths; // frames per file (default 44100)
    int channels = 2;
    int sampleRate = 44100;

    // ---- what tests read ----
    int deviceOpens = 0;
    audio::DevicePtr lastDevice; // the device handed out last

    KelmFramework::AudioOpeners Openers();
    // Streams opened for `file` that are still alive, in opening order.
    std::vector<FakeAudioStream*> Streams(const std::string& file) const;
    const std::vector<FakeAudioStream*>& Streams() const { return state_->streams; }
    int StreamsDestroyed() const { return state_->streamsDestroyed; }

private:
    std::shared_ptr<State> state_;
};

class FakeAudioStream : public audio::Stream {
public:
    FakeAudioStream(std::shared_ptr<FakeAudio::State> state, audio::DevicePtr device, std::string file, bool streamed,
                    int64_t length, audio::Format format);
    ~FakeAudioStream() override;

    // ---- test controls ----
    // Plays `frames` further; past the end it loops (repeat) or ends.
    void Advance(int64_t frames);
    // Ends by itself now, as a sound reaching its last sample.
    void End();

    const std::string file;
    const bool streamed;
    int plays = 0; // play() calls that started it
    int stops = 0; // stop() calls that stopped it
    int resets = 0;

    // ---- the stream ----
    void play() override;
    void stop() override;
    void reset() override
    {
        position_ = 0;
        ended_ = false;
        ++resets;
    }
    bool isPlaying() override { return playing_; }
    void setRepeat(bool repeat) override { repeat_ = repeat; }
    bool getRepeat() override { return repeat_; }
    void setVolume(float volume) override { volume_ = volume; }
    float getVolume() override { return volume_; }
    int64_t getPosition() override { return position_; }
    void setPosition(int64_t frame) override { position_ = frame; }
    int64_t getLength() override { return length_; }
    audio::Format format() override { return format_; }

private:
    std::shared_ptr<FakeAudio::State> state_;
    audio::DevicePtr device_;
    int64_t length_;
    audio::Format format_;
    int64_t position_ = 0;
    bool playing_ = false;
    bool ended_ = false;
    bool repeat_ = false;
    float volume_ = 1.0f;
};
