/*
 * Keeps a settings file as its lines, stored verbatim with their line ends removed, so a rewrite
 * changes only the lines that Set touches. Parse fills the lines and records the line-end style
 * and whether the text ended with one. Get and Set find lines through FindSection and FindKey,
 * which scan the lines again on every call. Serialize joins the lines back together. IniRead and
 * IniWrite each do one whole-file round trip, and the number helpers read and write values without
 * depending on the locale.
 */
#include "platform/Ini.h"

#include "platform/File.h"
#include "platform/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Only spaces, tabs and CR are stripped; other whitespace such as vertical tab stays part of the
// text.
std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (IsBlank(s[b]) || s[b] == '\r')) ++b;
    while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// "[name]" -> name (trimmed); false when the line is no section header.
bool SectionName(const std::string& line, std::string* name)
{
    std::string t = Trim(line);
    // A UTF-8 byte-order mark in front of a header is skipped, so a file that opens with a section
    // still matches its name.
    if (t.size() >= 3 && static_cast<unsigned char>(t[0]) == 0xEF && static_cast<unsigned char>(t[1]) == 0xBB &&
        static_cast<unsigned char>(t[2]) == 0xBF)
        t = Trim(t.substr(3));
    if (t.empty() || t[0] != '[') return false;
    // The first ']' closes the name, so "[a]b]" gives "a" and anything after the bracket is
    // ignored.
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = Trim(t.substr(1, close - 1));
    return true;
}

// "key = value" -> key, value (trimmed); false when the line has no '='.
bool KeyValue(const std::string& line, std::string* key, std::string* value)
{
    // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    *key = Trim(line.substr(0, eq));
    if (value) *value = Trim(line.substr(eq + 1));
    return true;
}

} // namespace

void IniDocument::Parse(const std::string& text)
{
    m_lines.clear();
    m_eol = "\n";
    m_finalEol = true;
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        bool crlf = !line.empty() && line.back() == '\r';
        if (crlf) line.pop_back();
        // Only the first line sets the style; a file that mixes LF and CR LF is written back
        // entirely in that style. A single unterminated line keeps "\n".
        if (first && nl != std::string::npos) m_eol = crlf ? "\r\n" : "\n";
        first = false;
        m_lines.push_back({line});
        // Text ending in '\n' leaves m_finalEol true; empty text gives no lines and m_finalEol
        // true.
        if (nl == std::string::npos) {
            m_finalEol = false;
            break;
        }
        pos = nl + 1;
    }
}

int IniDocument::FindSection(const std::string& section) const
{
    std::string name;
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (SectionName(m_lines[i].text, &name) && EqualsNoCase(name, Trim(section))) return int(i);
    return -1;
}

int IniDocument::FindKey(int header, const std::string& key) const
{
    std::string name, k;
    std::string want = Trim(key);
    // The search stops at the next header, and the first matching key wins.
    for (size_t i = size_t(header) + 1; i < m_lines.size(); ++i) {
        if (SectionName(m_lines[i].text, &name)) break;
        if (KeyValue(m_lines[i].text, &k, nullptr) && EqualsNoCase(k, want)) return int(i);
    }
    return -1;
}

bool IniDocument::Get(const std::string& section, const std::string& key, std::string* value) const
{
    int header = FindSection(section);
    if (header < 0) return false;
    int line = FindKey(header, key);
    if (line < 0) return false;
    std::string k, v;
    KeyValue(m_lines[size_t(line)].text, &k, &v);
    // Quotes come off only as a matching pair: "'x'" gives x, while "\"x'" stays unchanged.
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    *value = v;
    return true;
}

void IniDocument::Set(const std::string& section, const std::string& key, const char* value)
{
    int header = FindSection(section);
    if (header < 0) {
        if (!value) return;
        // A blank line between the previous content and the new section.
        if (!m_lines.empty() && !Trim(m_lines.back().text).empty()) m_lines.push_back({""});
        m_lines.push_back({"[" + section + "]"});
        m_lines.push_back({key + "=" + value});
        m_finalEol = true;
        return;
    }
    int line = FindKey(header, key);
    if (line >= 0) {
        if (!value) {
            // Only the first occurrence is erased; any later duplicate of the key then becomes the
            // visible one.
            m_lines.erase(m_lines.begin() + line);
            return;
        }
        // Keep the key as the file spells it.
        std::string k;
        KeyValue(m_lines[size_t(line)].text, &k, nullptr);
        // The line is rebuilt, so "Volume = 5" set to 7 becomes "Volume=7" and loses its spacing.
        m_lines[size_t(line)].text = k + "=" + value;
        return;
    }
    if (!value) return;
    // After the section's last non-blank line.
    size_t end = size_t(header) + 1;
    std::string name;
    // Starting at the header places a key for an empty section directly below it. Blank lines
    // before the next section stay below the new key.
    size_t lastContent = size_t(header);
    for (; end < m_lines.size(); ++end) {
        if (SectionName(m_lines[end].text, &name)) break;
        if (!Trim(m_lines[end].text).empty()) lastContent = end;
    }
    m_lines.insert(m_lines.begin() + long(lastContent + 1), Line{key + "=" + value});
    // When the new line is now the last line, it is given a line end.
    if (lastContent + 1 == m_lines.size() - 1) m_finalEol = true;
}

std::string IniDocument::Serialize() const
{
    std::string out;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        out += m_lines[i].text;
        // A line end goes between every pair of lines, and after the last one only when m_finalEol
        // is set.
        if (i + 1 < m_lines.size() || m_finalEol) out += m_eol;
    }
    return out;
}

bool IniRead(const std::string& path, const std::string& section, const std::string& key, std::string* value)
{
    std::string text;
    if (!ReadWholeFile(path, &text)) return false;
    IniDocument doc;
    doc.Parse(text);
    return doc.Get(section, key, value);
}

bool IniWrite(const std::string& path, const std::string& section, const std::string& key, const char* value)
{
    std::string text;
    ReadWholeFile(path, &text); // a missing file starts empty
    IniDocument doc;
    doc.Parse(text);
    doc.Set(section, key, value);
    return WriteFileAtomically(path, doc.Serialize());
}

std::string FormatInt(int value)
{
    return std::to_string(value);
}

std::string FormatFloat(float value)
{
    char buf[400];
    // Six fixed decimals of FLT_MAX take about 46 characters, so the buffer always fits and the
    // fallback is only a guard.
    auto r = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return "0.000000";
    return std::string(buf, r.ptr);
}

int ParseInt(const std::string& text)
{
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = (*p++ == '-');
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        // Accumulation stops past 2^40, so long digit runs cannot overflow; "99999999999999"
        // clamps to INT_MAX.
        if (v < 1LL << 40) v = v * 10 + (*p - '0');
        ++p;
    }
    if (neg) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

float ParseFloat(const std::string& text)
{
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) neg = (*p++ == '-');
    double v = 0;
    auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond a double: saturate the way strtod does.
        const char* e = p;
        while (e < r.ptr && *e != 'e' && *e != 'E') ++e;
        // "1e-400" underflows to 0, while "1e400" becomes HUGE_VAL.
        bool negExp = e + 1 < r.ptr && e[1] == '-';
        v = negExp ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc()) {
        return 0.0f;
    }
    if (neg) v = -v;
    // A finite double beyond float's range has no float conversion: saturate.
    if (std::isfinite(v) && std::fabs(v) > double(FLT_MAX)) return v > 0 ? HUGE_VALF : -HUGE_VALF;
    return float(v);
}

} // namespace platform
