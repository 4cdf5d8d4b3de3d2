// A whole data file read as a stream, for readers that pull their input in
// pieces (movies). Opened as the file module opens every data file: the name
// through ResolvePath, regular files only, never waiting on a FIFO.
#pragma once

#include "platform/File.h"

#include <istream>
#include <memory>
#include <string>

namespace platform {

// Null, and the reason in `status`, when the file cannot be opened.
std::unique_ptr<std::istream> OpenRegularInput(const std::string& path, FileStatus* status = nullptr);

} // namespace platform
