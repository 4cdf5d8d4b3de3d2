// Ini settings files with the semantics of the Windows private-profile calls,
// which the game's settings were written against: sections and keys compare
// ignoring ASCII case, the first section and key of a name count, every other
// line (comments, blank lines, unknown keys) is kept on rewrite, a missing
// key is added at the end of its section and a missing section at the end of
// the file. A file is rewritten through a temporary file and a rename, so a
// crash never leaves half a settings file.
#pragma once

#include <string>
#include <vector>

namespace platform {

class IniDocument {
public:
    // Parses text (LF or CR LF lines, an optional UTF-8 byte-order mark).
    void Parse(const std::string& text);
    // Reads a value: the text after '=' with surrounding blanks removed and
    // one pair of matching surrounding quotes stripped. False when missing.
    bool Get(const std::string& section, const std::string& key, std::string* value) const;
    // Sets a value (creating section and key as needed); a null value
    // removes the key.
    void Set(const std::string& section, const std::string& key, const char* value);
    std::string Serialize() const;

private:
    struct Line {
        std::string text; // the line without its line end
    };
    std::vector<Line> m_lines;
    std::string m_eol = "\n"; // CR LF when the file came with it
    bool m_finalEol = true;   // the last line had a line end

    // Index of the section's header line, or -1.
    int FindSection(const std::string& section) const;
    // Index of the key's line inside the section starting at header, or -1.
    int FindKey(int header, const std::string& key) const;
};

// File forms. A missing or unreadable file reads as empty; Write returns
// false when the file cannot be written (the folder is missing, no rights).
bool IniRead(const std::string& path, const std::string& section, const std::string& key, std::string* value);
bool IniWrite(const std::string& path, const std::string& section, const std::string& key, const char* value);

// Numbers in settings are written and read the same way under every locale.
std::string FormatInt(int value);
std::string FormatFloat(float value); // six decimals, "0.800000"
// Leading blanks, an optional sign and the leading digits; no digits give 0.
int ParseInt(const std::string& text);
// A leading decimal floating-point number; none gives 0.
float ParseFloat(const std::string& text);

} // namespace platform
