// A short description of the machine for the game log's start block.
//
// On Linux: computer name (hostname), OS (os-release and uname), locale,
// processor (/proc/cpuinfo), memory (/proc/meminfo, 64-bit figures) and the
// video adapter as the engine's graphics device describes itself, once the
// device is up.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
struct DeviceInfo;
}

namespace KelmFramework {

struct SystemDescription {
    std::string computerName;
    std::string os;
    std::string language;
    std::string processor;
    std::string video;
    std::string memory;
};

SystemDescription DescribeSystem();

std::string GetComputerNameText();
std::string GetOsVersionText();
std::string GetSystemLanguageText();
std::string GetProcessorText();
// Empty until the engine's graphics device is up.
std::string GetVideoAdapterText();
std::string VideoAdapterText(const platform::DeviceInfo& info);
std::string GetMemoryStatusText();

// The pieces, from the texts of the files they come from (for tests).
std::string OsTextFrom(const std::string& osRelease, const std::string& sysname, const std::string& release,
                       const std::string& machine);
std::string ProcessorTextFrom(const std::string& cpuinfo);
std::string MemoryTextFrom(const std::string& meminfo);
std::string MemoryText(uint64_t physTotal, uint64_t physAvail, uint64_t virtTotal, uint64_t virtAvail);

} // namespace KelmFramework
