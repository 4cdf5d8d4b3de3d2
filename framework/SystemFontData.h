// The built-in console font "SystemFont", carried in the program so that text
// can be drawn without any data files. Generated at build time by
// tools/make_fonts.py.
#pragma once

namespace KelmFramework {
extern const unsigned char kSystemFontPng[];
extern const unsigned int kSystemFontPngSize;
// Font description text; the size counts its terminating zero.
extern const unsigned char kSystemFontDescription[];
extern const unsigned int kSystemFontDescriptionSize;
} // namespace KelmFramework
