// Looking at the picture a player sees: the frame the game presented last,
// read back from the graphics device, and checks of what must be visible in
// it (captions inside their buttons, the held tool at the pointer, text off
// a picture, nothing cut off at the screen's edge). Frames that fail a check
// are kept as PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KelmFramework {
class CEntity;
}
class ButtonExEntity;

namespace look {

constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;

struct Rect {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive; empty when x1 < x0
    bool Empty() const { return x1 < x0 || y1 < y0; }
    bool Contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    void Add(int x, int y);
    bool Intersects(const Rect& o) const;
    std::string Text() const;
};

struct Frame {
    int w = 0, h = 0;
    std::vector<uint32_t> px; // ARGB, top row first
    uint32_t At(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// The picture presented last; false without a device.
bool Grab(Frame* out);
// As a PNG file (opaque); false when it cannot be written.
bool SavePng(const Frame& f, const std::string& path);
// Loads a picture file (any format the game reads) as ARGB pixels.
bool LoadPicture(const std::string& path, Frame* out);

// Text pixels of entities hidden every other frame: where frames `shown`
// and `again` (both with the text) agree, `hidden` and `hiddenAgain`
// (without) agree, and the two kinds differ; taken in that order, so that
// what moves by itself between frames is never counted as text.
std::vector<std::pair<int, int>> TextPixels(const Frame& shown, const Frame& hidden, const Frame& again,
                                            const Frame& hiddenAgain);

// The screen rectangle a button's current picture covers.
Rect ButtonRect(ButtonExEntity& b);
// The visible buttons with a caption, in the entity manager's order.
std::vector<ButtonExEntity*> CaptionedButtons();

// Problems of every caption: its pixels (attributed to the nearest button)
// outside the button's picture, not vertically centred in it, or missing.
std::vector<std::string> CheckCaptions(const std::vector<ButtonExEntity*>& buttons,
                                       const std::vector<std::pair<int, int>>& textPixels);
// Problems of `buttons` reaching beyond the screen's edge, by picture or by
// caption pixels touching the edge.
std::vector<std::string> CheckInsideScreen(const std::vector<ButtonExEntity*>& buttons,
                                           const std::vector<std::pair<int, int>>& textPixels);
// Whether `picture` is drawn (at `scale`, turned by `angle` radians, colours
// within a tolerance) with its centre near (x, y): the share of its opaque
// pixels found, at the best placement within `reach` pixels.
double FindPictureNear(const Frame& f, const Frame& picture, float x, float y, int reach, float scale,
                       float angle = 0.0f);

} // namespace look
