// Fuzzes the ini reader and writer: any text parses, a value set with a
// plain section and key name reads back after a rewrite, and the number
// readers take any text.
#include "platform/Ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Trimmed(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Names and values the file format can hold without ambiguity.
bool PlainName(const std::string& s, const char* forbidden)
{
    if (s.empty() || Trimmed(s) != s) return false;
    if (s[0] == '[' || static_cast<unsigned char>(s[0]) == 0xEF) return false;
    for (char c : s)
        if (c == '\n' || c == '\r' || c == '\0' || std::string(forbidden).find(c) != std::string::npos) return false;
    return true;
}

bool PlainValue(const std::string& v)
{
    if (Trimmed(v) != v) return false;
    for (char c : v)
        if (c == '\n' || c == '\r' || c == '\0') return false;
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string in(reinterpret_cast<const char*>(data), size);
    // Layout: section \x01 key \x01 value \x01 file text (missing parts are empty).
    std::string parts[4];
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        size_t sep = in.find('\x01', pos);
        if (sep == std::string::npos) {
            parts[i] = in.substr(pos);
            pos = in.size();
            break;
        }
        parts[i] = in.substr(pos, sep - pos);
        pos = sep + 1;
    }
    parts[3] = pos < in.size() ? in.substr(pos) : std::string();
    const std::string& section = parts[0];
    const std::string& key = parts[1];
    const std::string& value = parts[2];

    platform::IniDocument doc;
    doc.Parse(parts[3]);
    std::string got;
    doc.Get(section, key, &got);
    platform::ParseInt(got);
    platform::ParseFloat(got);
    platform::ParseInt(parts[3]);
    platform::ParseFloat(parts[3]);

    doc.Set(section, key, value.c_str());
    std::string text = doc.Serialize();
    platform::IniDocument again;
    again.Parse(text);
    if (PlainName(section, "]") && PlainName(key, "=") && PlainValue(value)) {
        std::string back;
        if (!again.Get(section, key, &back) || back != value) std::abort();
    }
    again.Set(section, key, nullptr);
    again.Serialize();
    return 0;
}
