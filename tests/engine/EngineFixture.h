// The real engine object driven by the fake platform: a temporary
// application folder with a log, a hand-run clock and synthetic events.
#pragma once

#include "engine/GX_Impl.h"
#include "support/FakePlatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Frame and render callbacks are plain functions; tests set these.
inline std::function<bool()> g_onFrame;
// The engine takes plain functions, so these thunks forward to the std::function globals the tests
// set.
inline std::function<void()> g_onRender;
// With no test function set, the thunk returns true, which ends the frame loop, as Run relies on.
inline bool FrameThunk()
{
    return g_onFrame ? g_onFrame() : true;
}
// Calls the test's render function, if one is set, and always returns false.
inline bool RenderThunk()
{
    if (g_onRender) g_onRender();
    return false;
}

// Makes a unique folder under the system temporary directory and removes it, with its contents, on
// destruction.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "kv_core_XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated buffer
        // rather than the string's own data.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) std::abort();
        path = buf.data();
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing inside a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path; // without a trailing '/'
};

inline void WriteFile(const std::string& path, const std::string& data)
{
    // Missing parent folders are created first, so any path under the temporary folder can be
    // written.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

inline std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class EngineTest : public ::testing::Test {
protected:
    FakePlatform plat;
    TempDir tmp;
    std::string app; // application folder, trailing '/'
    std::string logPath;
    GX_Impl* gx = nullptr;

    void SetUp() override
    {
        app = tmp.path + "/app/";
        fs::create_directories(app);
        ::setenv("KV_APP_DIR", app.c_str(), 1);
        gx = static_cast<GX_Impl*>(CreateEngine(GX_VERSION));
        ::unsetenv("KV_APP_DIR");
        ASSERT_NE(gx, nullptr);
        // The log sits beside the application folder, not inside it.
        logPath = tmp.path + "/engine.log";
        gx->System_SetTextState(ES_LOGFILE, logPath.c_str());
        // Sound off keeps Start from loading the sound library, which the tests run without.
        gx->System_SetFlagState(ES_SOUNDON, false);
        gx->System_SetFlagState(ES_WINDOWED, true);
        gx->System_SetNumberState(ES_WIDTH, 1024);
        gx->System_SetNumberState(ES_HEIGHT, 768);
        gx->System_SetCallbackState(ES_ONFRAME, FrameThunk);
        g_onFrame = nullptr;
        g_onRender = nullptr;
    }

    void TearDown() override
    {
        while (GX_Impl::Instance()) GX_Impl::Instance()->Release();
        g_onFrame = nullptr;
        g_onRender = nullptr;
    }

    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(logPath));
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }

    bool LogHas(const std::string& line) const
    {
        for (const std::string& l : LogLines())
            if (l == line) return true;
        return false;
    }

    // The assertion can only return from this helper, so a failed start does not by itself stop
    // the calling test.
    void Start() { ASSERT_TRUE(gx->System_Initiate()) << gx->System_LastErrorText(); }

    // Runs frames until `frame` returns true (it gets the 1-based frame number).
    // A loop that never ends on its own stops after `limit` frames with a failure.
    bool Run(std::function<bool(int)> frame, int limit = 1000)
    {
        // n is local to this call, and g_onFrame is cleared before returning, so the lambda never
        // runs after n is gone.
        int n = 0;
        g_onFrame = [&, frame]() {
            ++n;
            if (n > limit) {
                ADD_FAILURE() << "the frame loop did not end";
                // Returning true ends the loop, so a runaway test stops after limit frames.
                return true;
            }
            return frame(n);
        };
        bool r = gx->System_Start();
        g_onFrame = nullptr;
        return r;
    }

    void Push(const platform::Event& e) { plat.Push(e); }
};
