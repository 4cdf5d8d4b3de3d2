// The sample game's screens as a player sees them, read back from the frames
// the real program presents (headless, on a fixed frame clock, in a child
// process): the menu's title inside its frame, the options' step buttons
// readable with the value between them, the credits' logos clear of the
// headings and standing out, the phone's task list clear of its screen's
// top, the photo's viewfinder clear of the top bar, and a held tool that
// does nothing where it is used saying so on the screen.
#include "FrameLook.h"
#include "GameChild.h"
#include "engine/GX_Impl.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "framework/SpriteEntity.h"
#include "platform/Platform.h"
#include "src/Extended/ButtonExEntity.h"
#include "src/Extended/Console.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/TextEntity.h"
#include "src/GameApp.h"
#include "src/Screens/Common/CreditsText.h"
#include "src/Screens/Common/LoadScreen.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "src/Screens/Level/LevelScreen.h"
#include "src/Screens/Level/Phone/Phone.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/PlayField/PlayField.h"
#include "support/ChildRun.h"
#include "support/ReplayPlatform.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using KelmFramework::CEntity;

namespace {

const char kFolderVar[] = "KV_LAYOUT_DIR";
// Where frames go: those that fail a check, or every looked-at frame when
// KV_LAYOUT_FRAMES is "all" (to look at them by hand).
const char kFramesVar[] = "KV_LAYOUT_FRAMES_DIR";

using Pixels = std::vector<std::pair<int, int>>;
using Problems = std::vector<std::string>;

// ---- the child side ----

KelmFramework::EntityManager* Manager()
{
    return ktest::ChildEntityManager();
}

CEntity* TopScreen()
{
    return ktest::ChildTopScreen();
}

std::vector<CEntity*> Entities()
{
    KelmFramework::EntityManager* m = Manager();
    std::vector<CEntity*> out;
    if (m)
        for (CEntity* e : m->GetEntities())
            if (e->IsAlive()) out.push_back(e);
    return out;
}

template <class T>
std::vector<T*> All()
{
    std::vector<T*> out;
    for (CEntity* e : Entities())
        if (auto* t = dynamic_cast<T*>(e)) out.push_back(t);
    return out;
}

bool Under(const CEntity* e, const CEntity* root)
{
    for (; e; e = e->GetParent())
        if (e == root) return true;
    return false;
}

using ktest::Lua;
using ktest::ReadFile;

using ktest::KeepGraphicsDriverLoaded;

int Luma(uint32_t c)
{
    return int((((c >> 16) & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + (c & 0xFF) * 114) / 1000);
}

// The pixel differs visibly between two frames.
bool Differs(uint32_t a, uint32_t b, int by = 24)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > by) return true;
    return false;
}

look::Rect Box(const Pixels& pixels)
{
    look::Rect r;
    for (const auto& [x, y] : pixels) r.Add(x, y);
    return r;
}

Pixels Within(const Pixels& pixels, const look::Rect& area)
{
    Pixels out;
    for (const auto& p : pixels)
        if (area.Contains(p.first, p.second)) out.push_back(p);
    return out;
}

// A point of a shown button that takes the click.
bool ButtonPoint(const std::string& name, float* x, float* y)
{
    return ktest::ButtonPoint(name, x, y, /*visibleOnly=*/true);
}

LevelScreen* Level()
{
    auto levels = All<LevelScreen>();
    return levels.empty() ? nullptr : levels.front();
}

Phone* LevelPhone()
{
    return dynamic_cast<Phone*>(Level() ? Level()->GetPhone() : nullptr);
}

PlayField* Field()
{
    return dynamic_cast<PlayField*>(Level() ? Level()->GetPlayField() : nullptr);
}

// A point of the scene object `name` that takes the click, searched outwards
// from `(x, y)`; or a point where nothing does for the empty name.
bool ScenePoint(const std::string& name, float x, float y, float* outX, float* outY)
{
    PlayField* field = Field();
    if (!field) return false;
    for (float r = 0; r < 200; r += 2)
        for (float dy = -r; dy <= r; dy += 2)
            for (float dx = -r; dx <= r; dx += 2) {
                CGameObject* hit = field->FindObjectByPos(x + dx, y + dy);
                if (name.empty() ? hit == nullptr : (hit && hit->GetName() == name)) {
                    *outX = x + dx;
                    *outY = y + dy;
                    return true;
                }
            }
    return false;
}

// The screens walked through as a list of steps; each frame the current step
// looks at the game and either queues input and moves on, or waits.
class Walk {
public:
    explicit Walk(ktest::ReplayPlatform& replay) : r(replay) {}

    std::map<std::string, std::string> result;
    ktest::ReplayPlatform& r;

