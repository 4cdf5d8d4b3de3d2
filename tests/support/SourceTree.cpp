#include "support/SourceTree.h"

namespace ktest {

// Given to this one file only, so that every other test object is the same in
// every checkout and a compiler cache can share it.
std::string SourceTree()
{
    return KV_SOURCE_TREE;
}

} // namespace ktest
