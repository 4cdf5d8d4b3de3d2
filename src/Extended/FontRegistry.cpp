#include "src/Extended/FontRegistry.h"

#include "src/Extended/ScriptLog.h"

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

FontPtr AddFont(const std::string& name, const std::string& file) { return GetFontRegistry().AddFont(name, file); }
FontPtr FindFont(const std::string& name) { return GetFontRegistry().FindFont(name); }
void ClearFonts() { GetFontRegistry().ClearFonts(); }