    void Frame(int frame)
    {
        m_frame = frame;
        CEntity* top = TopScreen();
        if (top && !m_started) {
            m_started = true;
            if (GX_Impl* gx = GX_Impl::Instance()) gx->Random_SetSeed(1234);
            KeepGraphicsDriverLoaded();
        }
        if (frame > kFrameLimit) {
            Fail("frame limit reached in step " + m_names[std::min(m_step, m_names.size() - 1)]);
            return;
        }
        if (m_wait > 0) {
            --m_wait;
            return;
        }
        if (m_step < m_steps.size() && m_steps[m_step](top)) {
            result["steps"] += m_names[m_step] + ";";
            ++m_step;
            m_since = frame;
        }
    }
    void Add(const std::string& name, std::function<bool(CEntity*)> step)
    {
        m_names.push_back(name);
        m_steps.push_back(std::move(step));
    }
    int FramesInStep() const { return m_frame - m_since; }
    void Wait(int frames) { m_wait = frames; }
    // A button sees the mouse arrive before it is pressed.
    void Press(float x, float y)
    {
        r.MoveTo(x, y);
        r.NextFrame();
        r.NextFrame();
        r.Click(x, y);
    }
    bool PressButton(const std::string& name)
    {
        float x = 0, y = 0;
        if (!ButtonPoint(name, &x, &y)) return false;
        Press(x, y);
        return true;
    }
    void Fail(const std::string& why)
    {
        if (result.count("failure") == 0) result["failure"] = why;
        GetScriptManager().DoString("GetGameApp():DoExit(true)");
    }
    // The problems of one look go into the result under `what`; the frame
    // is kept as a PNG file when there are any (or all are asked for).
    void Picture(const std::string& what, const look::Frame& frame, const Problems& problems)
    {
        const char* dir = std::getenv(kFramesVar);
        const char* all = std::getenv("KV_LAYOUT_FRAMES");
        if (dir && (!problems.empty() || (all && std::string(all) == "all"))) {
            std::string slug;
            for (char c : what) slug += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
            fs::create_directories(dir);
            const std::string file = std::string(dir) + "/" + slug + ".png";
            if (look::SavePng(frame, file)) result["keptFrames"] += file + " ";
        }
        std::string& line = result["look " + what];
        line = "seen";
        for (const std::string& problem : problems) line += " | " + problem;
    }

private:
    static constexpr int kFrameLimit = 8000;
    bool m_started = false;
    int m_frame = 0, m_since = 0, m_wait = 0;
    size_t m_step = 0;
    std::vector<std::string> m_names;
    std::vector<std::function<bool(CEntity*)>> m_steps;
};

// What one look saw: the frame with everything, the frame with the looked-at
// entities hidden, and the pixels that differ between them.
struct Seen {
    look::Frame shown, hidden;
    Pixels drawn;
};

// Three frames: with the entities `hide` names, without them, with them
// again; the pixels they draw are those where the first and third frames
// agree and the second differs. Then `check` names what is wrong.
void Look(Walk& w, const std::string& what, std::function<std::vector<CEntity*>()> hide,
          std::function<Problems(const Seen&)> check)
{
    struct State {
        Seen seen;
        std::vector<KelmFramework::EntityId> hidden;
    };
    auto st = std::make_shared<State>();
    w.Add("look: " + what, [&w, st, hide, what](CEntity*) {
        if (!look::Grab(&st->seen.shown)) {
            w.Fail("no frame to read back");
            return false;
        }
        st->hidden.clear();
        // Hidden rather than faded out: a message fades by itself.
        for (CEntity* e : hide()) {
            if (!e->GetVisibleFlag()) continue;
            st->hidden.push_back(e->GetId());
            e->SetVisible(false);
        }
        if (st->hidden.empty()) w.Picture(what, st->seen.shown, {"nothing to look at"});
        return true;
    });
    w.Add("look without: " + what, [st](CEntity*) {
        look::Grab(&st->seen.hidden);
        for (KelmFramework::EntityId id : st->hidden)
            if (CEntity* e = CEntity::FromId(id)) e->SetVisible(true);
        return true;
    });
    w.Add("look again: " + what, [&w, st, what, check](CEntity*) {
        look::Frame again;
        look::Grab(&again);
        Seen& seen = st->seen;
        if (again.w != seen.shown.w || seen.hidden.w != seen.shown.w) return true;
        for (int y = 0; y < seen.shown.h; ++y)
            for (int x = 0; x < seen.shown.w; ++x)
                if (!Differs(seen.shown.At(x, y), again.At(x, y), 6) &&
                    Differs(seen.shown.At(x, y), seen.hidden.At(x, y)))
                    seen.drawn.emplace_back(x, y);
        w.Picture(what, seen.shown, check(seen));
        return true;
    });
}

// The application folder whose data is looked at: the repository's, or
// another one (KV_LAYOUT_APP_DIR, to look at a copy of the data).
std::string AppDir()
{
    const char* other = std::getenv("KV_LAYOUT_APP_DIR");
    return other && *other ? other : ktest::SourceTree();
}

bool DataPicture(const std::string& path, look::Frame* out)
{
    return look::LoadPicture(AppDir() + "/" + path, out);
}

// ---- the menus ----

bool IsMenu(CEntity* top)
{
    auto* screen = dynamic_cast<CScriptedScreen*>(top);
    return screen && screen->GetName().find("MainMenu") != std::string::npos && screen->IsInputAllowed() &&
           Lua("g_menu.screen == nil") == "false";
}

bool IsInputScreen(CEntity* top, const char* name)
{
    auto* screen = dynamic_cast<CScriptedScreen*>(top);
    return screen && screen->GetName().find(name) != std::string::npos && screen->IsInputAllowed();
}

CTextEntity* TextOf(CEntity* root, std::function<bool(const std::string&)> which)
{
    for (CTextEntity* t : All<CTextEntity>())
        if (Under(t, root) && t->IsVisible() && which(t->GetText())) return t;
    return nullptr;
}

