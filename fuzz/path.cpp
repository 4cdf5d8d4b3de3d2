// Fuzzes the path resolver, the folder search and the wildcard matcher
// against a small tree of mixed-case names.
#include "platform/Path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Builds the tree once per process, with "Data" and "data" side by side and two files whose names
// differ only in case, so resolution must choose between case variants.
std::string MakeTree()
{
    char tmpl[] = "/tmp/kv_fuzz_path_XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    std::string root = tmpl;
    for (const char* d : {"/Data", "/Data/Text", "/Data/FONTS", "/data", "/Data/Text/Sub"})
        ::mkdir((root + d).c_str(), 0755);
    for (const char* f :
         {"/Data/Text/English.txt", "/Data/Text/english.TXT", "/Data/FONTS/a.fnt", "/data/x", "/README"}) {
        if (FILE* fp = std::fopen((root + f).c_str(), "w")) std::fclose(fp);
    }
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string root = MakeTree();
    std::string in(reinterpret_cast<const char*>(data), size);

    // Inside the tree, and as a name relative to the working folder.
    std::vector<std::string> names = {root + "/" + in};
    // The bare input is also tried as a relative name, unless it starts with a separator.
    if (in.empty() || (in[0] != '/' && in[0] != '\\')) names.push_back(in);
    for (const std::string& p : names) {
        std::string out;
        bool ok = platform::ResolvePath(p, &out);
        // A name is refused only when it is empty, too long or holds a NUL. root + "/" is never
        // empty, so the first name can fail only on length or a NUL.
        bool acceptable = !p.empty() && p.size() <= platform::kMaxPathChars && p.find('\0') == std::string::npos;
        if (ok != acceptable) std::abort();
        if (ok) {
            if (out.find('\\') != std::string::npos) std::abort();
            if (out.size() > p.size()) std::abort(); // case changes and collapsed separators only
        }
        for (const platform::DirEntry& e : platform::FindEntries(p))
            if (e.name.empty() || e.name == "." || e.name == "..") std::abort();
    }

    // Wildcards: pattern \0 name.
    size_t nul = in.find('\0');
    std::string pattern = in.substr(0, nul);
    // Without a NUL, the whole input serves as both pattern and name.
    std::string name = nul == std::string::npos ? in : in.substr(nul + 1);
    platform::WildcardMatch(pattern.c_str(), name.c_str());
    // A pattern without wildcard characters must match itself, and "*" must match any name.
    if (pattern.find_first_of("*?") == std::string::npos && !platform::WildcardMatch(pattern.c_str(), pattern.c_str()))
        std::abort();
    if (!platform::WildcardMatch("*", name.c_str())) std::abort();
    return 0;
}
