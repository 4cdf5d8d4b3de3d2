/*
 * Implements the frame checks. Grab reads the presented back buffer into a Frame, TextPixels
 * compares four such frames to find the pixels that come and go with the texts, and
 * CaptionedButtons picks the buttons to check. CheckCaptions and CheckInsideScreen both pass those
 * pixels to Attribute, which gives each pixel to at most one button, then measure them against
 * ButtonRect, the button's on-screen picture. FindPictureNear scores how well a loaded picture
 * matches a frame near a point, and SavePng and LoadPicture move frames to and from files.
 */
#include "FrameLook.h"

#include "engine/GX_Impl.h"
#include "engine/gxSprite.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "platform/File.h"
#include "platform/GraphicsDevice.h"
#include "platform/Image.h"
#include "src/Extended/ButtonExEntity.h"
#include "src/Extended/TextEntity.h"
#include "support/ImageFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using KelmFramework::CEntity;

namespace look {

void Rect::Add(int x, int y)
{
    // An empty rectangle becomes the single point, so adding (3, 5) then (1, 9) gives (1, 5)-(3,
    // 9).
    if (Empty()) {
        x0 = x1 = x;
        y0 = y1 = y;
        return;
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
}

bool Rect::Intersects(const Rect& o) const
{
    // Bounds are inclusive, so rectangles sharing only an edge row or column intersect, and an
    // empty one intersects nothing.
    return !Empty() && !o.Empty() && x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1;
}

std::string Rect::Text() const
{
    std::ostringstream s;
    s << "(" << x0 << ", " << y0 << ")-(" << x1 << ", " << y1 << ")";
    return s.str();
}

bool Grab(Frame* out)
{
    GX_Impl* gx = GX_Impl::Instance();
    if (!gx || !gx->Gfx_Device()) return false;
    out->w = kScreenW;
    out->h = kScreenH;
    // The buffer is sized for the fixed screen, not taken from the device, and is zero-filled
    // before the device writes into it.
    out->px.assign(size_t(kScreenW) * kScreenH, 0);
    return gx->Gfx_Device()->ReadBackBuffer(out->px.data());
}

bool SavePng(const Frame& f, const std::string& path)
{
    std::vector<uint32_t> opaque(f.px);
    // The copy gets full alpha, so the PNG is opaque even where the back buffer's alpha is not.
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    std::ofstream out(path, std::ios::binary);
    out << imgfile::Png(opaque, f.w, f.h);
    // Returns the stream state after the write, so a failed open or write gives false.
    return bool(out);
}

bool LoadPicture(const std::string& path, Frame* out)
{
    std::string data, error;
    // out is left untouched when reading or decoding fails.
    if (!platform::ReadWholeFile(path, &data)) return false;
    platform::Image img;
    if (!platform::DecodeImage(data.data(), data.size(), &img, &error)) return false;
    out->w = img.width;
    out->h = img.height;
    out->px = std::move(img.pixels);
    return true;
}

namespace {

// Sums the absolute differences of the three low bytes, which are the colour channels of ARGB,
// ignoring alpha; the result ranges from 0 to 765. For example, 0x102030 against 0x102838 gives 8
// + 8 + 0 = 16.
int Distance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return d;
}

} // namespace

std::vector<std::pair<int, int>> TextPixels(const Frame& shown, const Frame& hidden, const Frame& again,
                                            const Frame& hiddenAgain)
{
    std::vector<std::pair<int, int>> out;
    const size_t n = shown.px.size();
    // Frames of different sizes give no pixels.
    if (hidden.px.size() != n || again.px.size() != n || hiddenAgain.px.size() != n) return out;
    // A pixel of the texts changes with them and with nothing else: the two
    // frames with them agree, the two without agree, and the two kinds
    // differ. What moves by itself (a coin in flight, a particle) is not in
    // one place in both frames of a kind.
    for (int y = 0; y < shown.h; ++y)
        for (int x = 0; x < shown.w; ++x)
            if (Distance(shown.At(x, y), hidden.At(x, y)) > 45 && Distance(shown.At(x, y), again.At(x, y)) < 12 &&
                Distance(hidden.At(x, y), hiddenAgain.At(x, y)) < 12)
                out.emplace_back(x, y);
    return out;
}

Rect ButtonRect(ButtonExEntity& b)
{
    Rect r;
    gxSprite* s = b.GetCurrentSprite();
    if (!s) return r;
    float hx = 0, hy = 0;
    s->GetHotSpot(&hx, &hy);
    const float sx = b.GetScrScaleX(), sy = b.GetScrScaleY();
    r.x0 = int(std::floor(b.GetScrX() - hx * sx));
    r.y0 = int(std::floor(b.GetScrY() - hy * sy));
    r.x1 = int(std::ceil(b.GetScrX() + (s->GetWidth() - hx) * sx)) - 1;
    r.y1 = int(std::ceil(b.GetScrY() + (s->GetHeight() - hy) * sy)) - 1;
    return r;
}

std::vector<ButtonExEntity*> CaptionedButtons()
{
    std::vector<ButtonExEntity*> out;
    for (CEntity* e : KelmFramework::GetEngine()->GetEntityManager()->GetEntities()) {
        auto* b = dynamic_cast<ButtonExEntity*>(e);
        // Keeps only fully drawn buttons: alive, visible, with a sprite and at least 0.99 opacity,
        // whose caption has text and is visible and equally opaque.
        if (!b || !b->IsAlive() || !b->IsVisible() || !b->GetCurrentSprite() || b->GetScrOpacity() < 0.99f) continue;
        CTextEntity* c = b->GetCaption();
        if (!c || c->GetText().empty() || !c->IsVisible() || c->GetScrOpacity() < 0.99f) continue;
        out.push_back(b);
    }
    return out;
}

namespace {

// Each text pixel goes to the button whose picture, widened by a margin,
// holds it and whose centre is nearest.
std::map<ButtonExEntity*, std::vector<std::pair<int, int>>> Attribute(const std::vector<ButtonExEntity*>& buttons,
                                                                      const std::vector<std::pair<int, int>>& pixels)
{
    // A pixel farther than this outside every button's picture belongs to no button and is
    // dropped.
    constexpr int kMargin = 24;
    std::map<ButtonExEntity*, std::vector<std::pair<int, int>>> out;
    std::vector<Rect> rects;
    for (ButtonExEntity* b : buttons) rects.push_back(ButtonRect(*b));
    for (const auto& [x, y] : pixels) {
        ButtonExEntity* best = nullptr;
        double bestD = 1e18;
        for (size_t i = 0; i < buttons.size(); ++i) {
            const Rect& r = rects[i];
            if (x < r.x0 - kMargin || x > r.x1 + kMargin || y < r.y0 - kMargin || y > r.y1 + kMargin) continue;
            const double dx = x - (r.x0 + r.x1) / 2.0, dy = y - (r.y0 + r.y1) / 2.0;
            // The strict comparison keeps the earlier button when two centres are equally near.
            if (dx * dx + dy * dy < bestD) {
                bestD = dx * dx + dy * dy;
                best = buttons[i];
            }
        }
        if (best) out[best].emplace_back(x, y);
    }
    return out;
}

std::string Name(ButtonExEntity* b)
{
    // Needs a button with a caption, as every button from CaptionedButtons has.
    return "button \"" + b->GetName() + "\" (caption \"" + b->GetCaption()->GetText() + "\")";
}

} // namespace

std::vector<std::string> CheckCaptions(const std::vector<ButtonExEntity*>& buttons,
                                       const std::vector<std::pair<int, int>>& textPixels)
{
    std::vector<std::string> problems;
    auto owned = Attribute(buttons, textPixels);
    for (ButtonExEntity* b : buttons) {
        // operator[] gives a button with no pixels an empty list, which then counts as a missing
        // caption.
        const auto& pixels = owned[b];
        const Rect r = ButtonRect(*b);
        if (pixels.size() < 8) {
            problems.push_back(Name(b) + ": no caption pixels seen");
            continue;
        }
        Rect ink;
        // Allows a fiftieth of the pixels plus two outside, so a 500-pixel caption may have 12
        // outside before it is reported.
        size_t outside = 0;
        for (const auto& [x, y] : pixels) {
            ink.Add(x, y);
            // Each pixel is tested at its centre with the button's HitTest.
            if (!b->HitTest(float(x) + 0.5f, float(y) + 0.5f)) ++outside;
        }
        // Smoothed letter edges may touch a soft border; a caption on the
        // border is many pixels.
        if (outside > pixels.size() / 50 + 2)
            problems.push_back(Name(b) + ": " + std::to_string(outside) + " of " + std::to_string(pixels.size()) +
                               " caption pixels outside the button's picture " + r.Text() + ", caption " + ink.Text());
        const double inkMid = (ink.y0 + ink.y1) / 2.0, buttonMid = (r.y0 + r.y1) / 2.0;
        // The vertical middles may differ by 12% of the button's height, at least 3 pixels; a
        // 40-pixel button allows 4.8.
        const double tolerance = std::max(3.0, 0.12 * (r.y1 - r.y0 + 1));
        if (std::abs(inkMid - buttonMid) > tolerance) {
            std::ostringstream s;
            s << Name(b) << ": caption " << ink.Text() << " not centred in the button " << r.Text() << " (middle "
              << inkMid << " against " << buttonMid << ", tolerance " << tolerance << ")";
            problems.push_back(s.str());
        }
    }
    return problems;
}

std::vector<std::string> CheckInsideScreen(const std::vector<ButtonExEntity*>& buttons,
                                           const std::vector<std::pair<int, int>>& textPixels)
{
    std::vector<std::string> problems;
    auto owned = Attribute(buttons, textPixels);
    for (ButtonExEntity* b : buttons) {
        const Rect r = ButtonRect(*b);
        if (r.x0 < 0 || r.y0 < 0 || r.x1 >= kScreenW || r.y1 >= kScreenH)
            problems.push_back(Name(b) + ": picture " + r.Text() + " reaches beyond the screen");
        for (const auto& [x, y] : owned[b])
            if (x == 0 || y == 0 || x == kScreenW - 1 || y == kScreenH - 1) {
                problems.push_back(Name(b) + ": caption cut off at the screen's edge");
                break;
            }
    }
    return problems;
}

double FindPictureNear(const Frame& f, const Frame& picture, float x, float y, int reach, float scale, float angle)
{
    // A sample of the picture's opaque pixels, at most about 600.
    std::vector<std::pair<int, int>> samples;
    int opaque = 0;
    // Opaque means an alpha of at least 250, and every step-th opaque pixel is sampled. For
    // example, 3000 opaque pixels give a step of 5 and 600 samples, while fewer than 1200 give a
    // step of 1.
    for (uint32_t p : picture.px) opaque += (p >> 24) >= 250;
    const int step = std::max(1, opaque / 600);
    int n = 0;
    for (int py = 0; py < picture.h; ++py)
        for (int px = 0; px < picture.w; ++px)
            if ((picture.At(px, py) >> 24) >= 250 && n++ % step == 0) samples.emplace_back(px, py);
    if (samples.empty()) return 0;
    // Where each sample lands when the picture's middle is at (x, y).
    std::vector<std::pair<int, int>> at;
    const float c = std::cos(angle), sn = std::sin(angle);
    for (const auto& [px, py] : samples) {
        // Offsets from the picture's centre, taken at pixel centres and scaled, are turned by the
        // angle and rounded to screen pixels.
        const float lx = (float(px) + 0.5f - float(picture.w) / 2.0f) * scale;
        const float ly = (float(py) + 0.5f - float(picture.h) / 2.0f) * scale;
        at.emplace_back(int(std::lround(x + lx * c - ly * sn)), int(std::lround(y + lx * sn + ly * c)));
    }
    double best = 0;
    // Tries every shift in a square of side 2 * reach + 1, so the cost is the sample count times
    // that area. A sample landing off the frame counts as not found but stays in the denominator,
    // so the best share runs from 0 to 1.
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            int found = 0;
            for (size_t i = 0; i < samples.size(); ++i) {
                const auto& [px, py] = samples[i];
                const int fx = at[i].first + dx, fy = at[i].second + dy;
                if (fx < 0 || fy < 0 || fx >= f.w || fy >= f.h) continue;
                // A colour distance under 60 counts as a match.
                found += Distance(f.At(fx, fy), picture.At(px, py)) < 60;
            }
            best = std::max(best, double(found) / double(samples.size()));
        }
    return best;
}

} // namespace look