void StartSteps(Walk& w)
{
    // The logos and the intro give way to a click; the load screen waits for
    // one once its bar is full.
    w.Add("main menu", [&w](CEntity* top) {
        if (IsMenu(top)) return true;
        if (w.FramesInStep() % 10 == 0) w.r.Click(512, 384);
        return false;
    });
}

// The sprite entity under `root` that shows a picture of that size.
KelmFramework::CSpriteEntity* SpriteOfSize(CEntity* root, int w, int h)
{
    for (auto* s : All<KelmFramework::CSpriteEntity>())
        if (Under(s, root) && s->GetSprite() && int(s->GetSprite()->GetWidth()) == w &&
            int(s->GetSprite()->GetHeight()) == h)
            return s;
    return nullptr;
}

std::string Num(int v)
{
    return std::to_string(v);
}

// The profile list's title stands inside its frame, below the frame's top
// border.
void ProfilesTitleSteps(Walk& w)
{
    Look(
        w, "profiles title",
        []() -> std::vector<CEntity*> {
            const std::string title = Lua("GetString('PROFILES')");
            CEntity* t = TextOf(TopScreen(), [title](const std::string& s) { return s == title; });
            if (t) return {t};
            return {};
        },
        [](const Seen& seen) -> Problems {
            look::Frame picture;
            if (!DataPicture("data/Pictures/Menu/frame.png", &picture)) return {"no menu frame picture"};
            KelmFramework::CSpriteEntity* frame = SpriteOfSize(TopScreen(), picture.w, picture.h);
            if (!frame) return {"no frame under the profiles"};
            float hx = 0, hy = 0;
            frame->GetSprite()->GetHotSpot(&hx, &hy);
            const int top = int(frame->GetScrY() - hy);
            // The border: the rows at the top of the picture's middle column
            // that are not its plain inside.
            const uint32_t inside = picture.At(picture.w / 2, picture.h / 2);
            int border = 0;
            for (int y = 0; y < picture.h / 4; ++y)
                if (Differs(picture.At(picture.w / 2, y), inside, 8)) border = y + 1;
            const look::Rect title = Box(seen.drawn);
            if (title.Empty()) return {"no title seen"};
            if (title.y0 < top + border + 3)
                return {"the title (rows " + Num(title.y0) + " to " + Num(title.y1) +
                        ") is not clear below the frame's top border (rows " + Num(top) + " to " +
                        Num(top + border - 1) + ")"};
            return {};
        });
}

