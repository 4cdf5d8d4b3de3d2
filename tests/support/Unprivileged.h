// Permissions do not bind the superuser, and CI runs as one. For the scope of
// an Unprivileged, a superuser's test takes the effective identity of an
// unprivileged user (nobody) with no supplementary groups, and hands that user
// the folders named, so a folder's mode says what the code under test may do,
// as it does for a player. The real and saved identities stay the
// superuser's, which gives them back at the end of the scope. Anyone else
// stays who they are.
#pragma once

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace ktest {

class Unprivileged {
public:
    // Debian's nobody and nogroup, which every system has.
    static constexpr uid_t kUser = 65534;
    static constexpr gid_t kGroup = 65534;

    explicit Unprivileged(const std::vector<std::string>& folders = {}) : m_wasRoot(::geteuid() == 0)
    {
        if (!m_wasRoot) return;
        namespace fs = std::filesystem;
        for (const std::string& f : folders) {
            Hand(f);
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(f, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                Hand(it->path().string());
            if (ec) Fail("listing " + f, ec.value());
        }
        m_groups.resize(size_t(std::max(0, ::getgroups(0, nullptr))));
        if (::getgroups(int(m_groups.size()), m_groups.data()) < 0) Fail("getgroups", errno);
        else if (::setgroups(0, nullptr) != 0) Fail("setgroups", errno);
        else if (::setegid(kGroup) != 0) Fail("setegid", errno);
        else if (::seteuid(kUser) != 0) Fail("seteuid", errno);
    }
    ~Unprivileged()
    {
        if (!m_wasRoot) return;
        // Nothing after this scope may run as anyone else.
        if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(m_groups.size(), m_groups.data()) != 0) std::abort();
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    // Whether permissions bind now: the effective identity is not the superuser's.
    bool Binds() const { return ::geteuid() != 0; }
    // Why the identity could not be changed (empty when it could).
    const std::string& Why() const { return m_why; }

private:
    void Hand(const std::string& path)
    {
        if (::lchown(path.c_str(), kUser, kGroup) != 0) Fail("lchown " + path, errno);
    }
    void Fail(const std::string& what, int err)
    {
        if (m_why.empty()) m_why = what + ": " + std::strerror(err);
    }

    bool m_wasRoot;
    std::vector<gid_t> m_groups;
    std::string m_why;
};

} // namespace ktest
