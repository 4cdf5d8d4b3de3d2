// Particle files: the first 128 bytes are the record; later bytes steer the
// emitter's movement and frame times through 60 advances, then it draws.
#include "engine/gxEmitter.h"
#include "engine/gxSprite.h"
#include "tests/support/FakeGX.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FakeGX fake;
    FakeGX::Scope scope(fake);
    fake.files["p.psi"] = std::string(reinterpret_cast<const char*>(data), size);
    gxSprite sprite(0, 0, 0, 16, 16);
    sprite.SetHotSpot(8, 8);
    // Input size picks the variant: odd sizes run without a sprite, and bit 1 turns bounds
    // tracking on. The size also seeds the random source, so each input replays the same way.
    gxEmitter e("p.psi", size & 1 ? nullptr : &sprite);
    e.TrackBounds(size & 2);
    fake.Random_SetSeed(int(size));
    e.StartAt(100, 100);
    size_t k = size > 128 ? 128 : size;
    for (int frame = 0; frame < 60; ++frame) {
        // Each byte after the 128-byte record drives one frame. Once the bytes run out, the frame
        // number takes their place.
        uint8_t b = k < size ? data[k++] : uint8_t(frame);
        // The low four bits give the step in sixtieths of a second, with 0 meaning 1/60, so byte
        // 0x35 gives 5/60.
        float dt = (b & 15) ? float(b & 15) / 60.0f : 1.0f / 60;
        e.Place(100.0f + float(int(b) - 128), 100.0f + float(frame), b & 16);
        // A top three bits of 111 halt the emitter and 110 restarts it.
        if ((b & 0xE0) == 0xE0) e.Halt(b & 1);
        if ((b & 0xE0) == 0xC0) e.Start();
        e.Advance(dt);
        if (frame % 20 == 19) {
            e.Draw();
            e.DrawFaded(0.5f);
            // Recorded quads are dropped so they do not pile up over the run.
            fake.quads.clear();
        }
    }
    gxEmitter copy(e);
    copy.Advance(0.1f);
    copy.Draw();
    gxRect r;
    copy.GetBounds(&r);
    if (e.GetParticlesAlive() > gxEmitter::kMaxParticles || copy.GetParticlesAlive() > gxEmitter::kMaxParticles)
        __builtin_trap();
    return 0;
}
