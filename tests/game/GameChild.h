// What the tests that run the real game in a child process share: the
// child's looks into the running game, and the parent's start of the child
// and reading of what it found.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {
class IPlatform;
}
namespace KelmFramework {
class CEntity;
class EntityManager;
} // namespace KelmFramework

namespace ktest {

class ReplayPlatform;

// ---- the child side ----

// The running game's entity manager and its top screen (null before the
// engine is there).
KelmFramework::EntityManager* ChildEntityManager();
KelmFramework::CEntity* ChildTopScreen();

// A Lua expression's value as text, or "error".
std::string Lua(const std::string& expr);

// A point where a live button of that name takes a click: the button's
// pictures decide, so the point is searched around the button's position.
// With `visibleOnly`, hidden buttons are passed over.
bool ButtonPoint(const std::string& name, float* x, float* y, bool visibleOnly);

// Mesa's driver keeps a few blocks for the life of the library and is
// unloaded when the window closes; after that the leak checker can neither
// see who holds them nor name the library. Kept loaded, they stay reachable,
// so the leak check of the whole game stays on. Call it once the window exists.
void KeepGraphicsDriverLoaded();

// A child's play as steps: once a frame the current step looks at the top
// screen and says whether it is done (queuing input when the game is ready
// for it). Past the frame limit the failure is noted and the game ends.
class ChildSteps {
public:
    explicit ChildSteps(ReplayPlatform& replay) : r(replay) {}

    void Add(std::function<bool(KelmFramework::CEntity*)> step) { m_steps.push_back(std::move(step)); }
    // Give it each frame (from the platform's frame hook).
    void Frame(int frame);
    int FramesInStep() const { return m_inStep; }
    // The pointer moved there, two frames, then a click.
    void Press(float x, float y);

    ReplayPlatform& r;
    std::map<std::string, std::string> result;

private:
    static constexpr int kFrameLimit = 6000;
    std::vector<std::function<bool(KelmFramework::CEntity*)>> m_steps;
    std::size_t m_step = 0;
    int m_inStep = 0;
};

// Runs the game to its end on `p` and gives its exit code.
int RunGameOn(platform::IPlatform* p);

// Writes the run's exit code and its findings as "key=value" lines.
void WriteResult(const std::string& path, int rc, const std::map<std::string, std::string>& result);

// ---- the parent side ----

// The environment of a headless, silent run of the game from `appDir` that
// writes everything below `dir` (its "home").
std::map<std::string, std::string> HeadlessGameEnv(const std::string& dir, const std::string& appDir);

// The "key=value" lines of a result file (none when it is missing).
std::map<std::string, std::string> ReadResult(const std::string& path);

} // namespace ktest
