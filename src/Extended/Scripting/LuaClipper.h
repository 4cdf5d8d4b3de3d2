// The clipper's methods for a Lua class that carries them itself instead of
// naming "CRenderClipper" among its bases (scripts then clip it whether or not
// that class is registered). "AssignClippingRect" takes an `Other` or nil.
#pragma once

#include "framework/RenderClipper.h"

template <class T, class Other = T>
struct LuaClipperMethods {
    static void SetClippingRect(T& t, float x, float y, float w, float h) { t.SetClippingRect(x, y, w, h); }
    static void ResetClippingRect(T& t) { t.ResetClippingRect(); }
    static void AssignClippingRect(T& t, Other* other) { t.AssignClippingRect(other); }
};
