// Where the scripting layer writes its warnings and errors: the HTML game
// log, and any extra sink a test or tool installs.
#pragma once

#include <functional>
#include <string>

void ScriptLogWarning(const std::string& text);
void ScriptLogError(const std::string& text);

// Also receives every line written above ("Warning: ..." / "Error: ...").
void SetScriptLogTap(std::function<void(const std::string&)> tap);
