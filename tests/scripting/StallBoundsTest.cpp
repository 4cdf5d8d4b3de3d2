// Single steps of a script that used to cost seconds without a look at the
// limits: each now ends at a limit within a small fraction of the processor
// time it took before (the script thread's own time, whatever the load of
// the machine).
#include "ScriptingFixture.h"

#include <ctime>
#include <iostream>
#include <string>

namespace {

double ThreadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class StallBoundsTest : public ScriptingFixture {
protected:
    ~StallBoundsTest() override
    {
        sm().SetTimeLimits(CScriptManager::kStartupSeconds, CScriptManager::kFrameSeconds);
        sm().SetMemoryLimit(CScriptManager::kDefaultMemoryLimit);
        Run("s, t, text = nil, nil, nil");
    }
};

// 60,000 long string constants that differ only in bytes the string hash
// passes over: the parser's table of constants looks each one up along one
// chain.
const char kCollidingChunk[] = "local parts = {'return {'}\n"
                               "local pad = ('p'):rep(58)\n"
                               "local function l(n) return string.char(97 + math.floor(n) % 26) end\n"
                               "for i = 0, 59999 do\n"
                               "  local k = l(i) .. l(i / 26) .. l(i / 676) .. 'q' .. l(i / 17576) .. l(i / 456976)\n"
                               "  parts[#parts + 1] = \"'\" .. k .. pad .. \"',\"\n"
                               "end\n"
                               "parts[#parts + 1] = '}'\n"
                               "text = table.concat(parts)\n";

TEST_F(StallBoundsTest, OneLongStepEndsAtALimit)
{
    struct Case {
        const char* label;
        const char* setUp;
        const char* stall;
        const char* said;
    };
    const Case cases[] = {
        // Each comparison of two long strings counts by the bytes compared.
        {"sort", "s = ('x'):rep(2^24 - 64) t = {} for i = 1, 1000 do t[i] = s end", "table.sort(t)",
         "time limit exceeded"},
        // A reader function's one piece is parsed a part at a time.
        {"load by a reader", kCollidingChunk,
         "local given load(function() if given then return nil end given = true return text end)",
         "time limit exceeded"},
        // One string stays far below the cap, however high it is set.
        {"one long string", "", "s = ('x'):rep(2^27)", "not enough memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        reports.clear();
        sm().SetTimeLimits(60, 60);
        Run(c.setUp);
        ASSERT_TRUE(reports.empty()) << reports[0];
        sm().SetTimeLimits(0.3, 0.3);
        sm().SetMemoryLimit(size_t(1) << 30);
        const double start = ThreadCpuSeconds();
        Run(c.stall);
        const double spent = ThreadCpuSeconds() - start;
        sm().SetMemoryLimit(CScriptManager::kDefaultMemoryLimit);
        ASSERT_EQ(1u, reports.size());
        EXPECT_NE(std::string::npos, reports[0].find(c.said)) << reports[0];
        // Unbounded, each of these took tens of seconds of processor time.
        if (std::string(c.said) == "time limit exceeded") {
            EXPECT_LT(spent, 2.0);
        }
        std::cout << c.label << ": " << spent << " s of processor time\n";
        Run("s, t, text = nil, nil, nil collectgarbage()");
    }
}

} // namespace
