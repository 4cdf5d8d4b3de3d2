// The resource script's tokenizer: typed blocks of resources with parameters,
// "Include" lines and ';' comments. What the blocks build lives in
// gxResourceLibrary.
#pragma once

#include "GX.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

// Token types.
enum {
    TTEND = 1,
    TTNUMBER = 2,
    TTSTRING = 3,
    TTBOOL = 4,
    TTEQUALS = 5,
    TTBASED = 6,     // ":"
    TTSEPARATOR = 7, // ","
    TTOPENBLOCK = 8,
    TTCLOSEBLOCK = 9,

    // Resource kinds; the library keeps one list per kind, at type - RES_FIRST.
    RES_INCLUDE = 11,
    RES_RESOURCE = 12,
    RES_TEXTURE = 13,
    RES_EFFECT = 14,
    RES_MUSIC = 15,
    RES_STREAM = 16,
    RES_TARGET = 17,
    RES_SPRITE = 18,
    RES_ANIMATION = 19,
    RES_FONT = 20,
    RES_PARTICLE = 21,
    RES_DISTORT = 22,
    RES_STRTABLE = 23,
    RES_FIRST = RES_INCLUDE,
    RES_LAST = RES_STRTABLE,
    RES_KINDS = RES_LAST - RES_FIRST + 1,

    // Parameters.
    TTPAR_FILENAME = 26,
    TTPAR_RESGROUP = 27,
    TTPAR_MIPMAP = 28,
    TTPAR_AMPLIFY = 29,
    TTPAR_SIZE = 30,
    TTPAR_ZBUFFER = 31,
    TTPAR_TEXTURE = 32,
    TTPAR_RECT = 33,
    TTPAR_HOTSPOT = 34,
    TTPAR_BLENDMODE = 35,
    TTPAR_COLOR = 36,
    TTPAR_ZORDER = 37,
    TTPAR_FLIP = 38,
    TTPAR_SCALE = 39,
    TTPAR_PROPORTION = 40,
    TTPAR_ROTATION = 41,
    TTPAR_FRAMES = 42,
    TTPAR_FPS = 43,
    TTPAR_MODE = 44,
    TTPAR_TRACKING = 45,
    TTPAR_SPACING = 46,
    TTPAR_SPRITE = 47,
    TTPAR_MESH = 48,
    TTPAR_FIRST = TTPAR_FILENAME,
    TTPAR_LAST = TTPAR_MESH,

    // Blend values.
    TTCON_COLORMUL = 51,
    TTCON_COLORADD = 52,
    TTCON_ALPHABLND = 53,
    TTCON_ALPHAADD = 54,
    TTCON_ZWRITE = 55,
    TTCON_NOZWRITE = 56,
    // Animation modes.
    TTCON_FORWARD = 57,
    TTCON_REVERSE = 58,
    TTCON_PINGPONG = 59,
    TTCON_NOPINGPONG = 60,
    TTCON_LOOP = 61,
    TTCON_NOLOOP = 62,
    // Further words no block accepts.
    TTCON_CIRCLE = 63,
    TTCON_RECT = 64,
    TTCON_ALPHA = 65,
};

inline bool IsResourceKind(int type)
{
    return type >= RES_FIRST && type <= RES_LAST;
}
inline bool IsParameter(int type)
{
    return type >= TTPAR_FIRST && type <= TTPAR_LAST;
}

class RScriptParser {
public:
    // Longest token text kept; longer tokens are cut (and logged).
    static constexpr size_t kMaxToken = 127;

    // The script text is copied; it ends at its first zero byte.
    RScriptParser(const char* name, const char* script, size_t size);
    RScriptParser(const char* name, const char* script);
    ~RScriptParser();
    RScriptParser(const RScriptParser&) = delete;
    RScriptParser& operator=(const RScriptParser&) = delete;

    // Reads the next token; returns its type (also kept with its text).
    int NextToken();
    // The current token will be read again, from exactly where it began.
    void PutBack();

    int TokenType() const { return type_; }
    const char* TokenText() const { return text_.c_str(); }
    // Decimal integer (saturating), float, bool ('t' or 'T' first) and the
    // colour form: every character a hexadecimal digit, anything below '0'
    // sets the higher bits. Numbers read the same in every locale.
    int TokenInt() const;
    float TokenFloat() const;
    bool TokenBool() const;
    uint32_t TokenHex() const;

    int GetLine() const { return line_; }
    const char* GetName() const { return name_.c_str(); }
    GX* Engine() const { return gx_.get(); }

    // "<script>, line <n>: <prefix>'<token>'<suffix>" in the engine log, with
    // unprintable bytes of the name and the token written as \xHH. After
    // kMaxRepeats lines of one kind (prefix and suffix) in one reading, the
    // rest are only counted; FlushReports writes how many were left out.
    void ReportError(const char* suffix, const char* prefix);
    static constexpr int kMaxRepeats = 20;
    // An included script's parser shares the count of the one including it.
    void ShareReportsWith(const RScriptParser& including) { reports_ = including.reports_; }
    void FlushReports();

private:
    gxEngineRef gx_;
    std::string name_;
    std::string script_;
    size_t pos_ = 0;
    int line_ = 1;
    int type_ = 0;
    std::string text_;
    size_t tokenPos_ = 0;
    int tokenLine_ = 1;
    std::shared_ptr<std::map<std::string, int>> reports_ = std::make_shared<std::map<std::string, int>>();
};

// Text to number helpers shared by the data readers: they ignore the process
// locale, read the longest valid prefix and give 0 when there is none.
int gxParseInt(const char* text, const char** end = nullptr);
float gxParseFloat(const char* text, const char** end = nullptr);
