// Runs one test of this very test program again in a child process, so the
// engine, the sound library and every process-wide object start fresh, with
// the environment changed as given; the child's output goes to a file.
#pragma once

#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ktest {

// Starts the child and gives its process id. Variables with an empty value
// in `changes` are removed.
inline pid_t StartTestInChild(const std::string& testName, const std::map<std::string, std::string>& changes,
                              const std::string& outPath)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) vars[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : changes) {
        if (v.empty()) vars.erase(k);
        else vars[k] = v;
    }
    std::vector<std::string> flat;
    for (const auto& [k, v] : vars) flat.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : flat) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=" + testName;
    std::vector<char*> argv = {&self[0], &filter[0], nullptr};

    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The child goes with the test: a test stopped at its time limit
        // leaves no game running on.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

inline int ExitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child's exit status (128 + the signal when it was killed).
inline int RunTestInChild(const std::string& testName, const std::map<std::string, std::string>& changes,
                          const std::string& outPath)
{
    pid_t pid = StartTestInChild(testName, changes, outPath);
    int status = 0;
    waitpid(pid, &status, 0);
    return ExitCodeOf(status);
}

// Mesa's software rasteriser keeps a few small blocks of the first picture
// shown in a window until the process ends, and unloads itself before the
// leak check runs, which then cannot name it to match the driver's
// suppression. Keeping every loaded graphics driver mapped lets it. Call it
// in the child once its window exists.
inline void PinGraphicsDrivers()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace ktest
