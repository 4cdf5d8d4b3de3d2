/*
 * Draws one string with a shared registry font, setting the font's scale, turn, tint, spacing and
 * blend only inside a saver's scope and drawing between the clipper's apply and restore calls.
 * Update rebuilds the hit rectangle from the stored local rectangle each frame, so it follows the
 * entity. SplitIntoPages wraps words into lines by measured width and groups the lines into pages
 * by height. ExplodeText splits the text into sentences and packs whole sentences onto pages
 * through SplitIntoPages.
 */
#include "src/Extended/TextEntity.h"

#include "framework/EntityManager.h"
#include "framework/SpriteEntity.h"
#include "framework/Utility.h"
#include "src/Extended/FontState.h"

#include <algorithm>

using namespace KelmFramework;

namespace {

// Joins the parts from index `from` with single blanks, so {"a","b","c"} from 1 gives "b c"; the
// result is empty when `from` is at or past the end.
std::string Join(const std::vector<std::string>& parts, size_t from = 0)
{
    std::string out;
    for (size_t i = from; i < parts.size(); ++i) {
        if (i > from) out += ' ';
        out += parts[i];
    }
    return out;
}

} // namespace

CTextEntity::CTextEntity(const std::string& name, CButtonListener* listener)
    : m_listener(listener), m_localRect(0, 0, 0, 0)
{
    SetName(name);
    // Each text starts with the "Main" font, or with no font when that name is unknown.
    SetFont("Main");
}

CTextEntity::~CTextEntity() = default;

void CTextEntity::SetFont(const std::string& name)
{
    SetFontObject(FindFont(name));
}

void CTextEntity::SetFontObject(const FontPtr& font)
{
    m_font = font;
    // The colour is taken from the font's tint, so SetFont overwrites an earlier SetColor.
    if (m_font) m_color = m_font->GetTint();
}

void CTextEntity::SetBorderSize(float width, float height)
{
    m_boxWidth = width;
    m_boxHeight = height;
}

void CTextEntity::SetTracking(float tracking)
{
    m_tracking = tracking;
    // The flag makes Render override the font's tracking, even with 0, only after this is called.
    m_trackingSet = true;
}

void CTextEntity::SetSpacing(float spacing)
{
    m_spacing = spacing;
    m_spacingSet = true;
}

void CTextEntity::EnableClipping(float x, float y, float width, float height)
{
    CEntity* parent = GetParent();
    float px = parent ? parent->GetScrX() : 0.0f;
    float py = parent ? parent->GetScrY() : 0.0f;
    // The parent's screen position is read once, now; with no parent the offset is from the
    // origin.
    m_clipper.SetClippingRect(px + x, py + y, width, height);
}

void CTextEntity::SetLocalRect(float x, float y, float width, float height)
{
    m_localRect.Set(x, y, x + width, y + height);
    // Stores the local rectangle as corners, then places the hit rectangle at the screen position
    // plus the offset.
    SetRect(GetScrX() + x, GetScrY() + y, width, height);
}

void CTextEntity::Update(float dt)
{
    CGUIEntity::Update(dt);
    // Runs after the base update, so the hit rectangle follows any movement made there.
    SetLocalRect(m_localRect.x1, m_localRect.y1, m_localRect.Width(), m_localRect.Height());
}

void CTextEntity::OnMouseOver(bool over)
{
    // A paused entity sends no enter or leave calls, and nothing is sent when the listener
    // reference gives null.
    if (IsPaused()) return;
    CButtonListener* listener = m_listener.Get();
    if (!listener) return;
    if (over) listener->ButtonMouseEnter(GetName());
    else listener->ButtonMouseLeave(GetName());
}

