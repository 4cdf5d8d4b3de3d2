/*
 * Checks, encodes and shortens player names so that each name can become one state-file component.
 * CheckPlayerName turns away names that would be unsafe or ambiguous on disk. EncodeFileComponent
 * and DecodeFileComponent map a name to a percent-escaped component and back. Decoding refuses any
 * spelling the encoder would not produce, so one file matches one name. JoinInsideFolder keeps
 * relative paths inside their folder, and NameForDisplay cuts long names for messages.
 */
#include "src/Base/GameManager/PlayerNames.h"

#include "src/Base/GameManager/NameForm.h"

std::string UpperCaseAscii(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

std::string LowerCaseAscii(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string CheckPlayerName(const std::string& name, const std::vector<std::string>& existing)
{
    if (name.empty()) return "the name is empty";
    // The limit counts bytes, so a name of accented letters reaches it before 32 letters.
    if (name.size() > kMaxPlayerNameLength) return "the name is longer than 32 characters";
    if (name == "." || name == "..") return "the name is \".\" or \"..\"";
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return "the name holds a control character";
        if (c == '/' || c == '\\' || c == ':') return "the name holds \"/\", \"\\\" or \":\"";
    }
    // Only the space itself is tested here; other blank characters at either end pass.
    if (name.front() == ' ' || name.back() == ' ') return "the name begins or ends with a blank";
    // Names that look alike are one name: compared composed, without case.
    const std::string key = NameKey(name);
    // Each existing name is folded again on every call. A match returns that name as the list
    // spells it.
    for (const std::string& other : existing)
        if (NameKey(other) == key) return "a profile named \"" + other + "\" exists";
    return std::string();
}

std::string EncodeFileComponent(const std::string& name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        // Only ASCII letters stay as they are. Each byte of a multi-byte UTF-8 letter is escaped,
        // so "é" (two bytes) becomes "%C3%A9", six characters.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            out += c;
        } else {
            out += '%';
            // The high nibble comes first, then the low one: a blank (0x20) gives "%20".
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

bool DecodeFileComponent(const std::string& component, std::string* name)
{
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        // Lower-case hex digits are refused, which matches the encoder's upper-case output.
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < component.size(); ++i) {
        if (component[i] != '%') {
            out += component[i];
            continue;
        }
        // A "%" needs two more characters after it: "%4" at the end returns false.
        if (i + 2 >= component.size()) return false;
        const int high = hex(component[i + 1]), low = hex(component[i + 2]);
        if (high < 0 || low < 0) return false;
        out += char(high * 16 + low);
        i += 2;
    }
    // Only the one spelling the encoder gives counts.
    if (EncodeFileComponent(out) != component) return false;
    *name = out;
    return true;
}

std::string JoinInsideFolder(const std::string& folder, const std::string& relative)
{
    if (relative.empty() || relative.front() == '/') return std::string();
    std::string::size_type start = 0;
    // The loop runs while start <= size, so the part after the last slash is checked too. A
    // trailing or doubled slash gives an empty part, so "a/" and "a//b" are refused.
    while (start <= relative.size()) {
        std::string::size_type end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        std::string part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return std::string();
        start = end + 1;
    }
    if (folder.empty()) return relative;
    return folder.back() == '/' ? folder + relative : folder + "/" + relative;
}

std::string NameForDisplay(const std::string& name)
{
    constexpr std::size_t kShown = 64;
    if (name.size() <= kShown) return name;
    std::size_t cut = kShown;
    // Back to the first byte of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut) + "...";
}
