/*
 * Sends each script warning or error to an installed tap, with a "Warning: " or "Error: " prefix,
 * and then to the HTML game log.
 */
#include "src/Extended/Scripting/ScriptLog.h"

#include "framework/HtmlLog.h"

static std::function<void(const std::string&)>& Tap()
{
    // A function-local static is built on first use, so setting or reading the tap never meets an
    // unconstructed object.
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
    KelmFramework::HtmlLog::Instance().Warning(text);
}

void ScriptLogError(const std::string& text)
{
    if (Tap()) Tap()("Error: " + text);
    KelmFramework::HtmlLog::Instance().Error(text);
}
