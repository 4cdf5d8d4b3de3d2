// The process-wide table of named fonts that the game's texts draw with.
//
// The registry holds its fonts by shared ownership and so does every text
// that draws with one: registering a name again or clearing the registry
// takes the fonts out of the table, and a font goes when its last user does.
#pragma once

#include "engine/gxFontEx.h"

#include <map>
#include <memory>
#include <string>

using FontPtr = std::shared_ptr<gxFontEx>;

class FontRegistry {
public:
    // Loads the font description (without mipmaps) and registers it under
    // the name, replacing a font of that name. A file that fails to load
    // still gives a font, one without letters that draws nothing.
    FontPtr AddFont(const std::string& name, const std::string& file);
    // Null when the name is not registered; that is logged once per name.
    FontPtr FindFont(const std::string& name);
    void ClearFonts();

    std::size_t GetCount() const { return m_fonts.size(); }

private:
    std::map<std::string, FontPtr> m_fonts;
    std::map<std::string, bool> m_reported;
};

FontRegistry& GetFontRegistry();

// Registers the game's ten fonts, in their order, each with the tint,
// tracking and line spacing the game draws it with. "Main" is the font every
// new text starts with.
void RegisterGameFonts();
FontPtr AddFont(const std::string& name, const std::string& file);
FontPtr FindFont(const std::string& name);
void ClearFonts();