// The options' "-" and "+" are as large as their buttons let them be read,
// and the value between them stands in their middle.
void OptionsSteps(Walk& w)
{
    w.Add("options", [&w](CEntity* top) { return IsMenu(top) && w.PressButton("Options"); });
    w.Add("options shown", [&w](CEntity* top) {
        if (!IsInputScreen(top, "Options")) return false;
        w.Wait(30);
        return true;
    });
    const std::vector<std::string> steps = {"MusicDown", "MusicUp", "SoundDown", "SoundUp"};
    Look(
        w, "options steps",
        [steps]() {
            std::vector<CEntity*> texts;
            for (ButtonExEntity* b : All<ButtonExEntity>())
                if (std::find(steps.begin(), steps.end(), b->GetName()) != steps.end() && b->GetCaption())
                    texts.push_back(b->GetCaption());
            for (CTextEntity* t : All<CTextEntity>()) {
                const std::string& s = t->GetText();
                if (Under(t, TopScreen()) && !s.empty() && s.back() == '%') texts.push_back(t);
            }
            return texts;
        },
        [](const Seen& seen) {
            Problems problems;
            auto button = [](const std::string& name) -> ButtonExEntity* {
                for (ButtonExEntity* b : All<ButtonExEntity>())
                    if (b->GetName() == name) return b;
                return nullptr;
            };
            for (const std::string kind : {"Music", "Sound"}) {
                ButtonExEntity* down = button(kind + "Down");
                ButtonExEntity* up = button(kind + "Up");
                if (!down || !up) {
                    problems.push_back("no " + kind + " step buttons");
                    continue;
                }
                const look::Rect dr = look::ButtonRect(*down), ur = look::ButtonRect(*up);
                for (const auto& [name, r] : {std::make_pair(kind + "Down", dr), std::make_pair(kind + "Up", ur)}) {
                    const look::Rect glyph = Box(Within(seen.drawn, r));
                    const int size = glyph.Empty() ? 0 : std::max(glyph.x1 - glyph.x0, glyph.y1 - glyph.y0) + 1;
                    if (size * 5 < (r.y1 - r.y0 + 1) * 2)
                        problems.push_back(name + ": its sign is " + Num(size) + " pixels across on a button " +
                                           Num(r.y1 - r.y0 + 1) + " high");
                }
                look::Rect between;
                between.x0 = dr.x1 + 1;
                between.x1 = ur.x0 - 1;
                between.y0 = dr.y0 - 20;
                between.y1 = dr.y1 + 20;
                const look::Rect value = Box(Within(seen.drawn, between));
                if (value.Empty()) {
                    problems.push_back(kind + ": no value between the buttons");
                    continue;
                }
                const int middle = (dr.y0 + dr.y1) / 2, valueMiddle = (value.y0 + value.y1) / 2;
                if (std::abs(valueMiddle - middle) > 3)
                    problems.push_back(kind + ": the value's middle (row " + Num(valueMiddle) +
                                       ") is off the buttons' middle (row " + Num(middle) + ")");
                // The letters' ink, not their cells, is measured: a few
                // pixels either way are the font's.
                const int centre = (dr.x1 + ur.x0) / 2, valueCentre = (value.x0 + value.x1) / 2;
                if (std::abs(valueCentre - centre) > 6)
                    problems.push_back(kind + ": the value's centre (x " + Num(valueCentre) +
                                       ") is off the middle between the buttons (x " + Num(centre) + ")");
            }
            return problems;
        });
    // Each volume label belongs to the row below it: nearer to that row than
    // to the row above, and touching neither.
    struct Label {
        const char* key;
        const char* row;
        const char* rowAbove; // none for the first
    };
    static const Label kLabels[] = {{"MUSIC_VOLUME", "MusicDown", ""}, {"SOUND_VOLUME", "SoundDown", "MusicDown"}};
    auto labelText = [](const Label& l) -> CTextEntity* {
        const std::string text = Lua(std::string("GetString('") + l.key + "')");
        return TextOf(TopScreen(), [text](const std::string& s) { return s == text; });
    };
    Look(
        w, "options labels",
        [labelText]() {
            std::vector<CEntity*> labels;
            for (const Label& l : kLabels)
                if (CTextEntity* t = labelText(l)) labels.push_back(t);
            return labels;
        },
        [labelText](const Seen& seen) {
            Problems problems;
            auto rowRect = [](const std::string& name) -> look::Rect {
                for (ButtonExEntity* b : All<ButtonExEntity>())
                    if (b->GetName() == name) return look::ButtonRect(*b);
                return look::Rect();
            };
            std::vector<float> middles;
            for (const Label& l : kLabels) middles.push_back(labelText(l) ? labelText(l)->GetScrY() : -1000.0f);
            for (size_t i = 0; i < std::size(kLabels); ++i) {
                const Label& l = kLabels[i];
                // The label's own pixels: those nearer to its line than to
                // the other label's.
                Pixels own;
                for (const auto& p : seen.drawn) {
                    const float d = std::abs(float(p.second) - middles[i]);
                    if (d < std::abs(float(p.second) - middles[1 - i])) own.push_back(p);
                }
                const look::Rect label = Box(own), row = rowRect(l.row);
                if (label.Empty() || row.Empty()) {
                    problems.push_back(std::string(l.key) + ": no label or no row seen");
                    continue;
                }
                const int below = row.y0 - label.y1 - 1;
                if (below < 2)
                    problems.push_back(std::string(l.key) + ": the label (rows " + Num(label.y0) + " to " +
                                       Num(label.y1) + ") touches its row (from row " + Num(row.y0) + ")");
                if (*l.rowAbove == 0) continue;
                const look::Rect above = rowRect(l.rowAbove);
                const int gapAbove = label.y0 - above.y1 - 1;
                if (gapAbove <= below)
                    problems.push_back(std::string(l.key) + ": the label stands " + Num(gapAbove) +
                                       " pixels below the row above and " + Num(below) + " above its own row");
            }
            return problems;
        });
    w.Add("options closed", [&w](CEntity* top) { return IsInputScreen(top, "Options") && w.PressButton("Back"); });
}

CCreditsText* Credits()
{
    auto all = All<CCreditsText>();
    return all.empty() ? nullptr : all.front();
}

