// 2D vector for positions and directions.
#pragma once

// Approximate 1/sqrt(x): bit-level first guess refined by one Newton step.
float FastInverseSqrt(float x);

struct gxVector {
    float x = 0, y = 0;

    gxVector() = default;
    gxVector(float ax, float ay) : x(ax), y(ay) {}

    float DotWith(const gxVector& v) const { return x * v.x + y * v.y; }
    float Length() const;
    // Scales to length ~1 (within one refinement step); (0, 0) stays (0, 0).
    gxVector& MakeUnit();
    // Direction angle atan2(y, x).
    float Heading() const;
    // Unsigned angle between this vector and v, 0..pi.
    float Heading(const gxVector& v) const;
    // Rotates in place by the angle (radians, clockwise on a y-down screen).
    gxVector& Turn(float angle);

    gxVector operator-() const { return gxVector(-x, -y); }
    gxVector operator+(const gxVector& v) const { return gxVector(x + v.x, y + v.y); }
    gxVector operator-(const gxVector& v) const { return gxVector(x - v.x, y - v.y); }
    gxVector operator*(float s) const { return gxVector(x * s, y * s); }
    gxVector operator/(float s) const { return gxVector(x / s, y / s); }
    gxVector& operator+=(const gxVector& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    gxVector& operator-=(const gxVector& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    gxVector& operator*=(float s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    bool operator==(const gxVector& v) const { return x == v.x && y == v.y; }
    bool operator!=(const gxVector& v) const { return !(*this == v); }
};

// The engine's mouse position in screen pixels.
gxVector GetMousePosition();
void SetMousePosition(float x, float y);
