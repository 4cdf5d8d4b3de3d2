// Fuzzes path files: the reader over a memory stream, then an effector built
// from what it read, walked for a few frames of different lengths (smoothing,
// cyclic laps, huge or odd numbers).
#include "tests/support/FakeGX.h"

#include "framework/Entity.h"
#include "src/Extended/PathMoveEffector.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeGX fake;
    static FakeGX::Scope scope(fake);
    fake.log.clear();

    PathMoveParser parser("fuzz.xml");
    FILE* stream =
        fmemopen(const_cast<uint8_t*>(size ? data : reinterpret_cast<const uint8_t*>("")), size ? size : 1, "rb");
    if (!stream) return 0;
    KelmFramework::ParseXMLStream(stream, "fuzz.xml", parser);
    std::fclose(stream);
    if (parser.GetPoints().size() > PathMoveParser::kMaxPoints) __builtin_trap();

    KelmFramework::CEntity parent;
    {
        PathMoveEffector fx(parser.GetSettings());
        for (const PathPoint& p : parser.GetPoints()) fx.AddPoint(p.x, p.y);
        fx.AttachTo(&parent);
        for (float dt : {0.0f, 0.016f, 1.0f, 30.0f}) fx.Update(dt);
        fx.GetPathLength();
        if (fx.GetSmoothedPoints().size() > size_t(kMaxPathResolution)) __builtin_trap();
    }
    return 0;
}