void CTextEntity::Render()
{
    if (m_text.empty() || !m_font || !IsVisible()) return;
    gxFontEx& font = *m_font;
    FontStateSaver saved(font);
    // Draw scale is the screen scale times the entity's font scale; for example, 2 × 0.5 draws at
    // 1.
    font.SetScale(GetScrScale() * m_fontScale);
    font.SetRotation(GetScrAngle());
    if (m_trackingSet) font.SetTracking(m_tracking);
    if (m_spacingSet) font.SetSpacing(m_spacing);
    font.SetTint(FadeColor(m_color, GetScrOpacity()));
    font.SetBlendMode(m_blend);

    m_clipper.ApplyClipping();
    // The text is an argument, never the format: a "%" in it is just a letter.
    if (HasBox())
        font.DrawFormattedInBox(GetScrX(), GetScrY(), m_boxWidth * GetScrScaleX(), m_boxHeight * GetScrScaleY(),
                                m_alignment, "%s", m_text.c_str());
    else font.DrawFormatted(GetScrX(), GetScrY(), m_alignment, "%s", m_text.c_str());
    m_clipper.RestoreClipping();
}

float CTextEntity::GetWidth(const std::string& text)
{
    if (!m_font) return 0;
    FontStateSaver saved(*m_font);
    // The screen scale counts once: as the font's scale while measuring.
    m_font->SetScale(GetScrScale());
    return m_font->GetLineWidth(text.c_str());
}

float CTextEntity::GetWidth()
{
    return HasBox() ? m_boxWidth : GetWidth(m_text);
}

std::vector<std::string> CTextEntity::SplitIntoPages(const std::string& text, float width, float height)
{
    const std::vector<std::string> words = ExplodeString(" ", text);
    // Line height at screen scale: screen scale × font scale × font height × font spacing; it is 0
    // without a font.
    const float step = m_font ? GetScrScale() * m_font->GetScale() * m_font->GetHeight() * m_font->GetSpacing() : 0.0f;

    std::vector<std::string> pages, page;
    std::string line;
    size_t i = 0;
    while (i < words.size()) {
        const size_t first = i;
        // The candidate is measured with a leading blank even for a line's first word, so an empty
        // line is measured as " word".
        while (i < words.size() && GetWidth(line + " " + words[i]) < width) {
            if (i > first) line += ' ';
            line += words[i++];
        }
        // A word too wide for any line gets one of its own.
        if (i == first) line = words[i++];
        // A height of 0 or less is reached by the empty page already, so it
        // goes out empty and every line then makes a page of its own.
        if (height <= float(page.size()) * step) {
            pages.push_back(Join(page));
            page.clear();
        }
        page.push_back(line);
        line.clear();
    }
    // The last page is always pushed, which is why the result has at least one page.
    pages.push_back(Join(page));
    return pages;
}

std::vector<std::string> CTextEntity::ExplodeText(const std::string& text, float width, float height)
{
    std::vector<std::string> sentences;
    // Empty pieces between delimiters are dropped before packing.
    for (std::string& s : ExplodeStringMulti(text, {".", "!", "?", "..."}))
        if (!s.empty()) sentences.push_back(std::move(s));

    std::vector<std::string> result;
    std::string chunk;
    size_t i = 0;
    while (i < sentences.size()) {
        // Tries the current chunk with the next sentence; if that fits on one page, the sentence
        // joins the chunk.
        std::vector<std::string> pages = SplitIntoPages(chunk + sentences[i], width, height);
        if (pages.size() <= 1) {
            // A page never starts with the blank that followed the sentence before.
            const std::string& sentence = sentences[i++];
            // find_first_not_of gives npos for an all-blank sentence; the min turns that into an
            // empty substring.
            chunk +=
                chunk.empty() ? sentence.substr(std::min(sentence.find_first_not_of(' '), sentence.size())) : sentence;
        } else if (chunk.empty()) {
            // A lone sentence longer than a page emits its first page, and the rest becomes the
            // chunk that later sentences join.
            result.push_back(pages[0]);
            chunk = Join(pages, 1);
            ++i;
        } else {
            // The sentence is tried again on its own.
            result.push_back(chunk);
            chunk.clear();
        }
    }
    if (!chunk.empty())
        for (std::string& page : SplitIntoPages(chunk, width, height)) result.push_back(std::move(page));
    return result;
}

CTextEntity* CreateTextEntity(const std::string& fontName, const std::string& text)
{
    auto* entity = new CTextEntity();
    entity->SetFont(fontName);
    entity->SetText(text);
    // Added only when the entity has a manager; the pointer is returned either way.
    if (EntityManager* manager = entity->GetManager()) manager->AddEntity(entity);
    return entity;
}
