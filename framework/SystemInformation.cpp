/*
 * Builds the one-line texts of the machine description: platform::ReadSystemInfo supplies the
 * fields, and private helpers format the OS, processor and memory lines and cut them to kMaxText
 * bytes. Each public Get function takes a fresh reading. DescribeSystem takes one reading for
 * every line except video, which comes from the running engine's graphics device. The ...From
 * functions pass file texts through the platform parsers into the same formatters.
 */
#include "framework/SystemInformation.h"

#include "engine/GX.h"
#include "framework/Engine.h"
#include "platform/GraphicsDevice.h"
#include "platform/SystemInfo.h"

#include <cmath>
#include <cstdio>

namespace KelmFramework {

namespace {

// Every formatted text is cut to this length.
const size_t kMaxText = 511;

std::string Cut(std::string s)
{
    if (s.size() > kMaxText) s.resize(kMaxText);
    return s;
}

std::string OsText(const std::string& name, const std::string& sysname, const std::string& release,
                   const std::string& machine)
{
    std::string kernel;
    // Joins the non-empty uname parts with single spaces: sysname "Linux", an empty release and
    // machine "x86_64" give "Linux x86_64".
    for (const std::string* part : {&sysname, &release, &machine}) {
        if (part->empty()) continue;
        if (!kernel.empty()) kernel += ' ';
        kernel += *part;
    }
    // With no distribution name the result is the kernel text alone, or "Unknown" when that is
    // empty too. With both, name "Distro" and kernel "Linux x86_64" give "Distro (Linux x86_64)".
    if (name.empty()) return Cut(kernel.empty() ? "Unknown" : kernel);
    return Cut(kernel.empty() ? name : name + " (" + kernel + ")");
}

std::string ProcessorText(const std::string& vendor, const std::string& model, double mhz)
{
    // The speed is rounded to whole megahertz, so 2399.6 becomes "~2400 Mhz".
    return Cut(vendor + ", " + model + ", ~" + std::to_string(std::lround(mhz)) + " Mhz");
}

// Physical memory plus swap is what the system can commit.
std::string MemoryTextOf(const platform::SystemInfo& si)
{
    return MemoryText(si.memoryTotal, si.memoryFree, si.memoryTotal + si.swapTotal, si.memoryFree + si.swapFree);
}

} // namespace

std::string OsTextFrom(const std::string& osRelease, const std::string& sysname, const std::string& release,
                       const std::string& machine)
{
    return OsText(platform::ParseOsRelease(osRelease), sysname, release, machine);
}

std::string ProcessorTextFrom(const std::string& cpuinfo)
{
    platform::SystemInfo si;
    platform::ParseCpuInfo(cpuinfo, &si.processor, &si.processorCount, &si.processorVendor, &si.processorMhz);
    return ProcessorText(si.processorVendor, si.processor, si.processorMhz);
}

std::string MemoryText(uint64_t physTotal, uint64_t physAvail, uint64_t virtTotal, uint64_t virtAvail)
{
    char buf[256];
    // Byte counts become mebibytes with one decimal, so 2147483648 prints as 2048.0 mb. This text
    // is not passed through Cut.
    const double mb = 1048576.0;
    std::snprintf(buf, sizeof buf, "physical %.1f mb (available %.1f mb), virtual %.1f mb (available %.1f mb)",
                  double(physTotal) / mb, double(physAvail) / mb, double(virtTotal) / mb, double(virtAvail) / mb);
    return buf;
}

std::string MemoryTextFrom(const std::string& meminfo)
{
    platform::SystemInfo si;
    platform::ParseMemInfo(meminfo, &si.memoryTotal, &si.memoryFree, &si.swapTotal, &si.swapFree);
    return MemoryTextOf(si);
}

std::string GetComputerNameText()
{
    return Cut(platform::ReadSystemInfo().computerName);
}

std::string GetOsVersionText()
{
    const platform::SystemInfo si = platform::ReadSystemInfo();
    return OsText(si.distribution, si.sysname, si.kernel, si.machine);
}

std::string GetSystemLanguageText()
{
    return Cut(platform::ReadSystemInfo().locale);
}

std::string GetProcessorText()
{
    const platform::SystemInfo si = platform::ReadSystemInfo();
    return ProcessorText(si.processorVendor, si.processor, si.processorMhz);
}

std::string VideoAdapterText(const platform::DeviceInfo& info)
{
    return Cut(info.renderer + ", GL Driver: " + info.version + ", Vendor: " + info.vendor);
}

std::string GetVideoAdapterText()
{
    // The result is empty text when no engine object exists or the device cannot describe itself,
    // for example before the graphics device is up.
    GX* gx = EngineInstance ? EngineInstance->GetGX() : nullptr;
    platform::DeviceInfo info;
    if (!gx || !gx->Gfx_GetDeviceInfo(&info)) return std::string();
    return VideoAdapterText(info);
}

std::string GetMemoryStatusText()
{
    return MemoryTextOf(platform::ReadSystemInfo());
}

SystemDescription DescribeSystem()
{
    // One reading of the machine serves every line.
    const platform::SystemInfo si = platform::ReadSystemInfo();
    SystemDescription d;
    d.computerName = Cut(si.computerName);
    d.os = OsText(si.distribution, si.sysname, si.kernel, si.machine);
    d.language = Cut(si.locale);
    d.processor = ProcessorText(si.processorVendor, si.processor, si.processorMhz);
    // The video line is read from the engine rather than from the machine reading, so it is empty
    // when the description is taken before the device is up.
    d.video = GetVideoAdapterText();
    d.memory = MemoryTextOf(si);
    return d;
}

} // namespace KelmFramework
