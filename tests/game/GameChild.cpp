/*
 * Child-process side of the game tests, plus the parent's environment and result reading.
 * ChildSteps is fed every frame from the platform's frame hook: the current step looks at the top
 * screen and, when it returns true, the next step begins; past the frame limit a failure is noted
 * and an exit is asked through Lua. The child runs the game with RunGameOn and writes its exit
 * code and findings with WriteResult as "key=value" lines, which the parent reads back with
 * ReadResult.
 */
#include "GameChild.h"

#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "platform/Platform.h"
#include "platform/QuitRequest.h"
#include "src/Extended/ButtonExEntity.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameApp.h"
#include "support/LuaGlobal.h"
#include "support/ReplayPlatform.h"
#include "support/TempDir.h"

#include <algorithm>
#include <dlfcn.h>
#include <fstream>
#include <link.h>
#include <sstream>

namespace ktest {

KelmFramework::EntityManager* ChildEntityManager()
{
    KelmFramework::CEngine* engine = KelmFramework::GetEngine();
    return engine ? engine->GetEntityManager() : nullptr;
}

KelmFramework::CEntity* ChildTopScreen()
{
    KelmFramework::EntityManager* m = ChildEntityManager();
    return m ? m->GetTopScreen() : nullptr;
}

void ChildSteps::Frame(int frame)
{
    // The leak scan at exit must still see the driver's own allocations.
    if (frame == 0) KeepGraphicsDriverLoaded();
    if (frame > kFrameLimit) {
        // An earlier failure noted by a step is kept instead of being replaced by the frame-limit
        // one.
        if (result.count("failure") == 0) result["failure"] = "frame limit in step " + std::to_string(m_step);
        // Every frame past the limit asks for the exit again until the game ends.
        GetScriptManager().DoString("GetGameApp():DoExit(true)");
        return;
    }
    ++m_inStep;
    // Once every step is done, frames only keep counting in m_inStep.
    if (m_step < m_steps.size() && m_steps[m_step](ChildTopScreen())) {
        ++m_step;
        m_inStep = 0;
    }
}

void ChildSteps::Press(float x, float y)
{
    // The two frames between the move and the click let the game see the pointer over the target
    // before it is pressed.
    r.MoveTo(x, y);
    r.NextFrame();
    r.NextFrame();
    r.Click(x, y);
}

std::string Lua(const std::string& expr)
{
    // When the expression fails to run, the second assignment never happens, so the preset text
    // "error" is what comes back.
    GetScriptManager().DoString("__kv_eval = 'error'");
    GetScriptManager().DoString("__kv_eval = tostring(" + expr + ")");
    return LuaGlobalText(GetScriptManager().GetLuaState(), "__kv_eval");
}

bool ButtonPoint(const std::string& name, float* x, float* y, bool visibleOnly)
{
    KelmFramework::CEngine* engine = KelmFramework::GetEngine();
    KelmFramework::EntityManager* m = engine ? engine->GetEntityManager() : nullptr;
    if (!m) return false;
    for (KelmFramework::CEntity* e : m->GetEntities()) {
        auto* b = dynamic_cast<ButtonExEntity*>(e);
        if (!b || b->GetName() != name || !b->IsAlive() || (visibleOnly && !b->IsVisible())) continue;
        const float bx = b->GetScrX(), by = b->GetScrY();
        // Square rings around the button's position grow by 4 up to a half-width of 116, on a
        // 4-pixel grid: r 0 tests only the centre, r 4 tests nine points; the first point the
        // button accepts wins.
        for (float r = 0; r < 120; r += 4)
            for (float dy = -r; dy <= r; dy += 4)
                for (float dx = -r; dx <= r; dx += 4)
                    if (b->HitTest(bx + dx, by + dy)) {
                        *x = bx + dx;
                        *y = by + dy;
                        return true;
                    }
    }
    return false;
}

int RunGameOn(platform::IPlatform* p)
{
    // These runs check what the game does, not the quit's backstop (its own
    // tests run the game without this): on a machine loaded several times
    // over one step of the end (the graphics driver's close) may stand still
    // longer than the backstop's grace, and the backstop's end (everything
    // held saved, status 0) writes no result.
    platform::QuitWaitLimits limits = platform::DefaultQuitWaitLimits();
    // Limits already longer than 60 s of grace or 300 s in all are kept.
    limits.grace = std::max(limits.grace, 60.0);
    limits.limit = std::max(limits.limit, 300.0);
    platform::SetQuitWaitLimitsForTest(limits);
    platform::SetCurrent(p);
    const int rc = RunGame();
    platform::SetCurrent(nullptr);
    return rc;
}

void KeepGraphicsDriverLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            // Only libraries whose names end in "_dri.so" are pinned: RTLD_NOLOAD loads nothing
            // new, RTLD_NODELETE keeps a loaded one from being unloaded.
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_dri.so") == 0)
                dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            // Returning 0 keeps dl_iterate_phdr walking every loaded object.
            return 0;
        },
        nullptr);
}

void WriteResult(const std::string& path, int rc, const std::map<std::string, std::string>& result)
{
    std::ofstream out(path);
    out << "rc=" << rc << "\n";
    // The exit code comes first; the findings follow in sorted key order.
    for (const auto& [k, v] : result) out << k << "=" << v << "\n";
}

std::map<std::string, std::string> HeadlessGameEnv(const std::string& dir, const std::string& appDir)
{
    return {
        {"KV_APP_DIR", appDir},  {"SDL_VIDEODRIVER", "offscreen"},      {"ALSOFT_DRIVERS", "null"},
        {"HOME", dir + "/home"}, {"XDG_DATA_HOME", dir + "/home/data"},
    };
}

std::map<std::string, std::string> ReadResult(const std::string& path)
{
    std::map<std::string, std::string> r;
    std::stringstream s(ReadFile(path));
    for (std::string line; std::getline(s, line);) {
        const size_t eq = line.find('=');
        // The split is at the first '=', so a value may itself hold '='; lines without one are
        // passed over, and a repeated key keeps its last value.
        if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return r;
}

} // namespace ktest
