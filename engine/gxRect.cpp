/*
 * Grows bounds point by point, tests points against half-open edges and tests two rectangles for
 * overlap; a clean rectangle becomes a single point on its first Extend.
 */
#include "gxRect.h"

#include <cmath>

void gxRect::Extend(float x, float y)
{
    if (clean) {
        x1 = x2 = x;
        y1 = y2 = y;
        clean = false;
        return;
    }
    if (x < x1) x1 = x;
    if (x > x2) x2 = x;
    if (y < y1) y1 = y;
    if (y > y2) y2 = y;
}

bool gxRect::Contains(float x, float y) const
{
    return x >= x1 && x < x2 && y >= y1 && y < y2;
}

bool gxRect::Overlaps(const gxRect& o) const
{
    // Compares doubled centre distances with the summed sizes.
    if (std::fabs((x1 + x2) - (o.x1 + o.x2)) < (x2 - x1) + (o.x2 - o.x1)) {
        // Example: spans 0 to 10 and 10 to 20 give a doubled distance of 20, which is not below
        // the summed sizes of 20, so the rectangles only touch.
        if (std::fabs((y1 + y2) - (o.y1 + o.y2)) < (y2 - y1) + (o.y2 - o.y1)) return true;
    }
    return false;
}