// The credits' small logos: the game's stands clear of the first heading,
// the maker's stands out from the dark sea behind it.
void CreditsSteps(Walk& w)
{
    w.Add("credits", [&w](CEntity* top) { return IsMenu(top) && w.PressButton("Credits"); });
    w.Add("credits shown", [&w](CEntity* top) {
        if (!IsInputScreen(top, "Credits") || !Credits()) return false;
        w.Wait(40);
        return true;
    });
    Look(
        w, "credits logos",
        []() -> std::vector<CEntity*> {
            if (CCreditsText* c = Credits()) return {c};
            return {};
        },
        [](const Seen& seen) {
            Problems problems;
            CCreditsText* credits = Credits();
            const auto lines = credits ? credits->Layout() : std::vector<CCreditsText::Line>{};
            if (lines.empty()) return Problems{"no credits"};
            // What the credits draw: where the frames with and without them
            // differ (the text scrolls, so the third frame is not asked).
            const int cx = int(lines.front().x);
            auto drawnRow = [&](int y) {
                if (y < 0 || y >= seen.shown.h) return false;
                for (int x = cx - 160; x <= cx + 160; ++x)
                    if (Differs(seen.shown.At(x, y), seen.hidden.At(x, y))) return true;
                return false;
            };
            // Up from the first heading's middle: its letters, a gap, the logo.
            int y = int(lines.front().y);
            const int heading = y;
            while (drawnRow(y) && y > heading - 20) --y;
            if (drawnRow(y)) {
                problems.push_back("the heading \"" + lines.front().text + "\" runs into the logo above it");
            } else {
                const int gapBottom = y;
                while (!drawnRow(y) && y > heading - 120) --y;
                if (gapBottom - y < 8)
                    problems.push_back("only " + Num(gapBottom - y) +
                                       " rows between the game's logo and the heading \"" + lines.front().text + "\"");
            }

            // The maker's logo, pixel for pixel of its solid inside.
            look::Frame picture;
            KelmFramework::EntityManager* m = Manager();
            gxSprite* sprite =
                m && m->GetResourceLibrary() ? m->GetResourceLibrary()->FindSprite("TavikLogoMini") : nullptr;
            if (!sprite || !DataPicture("data/Pictures/Logo/tavik_mini.png", &picture)) {
                problems.push_back("no maker's logo");
                return problems;
            }
            float hx = 0, hy = 0;
            sprite->GetHotSpot(&hx, &hy);
            const float scale = 0.7f;
            const float ox = credits->GetScrX() + credits->GetTextX();
            const float oy = credits->GetScrY() + credits->GetCurrentY() + 160.0f;
            auto solid = [&](int px, int py) {
                for (int dy = -2; dy <= 2; dy += 2)
                    for (int dx = -2; dx <= 2; dx += 2) {
                        const int x = px + dx, y2 = py + dy;
                        if (x < 0 || y2 < 0 || x >= picture.w || y2 >= picture.h || (picture.At(x, y2) >> 24) < 250)
                            return false;
                    }
                return true;
            };
            int all = 0, seenWell = 0;
            for (int py = 0; py < picture.h; py += 2)
                for (int px = 0; px < picture.w; px += 2) {
                    if (!solid(px, py)) continue;
                    const int sx = int(ox + (float(px) + 0.5f - hx) * scale);
                    const int sy = int(oy + (float(py) + 0.5f - hy) * scale);
                    if (sx < 0 || sy < 0 || sx >= seen.shown.w || sy >= seen.shown.h) continue;
                    ++all;
                    seenWell += std::abs(Luma(seen.shown.At(sx, sy)) - Luma(seen.hidden.At(sx, sy))) >= 48;
                }
            if (all < 100) problems.push_back("the maker's logo is not on the screen");
            else if (seenWell * 10 < all * 9)
                problems.push_back("only " + Num(seenWell * 100 / all) +
                                   "% of the maker's logo stands out from the background (48 levels or more)");
            return problems;
        });
    w.Add("credits closed", [&w](CEntity* top) { return IsInputScreen(top, "Credits") && w.PressButton("Back"); });
}

// A script error's long line in the developer console: broken into rows
// that all stay on the screen, none running off its right edge.
void ConsoleSteps(Walk& w)
{
    struct State {
        look::Frame shown, hidden;
    };
    auto st = std::make_shared<State>();
    w.Add("console error", [&w](CEntity* top) {
        if (!IsMenu(top)) return false;
        CConsole* console = GetConsole();
        if (!console || !console->IsEnabled()) {
            w.Fail("the developer console is not switched on");
            return false;
        }
        if (!console->GetLog().empty()) w.result["consoleBefore"] = console->GetLog().front();
        std::string words;
        for (int i = 0; i < 24; ++i) words += "a script error line long enough to run off the screen ";
        GetScriptManager().DoString("error('" + words + "the end', 0)");
        w.Wait(5);
        return true;
    });
    w.Add("console shown", [&w, st](CEntity*) {
        CConsole* console = GetConsole();
        if (!console->IsVisible()) {
            w.Fail("a script error did not show the console");
            return false;
        }
        look::Grab(&st->shown);
        console->SetVisible(false);
        return true;
    });
    w.Add("console hidden", [st](CEntity*) {
        look::Grab(&st->hidden);
        GetConsole()->SetVisible(true);
        return true;
    });
    w.Add("console again", [&w, st](CEntity*) {
        look::Frame again;
        look::Grab(&again);
        GetConsole()->Toggle(); // hidden again for what follows
        const look::Frame& shown = st->shown;
        if (again.w != shown.w || st->hidden.w != shown.w) return true;
        // The log's letters: green, drawn by the console alone.
        Pixels letters;
        for (int y = 0; y < shown.h; ++y)
            for (int x = 0; x < shown.w; ++x) {
                const uint32_t c = shown.At(x, y);
                const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
                if (g >= 120 && r < 60 && b < 60 && !Differs(c, again.At(x, y), 6) && Differs(c, st->hidden.At(x, y)))
                    letters.emplace_back(x, y);
            }
        Problems problems;
        if (!w.result["consoleBefore"].empty())
            problems.push_back("the console held a line before: " + w.result["consoleBefore"]);
        const look::Rect box = Box(letters);
        if (box.Empty()) {
            problems.push_back("no line seen in the console");
        } else {
            if (box.x1 >= look::kScreenW - 4)
                problems.push_back("the line runs to the screen's right edge (to x " + Num(box.x1) + ")");
            // Rows: runs of pixel rows with letters, apart from each other.
            std::vector<bool> used(size_t(shown.h), false);
            for (const auto& p : letters) used[size_t(p.second)] = true;
            int rows = 0;
            for (int y = 0; y < shown.h; ++y) rows += used[size_t(y)] && (y == 0 || !used[size_t(y - 1)]);
            w.result["consoleRows"] = Num(rows);
            if (rows < 2) problems.push_back("the long line is not broken into rows (" + Num(rows) + " seen)");
        }
        w.Picture("console error", shown, problems);
        return true;
    });
}

