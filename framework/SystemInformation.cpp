#include "framework/SystemInformation.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

namespace KelmFramework {

namespace {

// Every formatted text is cut to this length.
const size_t kMaxText = 511;

std::string Cut(std::string s)
{
    if (s.size() > kMaxText) s.resize(kMaxText);
    return s;
}

std::string ReadSmallFile(const char* path)
{
    std::string out;
    FILE* f = std::fopen(path, "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    // These files are small; a cap keeps a strange one from growing the log.
    while (out.size() < (1u << 20) && (n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The value of the first "key: value" (or key=value) line with this key.
std::string Field(const std::string& text, const std::string& key, char separator)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        size_t sep = line.find(separator);
        if (sep != std::string::npos && Trim(line.substr(0, sep)) == key) return Trim(line.substr(sep + 1));
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return std::string();
}

uint64_t KiB(const std::string& meminfo, const char* key)
{
    std::string v = Field(meminfo, key, ':');
    return std::strtoull(v.c_str(), nullptr, 10) * 1024ull;
}

} // namespace

std::string OsTextFrom(const std::string& osRelease, const std::string& sysname, const std::string& release,
                       const std::string& machine)
{
    std::string name = Field(osRelease, "PRETTY_NAME", '=');
    if (name.empty()) name = Field(osRelease, "NAME", '=');
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    std::string kernel = Trim(sysname + " " + release + " " + machine);
    if (name.empty()) return Cut(kernel.empty() ? "Unknown" : kernel);
    return Cut(kernel.empty() ? name : name + " (" + kernel + ")");
}

std::string ProcessorTextFrom(const std::string& cpuinfo)
{
    std::string vendor = Field(cpuinfo, "vendor_id", ':');
    std::string model = Field(cpuinfo, "model name", ':');
    if (model.empty()) model = Field(cpuinfo, "Hardware", ':');
    long mhz = std::lround(std::atof(Field(cpuinfo, "cpu MHz", ':').c_str()));
    return Cut(vendor + ", " + model + ", ~" + std::to_string(mhz) + " Mhz");
}

std::string MemoryText(uint64_t physTotal, uint64_t physAvail, uint64_t virtTotal, uint64_t virtAvail)
{
    char buf[256];
    const double mb = 1048576.0;
    std::snprintf(buf, sizeof buf, "physical %.1f mb (available %.1f mb), virtual %.1f mb (available %.1f mb)",
                  double(physTotal) / mb, double(physAvail) / mb, double(virtTotal) / mb, double(virtAvail) / mb);
    return buf;
}

std::string MemoryTextFrom(const std::string& meminfo)
{
    uint64_t total = KiB(meminfo, "MemTotal");
    uint64_t avail = Field(meminfo, "MemAvailable", ':').empty() ? KiB(meminfo, "MemFree") : KiB(meminfo, "MemAvailable");
    // Physical memory plus swap is what the system can commit.
    uint64_t swapTotal = KiB(meminfo, "SwapTotal");
    uint64_t swapFree = KiB(meminfo, "SwapFree");
    return MemoryText(total, avail, total + swapTotal, avail + swapFree);
}

std::string GetComputerNameText()
{
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
    return Cut(buf);
}

std::string GetOsVersionText()
{
    struct utsname u;
    std::string sysname, release, machine;
    if (uname(&u) == 0) {
        sysname = u.sysname;
        release = u.release;
        machine = u.machine;
    }
    std::string osRelease = ReadSmallFile("/etc/os-release");
    if (osRelease.empty()) osRelease = ReadSmallFile("/usr/lib/os-release");
    return OsTextFrom(osRelease, sysname, release, machine);
}

std::string GetSystemLanguageText()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) return Cut(v);
    }
    return "C";
}

std::string GetProcessorText() { return ProcessorTextFrom(ReadSmallFile("/proc/cpuinfo")); }

std::string GetVideoAdapterText()
{
    // Asking GL without a current context is undefined; then there is nothing to say.
    if (!SDL_GL_GetCurrentContext()) return std::string();
    auto text = [](GLenum what) {
        const GLubyte* s = glGetString(what);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    return Cut(text(GL_RENDERER) + ", GL Driver: " + text(GL_VERSION) + ", Vendor: " + text(GL_VENDOR));
}

std::string GetMemoryStatusText() { return MemoryTextFrom(ReadSmallFile("/proc/meminfo")); }

SystemDescription DescribeSystem()
{
    SystemDescription d;
    d.computerName = GetComputerNameText();
    d.os = GetOsVersionText();
    d.language = GetSystemLanguageText();
    d.processor = GetProcessorText();
    d.video = GetVideoAdapterText();
    d.memory = GetMemoryStatusText();
    return d;
}

} // namespace KelmFramework
