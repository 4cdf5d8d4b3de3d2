// Particle files for tests, made at test time.
#pragma once

#include "engine/gxEmitter.h"

#include <string>

namespace ktest {

// An endless, steady white emitter: 50 particles a second that live 10 s and
// move at 20 px/s, so counts and positions are easy to predict.
inline std::string SteadySparksPsi()
{
    gxEmitterSettings s;
    s.emission = 50;
    s.lifetime = -1;
    s.particleLifeMin = s.particleLifeMax = 10;
    s.speedMin = s.speedMax = 20;
    s.sizeStart = s.sizeEnd = 1;
    s.colorStart.Set(1, 1, 1, 1);
    s.colorEnd.Set(1, 1, 1, 1);
    unsigned char bytes[gxEmitterSettings::kFileSize];
    s.Encode(bytes);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

} // namespace ktest