// Into the first level from the menu, as the console's "level" does.
void LevelSteps(Walk& w)
{
    w.Add("level", [](CEntity* top) {
        if (!IsMenu(top)) return false;
        GetScriptManager().DoString("ProcessConsoleCommand(nil, 'level 1')");
        return true;
    });
    w.Add("level shown", [&w](CEntity*) {
        Phone* phone = LevelPhone();
        if (!phone || !Field() || !Field()->GetEnabled() || Lua("g_lv ~= nil") != "true") return false;
        w.Wait(60);
        return true;
    });
}

// The first task line stands clear below the top of the phone's screen.
void TaskListSteps(Walk& w)
{
    Look(
        w, "task list",
        []() {
            std::vector<CEntity*> lines;
            if (Phone* phone = LevelPhone())
                for (CTextEntity* line : phone->GetTaskLines()) lines.push_back(line);
            return lines;
        },
        [](const Seen& seen) {
            Phone* phone = LevelPhone();
            if (!phone) return Problems{"no phone"};
            look::Rect screen;
            screen.x0 = int(phone->GetScrX()) + 36;
            screen.x1 = int(phone->GetScrX()) + 226;
            screen.y0 = 0;
            screen.y1 = look::kScreenH - 1;
            const look::Rect text = Box(Within(seen.drawn, screen));
            if (text.Empty()) return Problems{"no task line seen"};
            // Up from the letters to the screen's bezel (its grey), in each
            // column of the first letters.
            int top = -1;
            for (const auto& [x, y] : seen.drawn) {
                if (y > text.y0 + 2 || !screen.Contains(x, y)) continue;
                for (int by = y - 1; by >= 0; --by) {
                    const uint32_t c = seen.shown.At(x, by);
                    if (std::abs(int((c >> 16) & 0xFF) - 50) <= 8 && std::abs(int((c >> 8) & 0xFF) - 54) <= 8 &&
                        std::abs(int(c & 0xFF) - 64) <= 8) {
                        top = std::max(top, by + 1);
                        break;
                    }
                }
            }
            if (top < 0) return Problems{"no screen edge above the task list"};
            if (text.y0 - top < 5)
                return Problems{"the first task line (from row " + Num(text.y0) +
                                ") touches the top of the screen (row " + Num(top) + ")"};
            return Problems{};
        });
}

// The scissors: found, taken with Take while the task list shows, used on
// the bare scene (the screen says why nothing happens) and on the middle of
// the parcel (the ribbon is cut).
void ToolSteps(Walk& w)
{
    auto click = [&w](const std::string& what, const std::string& name, float x, float y) {
        w.Add(what, [&w, what, name, x, y](CEntity*) {
            float px = 0, py = 0;
            if (!ScenePoint(name, x, y, &px, &py)) {
                w.Fail("no place for " + what);
                return false;
            }
            w.Press(px, py);
            w.Wait(4);
            return true;
        });
    };
    auto until = [&w](const std::string& what, std::function<bool()> done) {
        w.Add(what, [&w, what, done](CEntity*) {
            if (done()) return true;
            if (w.FramesInStep() > 300) w.Fail(what + ": not so after 300 frames");
            return false;
        });
    };
    click("find the scissors", "scissors", 900, 650);
    until("scissors in the phone", []() { return LevelPhone() && LevelPhone()->GetCurrentToolName() == "scissors"; });
    w.Add("task list page", [&w](CEntity*) {
        if (!w.PressButton("ItemList")) return false;
        w.Wait(20);
        return true;
    });
    w.Add("take on the task list", [&w](CEntity*) {
        if (!LevelPhone() || !LevelPhone()->IsTaskListVisible()) {
            w.Fail("the task list is not shown");
            return false;
        }
        if (!w.PressButton("Screen")) w.Fail("no Take button with a tool in the phone");
        return true;
    });
    w.Add("tool in hand", [&w](CEntity*) {
        if (Field() && Field()->GetTool()) {
            w.result["takeOnTaskList"] = Field()->GetTool()->GetName();
            w.Wait(30);
            return true;
        }
        if (w.FramesInStep() > 60) {
            w.result["takeOnTaskList"] = "nothing";
            w.Fail("Take on the task list did nothing");
        }
        return false;
    });
    click("tool on the bare scene", "", 700, 250);
    const auto message = []() { return Lua("GetString(g_lv.desc.tool.missKey)"); };
    Look(
        w, "tool missed",
        [message]() -> std::vector<CEntity*> {
            const std::string text = message();
            for (CTextEntity* t : All<CTextEntity>())
                if (t->IsVisible() && t->GetText().find(text.substr(0, 20)) == 0) return {t};
            return {};
        },
        [](const Seen& seen) {
            Problems problems;
            if (seen.drawn.size() < 200)
                problems.push_back("the message is hardly seen (" + Num(int(seen.drawn.size())) + " pixels)");
            if (!Field() || !Field()->GetTool()) problems.push_back("the tool left the hand on the bare scene");
            // The message stands in the middle of the scene, clear of the
            // phone's frame, on something dark that keeps its letters
            // readable whatever the scene shows behind.
            look::Frame body;
            Phone* phone = LevelPhone();
            if (!phone || !DataPicture("data/Pictures/Phone/body.png", &body)) return problems;
            const int phoneRight = int(phone->GetScrX()) + body.w;
            const look::Rect box = Box(seen.drawn);
            if (box.Empty()) return problems;
            if (box.x0 < phoneRight)
                problems.push_back("the message (from x " + Num(box.x0) + ") runs under the phone (to x " +
                                   Num(phoneRight) + ")");
            const int middle = (box.x0 + box.x1) / 2, scene = (phoneRight + look::kScreenW) / 2;
            if (std::abs(middle - scene) > 4)
                problems.push_back("the message's middle (x " + Num(middle) + ") is off the scene's middle (x " +
                                   Num(scene) + ")");
            // Within the message's box: the bright letters, and what
            // surrounds them, which must be dark nearly everywhere.
            int letters = 0, dark = 0, behind = 0;
            for (int y = box.y0; y <= box.y1; ++y)
                for (int x = box.x0; x <= box.x1; ++x) {
                    const int luma = Luma(seen.shown.At(x, y));
                    if (luma >= 180) ++letters;
                    else if (++behind, luma <= 90) ++dark;
                }
            if (letters < 100) problems.push_back("few bright letters (" + Num(letters) + " pixels)");
            if (dark * 10 < behind * 9)
                problems.push_back("only " + Num(behind ? dark * 100 / behind : 0) +
                                   "% of what surrounds the letters is dark");
            return problems;
        });
    w.Add("parcel's middle", [&w](CEntity*) {
        CGameObject* hit = Field() ? Field()->FindObjectByPos(560, 620) : nullptr;
        w.result["parcelMiddle"] = hit ? hit->GetName() : "nothing";
        w.Press(560, 620);
        return true;
    });
    until("ribbon cut", []() { return Lua("g_lv.field:HasObject('ribbon')") == "false"; });
}

