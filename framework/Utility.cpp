/*
 * Text helpers for markup escaping, space trimming and splitting, plus opening a web address.
 * EscapeMarkup and EscapedMarkupBytes share MarkupEntity, so the count matches what is written.
 * Both splitters first run TrimAndCollapseSpaces on a copy of the text.
 */
#include "framework/Utility.h"

#include "engine/GX.h"
#include "framework/HtmlLog.h"

#include <cctype>

namespace KelmFramework {

namespace {

// The entity a byte is written as, or null for a byte written as it is; the
// writer and the count of what it writes read this one table.
const char* MarkupEntity(char c)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    default:
        return nullptr;
    }
}

} // namespace

std::string EscapeMarkup(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (const char* entity = MarkupEntity(c)) out += entity;
        else out += c;
    }
    return out;
}

std::size_t EscapedMarkupBytes(const std::string& text)
{
    std::size_t bytes = 0;
    for (char c : text) {
        const char* entity = MarkupEntity(c);
        // Each entity adds its own length: "a<b" counts 1 + 4 + 1 = 6 bytes.
        bytes += entity ? std::char_traits<char>::length(entity) : 1;
    }
    return bytes;
}

void TrimAndCollapseSpaces(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (char c : text) {
        if (c == ' ') {
            // A space marks a pending gap only once text has been written, and the gap is written
            // only before a later non-space, so "  a   b " becomes "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out += c;
    }
    text.swap(out);
}

std::vector<std::string> ExplodeString(const std::string& delimiters, const std::string& text)
{
    std::string s = text;
    TrimAndCollapseSpaces(s);
    std::vector<std::string> pieces;
    size_t pos = 0;
    for (;;) {
        size_t i = delimiters.empty() ? std::string::npos : s.find_first_of(delimiters, pos);
        if (i == std::string::npos) break;
        pieces.push_back(s.substr(pos, i - pos));
        pos = i + 1;
    }
    // The rest after the last delimiter is always pushed: "a,,b" with "," gives "a", "" and "b",
    // and empty text gives one empty piece.
    pieces.push_back(s.substr(pos));
    return pieces;
}

std::vector<std::string> ExplodeStringMulti(const std::string& text, const std::vector<std::string>& delimiters)
{
    std::string s = text;
    TrimAndCollapseSpaces(s);
    std::vector<std::string> pieces;
    if (delimiters.empty()) return pieces;
    size_t pos = 0;
    for (;;) {
        size_t best = std::string::npos;
        size_t bestLen = 0;
        for (const std::string& d : delimiters) {
            // An empty delimiter matches everywhere without moving on.
            if (d.empty()) continue;
            size_t i = s.find(d, pos);
            if (i == std::string::npos) continue;
            // The earliest match wins, and at the same position the longer delimiter wins: "a, b"
            // with "," and ", " cuts after ", " to give "a, " and "b".
            if (best == std::string::npos || i < best || (i == best && d.size() > bestLen)) {
                best = i;
                bestLen = d.size();
            }
        }
        if (best == std::string::npos) break;
        pieces.push_back(s.substr(pos, best + bestLen - pos));
        pos = best + bestLen;
    }
    // There is no empty trailing piece, so a text ending in a delimiter gives only the pieces that
    // carry one.
    if (pos < s.size()) pieces.push_back(s.substr(pos));
    return pieces;
}

namespace {

bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

} // namespace

void OpenUrlInBrowser(const std::string& url)
{
    bool opened = false;
    // Only web addresses: a file path or another scheme could start a program.
    if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) {
        if (gxEngineRef gx; gx) opened = gx->System_OpenUrl(url.c_str());
    }
    // Logged for a refused scheme, when no engine object exists, and when System_OpenUrl reports
    // failure.
    if (!opened) HtmlLog::Instance().Error("Couldn't run browser with url: " + url);
}

} // namespace KelmFramework
