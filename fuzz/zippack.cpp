// ZIP packs through the engine's file functions: attach an arbitrary pack
// (with a password, so encrypted entries are tried), read every entry it
// names and a few names it may not hold. Nothing may crash, and no read may
// allocate more than the pack could really hold.
#include "engine/GX.h"

#include <minizip/unzip.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string MakeFolder()
{
    char tmpl[] = "/tmp/kv_fuzz_zip_XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    return std::string(tmpl) + "/";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = MakeFolder();
    static GX* gx = [] {
        ::setenv("KV_APP_DIR", folder.c_str(), 1);
        return CreateEngine(GX_VERSION);
    }();
    const std::string pack = folder + "fuzz.pak";
    if (FILE* f = std::fopen(pack.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }

    // The names the pack declares, as the data would ask for them.
    std::vector<std::string> names = {"a.txt", "DATA\\TEXT\\ENGLISH.TXT", "secret.txt"};
    if (unzFile z = unzOpen64(pack.c_str())) {
        for (int rc = unzGoToFirstFile(z); rc == UNZ_OK && names.size() < 64; rc = unzGoToNextFile(z)) {
            char name[300];
            unz_file_info64 info;
            if (unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK)
                names.push_back(name);
        }
        unzClose(z);
    }
    if (gx->Resource_AddArchive("fuzz.pak", "pw")) {
        for (const std::string& n : names) {
            uint32_t got = 0;
            void* block = gx->Resource_ReadFile(n.c_str(), &got);
            if (block && uint64_t(got) > uint64_t(size) * 1032 + 64) __builtin_trap();
            gx->Resource_ReleaseFile(block);
        }
        gx->Resource_RemoveAllArchives();
    }
    return 0;
}
