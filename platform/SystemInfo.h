// Reading the machine description from the files Linux offers it in.
#pragma once

#include "platform/Platform.h"

#include <string>

namespace platform {

// PRETTY_NAME of an os-release text (quotes removed), else NAME, else "".
std::string ParseOsRelease(const std::string& text);
// MemTotal and MemAvailable (MemFree when the kernel has no MemAvailable) in bytes,
// and, when asked for, SwapTotal and SwapFree.
void ParseMemInfo(const std::string& text, uint64_t* total, uint64_t* available, uint64_t* swapTotal = nullptr,
                  uint64_t* swapFree = nullptr);
// The first "model name" (or "Hardware"/"Processor" on ARM) and the number of
// "processor" entries; when asked for, the first "vendor_id" and "cpu MHz".
void ParseCpuInfo(const std::string& text, std::string* model, int* count, std::string* vendor = nullptr,
                  double* mhz = nullptr);
// Leading "major.minor.patch" numbers of a kernel release such as "6.1.0-18-amd64".
void ParseKernelRelease(const std::string& release, int* major, int* minor, int* patch);

// Everything together, from /etc/os-release, uname, /proc and the environment.
SystemInfo ReadSystemInfo();

// The desktop may open only web and mail addresses: http, https, mailto.
bool IsOpenableUrl(const char* url);

} // namespace platform
