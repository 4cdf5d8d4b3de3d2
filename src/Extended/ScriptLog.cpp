/*
 * Script warnings and errors go to standard error with a prefix, and the same prefixed line goes
 * first to the tap set by SetScriptLogTap, if there is one.
 */
#include "src/Extended/ScriptLog.h"

#include <cstdio>

static std::function<void(const std::string&)>& Tap()
{
    static std::function<void(const std::string&)> tap;
    return tap;
}

void SetScriptLogTap(std::function<void(const std::string&)> tap)
{
    Tap() = std::move(tap);
}

void ScriptLogWarning(const std::string& text)
{
    if (Tap()) Tap()("Warning: " + text);
    std::fprintf(stderr, "Warning: %s\n", text.c_str());
}

void ScriptLogError(const std::string& text)
{
    if (Tap()) Tap()("Error: " + text);
    std::fprintf(stderr, "Error: %s\n", text.c_str());
}
