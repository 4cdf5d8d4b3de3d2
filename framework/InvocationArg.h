// A counted callback object taking one argument; derived classes act on
// Invoke. The application holds two over Point for mouse dragging.
#pragma once

#include "framework/RefCounter.h"

namespace KelmFramework {

struct Point {
    float x = 0, y = 0;
};

template <class T>
class CInvocationArg : public CRefCounter {
public:
    // Whether the callback has something to call; the base has nothing.
    virtual bool IsBound() const { return false; }
    virtual void Invoke(T arg) {}
};

} // namespace KelmFramework
