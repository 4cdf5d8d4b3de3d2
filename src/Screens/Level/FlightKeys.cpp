/*
 * Builds the animation keys for a flight. The scale keys pulse around the object's current scale
 * (the larger of its two axes) and end at a size taken from its animation frame. The curve keys
 * run from start to target through two control points the engine draws at random.
 */
#include "src/Screens/Level/FlightKeys.h"

#include "engine/GX.h"
#include "engine/gxAnimation.h"
#include "framework/AnimationEffector.h"
#include "src/Screens/Level/PlayField/GameObject.h"

#include <algorithm>

using namespace KelmFramework;

void AddFlightScaleKeys(CAnimationEffector& effector, CGameObject& object, float start)
{
    float s = std::max(object.GetScaleX(), object.GetScaleY());
    float m = 0.0f;
    if (gxAnimation* animation = object.GetAnimationPtr()) m = std::max(animation->GetWidth(), animation->GetHeight());
    // A frame without size keeps its scale rather than dividing by zero.
    float endScale = m > 0.0f ? 20.0f / m : s;
    effector.SetKey(CAnimationEffector::CHANNEL_SCALE, start, s);
    effector.SetKey(CAnimationEffector::CHANNEL_SCALE, start + 0.3f, 1.5f * s);
    effector.SetKey(CAnimationEffector::CHANNEL_SCALE, start + 0.6f, s);
    effector.SetKey(CAnimationEffector::CHANNEL_SCALE, start + 0.9f, 1.5f * s);
    // A frame 80 wide and 40 high gives m = 80 and an end scale of 0.25, so the larger side ends
    // 20 across; the pulse peaks at 0.3 s and 0.9 s after start.
    effector.SetKey(CAnimationEffector::CHANNEL_SCALE, start + 2.0f, endScale);
}

void AddFlightCurve(CAnimationEffector& effector, gxVector from, gxVector to, float timeOffset)
{
    // The engine's generator is seedable, so tests can fix the curve.
    gxEngineRef engine;
    float r1 = engine ? engine->Random_Real(0.0f, 768.0f) : 0.0f;
    float r2 = engine ? engine->Random_Real(0.0f, 1024.0f) : 0.0f;
    float r3 = engine ? engine->Random_Real(0.0f, 768.0f) : 0.0f;
    float r4 = engine ? engine->Random_Real(0.0f, 1024.0f) : 0.0f;
    // The control points are (r4, r3) and (r2, r1); without an engine every r is 0, so both
    // control points sit at the origin.
    AddBezierKeys(effector, from, gxVector(r4, r3), to, gxVector(r2, r1), 20, 1.0f, timeOffset);
}
