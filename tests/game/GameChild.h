// What the tests that run the real game in a child process share: the
// child's looks into the running game, and the parent's start of the child
// and reading of what it found.
#pragma once

#include <map>
#include <string>

namespace platform {
class IPlatform;
}
namespace KelmFramework {
class CEntity;
class EntityManager;
} // namespace KelmFramework

namespace ktest {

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
