/*
 * Draws the scrolling credits. Update moves the scroll position up at a fixed speed and wraps it
 * back to the start. Render draws two library logos at fixed offsets from that position and then
 * each line that Layout computes. Layout walks the static section table, turns each heading key
 * into localised text, and stacks headings and names with fixed spacings under the scroll
 * position. The sprites and the shared "Main" font are borrowed, so their tints and font state are
 * restored after each draw.
 */
#include "src/Screens/Common/CreditsText.h"

#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "framework/EntityManager.h"
#include "framework/StringManager.h"
#include "src/Extended/FontRegistry.h"
#include "src/Extended/FontState.h"

#include <algorithm>

using namespace KelmFramework;

namespace {

struct Section {
    const char* heading; // key in the global localisation table
    std::vector<const char*> names;
};

const std::vector<Section>& Sections()
{
    // Built once on first use; Layout reads it every frame in the order given, printing names as
    // they stand without lookup.
    static const std::vector<Section> sections = {
        {"PRODUCERS", {"Edda Marrow", "Tomas Vell", "Ilse Brandt"}},
        {"PROJECT_MANAGER", {"Oren Falk"}},
        {"LEAD_ARTIST", {"Mira Castell"}},
        {"SCENARIO", {"Jonah Reeve"}},
        {"GAME_DESIGNER", {"Petra Lind"}},
        {"PROGRAMMERS", {"Aksel Norr", "Dana Whitlow", "Yuri Ostrin", "Lena Hart", "Bram Okafor"}},
        {"ARTISTS",
         {"Alma Ruiz",   "Boris Tal",   "Cora Wynn",    "Dmitri Sova",  "Elin Frost",    "Felix Amar",  "Greta Holm",
          "Hugo Brenn",  "Iris Calder", "Janek Moss",   "Kira Voss",    "Leo Marchetti", "Maja Ferris", "Nils Ardent",
          "Olga Penn",   "Pavel Roan",  "Quinn Adair",  "Rosa Klein",   "Stellan Dorr",  "Tessa Quill", "Ugo Varga",
          "Vera Lomond", "Wim Haskell", "Xenia Rowe",   "Yara Bellamy", "Zeno Carrick",  "Anya Vole",   "Bastian Greer",
          "Celia Moran", "Dario Fenn",  "Elsa Tormund", "Finn Calloway"}},
        {"QA_TESTERS", {"Gwen Addler", "Henrik Sol", "Ines Parra"}},
        {"MUSIC_AND_SOUND_FX", {"Deepwell Audio"}},
        {"COMPOSER", {"Lucan Meer"}},
        {"SPECIAL_THANKS_TO", {"Our families", "The players of the first chapter", "Everyone who tested early builds"}},
    };
    return sections;
}

const char* const kClosingNotice = "Thank you for playing!\nAll rights reserved.";

// Steps of the vertical layout.
constexpr float kFirstHeading = 390.0f;
// From a heading down to its first name is 30, between names is 25, and from the last name to the
// next heading is 85. For example, a heading at 390 puts the names of a three-name section at 420,
// 445 and 470, and the next heading at 555.
constexpr float kFirstName = 30.0f;
constexpr float kNextName = 25.0f;
constexpr float kNextHeading = 85.0f;

gxSprite* FindLogo(const CEntity& entity, const char* name)
{
    EntityManager* manager = entity.GetManager();
    gxResourceLibrary* library = manager ? manager->GetResourceLibrary() : nullptr;
    return library ? library->FindSprite(name) : nullptr;
}

void DrawLogo(gxSprite* sprite, uint32_t color, float x, float y, float scale)
{
    // A missing sprite draws nothing, whether there is no manager, no library or no sprite of that
    // name.
    if (!sprite) return;
    // The library's sprite is shared: its tint is put back afterwards.
    const uint32_t old[4] = {sprite->GetColor(0), sprite->GetColor(1), sprite->GetColor(2), sprite->GetColor(3)};
    sprite->SetTint(color);
    sprite->DrawTransformed(x, y, 0.0f, scale, scale);
    for (int corner = 0; corner < 4; ++corner) sprite->SetTint(old[corner], corner);
}

} // namespace

CCreditsText::CCreditsText() = default;

CCreditsText::~CCreditsText() = default;

void CCreditsText::SetTextPosXY(float x, float y)
{
    m_textX = x;
    m_currentY = y;
    m_startY = y;
}

void CCreditsText::Update(float dt)
{
    m_currentY -= kScrollSpeed * dt;
    // At 30 pixels a second, a scroll starting at y 0 reaches -2800 after about 93 s and jumps
    // back to the start, so the credits repeat.
    if (m_currentY < kWrapBelow) m_currentY = m_startY;
}

std::vector<CCreditsText::Line> CCreditsText::Layout() const
{
    const float x = GetScrX() + m_textX;
    float y = GetScrY() + m_currentY + kFirstHeading;
    StringManager* strings = StringManager::Instance();
    std::vector<Line> lines;
    bool first = true;
    for (const Section& section : Sections()) {
        // The 85 gap is added after the last name of the previous section, not after its heading.
        if (!first) y += kNextHeading;
        first = false;
        lines.push_back({strings->GetString(section.heading), x, y, kHeadingColor});
        // Adds 5, which together with the 25 added before each name puts the first name 30 below
        // its heading.
        y += kFirstName - kNextName;
        for (const char* name : section.names) {
            y += kNextName;
            lines.push_back({name, x, y, kNameColor});
        }
    }
    // The closing notice comes 85 below the last line drawn, which is the last name of the last
    // section.
    lines.push_back({kClosingNotice, x, y + kNextHeading, kHeadingColor});
    return lines;
}

void CCreditsText::Render()
{
    const float sx = GetScrX(), sy = GetScrY();
    const float x = sx + m_textX;
    float opacity = GetScrOpacity();
    // Clamps to 0..1; a negative or NaN opacity fails the test and becomes 0.
    opacity = opacity > 0.0f ? std::min(opacity, 1.0f) : 0.0f;
    const uint32_t alpha = uint32_t(opacity * 255.0f);

    // The script's clipping bracketed here applies to the logos and the text alike, and is undone
    // at the end.
    ApplyClipping();
    const uint32_t white = GXSetA(0xFFFFFF, alpha);
    DrawLogo(FindLogo(*this, "TavikLogoMini"), white, x, sy + m_currentY + 160.0f, 0.7f);
    DrawLogo(FindLogo(*this, "KvLogoMini"), white, x + 5.0f, sy + m_currentY + 350.0f, 0.58f);

    if (FontPtr font = FindFont("Main")) {
        // "Main" is every text's font: the credits' tracking, colours and
        // scale stay with the credits.
        FontStateSaver saved(*font);
        font->SetTracking(kTracking);
        for (const Line& line : Layout()) {
            font->SetTint(GXSetA(line.color, alpha));
            font->DrawFormatted(line.x, line.y, GXTEXT_CENTER, "%s", line.text.c_str());
        }
    }
    RestoreClipping();
}

CCreditsText* CreateCreditsText()
{
    return new CCreditsText();
}
