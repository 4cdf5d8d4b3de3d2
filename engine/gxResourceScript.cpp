/*
 * Turns a resource script into tokens. NextToken skips blanks and ';' comments while counting
 * lines, then classifies the next run of text as a quoted string, a number, a keyword from
 * kKeywords or a bare word, and keeps its text and type for the Token readers. PutBack rewinds to
 * where the current token began, so a block reader can look one token ahead. ReportError writes
 * located lines to the engine log and caps repeats per kind in a count map that included scripts
 * can share; FlushReports totals what was held back. gxParseInt and gxParseFloat are the
 * locale-independent readers behind TokenInt and TokenFloat.
 */
#include "gxResourceScript.h"

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Matching is by prefix, and the first entry in table order wins. A word that begins with another
// word must therefore come earlier, as ALPHABLEND and ALPHAADD do before ALPHA.
struct Keyword {
    const char* text;
    int type;
};

// Tried in this order; the first whose text starts the rest of the script wins.
const Keyword kKeywords[] = {
    {"=", TTEQUALS},
    {":", TTBASED},
    {",", TTSEPARATOR},
    {"{", TTOPENBLOCK},
    {"}", TTCLOSEBLOCK},
    {"true", TTBOOL},
    {"false", TTBOOL},
    {"Include", RES_INCLUDE},
    {"Resource", RES_RESOURCE},
    {"Texture", RES_TEXTURE},
    {"Sound", RES_EFFECT},
    {"Music", RES_MUSIC},
    {"Stream", RES_STREAM},
    {"Target", RES_TARGET},
    {"Sprite", RES_SPRITE},
    {"Animation", RES_ANIMATION},
    {"Font", RES_FONT},
    {"Particle", RES_PARTICLE},
    {"Distortion", RES_DISTORT},
    {"StringTable", RES_STRTABLE},
    {"filename", TTPAR_FILENAME},
    {"resgroup", TTPAR_RESGROUP},
    {"mipmap", TTPAR_MIPMAP},
    {"amplify", TTPAR_AMPLIFY},
    {"size", TTPAR_SIZE},
    {"zbuffer", TTPAR_ZBUFFER},
    {"texture", TTPAR_TEXTURE},
    {"rect", TTPAR_RECT},
    {"hotspot", TTPAR_HOTSPOT},
    {"blendmode", TTPAR_BLENDMODE},
    {"color", TTPAR_COLOR},
    {"zorder", TTPAR_ZORDER},
    {"flip", TTPAR_FLIP},
    {"scale", TTPAR_SCALE},
    {"proportion", TTPAR_PROPORTION},
    {"rotation", TTPAR_ROTATION},
    {"frames", TTPAR_FRAMES},
    {"fps", TTPAR_FPS},
    {"mode", TTPAR_MODE},
    {"tracking", TTPAR_TRACKING},
    {"spacing", TTPAR_SPACING},
    {"sprite", TTPAR_SPRITE},
    {"mesh", TTPAR_MESH},
    {"COLORMUL", TTCON_COLORMUL},
    {"COLORADD", TTCON_COLORADD},
    {"ALPHABLEND", TTCON_ALPHABLND},
    {"ALPHAADD", TTCON_ALPHAADD},
    {"ZWRITE", TTCON_ZWRITE},
    {"NOZWRITE", TTCON_NOZWRITE},
    {"FORWARD", TTCON_FORWARD},
    {"REVERSE", TTCON_REVERSE},
    {"PINGPONG", TTCON_PINGPONG},
    {"NOPINGPONG", TTCON_NOPINGPONG},
    {"LOOP", TTCON_LOOP},
    {"NOLOOP", TTCON_NOLOOP},
    {"CIRCLE", TTCON_CIRCLE},
    {"RECT", TTCON_RECT},
    {"ALPHA", TTCON_ALPHA},
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsHexLetter(char c)
{
    return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool IsWordEnd(char c)
{
    // Ends a bare word: white space and every one-character punctuation token, so "a=b" splits
    // into three tokens.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ':' || c == '=' || c == '{' || c == '}';
}
// Lines end with LF, CR LF or a lone CR; each counts once.
bool IsLineEnd(const char* s, size_t i, size_t n)
{
    // A CR followed by LF is not a line end by itself, so CR LF counts as one line, at its LF.
    return s[i] == '\n' || (s[i] == '\r' && (i + 1 >= n || s[i + 1] != '\n'));
}
bool IsTextSpace(char c)
{
    // A fixed set of blanks, so gxParseInt skips the same characters in any locale.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

int gxParseInt(const char* text, const char** end)
{
    const char* p = text;
    while (IsTextSpace(*p)) ++p;
    bool neg = false;
    // The sign is consumed before the digit check, so "-x" and a lone "+" set end back to text and
    // give 0.
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    if (!IsDigit(*p)) {
        if (end) *end = text;
        return 0;
    }
    long long v = 0;
    for (; IsDigit(*p); ++p)
        if (v <= INT_MAX) v = v * 10 + (*p - '0');
    if (end) *end = p;
    // -(long long)INT_MIN is 2147483648, so "-2147483648" gives exactly INT_MIN and anything
    // larger in magnitude saturates to it.
    if (neg) return v > -(long long)INT_MIN ? INT_MIN : int(-v);
    return v > INT_MAX ? INT_MAX : int(v);
}

float gxParseFloat(const char* text, const char** end)
{
    // strtod in the "C" locale: scripts may change the process locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* stop = nullptr;
    // When no number starts at text, strtod_l sets stop to text and returns 0, which gives the
    // 0-when-nothing rule.
    double d = strtod_l(text, &stop, cLocale);
    if (end) *end = stop;
    if (std::isnan(d)) return NAN;
    // Doubles outside float range become infinities instead of going through a narrowing cast, so
    // "1e40" gives INFINITY.
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return float(d);
}

RScriptParser::RScriptParser(const char* name, const char* script, size_t size)
    : name_(name ? name : ""), script_(script ? std::string(script, strnlen(script, size)) : std::string())
{
}

RScriptParser::RScriptParser(const char* name, const char* script)
    : RScriptParser(name, script, script ? std::strlen(script) : 0)
{
}

RScriptParser::~RScriptParser() = default;

int RScriptParser::NextToken()
{
    const size_t n = script_.size();
    const char* s = script_.c_str();

    // White space and comments.
    for (;;) {
        while (pos_ < n && (s[pos_] == ' ' || s[pos_] == '\t' || s[pos_] == '\r' || s[pos_] == '\n')) {
            // Each line end is counted once as it is skipped, with the rule of IsLineEnd.
            if (IsLineEnd(s, pos_, n)) ++line_;
            ++pos_;
        }
        // A comment runs up to its CR or LF but not over it. The continue then returns to the
        // blank loop, which counts that line end.
        if (pos_ < n && s[pos_] == ';') {
            while (pos_ < n && s[pos_] != '\r' && s[pos_] != '\n') ++pos_;
            continue;
        }
        break;
    }
    // The token's start and line, saved before any of it is read, are what PutBack returns to.
    tokenPos_ = pos_;
    tokenLine_ = line_;

    // At the end the type is TTEND and the text is empty, which ReportError prints as <EOF>.
    if (pos_ >= n) {
        type_ = TTEND;
        text_.clear();
        return type_;
    }

    size_t start = pos_;
    size_t len = 0;
    // Quotes are not kept in the text. A string ends at its closing quote or, when unclosed, at
    // the line end, which is then consumed. A lone CR or LF there is counted; for CR LF only the
    // CR is consumed here, and the next call's blank loop counts the LF.
    if (s[pos_] == '"') {
        type_ = TTSTRING;
        ++pos_;
        start = pos_;
        while (pos_ < n && s[pos_] != '"' && s[pos_] != '\r' && s[pos_] != '\n') ++pos_;
        len = pos_ - start;
        if (pos_ < n) {
            if (IsLineEnd(s, pos_, n)) ++line_;
            ++pos_;
        }
    } else if (IsDigit(s[pos_]) || s[pos_] == '-' || s[pos_] == '.') {
        // The token is a run of digits, '-' and '.' in any order; TokenInt and TokenFloat read
        // whatever prefix of it they can.
        type_ = TTNUMBER;
        while (pos_ < n && (IsDigit(s[pos_]) || s[pos_] == '-' || s[pos_] == '.')) ++pos_;
        // For example, "12AB34" becomes one string token, while "12" alone stays a number.
        if (pos_ < n && IsHexLetter(s[pos_])) {
            // A hexadecimal word such as a colour that begins with digits.
            type_ = TTSTRING;
            while (pos_ < n && (IsHexLetter(s[pos_]) || IsDigit(s[pos_]))) ++pos_;
        }
        len = pos_ - start;
    } else {
        const Keyword* hit = nullptr;
        for (const Keyword& k : kKeywords) {
            size_t kl = std::strlen(k.text);
            // n - pos_ >= kl keeps memcmp inside the text. Matching is case-sensitive, so
            // "Texture" and "texture" are different tokens.
            if (n - pos_ >= kl && std::memcmp(s + pos_, k.text, kl) == 0) {
                hit = &k;
                break;
            }
        }
        if (hit) {
            type_ = hit->type;
            len = std::strlen(hit->text);
            pos_ += len;
        } else {
            // Anything else, including a letter that starts no keyword, runs to the next word end.
            type_ = TTSTRING;
            while (pos_ < n && !IsWordEnd(s[pos_])) ++pos_;
            len = pos_ - start;
        }
    }

    // Over-long text keeps its first 127 characters and is logged, while pos_ has already moved
    // past the whole token.
    if (len > kMaxToken) {
        text_.assign(s + start, kMaxToken);
        ReportError(" is too long; it is cut to 127 characters.", "Token ");
    } else {
        text_.assign(s + start, len);
    }
    return type_;
}

void RScriptParser::PutBack()
{
    // Only one token can be put back, because each NextToken overwrites tokenPos_. type_ and text_
    // are kept, so the current token can still be inspected.
    pos_ = tokenPos_;
    line_ = tokenLine_;
}

int RScriptParser::TokenInt() const
{
    return gxParseInt(text_.c_str());
}

float RScriptParser::TokenFloat() const
{
    return gxParseFloat(text_.c_str());
}

bool RScriptParser::TokenBool() const
{
    // An empty text reads its terminating zero byte, so TTEND gives false.
    return text_[0] == 't' || text_[0] == 'T';
}

uint32_t RScriptParser::TokenHex() const
{
    uint32_t v = 0;
    for (unsigned char c : text_) {
        int d;
        // Letters of either case count as 10 to 15, and other characters give their offset from
        // '0', capped at 15. "FF00FF" becomes 0xFF00FF.
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else d = c - '0' > 15 ? 15 : c - '0';
        v = (v << 4) | uint32_t(d); // a negative digit sets every higher bit
    }
    return v;
}

namespace {

// A text as it may go into the log: control bytes, DEL and bytes that are no
// part of valid UTF-8 become \xHH, so a damaged script cannot put raw binary
// into the log.
std::string Printable(const std::string& text)
{
    std::string out;
    const size_t n = text.size();
    // Writes one byte as \x followed by two uppercase hex digits, so byte 0x07 becomes \x07.
    auto hex = [&out](unsigned char c) {
        const char* digits = "0123456789ABCDEF";
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    };
    for (size_t i = 0; i < n;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
            continue;
        }
        // The length of a well-formed UTF-8 sequence starting here, or 0.
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        // Every following byte must be a continuation byte (10xxxxxx). A sequence cut off by the
        // end of the text already fails i + len <= n.
        for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok && len == 3) {
            unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
            ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0); // overlong, surrogates
        }
        if (ok && len == 4) {
            unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
            // F0 followed by a byte below 90 is overlong; F4 followed by 90 or above lies past
            // U+10FFFF.
            ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            // A failed sequence escapes only its lead byte, and the bytes after it are examined
            // anew. "é" as C3 A9 is kept, but a lone C3 becomes \xC3.
            hex(c);
            ++i;
        }
    }
    return out;
}

} // namespace

