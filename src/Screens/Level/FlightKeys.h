// The keys of a flight across the level: a found object flying to its task
// line, a spent coin flying into a portal. The level and its panel both fly
// things this way.
#pragma once

#include "engine/gxVector.h"

namespace KelmFramework {
class CAnimationEffector;
}
class CGameObject;

// The pulse of a found object from the start time: twice 1.5 times its
// scale, then down to 20 pixels across on its larger side at start + 2 s.
void AddFlightScaleKeys(KelmFramework::CAnimationEffector& effector, CGameObject& object, float start);
// Keys of a flight over 20 segments from `from` to `to`, starting at the time
// offset: a cubic curve through two random control points.
void AddFlightCurve(KelmFramework::CAnimationEffector& effector, gxVector from, gxVector to, float timeOffset);
