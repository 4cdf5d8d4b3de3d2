// An entity that plays a Theora movie from an Ogg file into a texture and
// draws it, optionally with a separate sound file played through the audio
// manager; the picture follows the sound when the sound runs ahead.
//
// Up to kQueueLength frames are decoded ahead and kept as planes; a frame is
// converted to ARGB straight into the texture's pixels and uploaded only when
// it falls due, at most one per update. Decoded frames and the decoder are
// freed as soon as nothing more can be decoded (the end of the stream), and
// everything when the movie stops or the entity goes. Every way a movie can
// fail ends the wait for it: a movie that cannot be opened or decoded logs an
// error naming the file and reports its stream as ended.
#pragma once

#include "engine/gxSprite.h"
#include "framework/Entity.h"
#include "platform/audio/Audio.h"
#include "src/Extended/Movie/TheoraReader.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace KelmFramework {

class AudioManager;

class CMovieEntity : public CEntity {
public:
    static const int kQueueLength = 10;

    CMovieEntity();
    ~CMovieEntity() override;

    void Update(float dt) override;
    void Render() override;

    // Nothing while a movie is playing.
    void PlayMovie(const std::string& movieFile, const std::string& soundFile);
    // Frees the movie while one plays.
    void StopMovie();
    bool IsPlaying() const { return m_playing; }
    // At the end of the stream: play the same movie and sound again.
    void SetRepeat(bool repeat) { m_repeat = repeat; }
    // At the end of the stream: stop and free the movie (true, the default),
    // or keep the last frame on screen.
    void SetStopAtEnd(bool stop) { m_stopAtEnd = stop; }
    // True once the video stream has no further packet (while queued frames
    // may still be shown), and after a movie that could not be played.
    bool IsStreamEnded() const { return m_streamEnded || m_failed; }
    bool HasFailed() const { return m_failed; }

    // The audio manager whose device plays the sound (null: the engine's).
    void SetAudioManager(AudioManager* audio) { m_audio = audio; }

    // For inspection.
    gxTexture GetFrameTexture() const { return m_texture; }
    int GetShownFrame() const { return m_shownFrame; }
    float GetMovieTime() const { return m_time; }
    size_t GetQueuedFrames() const { return m_queue.size(); }
    // Decoded frames held, shown or not (queued and kept for reuse).
    size_t GetHeldFrames() const { return m_queue.size() + m_spare.size(); }
    bool IsDecoderOpen() const { return m_reader.IsOpen(); }
    const audio::StreamPtr& GetSoundStream() const { return m_sound; }

private:
    struct Frame {
        CMovieFrame picture;
        int number = 0;
    };

    bool Start(const std::string& movieFile, const std::string& soundFile);
    void Fail(const std::string& text);
    void Release();
    void CreateTexture();
    void StartSound(const std::string& soundFile);
    // Decodes ahead; at the end of the stream with nothing left to show,
    // restarts, stops or holds the last frame (restarting only when allowed).
    void Refill(bool mayRestart);
    void UploadFrame(const Frame& frame);
    // The end of the stream: nothing more is decoded.
    void FreeDecoding();

    CTheoraReader m_reader;
    std::unique_ptr<gxSprite> m_sprite;
    gxTexture m_texture = 0;
    audio::StreamPtr m_sound;
    AudioManager* m_audio = nullptr;
    std::deque<Frame> m_queue;
    std::vector<CMovieFrame> m_spare; // buffers of shown frames, reused
    int m_frameCounter = 0;
    int m_shownFrame = -1;
    int m_shownThisRun = 0;
    float m_time = 0;
    bool m_streamEnded = false;
    bool m_failed = false;
    int m_sampleRate = 1;
    // Kept from the stream's headers: the decoder goes at the end of the stream.
    int m_pictureW = 0, m_pictureH = 0, m_textureW = 0, m_textureH = 0;
    uint32_t m_fpsNum = 0, m_fpsDen = 0;
    bool m_playing = false;
    bool m_repeat = false;
    bool m_stopAtEnd = true;
    std::string m_movieFile, m_soundFile;
};

CMovieEntity* CreateMovieEntity();

} // namespace KelmFramework
