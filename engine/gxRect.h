// Axis-aligned rectangle: hit areas, clipping and bounds.
#pragma once

struct gxRect {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // True while the rectangle holds no point yet; the next Extend defines it.
    bool clean = true;

    gxRect() = default;
    gxRect(float ax1, float ay1, float ax2, float ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2), clean(false) {}

    void Clear() { clean = true; }
    void Set(float ax1, float ay1, float ax2, float ay2)
    {
        x1 = ax1;
        y1 = ay1;
        x2 = ax2;
        y2 = ay2;
        clean = false;
    }
    // Grows the rectangle to include the point (or makes it that point when clean).
    void Extend(float x, float y);
    // Half-open: the left and top edges are inside, the right and bottom are not.
    bool Contains(float x, float y) const;
    // Rectangles that only touch do not overlap.
    bool Overlaps(const gxRect& o) const;

    float Width() const { return x2 - x1; }
    float Height() const { return y2 - y1; }
};