// The phone photographing the portrait: the phone's screen, with the
// viewfinder, stands whole below the top bar.
void PhotoSteps(Walk& w)
{
    w.Add("photo", [&w](CEntity*) {
        float x = 0, y = 0;
        if (!ScenePoint("portrait", 440, 190, &x, &y)) return false;
        w.Press(x, y);
        return true;
    });
    auto last = std::make_shared<std::pair<float, float>>(0.0f, 0.0f);
    w.Add("phone over the photo", [&w, last](CEntity*) {
        Phone* phone = LevelPhone();
        if (!phone) return false;
        const std::pair<float, float> now(phone->GetX(), phone->GetY());
        const bool arrived = now == *last && !phone->IsInStartPos();
        *last = now;
        if (w.FramesInStep() > 200) w.Fail("the phone did not stop over the photo");
        if (!arrived) return false;
        look::Frame frame;
        if (!look::Grab(&frame)) return false;
        Problems problems;
        const float ox = std::stof(Lua("g_lv.field:GetObject(g_lv.desc.photo):GetX()"));
        const float oy = std::stof(Lua("g_lv.field:GetObject(g_lv.desc.photo):GetY()"));
        // The top bar's lowest row: its gold rule, beside the phone.
        auto near = [](uint32_t c, int r, int g, int b, int tolerance) {
            return std::abs(int((c >> 16) & 0xFF) - r) <= tolerance &&
                   std::abs(int((c >> 8) & 0xFF) - g) <= tolerance && std::abs(int(c & 0xFF) - b) <= tolerance;
        };
        const int side = ox < 512 ? look::kScreenW - 250 : 250;
        int bar = -1;
        for (int y = 0; y < 100; ++y)
            if (near(frame.At(side, y), 150, 104, 36, 40)) bar = y;
        // The phone's screen: up its middle from above the object to the
        // screen's bezel.
        int screenTop = -1;
        for (int y = int(oy) - 90; y >= 0 && screenTop < 0; --y)
            if (near(frame.At(int(ox), y), 50, 54, 64, 8)) screenTop = y + 1;
        w.result["photoScreenTop"] = Num(screenTop);
        w.result["photoBarBottom"] = Num(bar);
        if (bar < 0) problems.push_back("no top bar seen");
        else if (screenTop < 0) problems.push_back("no top edge of the phone's screen seen");
        else if (screenTop <= bar + 2)
            problems.push_back("the phone's screen (from row " + Num(screenTop) +
                               ") runs under the top bar (down to row " + Num(bar) + ")");
        w.Picture("photo", frame, problems);
        return true;
    });
    w.Add("photo taken", [&w](CEntity*) {
        if (Lua("Level_IsFindable('portrait')") == "false") return true;
        if (w.FramesInStep() > 600) w.Fail("photo: nothing happened");
        return false;
    });
}

void RunChild(const std::string& dir)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ktest::ReplayPlatform replay(platform::Current());
    Walk w(replay);
    StartSteps(w);
    ProfilesTitleSteps(w);
    OptionsSteps(w);
    CreditsSteps(w);
    ConsoleSteps(w);
    LevelSteps(w);
    TaskListSteps(w);
    ToolSteps(w);
    PhotoSteps(w);
    w.Add("quit", [](CEntity*) {
        GetScriptManager().DoString("GetGameApp():DoExit(true)");
        return true;
    });
    replay.onFrame = [&w](int frame) { w.Frame(frame); };
    const int rc = ktest::RunGameOn(&replay);
    ktest::WriteResult(dir + "/result.txt", rc, w.result);
}

