#include "src/Extended/Movie/MovieEntity.h"

#include "framework/AudioManager.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "platform/FileStream.h"
#include "src/Extended/Scripting/ScriptLog.h"

#include <cmath>

namespace KelmFramework {

namespace {

// The audio may lead the picture by this much before the picture jumps.
const double kAudioLead = 0.05;
// Packets decoded in one refill at most, so one update stays short even in a
// stream of packets that give no picture.
const int kMaxPacketsPerRefill = 64;

} // namespace

CMovieEntity::CMovieEntity() = default;

CMovieEntity::~CMovieEntity()
{
    StopMovie();
}

void CMovieEntity::PlayMovie(const std::string& movieFile, const std::string& soundFile)
{
    if (m_playing) return;
    if (!Start(movieFile, soundFile)) Release();
}

void CMovieEntity::Fail(const std::string& text)
{
    ScriptLogError(text);
    m_failed = true;
}

bool CMovieEntity::Start(const std::string& movieFile, const std::string& soundFile)
{
    m_failed = false;
    // Relative names are data names of the application folder.
    std::unique_ptr<std::istream> in = platform::OpenRegularInput(platform::DataPath(movieFile));
    if (!in) {
        Fail("Can't open movie file: " + movieFile);
        return false;
    }
    std::string why;
    switch (m_reader.Open(std::move(in), &why)) {
    case CTheoraReader::Status::Ok:
        break;
    case CTheoraReader::Status::NoTheora:
        Fail("Theora stream not found in file: " + movieFile);
        return false;
    case CTheoraReader::Status::UnsupportedFormat:
        ScriptLogWarning("Theora: unsupported picture in " + movieFile + ": " + why);
        Fail("Can't play movie file: " + movieFile);
        return false;
    case CTheoraReader::Status::BadHeaders:
        Fail("Can't read movie file: " + movieFile + ": " + why);
        return false;
    }

    m_pictureW = m_reader.PictureWidth();
    m_pictureH = m_reader.PictureHeight();
    m_fpsNum = m_reader.FpsNumerator();
    m_fpsDen = m_reader.FpsDenominator();
    const int px = m_reader.PictureX(), py = m_reader.PictureY();
    m_textureW = ((m_reader.FrameWidth() + px + 1) & ~1) - 2 * (px / 2);
    m_textureH = ((m_reader.FrameHeight() + py + 1) & ~1) - 2 * (py / 2);
    m_frameCounter = 0;
    m_shownThisRun = 0;
    m_time = 0;
    m_streamEnded = false;
    Refill(false);

    m_playing = true;
    m_movieFile = movieFile;
    m_soundFile = soundFile;
    m_sound.reset();
    m_sampleRate = 1;
    StartSound(soundFile);
    CreateTexture();
    if (!m_texture) {
        Fail("Can't create a texture for movie file: " + movieFile);
        return false;
    }
    return true;
}

void CMovieEntity::StartSound(const std::string& soundFile)
{
    if (soundFile.empty()) return;
    AudioManager* audio = m_audio;
    if (!audio) {
        CEngine* engine = GetEngine();
        audio = engine ? engine->GetAudioManager() : nullptr;
    }
    if (!audio) return;
    // No device or a sound that cannot be played: the movie runs silently on
    // its own clock.
    audio::StreamPtr stream = audio->OpenSoundStream(soundFile);
    if (!stream) return;
    const int rate = stream->format().sampleRate;
    m_sampleRate = rate > 0 ? rate : 1;
    stream->setRepeat(false);
    stream->setVolume(audio->GetMusicVolume());
    stream->play();
    m_sound = stream;
}

void CMovieEntity::CreateTexture()
{
    gxEngineRef engine;
    m_sprite.reset();
    if (engine && m_texture) engine->Texture_Delete(m_texture);
    m_texture = 0;
    if (!engine) return;
    const int w = m_textureW, h = m_textureH;
    m_texture = engine->Texture_New(w, h);
    if (!m_texture) return;
    m_sprite.reset(new gxSprite(m_texture, 0, 0, float(w), float(h)));
    // The hot spot stays on a whole texel so the frame is not resampled.
    const int halfW = w / 2, halfH = h / 2;
    m_sprite->SetHotSpot(float(halfW), float(halfH));
}

void CMovieEntity::StopMovie()
{
    if (!m_playing) return;
    Release();
}

void CMovieEntity::Release()
{
    m_sprite.reset();
    if (m_texture) {
        gxEngineRef engine;
        if (engine) engine->Texture_Delete(m_texture);
        m_texture = 0;
    }
    if (m_sound) m_sound->stop();
    m_sound.reset();
    m_reader.Close();
    std::deque<Frame>().swap(m_queue);
    std::vector<CMovieFrame>().swap(m_spare);
    m_playing = false;
}

void CMovieEntity::FreeDecoding()
{
    m_streamEnded = true;
    m_reader.Close();
    std::vector<CMovieFrame>().swap(m_spare);
}

void CMovieEntity::Refill(bool mayRestart)
{
    if (!m_streamEnded || !m_queue.empty()) {
        for (int packets = 0; int(m_queue.size()) < kQueueLength && packets < kMaxPacketsPerRefill; ++packets) {
            CMovieFrame buffer;
            if (!m_spare.empty()) {
                buffer = std::move(m_spare.back());
                m_spare.pop_back();
            }
            const CTheoraReader::Packet got = m_reader.DecodeNext(&buffer);
            if (got == CTheoraReader::Packet::End) {
                FreeDecoding();
                break;
            }
            // Every packet is one frame of time: a repeated (or broken) one
            // keeps the previous picture up for its time instead of pulling
            // the later pictures earlier.
            if (got == CTheoraReader::Packet::Frame) {
                m_queue.push_back(Frame{std::move(buffer), m_frameCounter++});
            } else {
                ++m_frameCounter;
                m_spare.push_back(std::move(buffer));
            }
        }
        return;
    }
    if (!mayRestart) return;
    // A run that showed nothing is not repeated: it would only reopen the
    // file on every update.
    if (m_repeat && m_shownThisRun > 0) {
        const std::string movie = m_movieFile, sound = m_soundFile;
        StopMovie();
        PlayMovie(movie, sound);
    } else if (m_stopAtEnd || m_repeat) {
        StopMovie();
    }
}

void CMovieEntity::Update(float dt)
{
    if (!m_playing) return;
    m_time += dt;
    if (m_sound) {
        const double audioTime = double(m_sound->getPosition()) / double(m_sampleRate);
        if (audioTime - double(m_time) > kAudioLead) m_time = float(audioTime);
    }
    uint64_t num = m_fpsNum, den = m_fpsDen;
    if (num == 0 || den == 0) num = 25, den = 1; // no rate in the stream
    const double scaled = std::floor(double(m_time) * double(num));
    const double due = scaled > 0 ? std::floor(scaled / double(den)) : 0;
    if (!m_queue.empty() && double(m_queue.front().number) <= due) {
        UploadFrame(m_queue.front());
        // Once the stream has ended no buffer is decoded into again.
        if (!m_streamEnded) m_spare.push_back(std::move(m_queue.front().picture));
        m_queue.pop_front();
        if (m_queue.empty() && m_streamEnded) std::deque<Frame>().swap(m_queue);
    }
    Refill(true);
}

void CMovieEntity::UploadFrame(const Frame& frame)
{
    m_shownFrame = frame.number;
    ++m_shownThisRun;
    gxEngineRef engine;
    if (!engine || !m_texture) return;
    const YCbCrPlanes& planes = frame.picture.Planes();
    const int w = m_pictureW, h = m_pictureH;
    // The picture must fit the texture and the frame hold the whole picture.
    if (w > engine->Texture_Width(m_texture) || h > engine->Texture_Height(m_texture) || planes.width != w ||
        planes.height != h) {
        ScriptLogWarning("Theora: frame does not fit the texture of " + m_movieFile);
        return;
    }
    uint32_t* pixels = engine->Texture_MapPixels(m_texture, false, 0, 0, w, h);
    if (!pixels) {
        ScriptLogWarning("Theora: Can't lock texture");
        return;
    }
    ConvertYCbCr(planes, pixels, size_t(engine->Texture_Width(m_texture)));
    engine->Texture_UnmapPixels(m_texture);
}

void CMovieEntity::Render()
{
    if (!m_sprite) return;
    float opacity = GetScrOpacity() * 255.0f;
    const uint32_t alpha = opacity >= 255.0f ? 255u : opacity > 0.0f ? uint32_t(opacity) : 0u;
    m_sprite->SetTint(alpha << 24 | 0x00FFFFFFu);
    m_sprite->DrawTransformed(GetScrX(), GetScrY(), GetScrAngle(), GetScrScaleX(), GetScrScaleY());
}

CMovieEntity* CreateMovieEntity()
{
    auto* movie = new CMovieEntity();
    EntityManager* manager = movie->GetManager();
    if (!manager) manager = EntityManager::GetCurrent();
    if (manager) manager->AddEntity(movie);
    return movie;
}

} // namespace KelmFramework
