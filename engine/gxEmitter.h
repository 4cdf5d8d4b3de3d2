// Particle system: emits particles at a rate per second from a moving point,
// keeps at most kMaxParticles alive and draws them all with one shared sprite.
// Its behaviour comes from a particle-system file (".psi", 128 bytes).
#pragma once

#include "GX.h"
#include "gxRect.h"

#include <cstddef>
#include <cstdint>

class gxSprite;

struct gxColorFloat {
    float r = 0, g = 0, b = 0, a = 0;

    gxColorFloat() = default;
    gxColorFloat(float ar, float ag, float ab, float aa) : r(ar), g(ag), b(ab), a(aa) {}

    void Set(float ar, float ag, float ab, float aa)
    {
        r = ar;
        g = ag;
        b = ab;
        a = aa;
    }
    void Clear() { r = g = b = a = 0; }
    gxColorFloat operator+(const gxColorFloat& c) const { return gxColorFloat(r + c.r, g + c.g, b + c.b, a + c.a); }
    gxColorFloat operator-(const gxColorFloat& c) const { return gxColorFloat(r - c.r, g - c.g, b - c.b, a - c.a); }
    gxColorFloat operator*(float s) const { return gxColorFloat(r * s, g * s, b * s, a * s); }
    gxColorFloat& operator+=(const gxColorFloat& c)
    {
        r += c.r;
        g += c.g;
        b += c.b;
        a += c.a;
        return *this;
    }
    gxColorFloat& operator*=(float s)
    {
        r *= s;
        g *= s;
        b *= s;
        a *= s;
        return *this;
    }
    // Each component times 255, truncated toward zero, packed as ARGB with
    // 32-bit wrap-around; nothing is clamped.
    uint32_t ToARGB() const;
};

struct gxParticle {
    float x, y;
    float vx, vy;
    float gravity;
    float radialAccel;
    float tangentialAccel;
    float spin;
    float spinDelta;
    float size;
    float sizeDelta;
    gxColorFloat color;
    gxColorFloat colorDelta;
    float age;
    float terminalAge;
};

// The particle-system file's record, decoded field by field.
struct gxEmitterSettings {
    gxSprite* sprite = nullptr; // not owned; the file's slot is ignored
    int32_t emission = 0;       // particles per second
    float lifetime = 0;         // seconds; -1 = endless
    float particleLifeMin = 0, particleLifeMax = 0;
    float direction = 0;   // radians, 0 = up, clockwise
    float spread = 0;      // full width of the emission cone
    bool relative = false; // direction measured from the movement
    float speedMin = 0, speedMax = 0;
    float gravityMin = 0, gravityMax = 0;
    float radialAccelMin = 0, radialAccelMax = 0;
    float tangentialAccelMin = 0, tangentialAccelMax = 0;
    float sizeStart = 0, sizeEnd = 0, sizeVar = 0;
    float spinStart = 0, spinEnd = 0, spinVar = 0;
    gxColorFloat colorStart; // a negative red draws in the sprite's colour
    gxColorFloat colorEnd;
    float colorVar = 0, alphaVar = 0;

    // Size of the file record; anything after it is ignored.
    static constexpr size_t kFileSize = 128;
    // Fills the settings from a file record (little-endian). False, with the
    // settings untouched, when fewer than kFileSize bytes are given.
    bool Decode(const void* data, size_t size);
    // The file record of these settings (the sprite slot written as 0).
    void Encode(unsigned char out[kFileSize]) const;
};

class gxEmitter {
public:
    static constexpr int kMaxParticles = 500;

    // Settings from the file; the sprite is borrowed. A missing or short file
    // gives an emitter that emits nothing.
    gxEmitter(const char* filename, gxSprite* sprite);
    explicit gxEmitter(const gxEmitterSettings& settings);
    gxEmitter(const gxEmitter& o);
    // Copies the live particles only.
    gxEmitter& operator=(const gxEmitter& o);

    void Start();
    void StartAt(float x, float y);
    // Stops emitting; kill also removes every live particle.
    void Halt(bool kill = false);
    // Moves the emitter; move also shifts the live particles.
    void Place(float x, float y, bool move = false);
    void Advance(float dt);
    void Draw();
    // Draws with every particle's alpha multiplied by f.
    void DrawFaded(float f);

    // The bounding rectangle of the particles (while tracked) times the scale.
    void GetBounds(gxRect* rect) const;

    gxEmitterSettings& GetSettings() { return settings_; }
    const gxEmitterSettings& GetSettings() const { return settings_; }
    void SetSettings(const gxEmitterSettings& s) { settings_ = s; }
    int GetParticlesAlive() const { return alive_; }
    const gxParticle& GetParticle(int i) const { return particles_[i]; }
    float GetAge() const { return age_; }
    void GetPosition(float* x, float* y) const
    {
        if (x) *x = x_;
        if (y) *y = y_;
    }
    void SetOffset(float x, float y)
    {
        offsetX_ = x;
        offsetY_ = y;
    }
    void GetOffset(float* x, float* y) const
    {
        if (x) *x = offsetX_;
        if (y) *y = offsetY_;
    }
    void SetScale(float s) { scale_ = s; }
    float GetScale() const { return scale_; }
    void TrackBounds(bool on) { trackBounds_ = on; }
    bool IsTrackingBounds() const { return trackBounds_; }

private:
    void Render(float fade, bool faded);

    gxEngineRef gx_;
    gxEmitterSettings settings_;
    float age_ = -2.0f; // -2 stopped, -1 endless, else seconds since start
    float residue_ = 0;
    float prevX_ = 0, prevY_ = 0;
    float x_ = 0, y_ = 0;
    float offsetX_ = 0, offsetY_ = 0;
    float scale_ = 1.0f;
    int alive_ = 0;
    gxRect bounds_;
    bool trackBounds_ = false;
    gxParticle particles_[kMaxParticles] = {};
};
