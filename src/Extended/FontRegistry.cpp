/*
 * Keeps named fonts in a map inside one registry that lives for the whole process, reached through
 * GetFontRegistry, with free functions that forward to it. A second map records which missing
 * names were already warned about. RegisterGameFonts fills the registry from a fixed table,
 * applying only the settings each entry flags.
 */
#include "src/Extended/FontRegistry.h"

#include "src/Extended/Scripting/ScriptLog.h"

FontPtr FontRegistry::AddFont(const std::string& name, const std::string& file)
{
    FontPtr font = std::make_shared<gxFontEx>(file.c_str(), false);
    m_fonts[name] = font;
    m_reported.erase(name);
    return font;
}

FontPtr FontRegistry::FindFont(const std::string& name)
{
    auto it = m_fonts.find(name);
    if (it != m_fonts.end()) return it->second;
    // Warns once per name: the first miss for "X" logs, and every later miss finds the flag set.
    // Only ClearFonts resets the flags.
    if (!m_reported[name]) ScriptLogWarning("No font named \"" + name + "\"; texts with it draw nothing");
    m_reported[name] = true;
    return nullptr;
}

void FontRegistry::ClearFonts()
{
    m_fonts.clear();
    m_reported.clear();
}

FontRegistry& GetFontRegistry()
{
    // Never destroyed: texts may still hold fonts at exit, and each font gives
    // its engine reference back itself.
    static FontRegistry* registry = new FontRegistry;
    return *registry;
}

FontPtr AddFont(const std::string& name, const std::string& file)
{
    return GetFontRegistry().AddFont(name, file);
}
FontPtr FindFont(const std::string& name)
{
    return GetFontRegistry().FindFont(name);
}
void ClearFonts()
{
    GetFontRegistry().ClearFonts();
}

namespace {

struct GameFont {
    const char* name;
    const char* file;
    bool white;
    bool setTracking;
    float tracking;
    bool setSpacing;
    float spacing;
};

// "Default" and "Default1" load the same file as two separate fonts, so changing one leaves the
// other alone.
const GameFont kGameFonts[] = {
    {"Default", "data\\Font\\default.fnt", true, true, -8.0f, false, 0},
    {"Default1", "data\\Font\\default.fnt", true, true, -8.0f, false, 0},
    {"Default14", "data\\Font\\default14.fnt", true, true, -8.0f, false, 0},
    {"Arial20", "data\\Font\\arial20.fnt", true, true, -11.0f, true, 0.7f},
    {"Arial18", "data\\Font\\arial18.fnt", true, true, -11.0f, true, 0.7f},
    {"Schoolbook20", "data\\Font\\century_schoolbook20.fnt", true, true, -9.0f, true, 0.7f},
    {"Nic", "data\\Font\\nic.fnt", false, false, 0, false, 0},
    {"CenturySch24", "data\\Font\\century_sch24_2.fnt", true, true, -8.0f, true, 0.7f},
    {"WindowText28", "data\\Font\\window_text_28.fnt", true, true, -4.0f, true, 0.75f},
    {"Main", "data\\Font\\main.fnt", false, true, -4.0f, false, 0},
};

} // namespace

void RegisterGameFonts()
{
    // A setting whose flag is false keeps whatever the loaded font already has.
    for (const GameFont& f : kGameFonts) {
        FontPtr font = AddFont(f.name, f.file);
        if (f.white) font->SetTint(0xFFFFFFFF);
        if (f.setTracking) font->SetTracking(f.tracking);
        if (f.setSpacing) font->SetSpacing(f.spacing);
    }
}
