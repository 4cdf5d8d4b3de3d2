// How a test knows a script's time limit stopped it. The limit counts the
// script's processor time; a script that waits on the clock ten times its
// budget stops as well. On a machine so busy that the script gets under a
// tenth of a core the second comes first: either is the time limit doing its
// work, so a test accepts both, with the budget the call ran under.
#pragma once

#include "src/Extended/Scripting/Limits/ScriptLimits.h"

#include <cstdio>
#include <string>

namespace ktest {

// Whether `report` says a time limit of `budget` seconds stopped the call at
// `place` (a script's "file:line: ", or "" for anywhere).
inline bool StoppedByTime(const std::string& report, const std::string& place, double budget)
{
    char used[96];
    char waited[96];
    std::snprintf(used, sizeof used, "script time limit exceeded (%g s)", budget);
    std::snprintf(waited, sizeof waited, "script time limit exceeded (%g s on the clock",
                  budget * ScriptLimits::kWaitFactor);
    return report.find(place + used) != std::string::npos || report.find(place + waited) != std::string::npos;
}

} // namespace ktest
