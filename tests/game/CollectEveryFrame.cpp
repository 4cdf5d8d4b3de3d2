// A switch of the tests' own: with KV_TEST_COLLECT_EVERY_FRAME set (and not
// "0"), every whole-game replay of this test program runs a full collection
// of the script state from a script before each frame, so whatever the
// program keeps of a script's objects must outlive their collection at any
// moment (for example: KV_TEST_COLLECT_EVERY_FRAME=1 ctest -R Playthrough).
#include "src/Extended/Scripting/ScriptManager.h"
#include "support/ReplayPlatform.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

[[maybe_unused]] const bool kInstalled = [] {
    const char* on = std::getenv("KV_TEST_COLLECT_EVERY_FRAME");
    if (!on || !*on || std::strcmp(on, "0") == 0) return false;
    ktest::ReplayPlatform::SetEveryFrame([](int frame) {
        if (frame == 0) std::cerr << "KV_TEST_COLLECT_EVERY_FRAME: a full collection before every frame\n";
        GetScriptManager().DoString("collectgarbage('collect')");
    });
    return true;
}();

} // namespace
