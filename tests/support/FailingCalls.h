// Fails chosen system calls of the file module on chosen files, beneath the
// real reader and writer: a full disk, a read-only folder, a refused read, a
// file system without locks, a rename that does not happen, or a call that
// never returns. While a FailingCalls lives the file module uses its table;
// at its end the real calls come back. One at a time.
#pragma once

#include <functional>
#include <string>

namespace ktest {

// The calls of platform::SystemCalls that can be failed.
enum class Call { Open, Read, Write, Fsync, Close, Mkostemp, Rename, Link, Unlink, Mkdir, Opendir, Flock };

// The errno value to fail `call` on `path` with, or 0 to let it run. `path`
// is the name the call is given: for calls on an open file the name it was
// opened by, for Mkostemp the pattern ("<name>.~tmpXXXXXX"), for Rename and
// Link the name replaced or made. Asked on the calling thread, before the
// call; a function that never returns is a call that hangs.
using CallFault = std::function<int(Call call, const std::string& path)>;

// `call` fails with `error` on every name that begins with `prefix`.
CallFault FailOn(Call call, std::string prefix, int error);

// The file a name stands for: a temporary's target ("<name>.~tmpXXXXXX"
// gives "<name>"), else the name itself.
std::string Target(const std::string& path);

class FailingCalls {
public:
    explicit FailingCalls(CallFault fault = nullptr);
    ~FailingCalls();
    FailingCalls(const FailingCalls&) = delete;
    FailingCalls& operator=(const FailingCalls&) = delete;
    // Another fault from now on (null: every call runs). Not while another
    // thread makes file calls.
    void Set(CallFault fault);
};

} // namespace ktest
