// Resource scripts read from real files through the engine: includes are
// known by the file they name, nest only so deep, and a hostile script cannot
// flood the log or put raw bytes into it.
#include "EngineFixture.h"

#include "engine/gxResourceKinds.h"
#include "engine/gxResourceLibrary.h"

#include <algorithm>

namespace {

// Fixture over the engine test base; CountLines works on the log that the engine writes to
// logPath.
class ResourceScriptFiles : public EngineTest {
protected:
    // Counts the log lines that hold part anywhere, so a message matches whatever file name and
    // line prefix come before it.
    int CountLines(const std::string& part) const
    {
        auto lines = LogLines();
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
};

} // namespace

TEST_F(ResourceScriptFiles, OneFileSpeltManyWaysIsReadOnce)
{
    WriteFile(app + "data/Resource/sub.res", "Texture t { filename = t.png }\n");
    // main.res names sub.res with backslashes, in other letter case and with dot segments, then
    // names itself; each name after the first reading of a file should be caught as already
    // parsed, giving three such lines.
    WriteFile(app + "data/Resource/main.res", "Include \"data\\\\Resource\\\\sub.res\"\n"
                                              "Include \"DATA\\\\resource\\\\SUB.res\"\n"
                                              "Include \"data/./Resource/../Resource/sub.res\"\n"
                                              "Include \"DATA\\\\RESOURCE\\\\MAIN.RES\"\n");
    gxResourceLibrary lib("data\\Resource\\main.res");
    EXPECT_TRUE(lib.ScriptRead());
    // One texture and no duplicate-definition line show that sub.res was read only once.
    EXPECT_EQ(lib.GetCount(RES_TEXTURE), 1u);
    EXPECT_EQ(CountLines("already has been parsed."), 3);
    EXPECT_EQ(CountLines("of the same type already has been defined."), 0);
}

TEST_F(ResourceScriptFiles, AScriptNamingItselfHundredsOfWaysStaysSmall)
{
    // Each spelling once took a whole new reading of the script, with a log
    // line for every block of every reading.
    std::string script;
    const std::string name = "data/resource/main.res";
    // Bit (k % 10) of i decides whether character k is upper-cased; for i = 1 that is characters
    // 0, 10 and 20, giving "Data/resouRce/main.rEs". Ten bits allow 1024 patterns, so the 960
    // spellings all differ, while the sprite names s0 to s6 repeat.
    for (int i = 0; i < 960; ++i) {
        std::string spelt = name;
        for (size_t k = 0; k < spelt.size(); ++k)
            if ((i >> (k % 10)) & 1) spelt[k] = char(std::toupper(static_cast<unsigned char>(spelt[k])));
        script += "Include \"" + spelt + "\"\nSprite s" + std::to_string(i % 7) + " { rect = 0, 0, 1, 1 }\n";
    }
    WriteFile(app + "data/resource/main.res", script);
    gxResourceLibrary lib("data/resource/main.res");
    EXPECT_EQ(lib.GetCount(RES_SPRITE), 7u);
    const size_t logBytes = ReadFile(logPath).size();
    EXPECT_LT(logBytes, 20000u) << "repeated lines are counted, not written";
    // kMaxRepeats full lines, plus the one summary line below, which also holds the matched words.
    EXPECT_EQ(CountLines("already has been parsed."), RScriptParser::kMaxRepeats + 1) << "and the count";
    EXPECT_EQ(CountLines("more lines \"Script '...' already has been parsed.\" left out."), 1);
    EXPECT_EQ(CountLines("more lines \"Resource '...' of the same type already has been defined.\" left out."), 1);
}

TEST_F(ResourceScriptFiles, IncludesNestOnlySoDeep)
{
    // inc0 includes inc1 and so on, each defining one texture; only inc0 and kMaxIncludeDepth
    // nested files are read, and the first refused include is logged once.
    const int levels = RScript::kMaxIncludeDepth + 10;
    for (int i = 0; i < levels; ++i)
        WriteFile(app + "inc" + std::to_string(i) + ".res",
                  "Texture t" + std::to_string(i) + " { }\nInclude inc" + std::to_string(i + 1) + ".res\n");
    gxResourceLibrary lib("inc0.res");
    EXPECT_EQ(lib.GetCount(RES_TEXTURE), size_t(RScript::kMaxIncludeDepth + 1));
    EXPECT_EQ(CountLines("is included too deeply; it is not read."), 1);
}

TEST_F(ResourceScriptFiles, UnprintableBytesReachTheLogEscaped)
{
    // The quoted name mixes control bytes, an escape sequence, a lone 0xFF and a valid two-byte
    // UTF-8 letter; the line after it holds 0x7F and 0x02.
    WriteFile(app + "bad.res", "Texture t { \"n\x01\x1b[2J\xff\xc3\xa9\" }\n\x7f\x02junk\n");
    gxResourceLibrary lib("bad.res");
    const std::string log = ReadFile(logPath);
    // Control bytes and the lone 0xFF appear as upper-case \xNN, and the valid UTF-8 letter passes
    // through unchanged.
    EXPECT_NE(log.find("'n\\x01\\x1B[2J\\xFF\xc3\xa9'"), std::string::npos) << log;
    // Every byte that reaches the log is either a line end or at least 0x20; bytes at or above
    // 0x80 pass this check because c is unsigned.
    for (unsigned char c : log) EXPECT_TRUE(c == '\n' || c >= 0x20) << int(c);
    EXPECT_EQ(log.find('\x7f'), std::string::npos);
}

TEST_F(ResourceScriptFiles, AMissingScriptIsNotRead)
{
    // Nothing is written for this path, so reading fails, and the log repeats the name exactly as
    // it was given, backslashes included.
    gxResourceLibrary lib("data\\Resource\\main.res");
    EXPECT_FALSE(lib.ScriptRead());
    EXPECT_TRUE(LogHas("Script 'data\\Resource\\main.res' not found."));
}
