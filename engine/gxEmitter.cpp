/*
 * Simulates and draws a particle system. gxEmitterSettings is read from or written to a 128-byte
 * little-endian record, and gxEmitter uses it to spawn particles into a fixed pool and update them
 * each step. Start or StartAt arms emission, and Place moves the source between steps. Advance
 * ages the emitter, moves and expires particles, and spawns new ones along the path travelled
 * since the previous step. Draw or DrawFaded then renders every live particle with the one
 * borrowed sprite. An age_ of -2 marks a stopped emitter, and prevX_/prevY_ hold where the last
 * emission segment ended.
 */
#include "gxEmitter.h"

#include "gxSprite.h"
#include "gxVector.h"

#include <cmath>
#include <cstring>

namespace {

const float kPi = 3.14159265358979f;

// Truncates toward zero and wraps into 32 bits, with no undefined
// conversions for values out of range (those give what the wrap gives;
// non-numbers give 0).
uint32_t WrapTrunc(float v)
{
    if (!std::isfinite(v)) return 0;
    double t = std::trunc(double(v));
    // Within the 64-bit range, converting to a signed value and then narrowing keeps the low 32
    // bits, so -1.5 becomes 0xFFFFFFFF. Beyond that range, fmod yields the same residue without an
    // out-of-range conversion.
    if (std::fabs(t) < 9.0e18) return uint32_t(int64_t(t));
    double m = std::fmod(t, 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return uint32_t(m);
}

// Reads four bytes as a little-endian value, whatever the host's byte order.
uint32_t U32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// memcpy moves the bit pattern into the float without a pointer cast.
float F32(const unsigned char* p)
{
    uint32_t u = U32(p);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Inverse of U32: writes the value low byte first.
void PutU32(unsigned char* p, uint32_t u)
{
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

void PutF32(unsigned char* p, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    PutU32(p, u);
}

} // namespace

uint32_t gxColorFloat::ToARGB() const
{
    // With a = 1 the alpha byte is 255. A component above 1 needs more than 8 bits, and because
    // the parts are added, the excess carries into the next byte: r = 2 gives 510, whose top bit
    // lands in alpha.
    return (WrapTrunc(a * 255.0f) << 24) + (WrapTrunc(r * 255.0f) << 16) + (WrapTrunc(g * 255.0f) << 8) +
           WrapTrunc(b * 255.0f);
}

bool gxEmitterSettings::Decode(const void* data, size_t size)
{
    // Nothing is written unless the whole record is present. Bytes 0-3 and 29-31 are never read.
    if (!data || size < kFileSize) return false;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Offset 0 holds a sprite slot that means nothing outside the program
    // that wrote the file.
    emission = int32_t(U32(p + 4));
    lifetime = F32(p + 8);
    particleLifeMin = F32(p + 12);
    particleLifeMax = F32(p + 16);
    direction = F32(p + 20);
    spread = F32(p + 24);
    // The flag is a single byte; bytes 29-31 after it are skipped.
    relative = p[28] != 0;
    speedMin = F32(p + 32);
    speedMax = F32(p + 36);
    gravityMin = F32(p + 40);
    gravityMax = F32(p + 44);
    radialAccelMin = F32(p + 48);
    radialAccelMax = F32(p + 52);
    tangentialAccelMin = F32(p + 56);
    tangentialAccelMax = F32(p + 60);
    sizeStart = F32(p + 64);
    sizeEnd = F32(p + 68);
    sizeVar = F32(p + 72);
    spinStart = F32(p + 76);
    spinEnd = F32(p + 80);
    spinVar = F32(p + 84);
    colorStart.Set(F32(p + 88), F32(p + 92), F32(p + 96), F32(p + 100));
    colorEnd.Set(F32(p + 104), F32(p + 108), F32(p + 112), F32(p + 116));
    colorVar = F32(p + 120);
    alphaVar = F32(p + 124);
    return true;
}

void gxEmitterSettings::Encode(unsigned char out[kFileSize]) const
{
    // Zeroing first leaves the sprite slot and bytes 29-31 at 0, so Decode of this output restores
    // every field but the sprite.
    std::memset(out, 0, kFileSize);
    PutU32(out + 4, uint32_t(emission));
    PutF32(out + 8, lifetime);
    PutF32(out + 12, particleLifeMin);
    PutF32(out + 16, particleLifeMax);
    PutF32(out + 20, direction);
    PutF32(out + 24, spread);
    out[28] = relative ? 1 : 0;
    PutF32(out + 32, speedMin);
    PutF32(out + 36, speedMax);
    PutF32(out + 40, gravityMin);
    PutF32(out + 44, gravityMax);
    PutF32(out + 48, radialAccelMin);
    PutF32(out + 52, radialAccelMax);
    PutF32(out + 56, tangentialAccelMin);
    PutF32(out + 60, tangentialAccelMax);
    PutF32(out + 64, sizeStart);
    PutF32(out + 68, sizeEnd);
    PutF32(out + 72, sizeVar);
    PutF32(out + 76, spinStart);
    PutF32(out + 80, spinEnd);
    PutF32(out + 84, spinVar);
    PutF32(out + 88, colorStart.r);
    PutF32(out + 92, colorStart.g);
    PutF32(out + 96, colorStart.b);
    PutF32(out + 100, colorStart.a);
    PutF32(out + 104, colorEnd.r);
    PutF32(out + 108, colorEnd.g);
    PutF32(out + 112, colorEnd.b);
    PutF32(out + 116, colorEnd.a);
    PutF32(out + 120, colorVar);
    PutF32(out + 124, alphaVar);
}

gxEmitter::gxEmitter(const char* filename, gxSprite* sprite)
{
    // Without an engine, a name or readable data, the settings keep their defaults, whose emission
    // of 0 emits nothing.
    if (gx_ && filename) {
        uint32_t size = 0;
        void* data = gx_->Resource_ReadFile(filename, &size);
        if (data) {
            if (!settings_.Decode(data, size))
                gx_->System_WriteLog("Particle system %s has incorrect format.", filename);
            gx_->Resource_ReleaseFile(data);
        }
    }
    // Set last, since Decode never touches the sprite. The emitter does not delete it.
    settings_.sprite = sprite;
}

gxEmitter::gxEmitter(const gxEmitterSettings& settings) : settings_(settings) {}

// The engine reference is copied here because operator= does not copy it.
gxEmitter::gxEmitter(const gxEmitter& o) : gx_(o.gx_)
{
    *this = o;
}

gxEmitter& gxEmitter::operator=(const gxEmitter& o)
{
    if (this == &o) return *this;
    // Only the live particles: the rest of the pool is never read.
    settings_ = o.settings_;
    age_ = o.age_;
    residue_ = o.residue_;
    prevX_ = o.prevX_;
    prevY_ = o.prevY_;
    x_ = o.x_;
    y_ = o.y_;
    offsetX_ = o.offsetX_;
    offsetY_ = o.offsetY_;
    scale_ = o.scale_;
    alive_ = o.alive_;
    bounds_ = o.bounds_;
    trackBounds_ = o.trackBounds_;
    std::copy(o.particles_, o.particles_ + o.alive_, particles_);
    return *this;
}

void gxEmitter::Start()
{
    // An endless lifetime sets age_ to -1, which Advance never counts up, so emission lasts until
    // Halt. Any other lifetime restarts the clock at 0.
    age_ = settings_.lifetime == -1.0f ? -1.0f : 0.0f;
}

void gxEmitter::StartAt(float x, float y)
{
    // The previous point is set to the new one so the first emission is not spread along a line
    // from the old position.
    age_ = -2.0f;
    prevX_ = x_ = x;
    prevY_ = y_ = y;
    Start();
}

void gxEmitter::Halt(bool kill)
{
    age_ = -2.0f;
    if (kill) {
        // Dropping the count is enough, since slots past alive_ are never read.
        alive_ = 0;
        bounds_.Clear();
    }
}

void gxEmitter::Place(float x, float y, bool move)
{
    if (move) {
        float dx = x - x_, dy = y - y_;
        for (int i = 0; i < alive_; ++i) {
            particles_[i].x += dx;
            particles_[i].y += dy;
        }
        // Shifting the previous point too keeps the next emission segment the same as it was
        // before the move.
        prevX_ += dx;
        prevY_ += dy;
    } else if (age_ == -2.0f) {
        // A stopped emitter must not lay a trail from where it was.
        prevX_ = x;
        prevY_ = y;
    } else {
        // A running emitter remembers its old position, so the next Advance spreads new particles
        // along the path from there to here.
        prevX_ = x_;
        prevY_ = y_;
    }
    x_ = x;
    y_ = y;
}

void gxEmitter::Advance(float dt)
{
    const gxEmitterSettings& s = settings_;
    if (age_ >= 0) {
        age_ += dt;
        // Once age reaches the lifetime, emission stops; live particles keep moving until they
        // expire.
        if (s.lifetime <= age_) age_ = -2.0f;
    }
    // Bounds are rebuilt each step from the surviving and the newly emitted particles.
    if (trackBounds_) bounds_.Clear();

    for (int i = 0; i < alive_;) {
        gxParticle& p = particles_[i];
        p.age += dt;
        if (p.terminalAge <= p.age) {
            // Removes a particle by moving the last live one into its slot. i is not incremented,
            // so the moved particle is updated in this same pass, and particle order is not kept.
            p = particles_[--alive_];
            continue;
        }
        // Unit vector from the emitter to the particle. Radial acceleration acts along it
        // (negative pulls inward), and tangential acceleration acts along its perpendicular (-r.y,
        // r.x).
        gxVector r(p.x - x_, p.y - y_);
        r.MakeUnit();
        p.vx += dt * (p.radialAccel * r.x - p.tangentialAccel * r.y);
        p.vy += dt * (p.radialAccel * r.y + p.tangentialAccel * r.x);
        p.vy += dt * p.gravity;
        p.x += dt * p.vx;
        p.y += dt * p.vy;
        p.spin += dt * p.spinDelta;
        p.size += dt * p.sizeDelta;
        p.color += p.colorDelta * dt;
        if (trackBounds_) bounds_.Extend(p.x, p.y);
        ++i;
    }

    if (age_ != -2.0f) {
        // The fraction carries over to the next step. At 30 per second and dt 0.05, n is 1.5, so
        // one particle is emitted and 0.5 is kept; the next equal step then emits 2. A negative n
        // gives a negative count, which emits nothing.
        float n = dt * float(s.emission) + residue_;
        // A rate beyond what the pool holds emits a full pool; no number at
        // all emits nothing.
        if (std::isnan(n) || n < -float(kMaxParticles)) n = 0;
        else if (n > float(kMaxParticles)) n = float(kMaxParticles);
        float whole = std::trunc(n);
        residue_ = n - whole;
        int count = int(whole);
        for (int k = 0; k < count && alive_ < kMaxParticles; ++k) {
            gxParticle& p = particles_[alive_];
            p.age = 0;
            p.terminalAge = gx_->Random_Real(s.particleLifeMin, s.particleLifeMax);

            float t = gx_->Random_Real(0, 1);
            // Each particle starts at a random point on the segment travelled since the last step,
            // plus up to 2 units of jitter per axis, so a fast-moving emitter leaves an even
            // trail.
            p.x = prevX_ + (x_ - prevX_) * t;
            p.y = prevY_ + (y_ - prevY_) * t;
            p.x += gx_->Random_Real(-2.0f, 2.0f);
            p.y += gx_->Random_Real(-2.0f, 2.0f);

            // Subtracting pi/2 turns direction 0 into straight up (negative y), and the random
            // part spans the spread centred on direction. In relative mode, the atan2 term points
            // back along the movement and cancels that pi/2, so direction 0 sends particles
            // opposite to the motion.
            float angle = gx_->Random_Real(0, s.spread) + s.direction - kPi / 2 - s.spread / 2;
            if (s.relative) angle += std::atan2(prevY_ - y_, prevX_ - x_) + kPi / 2;
            float speed = gx_->Random_Real(s.speedMin, s.speedMax);
            p.vx = std::cos(angle) * speed;
            p.vy = std::sin(angle) * speed;

            p.gravity = gx_->Random_Real(s.gravityMin, s.gravityMax);
            p.radialAccel = gx_->Random_Real(s.radialAccelMin, s.radialAccelMax);
            p.tangentialAccel = gx_->Random_Real(s.tangentialAccelMin, s.tangentialAccelMax);

            // The start size is random between sizeStart and the point sizeVar of the way to
            // sizeEnd. The delta makes the size reach sizeEnd exactly at terminalAge: start 10,
            // end 2 and a life of 4 give -2 per second. Spin works the same way.
            p.size = gx_->Random_Real(s.sizeStart, s.sizeStart + (s.sizeEnd - s.sizeStart) * s.sizeVar);
            p.sizeDelta = (s.sizeEnd - p.size) / p.terminalAge;
            p.spin = gx_->Random_Real(s.spinStart, s.spinStart + (s.spinEnd - s.spinStart) * s.spinVar);
            p.spinDelta = (s.spinEnd - p.spin) / p.terminalAge;

            const gxColorFloat& c0 = s.colorStart;
            const gxColorFloat& c1 = s.colorEnd;
            p.color.r = gx_->Random_Real(c0.r, c0.r + (c1.r - c0.r) * s.colorVar);
            p.color.g = gx_->Random_Real(c0.g, c0.g + (c1.g - c0.g) * s.colorVar);
            p.color.b = gx_->Random_Real(c0.b, c0.b + (c1.b - c0.b) * s.colorVar);
            p.color.a = gx_->Random_Real(c0.a, c0.a + (c1.a - c0.a) * s.alphaVar);
            // Like size, each colour channel reaches colorEnd exactly when the particle expires.
            p.colorDelta = (c1 - p.color) * (1.0f / p.terminalAge);

            if (trackBounds_) bounds_.Extend(p.x, p.y);
            ++alive_;
        }
    }
    // The current position becomes the start of the next step's emission segment.
    prevX_ = x_;
    prevY_ = y_;
}

void gxEmitter::Render(float fade, bool faded)
{
    gxSprite* spr = settings_.sprite;
    if (!spr) return; // nothing to draw the particles with
    // The sprite's tint, read from its first corner, is restored afterwards, because every
    // particle overwrites it.
    const uint32_t saved = spr->GetColor(0);
    // A negative start red keeps the sprite's own RGB and takes only the alpha from each particle.
    const bool spriteColour = settings_.colorStart.r < 0;
    for (int i = 0; i < alive_; ++i) {
        const gxParticle& p = particles_[i];
        gxColorFloat c = p.color;
        if (faded) c.a *= fade;
        uint32_t col = spriteColour ? (WrapTrunc(c.a * 255.0f) << 24) + (saved & 0x00FFFFFF) : c.ToARGB();
        spr->SetTint(col, -1);
        // Position and size are scaled and then offset. The rotation is age times the current
        // spin.
        spr->DrawTransformed(offsetX_ + scale_ * p.x, offsetY_ + scale_ * p.y, p.age * p.spin, scale_ * p.size, 0);
    }
    spr->SetTint(saved, -1);
}

void gxEmitter::Draw()
{
    Render(1.0f, false);
}

void gxEmitter::DrawFaded(float f)
{
    Render(f, true);
}

void gxEmitter::GetBounds(gxRect* rect) const
{
    if (!rect) return;
    *rect = bounds_;
    // Only the corners are scaled; the draw offset is not added.
    rect->x1 *= scale_;
    rect->y1 *= scale_;
    rect->x2 *= scale_;
    rect->y2 *= scale_;
}
