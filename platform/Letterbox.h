// The back buffer keeps its size (the game's screen size) and is shown scaled
// to fit the window with black bars; mouse positions map back through the
// same rectangle. Window and graphics code share this one computation.
#pragma once

namespace platform {

struct LetterboxRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Largest rectangle of the back buffer's aspect ratio centred in the window.
inline LetterboxRect ComputeLetterbox(int windowW, int windowH, int backW, int backH)
{
    LetterboxRect r;
    if (windowW <= 0 || windowH <= 0 || backW <= 0 || backH <= 0) return r;
    // Compare windowW/windowH with backW/backH without floating point.
    if (static_cast<long long>(windowW) * backH > static_cast<long long>(windowH) * backW) {
        r.h = windowH;
        r.w = int(static_cast<long long>(windowH) * backW / backH);
    } else {
        r.w = windowW;
        r.h = int(static_cast<long long>(windowW) * backH / backW);
    }
    r.x = (windowW - r.w) / 2;
    r.y = (windowH - r.h) / 2;
    return r;
}

// Window pixel -> back-buffer pixel (may fall outside the back buffer when
// the point is on a bar; callers clamp).
inline void WindowToBackBuffer(const LetterboxRect& r, int backW, int backH, float wx, float wy, float* bx, float* by)
{
    *bx = r.w > 0 ? (wx - float(r.x)) * float(backW) / float(r.w) : wx;
    *by = r.h > 0 ? (wy - float(r.y)) * float(backH) / float(r.h) : wy;
}

// Back-buffer pixel -> window pixel (for pointer warps).
inline void BackBufferToWindow(const LetterboxRect& r, int backW, int backH, float bx, float by, float* wx, float* wy)
{
    *wx = backW > 0 ? float(r.x) + bx * float(r.w) / float(backW) : bx;
    *wy = backH > 0 ? float(r.y) + by * float(r.h) / float(backH) : by;
}

} // namespace platform
