/*
 * Backs the store's file interface with the platform file functions for the real disk: each call
 * forwards to one or two platform calls, reads translate the platform status into ReadResult, and
 * RealStoreFiles hands out one shared instance built on first use.
 */
#include "src/Base/ProfileStore/StoreFiles.h"

#include "platform/FileErrors.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

namespace profilestore {
namespace {

// More names than any save folder of ours holds: a folder full of other
// files cannot make a start read without end.
constexpr std::size_t kMaxListedNames = 20000;

class RealFiles : public StoreFiles {
public:
    ReadResult Read(const std::string& path, std::string* data, std::size_t maxBytes, int* error) override
    {
        int why = 0;
        const platform::FileStatus status = platform::ReadFileAsSpelt(path, data, maxBytes, &why);
        // The reason is passed on for every status, not only for refusals.
        if (error) *error = why;
        switch (status) {
        case platform::FileStatus::Ok:
            return ReadResult::Ok;
        case platform::FileStatus::Missing:
            return ReadResult::Missing;
        case platform::FileStatus::TooLarge:
            return ReadResult::TooLarge;
        // Any other status counts as refused, and a refusal with no reason given reports EIO, so a
        // caller never sees an error of 0 with Refused.
        default:
            if (error && !why) *error = EIO;
            return ReadResult::Refused;
        }
    }

    bool WriteWhole(const std::string& path, const std::string& data) override
    {
        // 0600 keeps the written state files to the user alone.
        return platform::WriteFileAtomicallyAsSpelt(path, data, 0600);
    }

    bool Rename(const std::string& from, const std::string& to) override { return platform::RenameFile(from, to); }

    bool Remove(const std::string& path) override { return platform::RemoveFileAsSpelt(path); }

    bool List(const std::string& folder, std::vector<std::string>* names) override
    {
        return platform::ListRegularFiles(folder, names, kMaxListedNames);
    }

    bool MakeFolder(const std::string& folder) override { return platform::MakeFolders(folder, 0700); }

    void RemoveStaleTemporaries(const std::string& folder, const std::string& nameSuffix) override
    {
        // Clears both the temporaries of the name the two strings make together and those inside
        // the folder for names ending with the suffix.
        platform::RemoveStaleTemporaries(folder + nameSuffix);
        platform::RemoveStaleTemporariesIn(folder, nameSuffix);
    }

    std::string NewToken() override
    {
        // Seeded once per process from the device mixed with the clock, so tokens differ between
        // runs even where random_device repeats.
        static std::mt19937_64 random{std::random_device{}() ^
                                      uint64_t(std::chrono::system_clock::now().time_since_epoch().count())};
        // 16 hex digits hold all 64 bits, plus one byte for the terminator.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
        return text;
    }
};

} // namespace

StoreFiles& RealStoreFiles()
{
    static RealFiles files;
    return files;
}

} // namespace profilestore
