/*
 * Gathers a snapshot of the machine (distribution, kernel, host, user, memory, processor and
 * locale) into a SystemInfo. ReadSystemInfo reads text from /etc and /proc and passes it to
 * parsers that work on strings alone. It then fills the gaps from uname, sysinfo, sysconf and the
 * environment. IsOpenableUrl stands apart and checks an address before it is handed to an opener.
 */
#include "platform/SystemInfo.h"

#include "platform/File.h"
#include "platform/Ini.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace platform {

namespace {

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string Unquote(std::string v)
{
    v = Trim(v);
    // Strips one pair of matching quotes, so "Debian" loses its quotes, but a value opened with a
    // double quote and closed with a single one is kept as is.
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    return v;
}

bool StartsWithNoCase(const char* s, const char* prefix)
{
    return strncasecmp(s, prefix, std::strlen(prefix)) == 0;
}

} // namespace

std::string ParseOsRelease(const std::string& text)
{
    std::istringstream in(text);
    std::string line, pretty, name;
    while (std::getline(in, line)) {
        // PRETTY_NAME wins over NAME whatever their order in the text, and a repeated key keeps
        // its last value.
        if (line.compare(0, 12, "PRETTY_NAME=") == 0) pretty = Unquote(line.substr(12));
        else if (line.compare(0, 5, "NAME=") == 0) name = Unquote(line.substr(5));
    }
    return !pretty.empty() ? pretty : name;
}

void ParseMemInfo(const std::string& text, uint64_t* total, uint64_t* available, uint64_t* swapTotal,
                  uint64_t* swapFree)
{
    std::istringstream in(text);
    std::string line;
    uint64_t memTotal = 0, memFree = 0, memAvail = 0, swTotal = 0, swFree = 0;
    bool haveAvail = false;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        // strtoull skips the spaces and stops at the " kB" suffix, so "MemTotal:  16384 kB" gives
        // 16384, and a line with no number gives 0.
        uint64_t kb = std::strtoull(line.c_str() + colon + 1, nullptr, 10);
        if (key == "MemTotal") memTotal = kb;
        else if (key == "MemFree") memFree = kb;
        else if (key == "MemAvailable") {
            // Presence, not value, decides: a MemAvailable of 0 is still used in place of MemFree.
            memAvail = kb;
            haveAvail = true;
        } else if (key == "SwapTotal") swTotal = kb;
        else if (key == "SwapFree") swFree = kb;
    }
    *total = memTotal * 1024;
    *available = (haveAvail ? memAvail : memFree) * 1024;
    if (swapTotal) *swapTotal = swTotal * 1024;
    if (swapFree) *swapFree = swFree * 1024;
}

void ParseCpuInfo(const std::string& text, std::string* model, int* count, std::string* vendor, double* mhz)
{
    std::istringstream in(text);
    std::string line;
    model->clear();
    *count = 0;
    std::string fallback, vendorId, clock;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = Trim(line.substr(0, colon));
        std::string value = Trim(line.substr(colon + 1));
        // Each processor line counts one logical CPU; ReadSystemInfo replaces this count whenever
        // sysconf reports a positive number.
        if (key == "processor") ++*count;
        if (key == "model name" && model->empty()) *model = value;
        // The first Hardware, Processor or cpu model value is used only if no model name line
        // appears.
        if ((key == "Hardware" || key == "Processor" || key == "cpu model") && fallback.empty()) fallback = value;
        if (key == "vendor_id" && vendorId.empty()) vendorId = value;
        if (key == "cpu MHz" && clock.empty()) clock = value;
    }
    if (model->empty()) *model = fallback;
    if (vendor) *vendor = vendorId;
    // With no cpu MHz line, clock stays empty and the speed is 0.0.
    if (mhz) *mhz = std::strtod(clock.c_str(), nullptr);
}

void ParseKernelRelease(const std::string& release, int* major, int* minor, int* patch)
{
    int v[3] = {0, 0, 0};
    const char* p = release.c_str();
    for (int i = 0; i < 3; ++i) {
        // Parsing stops at the first non-digit: "6.1.0-13-amd64" gives 6, 1, 0 and "5.15" gives 5,
        // 15, 0, and parts never reached stay 0.
        if (*p < '0' || *p > '9') break;
        long n = 0;
        while (*p >= '0' && *p <= '9') {
            // Digits after n reaches 1000000 are consumed but not added, which keeps n within an
            // int.
            if (n < 1000000) n = n * 10 + (*p - '0');
            ++p;
        }
        v[i] = int(n);
        if (*p != '.') break;
        ++p;
    }
    *major = v[0];
    *minor = v[1];
    *patch = v[2];
}

SystemInfo ReadSystemInfo()
{
    SystemInfo info;
    std::string text;
    // The /usr/lib copy is read only if the /etc one can't be; if neither is read, distribution
    // stays empty.
    if (ReadWholeFile("/etc/os-release", &text) || ReadWholeFile("/usr/lib/os-release", &text))
        info.distribution = ParseOsRelease(text);
    info.osName = info.distribution;
    struct utsname u;
    if (::uname(&u) == 0) {
        info.sysname = u.sysname;
        info.kernel = u.release;
        info.machine = u.machine;
        ParseKernelRelease(info.kernel, &info.osMajor, &info.osMinor, &info.osBuild);
        if (info.osName.empty()) info.osName = u.sysname;
    }
    // Passing one byte less than the zero-filled buffer keeps the name terminated even when
    // gethostname truncates it.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) info.computerName = host;
    if (const char* user = std::getenv("USER")) info.userName = user;
    // Meminfo is tried first because its MemAvailable is counted as free memory; sysinfo's freeram
    // is used only when the file can't be read.
    if (ReadWholeFile("/proc/meminfo", &text)) {
        ParseMemInfo(text, &info.memoryTotal, &info.memoryFree, &info.swapTotal, &info.swapFree);
    } else {
        struct sysinfo si;
        if (::sysinfo(&si) == 0) {
            info.memoryTotal = uint64_t(si.totalram) * si.mem_unit;
            info.memoryFree = uint64_t(si.freeram) * si.mem_unit;
            info.swapTotal = uint64_t(si.totalswap) * si.mem_unit;
            info.swapFree = uint64_t(si.freeswap) * si.mem_unit;
        }
    }
    if (ReadWholeFile("/proc/cpuinfo", &text))
        ParseCpuInfo(text, &info.processor, &info.processorCount, &info.processorVendor, &info.processorMhz);
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (n > 0) info.processorCount = int(n);
    // The first non-empty variable wins, in the order LC_ALL, LC_MESSAGES, LANG.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            info.locale = v;
            break;
        }
    }
    if (info.locale.empty()) info.locale = "C";
    return info;
}

bool IsOpenableUrl(const char* url)
{
    if (!url) return false;
    // Control characters have no place in an address and could confuse the opener.
    for (const char* p = url; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return false;
    // Only these three schemes pass, matched without regard to case, and something must follow the
    // scheme, so a bare "mailto:" is refused.
    for (const char* scheme : {"http://", "https://", "mailto:"})
        if (StartsWithNoCase(url, scheme)) return std::strlen(url) > std::strlen(scheme);
    return false;
}

} // namespace platform
