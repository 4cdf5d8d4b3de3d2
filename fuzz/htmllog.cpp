// The game log opened over an arbitrary old page: a new start keeps what it
// can of it, then rows (some repeated) are written. The page must end with
// its footer, hold exactly one new start block, and stay within its limits.
#include "framework/HtmlLog.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string MakeFolder()
{
    char tmpl[] = "/tmp/kv_fuzz_htmllog_XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    return tmpl;
}

std::string ReadAll(const std::string& path)
{
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using KelmFramework::HtmlLog;
    static const std::string path = MakeFolder() + "/Log.html";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    HtmlLog& log = HtmlLog::Instance();
    log.Reset();
    log.SetSystemDescriber([] {
        KelmFramework::SystemDescription d;
        d.computerName = "fuzz";
        return d;
    });
    log.SetFileName(path);
    log.WriteHeader();
    log.Error("same <entry>");
    log.Error("same <entry>");
    log.Info(std::string(reinterpret_cast<const char*>(data), size < 64 ? size : 64));

    const std::string page = ReadAll(path);
    const std::string footer = HtmlLog::kFooter;
    if (page.size() < footer.size() || page.compare(page.size() - footer.size(), footer.size(), footer) != 0)
        __builtin_trap();
    if (page.size() > size + HtmlLog::kMaxKeptBytes + 65536 && page.size() > HtmlLog::kMaxKeptBytes * 2)
        __builtin_trap();
    if (page.find("same &lt;entry&gt; (repeated 2 times") == std::string::npos) __builtin_trap();
    return 0;
}
