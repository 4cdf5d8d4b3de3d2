// A stack printed on a fatal signal (a crash, or an abort from the C library
// finding its heap damaged), to stderr and to the program's log file, so a
// crash that happens only now and then leaves where it happened.
#pragma once

#include <string>

namespace platform {

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT; each
// prints once, naming the thread the signal came from ("in the main thread
// "<name>" (<id>)" or "in thread "<name>" (<id>)"), and then lets the signal
// end the process as it would have.
// Nothing under the sanitizers, which print their own reports.
void InstallCrashReport();

// The log file the stack is appended to as well; empty: stderr only.
void SetCrashLogFile(const std::string& path);

} // namespace platform
