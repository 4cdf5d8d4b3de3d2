// Waiting for something another thread or process does, without betting on
// how long it takes: a busy machine may be slow, but the answer stays right.
#pragma once

#include <chrono>
#include <thread>

namespace ktest {

// A deadline no working run comes near, even on a loaded machine.
constexpr double kGenerousSeconds = 20.0;

// Checks `done` until it holds, or until `seconds` have passed; true when it
// held. Checks often, so a fast machine does not wait for nothing.
template <class Done>
bool PollUntil(Done done, double seconds = kGenerousSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace ktest