TEST(ScreenLayoutChild, Run)
{
    const char* dir = std::getenv(kFolderVar);
    if (!dir) GTEST_SKIP() << "runs inside the ScreenLayout test only";
    RunChild(dir);
}

// The real program, from the logos through the menu, options and credits
// into the first level, its phone, its tool and its photo; every look at the
// frames must find what a player needs to see.
TEST(ScreenLayout, WhatThePlayerSeesIsClearAndSaysWhy)
{
    ktest::TempDir dir;
    fs::create_directories(dir / "home");
    fs::copy_file(AppDir() + "/app.ini", dir / "app.ini");
    // The save folder's settings, with the developer console switched on to
    // look at it too.
    std::string ini = ReadFile(AppDir() + "/app.ini");
    const size_t off = ini.find("DevConsole=0");
    if (off != std::string::npos) ini.replace(off, 12, "DevConsole=1");
    else ini = "[SYSTEM]\nDevConsole=1\n" + ini;
    const fs::path save = fs::path(dir.Path()) / "home/data/Tavik Works/Korvalin/Beta";
    fs::create_directories(save);
    ktest::WriteFile((save / "app.ini").string(), ini);
    const std::string frames = (fs::current_path() / "layout-frames").string();
    std::error_code ec;
    fs::remove_all(frames, ec);
    std::map<std::string, std::string> vars = ktest::HeadlessGameEnv(dir.Path(), AppDir());
    vars[kFolderVar] = dir.Path();
    vars[kFramesVar] = frames;
    const std::string outPath = dir / "child.out";
    const int code = ktest::RunTestInChild("ScreenLayoutChild.Run", vars, outPath);
    std::map<std::string, std::string> r = ktest::ReadResult(dir / "result.txt");
    ASSERT_EQ(0, code) << ReadFile(outPath);
    EXPECT_EQ("", r["failure"]) << r["steps"];
    EXPECT_EQ("0", r["rc"]);
    for (const char* look : {"profiles title", "options steps", "options labels", "credits logos", "console error",
                             "task list", "tool missed", "photo"})
        EXPECT_EQ("seen", r[std::string("look ") + look]) << look << "; frames kept: " << r["keptFrames"];
    EXPECT_EQ("scissors", r["takeOnTaskList"]) << "Take while the task list shows";
    EXPECT_EQ("ribbon", r["parcelMiddle"]) << "the middle of the parcel is the ribbon's, which the scissors cut";
    std::cout << "photo: the phone's screen from row " << r["photoScreenTop"] << ", the top bar down to row "
              << r["photoBarBottom"] << "\n";
}

// The shipped levels' tool targets, as (level file, target picture) pairs,
// read from their descriptions.
std::vector<std::pair<std::string, std::string>> ToolTargets()
{
    std::vector<std::pair<std::string, std::string>> out;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string init = ktest::SourceTree() + "/data/Lua/GameInit.lua";
    if (luaL_dofile(L, init.c_str()) == LUA_OK && luaL_dostring(L, "return #GAME_LEVELS") == LUA_OK) {
        const int levels = int(lua_tointeger(L, -1));
        lua_pop(L, 1);
        for (int i = 1; i <= levels; ++i) {
            const std::string get = "local path = GAME_LEVELS[" + std::to_string(i) +
                                    "] dofile(KV_SOURCE .. '/' .. path) local d = LevelDescription() "
                                    "for _, o in ipairs(d.objects) do "
                                    "  if o.name == d.tool.target then return path, o.picture end "
                                    "end return path, ''";
            lua_pushstring(L, ktest::SourceTree().c_str());
            lua_setglobal(L, "KV_SOURCE");
            if (luaL_dostring(L, get.c_str()) == LUA_OK) out.emplace_back(lua_tostring(L, -2), lua_tostring(L, -1));
            else out.emplace_back(lua_tostring(L, -1), "");
            lua_settop(L, 0);
        }
    }
    lua_close(L);
    return out;
}

// A tool's target takes the tool wherever a player aims at it: along every
// row of its picture, from its first drawn pixel to its last, the hit test
// (alpha above 0) finds it; no gap of 3 pixels or more lets a click through
// to what lies behind.
TEST(ScreenLayout, ToolTargetsHaveNoGapsToClickThrough)
{
    const auto targets = ToolTargets();
    ASSERT_FALSE(targets.empty());
    for (const auto& [level, picture] : targets) {
        look::Frame f;
        ASSERT_TRUE(look::LoadPicture(ktest::SourceTree() + "/" + picture, &f)) << level << ": " << picture;
        int gaps = 0;
        for (int y = 0; y < f.h; ++y) {
            int first = -1, last = -1;
            for (int x = 0; x < f.w; ++x)
                if (f.At(x, y) >> 24) {
                    if (first < 0) first = x;
                    last = x;
                }
            // A clear pixel or two at a soft edge is not a gap a player aims at.
            int run = 0;
            for (int x = first + 1; first >= 0 && x < last; ++x) {
                run = (f.At(x, y) >> 24) == 0 ? run + 1 : 0;
                gaps += run == 3 ? 3 : run > 3;
            }
        }
        EXPECT_EQ(0, gaps) << level << ": the target " << picture << " has " << gaps
                           << " clear pixels between its drawn ones";
    }
}

} // namespace