void RScriptParser::ReportError(const char* suffix, const char* prefix)
{
    if (!gx_) return;
    // The key joins prefix and suffix with a \x01 byte, so FlushReports can split them again at
    // that byte.
    const std::string kind = std::string(prefix ? prefix : "") + '\x01' + (suffix ? suffix : "");
    // The count rises even when the line is held back, so the number of left-out lines is known.
    // With a shared map, an included script's repeats add to the same counts.
    if (++(*reports_)[kind] > kMaxRepeats) return;
    gx_->System_WriteLog("%s, line %d: %s'%s'%s", Printable(name_).c_str(), line_, prefix ? prefix : "",
                         text_.empty() ? "<EOF>" : Printable(text_).c_str(), suffix ? suffix : "");
}

void RScriptParser::FlushReports()
{
    if (!gx_) return;
    for (auto& [kind, count] : *reports_) {
        if (count <= kMaxRepeats) continue;
        size_t cut = kind.find('\x01');
        gx_->System_WriteLog("%s: %d more lines \"%s'...'%s\" left out.", Printable(name_).c_str(), count - kMaxRepeats,
                             kind.substr(0, cut).c_str(), kind.substr(cut + 1).c_str());
        // Lowering the count to the limit makes a second flush silent, while later repeats still
        // pass the limit and stay held back.
        count = kMaxRepeats;
    }
}
