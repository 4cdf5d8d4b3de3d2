// What is said when the engine log file (ES_LOGFILE) cannot be written.
#pragma once

#include <string>

// The log is a link, not a regular file, or may not be written: no engine
// log is kept then, and this says so on the error output and in the game log.
std::string LogRefusedText(const std::string& path);
