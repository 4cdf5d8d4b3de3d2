// Where the project's sources are, for tests that read the committed data.
#pragma once

#include <string>

namespace ktest {

// The source tree's root, without a trailing '/'.
std::string SourceTree();

} // namespace ktest
