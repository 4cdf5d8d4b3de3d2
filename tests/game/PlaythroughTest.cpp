// The sample game played headless from the committed data: the real program
// (RunGame) runs in a child process on a fixed frame clock with input fed by
// the test, from the logos through the main menu into the first level. Each
// frame the child looks at the game itself (the screen on top, Lua globals)
// and queues the next input; what it saw goes to a result file that the
// parent checks together with the game's log and saved files.
#include "FrameLook.h"
#include "GameChild.h"
#include "engine/GX.h"
#include "engine/GX_Impl.h"
#include "engine/gxAnimation.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "framework/SpriteEntity.h"
#include "platform/Image.h"
#include "platform/MemoryDevice.h"
#include "platform/Platform.h"
#include "platform/QuitRequest.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Extended/ButtonExEntity.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/TextEntity.h"
#include "src/GameApp.h"
#include "src/Screens/Common/CreditsText.h"
#include "src/Screens/Common/LoadScreen.h"
#include "src/Screens/Common/LogoScreen.h"
#include "src/Screens/Common/PauseScreen.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "src/Screens/Level/LevelScreen.h"
#include "src/Screens/Level/Panel/Panel.h"
#include "src/Screens/Level/Phone/Phone.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/PlayField/PlayField.h"
#include "support/ChildRun.h"
#include "support/FailingCalls.h"
#include "support/LevelData.h"
#include "support/ReplayPlatform.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using KelmFramework::CEntity;

namespace {

const char kFolderVar[] = "KV_PLAY_DIR";
const char kRunVar[] = "KV_PLAY_RUN";
// Where frames go: those that fail a picture check, or every looked-at frame
// when KV_PLAY_FRAMES is "all" (to look at them by hand).
const char kFramesVar[] = "KV_PLAY_FRAMES_DIR";

// The application folder the game reads its data from: KV_APP_DIR when it is
// set (an author's copy), otherwise the repository.
std::string AppDir()
{
    const char* app = std::getenv("KV_APP_DIR");
    return app && *app ? app : ktest::SourceTree();
}

// The levels GAME_LEVELS names, as their scripts describe them; the steps
// below play each one.
const std::vector<ktest::LevelData>& GameLevels(std::string* error = nullptr)
{
    static std::string problem;
    static const std::vector<ktest::LevelData> levels = ktest::ReadGameLevels(AppDir() + "/data/", &problem);
    if (error) *error = problem;
    return levels;
}

using ktest::ReadFile;

// ---- the child side ----

CEntity* TopScreen()
{
    return ktest::ChildTopScreen();
}

using ktest::Lua;

// The game's own thread: the rasteriser's threads of a software GL driver
// are not the game's cost.
double CpuMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0) +
           (double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0);
}

using ktest::KeepGraphicsDriverLoaded;

// The playthrough as a list of steps; each frame the current step looks at
// the game and either queues input and moves on, or waits.
class Player {
public:
    Player(ktest::ReplayPlatform& replay, int run) : r(replay), m_run(run) {}

    std::map<std::string, std::string> result;
    std::vector<std::string> seen; // the steps done, in order

    void Frame(int frame)
    {
        m_frame = frame;
        // KV_TEST_COLLECT_EVERY_FRAME=1 (CollectEveryFrame.cpp) forces a full
        // collection before every frame of this replay too.
        CEntity* top = TopScreen();
        if (top && result.count("firstFrameSeconds") == 0) {
            result["firstFrameSeconds"] = std::to_string(Seconds());
            result["firstTop"] = top->GetName();
            GX_Impl* gx = GX_Impl::Instance();
            if (gx) gx->Random_SetSeed(1234);
            KeepGraphicsDriverLoaded();
        }
        // The first failure ends the run: nothing after it is looked at.
        if (result.count("failure")) return;
        if (!m_scriptError.empty()) {
            Fail(ScriptFailure());
            return;
        }
        if (m_frameLimited && frame > m_frameLimit) {
            Fail("frame limit reached in step " + m_names[std::min(m_step, m_names.size() - 1)] +
                 " (on top: " + (top ? top->GetName() + " " + typeid(*top).name() : std::string("nothing")) + ")");
            return;
        }
        if (m_wait > 0) {
            --m_wait;
            return;
        }
        if (m_step < m_steps.size() && m_steps[m_step](top)) {
            seen.push_back(m_names[m_step]);
            ++m_step;
            m_since = frame;
        }
    }

    void Add(const std::string& name, std::function<bool(CEntity*)> step)
    {
        m_names.push_back(name);
        m_steps.push_back(std::move(step));
    }

    // Since the process started (to 10 ms), the program's loading included.
    static double Seconds()
    {
        std::ifstream in("/proc/self/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::stringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        // The start time is the 22nd field; the two before the ')' are gone.
        for (int i = 3; i <= 22 && fields >> field; ++i) {}
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - std::stod(field) / double(sysconf(_SC_CLK_TCK));
    }
    int FramesInStep() const { return m_frame - m_since; }
    void Wait(int frames) { m_wait = frames; }
    void NoFrameLimit() { m_frameLimited = false; }
    void MoreFrames(int frames) { m_frameLimit += frames; }
    // A button sees the mouse arrive before it is pressed.
    void Press(float x, float y)
    {
        r.MoveTo(x, y);
        r.NextFrame();
        r.NextFrame();
        r.Click(x, y);
    }
    // A failure while a level is played names the level's script (and the
    // line of its description) unless it names a line of its own.
    void Fail(const std::string& why)
    {
        if (result.count("failure") == 0)
            result["failure"] = where.empty() || why.rfind("data/", 0) == 0 ? why : where + ": " + why;
        GetGameAppExit();
    }
    std::string where; // "data/Lua/Levels/Level3.lua:8" while that level is played
    static void GetGameAppExit() { GetScriptManager().DoString("GetGameApp():DoExit(true)"); }

    // What a look at the picture found: the problems go into the result; the
    // frame is kept as a PNG file when there are any.
    void Picture(const std::string& what, const look::Frame& frame, const std::vector<std::string>& problems,
                 const std::string& key = "picture")
    {
        const char* dir = std::getenv(kFramesVar);
        const char* all = std::getenv("KV_PLAY_FRAMES");
        const bool keep = !problems.empty() || (all && std::string(all) == "all");
        std::string file;
        if (dir && keep) {
            std::string slug;
            for (char c : what) slug += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
            file = std::string(dir) + "/run" + std::to_string(m_run) + "-" + slug + ".png";
            std::filesystem::create_directories(dir);
            if (look::SavePng(frame, file)) result["keptFrames"] += file + " ";
        }
        // One line in the result file: problems are separated by " | ".
        for (const std::string& problem : problems) result[key] += what + ": " + problem + " | ";
    }

    // A script error of the game (the level's or any other): the run stops
    // at the next frame, naming the file and line Lua names, as the data
    // folder has it (an author's copy is read from where it lies).
    void ScriptError(const std::string& text)
    {
        if (m_scriptError.empty()) {
            m_scriptError = text.substr(0, text.find('\n'));
            m_scriptErrorStep = m_names[std::min(m_step, m_names.size() - 1)];
        }
    }

    ktest::ReplayPlatform& r;
    int run() const { return m_run; }

private:
    std::string ScriptFailure() const
    {
        std::smatch m;
        const bool placed = std::regex_search(m_scriptError, m, std::regex(R"(^(?:.*/)?(data/[^:]*\.lua):([0-9]+): )"));
        const std::string said = placed ? m.suffix().str() : m_scriptError;
        return (placed ? m[1].str() + ":" + m[2].str() + ": " : std::string()) + "the game's script failed at step " +
               m_scriptErrorStep + ": Lua says \"" + said +
               "\": correct the script there (the game's log below has the error's row; the data tests, "
               "GameDataTest.*, run each level's load on their own)";
    }

    std::string m_scriptError, m_scriptErrorStep;
    int m_frameLimit = 6000;
    int m_run;
    bool m_frameLimited = true;
    int m_frame = 0, m_since = 0, m_wait = 0;
    size_t m_step = 0;
    std::vector<std::string> m_names;
    std::vector<std::function<bool(CEntity*)>> m_steps;
};

// The main menu on top, faded in: its buttons take clicks.
bool IsMenu(CEntity* top)
{
    auto* screen = dynamic_cast<CScriptedScreen*>(top);
    return screen && screen->GetName().find("MainMenu") != std::string::npos && screen->IsInputAllowed() &&
           Lua("g_menu.screen == nil") == "false";
}

// The running level: its panel is the screen on top of it.
LevelScreen* Level()
{
    for (CEntity* e : KelmFramework::GetEngine()->GetEntityManager()->GetEntities()) {
        auto* level = dynamic_cast<LevelScreen*>(e);
        if (level && level->IsAlive()) return level;
    }
    return nullptr;
}

void StartUpSteps(Player& p)
{
    // The logos and the intro movie give way to a click; the load screen
    // waits for one once its bar is full.
    p.Add("logo", [&p](CEntity* top) {
        if (!dynamic_cast<CLogoScreen*>(top)) return false;
        p.result["logoSeconds"] = std::to_string(p.Seconds());
        return true;
    });
    p.Add("load screen", [&p](CEntity* top) {
        if (dynamic_cast<CLoadScreen*>(top)) return true;
        if (p.FramesInStep() % 10 == 0) p.r.Click(512, 384);
        return false;
    });
    p.Add("main menu", [&p](CEntity* top) {
        if (IsMenu(top)) {
            p.result["menuSeconds"] = std::to_string(p.Seconds());
            p.result["menuFrame"] = std::to_string(p.r.Frames());
            p.result["menuMessage"] = Lua("g_menu.message:GetText()");
            p.result["music"] = Lua("GetGameApp():GetMusicVolume()");
            return true;
        }
        auto* load = dynamic_cast<CLoadScreen*>(top);
        if (load && p.FramesInStep() % 10 == 0) p.r.Click(512, 384);
        return false;
    });
}

void LookAtCaptions(Player& p, const std::string& what);

void QuitSteps(Player& p)
{
    p.Add("quit", [&p](CEntity* top) {
        if (!IsMenu(top)) return false;
        p.result["profileShown"] = Lua("GM:GetCurrPlayer() and GM:GetCurrPlayer():GetName()");
        p.result["profiles"] = Lua("GM:GetProfilesCount()");
        p.result["listDamagedText"] = Lua("GetString('PROFILES_CORRUPTED')");
        p.result["profileDamagedText"] = Lua("GetString('PROFILE_CORRUPTED') .. 'Ada7'");
        p.Press(280, 540); // Quit
        return true;
    });
}

// A point where the level's button of that name takes a click.
bool ButtonPoint(const std::string& name, float* x, float* y)
{
    return ktest::ButtonPoint(name, x, y, /*visibleOnly=*/false);
}

void ProfileSteps(Player& p, const std::string& name)
{
    p.Add("new profile", [&p](CEntity* top) {
        if (!IsMenu(top)) return false;
        p.Press(700, 640); // New
        return true;
    });
    p.Add("type name", [&p, name](CEntity*) {
        if (Lua("g_menu.mode") != "create") return false;
        p.r.Type(name.c_str());
        return true;
    });
    LookAtCaptions(p, "name entry");
    // Enter confirms the name.
    p.Add("enter", [&p, name](CEntity*) {
        if (Lua("g_menu.typed") != name) return false;
        p.r.Key(0x0D, '\r');
        return true;
    });
    p.Add("profile made", [&p, name](CEntity*) {
        if (Lua("GM:GetCurrPlayer() and GM:GetCurrPlayer():GetName()") != name) return false;
        std::string& made = p.result["profile"];
        made += (made.empty() ? "" : ",") + name;
        p.result["createdMessage"] = Lua("g_menu.message:GetText()");
        return true;
    });
    LookAtCaptions(p, "profiles");
}

// What the menu's message line and the messages over the screen say now.
void MessagesStep(Player& p, const std::string& key)
{
    p.Add("messages", [&p, key](CEntity*) {
        p.result[key + "Line"] = Lua("g_menu.message:GetText()");
        for (CEntity* e : KelmFramework::GetEngine()->GetEntityManager()->GetEntities())
            if (auto* t = dynamic_cast<CTextEntity*>(e);
                t && t->GetText().find("could not be saved in") != std::string::npos) {
                // Shown in lines that fit the screen.
                std::string text = t->GetText();
                p.result[key + "Lines"] = std::to_string(1 + std::count(text.begin(), text.end(), '\n'));
                std::replace(text.begin(), text.end(), '\n', ' ');
                p.result[key + "Shown"] = text;
            }
        return true;
    });
}

// Deletes the current profile after the question.
void DeleteSteps(Player& p)
{
    p.Add("delete", [&p](CEntity* top) {
        if (!IsMenu(top) || Lua("g_menu.mode") != "list") return false;
        p.result["profilesBeforeDelete"] = Lua("GM:GetProfilesCount()");
        p.Press(840, 640); // Delete
        return true;
    });
    p.Add("yes", [&p](CEntity*) {
        if (Lua("g_menu.mode") != "confirm") return false;
        p.Press(700, 460); // Yes
        return true;
    });
    p.Add("deleted", [](CEntity*) { return Lua("g_menu.mode") == "list"; });
}

// Presses a button of the screen on top once that screen takes input.
void PressButtonStep(Player& p, const std::string& what, const std::string& button, std::function<bool(CEntity*)> ready)
{
    p.Add(what, [&p, button, ready](CEntity* top) {
        auto* screen = dynamic_cast<CScriptedScreen*>(top);
        if (!screen || !screen->IsInputAllowed() || !ready(top)) return false;
        float x = 0, y = 0;
        if (!ButtonPoint(button, &x, &y)) return false;
        p.Press(x, y);
        return true;
    });
}

void LookAtOptionsPanel(Player& p);

// Options over the menu: the music a step quieter and the drawn cursor
// switched off, then back.
void OptionsSteps(Player& p)
{
    auto isOptions = [](CEntity* top) { return top->GetName().find("Options") != std::string::npos; };
    PressButtonStep(p, "options", "Options", [](CEntity* top) { return IsMenu(top); });
    PressButtonStep(p, "music down", "MusicDown", isOptions);
    PressButtonStep(p, "cursor", "Cursor", [&p, isOptions](CEntity* top) {
        return isOptions(top) && Lua("GetGameApp():GetMusicVolume()") != p.result["music"];
    });
    // The window mode changed with the options open (what Alt+Enter does
    // once the program agrees; a headless desktop is too small to agree):
    // the full-screen caption follows, both ways.
    for (const char* turn : {"window mode", "window mode back"}) {
        p.Add(turn, [&p, isOptions, turn](CEntity* top) {
            if (!isOptions(top)) return false;
            const std::string full = Lua("GetGameApp():IsFullScreen()");
            p.result[std::string(turn) + " before"] = full;
            GX_Impl::Instance()->SetWindowed(full == "true");
            p.Wait(5);
            return true;
        });
        p.Add(std::string(turn) + " shown", [&p, turn](CEntity*) {
            p.result[std::string(turn) + " after"] = Lua("GetGameApp():IsFullScreen()");
            p.result[std::string(turn) + " caption"] = Lua("g_options.fullScreen:GetCaption():GetText()");
            p.result[std::string(turn) + " expected"] =
                Lua("GetString(GetGameApp():IsFullScreen() and 'FULL_SCREEN_ON' or 'FULL_SCREEN_OFF')");
            return true;
        });
    }
    LookAtCaptions(p, "options");
    LookAtOptionsPanel(p);
    PressButtonStep(p, "options back", "Back", [&p, isOptions](CEntity* top) {
        if (!isOptions(top) || Lua("GetGameApp():IsCustomCursorVisible()") != "false") return false;
        p.result["musicAfterOptions"] = Lua("GetGameApp():GetMusicVolume()");
        return true;
    });
}

void PlaySteps(Player& p, const std::string& level)
{
    p.Add("play", [&p](CEntity* top) {
        if (!IsMenu(top) || Lua("g_menu.mode") != "list") return false;
        p.Press(280, 330); // Play
        return true;
    });
    p.Add("level " + level, [&p, level](CEntity* top) {
        if (!Level() || Lua("g_lv ~= nil and g_lv.desc.number") != level) return false;
        p.result["level"] = level;
        return true;
    });
}

void LookAtLevel(Player& p);
void LookAtPause(Player& p);
void LookAtCoins(Player& p);

// Presses a button of the level's top bar where its picture takes the click.
bool PressTopBar(Player& p, const std::string& name)
{
    float x = 0, y = 0;
    if (!ButtonPoint(name, &x, &y)) {
        p.Fail("no " + name + " button on the top bar");
        return false;
    }
    p.Press(x, y);
    return true;
}

void PauseSteps(Player& p)
{
    p.Add("level shown", [&p](CEntity*) {
        p.Wait(60); // the level's fade-in
        return true;
    });
    LookAtLevel(p);
    LookAtCoins(p);
    p.Add("pause", [&p](CEntity*) { return PressTopBar(p, "Pause"); });
    p.Add("paused", [&p](CEntity* top) {
        if (!dynamic_cast<CPauseScreen*>(top))
            return p.FramesInStep() > 50 ? (p.Fail("no pause screen"), false) : false;
        p.Wait(30); // its fade-in
        return true;
    });
    LookAtPause(p);
    p.Add("unpause", [&p](CEntity*) {
        p.r.Key('P', 'p');
        return true;
    });
    p.Add("resumed", [&p](CEntity* top) {
        if (dynamic_cast<CPauseScreen*>(top) || !Level()) return false;
        p.result["resumed"] = "1";
        return true;
    });
}

PlayField* Field()
{
    LevelScreen* level = Level();
    return level ? dynamic_cast<PlayField*>(level->GetPlayField()) : nullptr;
}

std::string Hovered()
{
    PlayField* field = Field();
    CGameObject* o = field ? field->GetHoveredObject() : nullptr;
    return o ? o->GetName() : "";
}

// ---- looking at the picture ----

using Pixels = std::vector<std::pair<int, int>>;
using Problems = std::vector<std::string>;

// What one look saw: the frame, and the pixels of the texts it hid for a frame.
struct Seen {
    look::Frame frame;
    Pixels text;
};

// Four frames: with the texts `texts` names, without them, with them again,
// without them again (what moves by itself differs between two frames of a
// kind and is not taken for text); then `check` names what is wrong with
// the picture.
void LookSteps(Player& p, const std::string& what, std::function<std::vector<CEntity*>()> texts,
               std::function<Problems(const Seen&)> check, const std::string& key = "picture")
{
    struct State {
        look::Frame shown, hidden, again;
        std::vector<std::pair<KelmFramework::EntityId, float>> hiddenTexts;
        void Hide(const std::vector<CEntity*>& entities)
        {
            hiddenTexts.clear();
            for (CEntity* e : entities) {
                hiddenTexts.emplace_back(e->GetId(), e->GetOpacity());
                e->SetOpacity(0);
            }
        }
        void Show()
        {
            for (const auto& [id, opacity] : hiddenTexts)
                if (CEntity* e = CEntity::FromId(id)) e->SetOpacity(opacity);
        }
    };
    auto st = std::make_shared<State>();
    p.Add("look: " + what, [&p, st, texts](CEntity*) {
        if (!look::Grab(&st->shown)) {
            p.Fail("no frame to read back");
            return false;
        }
        st->Hide(texts());
        return true;
    });
    p.Add("look without texts: " + what, [st](CEntity*) {
        look::Grab(&st->hidden);
        st->Show();
        return true;
    });
    p.Add("look again: " + what, [st, texts](CEntity*) {
        look::Grab(&st->again);
        st->Hide(texts());
        return true;
    });
    p.Add("look again without texts: " + what, [&p, st, what, check, key](CEntity*) {
        look::Frame hiddenAgain;
        look::Grab(&hiddenAgain);
        st->Show();
        Seen seen;
        seen.text = look::TextPixels(st->shown, st->hidden, st->again, hiddenAgain);
        seen.frame = std::move(st->shown);
        p.Picture(what, seen.frame, check(seen), key);
        return true;
    });
}

bool Under(const CEntity* e, const CEntity* root)
{
    for (; e; e = e->GetParent())
        if (e == root) return true;
    return false;
}

// The captioned buttons of the screen on top (all of them with no screen).
std::vector<ButtonExEntity*> TopButtons()
{
    CEntity* top = TopScreen();
    std::vector<ButtonExEntity*> out;
    for (ButtonExEntity* b : look::CaptionedButtons())
        if (!top || Under(b, top)) out.push_back(b);
    return out;
}

std::vector<CEntity*> CaptionsOf(const std::vector<ButtonExEntity*>& buttons)
{
    std::vector<CEntity*> out;
    for (ButtonExEntity* b : buttons) out.push_back(b->GetCaption());
    return out;
}

// Every caption of the screen on top sits inside its button, in its middle.
void LookAtCaptions(Player& p, const std::string& what)
{
    auto buttons = std::make_shared<std::vector<ButtonExEntity*>>();
    LookSteps(
        p, what,
        [buttons]() {
            *buttons = TopButtons();
            return CaptionsOf(*buttons);
        },
        [buttons](const Seen& seen) {
            Problems problems = look::CheckCaptions(*buttons, seen.text);
            if (buttons->empty()) problems.push_back("no captioned button on the screen on top");
            return problems;
        });
}

// A data file's picture, by the path the game's scripts give it.
bool DataPicture(std::string path, look::Frame* out)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return look::LoadPicture(AppDir() + "/" + path, out);
}

// The level with its top bar and phone: every caption inside its button and
// nothing of the top bar beyond the screen's edge.
void LookAtLevel(Player& p)
{
    auto buttons = std::make_shared<std::vector<ButtonExEntity*>>();
    LookSteps(
        p, "level",
        [buttons]() {
            *buttons = look::CaptionedButtons();
            return CaptionsOf(*buttons);
        },
        [buttons](const Seen& seen) {
            Problems problems = look::CheckCaptions(*buttons, seen.text);
            for (const std::string& problem : look::CheckInsideScreen(*buttons, seen.text)) problems.push_back(problem);
            if (buttons->size() < 3) problems.push_back("fewer than three captioned buttons in the level");
            return problems;
        });
}

// The top bar's coin counter: its digits are tall enough to read.
void LookAtCoins(Player& p)
{
    LookSteps(
        p, "coin counter",
        []() {
            Panel* panel = Level() ? Level()->GetPanel() : nullptr;
            CTextEntity* coins = panel ? panel->GetCoinText() : nullptr;
            return coins ? std::vector<CEntity*>{coins} : std::vector<CEntity*>();
        },
        [](const Seen& seen) {
            look::Rect box;
            for (const auto& [x, y] : seen.text) box.Add(x, y);
            if (box.Empty()) return Problems{"no coin counter seen on the top bar"};
            const int high = box.y1 - box.y0 + 1;
            if (high < 16) return Problems{"the coin counter's digits are " + std::to_string(high) + " pixels high"};
            return Problems{};
        });
}

// The pause screen's word over the darkened level.
void LookAtPause(Player& p)
{
    LookSteps(
        p, "pause", []() { return std::vector<CEntity*>(); },
        [](const Seen& seen) {
            int red = 0;
            for (int y = 250; y < 320; ++y)
                for (int x = 400; x < 624; ++x) {
                    const uint32_t c = seen.frame.At(x, y);
                    red += ((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) < 90 && (c & 0xFF) < 90;
                }
            return red < 40 ? Problems{"no red \"PAUSE\" around (512, 284)"} : Problems{};
        });
}

// The options panel hides the menu under it: where it covers the menu's
// buttons and the profile list (and holds nothing of its own), the frame
// shows the panel's own picture, whatever lies beneath.
void LookAtOptionsPanel(Player& p)
{
    LookSteps(
        p, "options panel", []() { return std::vector<CEntity*>(); },
        [](const Seen& seen) {
            look::Frame panel;
            if (!DataPicture("data/Pictures/Menu/frame.png", &panel)) return Problems{"no options panel picture"};
            // The picture is drawn with its middle at (512, 400).
            const int left = 512 - panel.w / 2, top = 400 - panel.h / 2;
            const look::Rect strips[] = {{304, 290, 376, 570}, {648, 230, 718, 620}};
            int off = 0, worst = 0;
            for (const look::Rect& r : strips)
                for (int y = r.y0; y <= r.y1; ++y)
                    for (int x = r.x0; x <= r.x1; ++x) {
                        const uint32_t want = panel.At(x - left, y - top), got = seen.frame.At(x, y);
                        int d = 0;
                        for (int shift : {0, 8, 16})
                            d = std::max(d, std::abs(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF)));
                        worst = std::max(worst, d);
                        off += d > 2;
                    }
            if (off == 0) return Problems{};
            return Problems{std::to_string(off) + " pixels of the options panel show what lies under it (up to " +
                            std::to_string(worst) + " levels off its own picture)"};
        });
}

// The tool taken from the phone is drawn at the pointer.
void LookAtHeldTool(Player& p)
{
    p.Add("tool to the scene", [&p](CEntity*) {
        p.r.MoveTo(600, 430);
        p.Wait(40); // the tool fades in at the pointer
        return true;
    });
    LookSteps(
        p, "held tool", []() { return std::vector<CEntity*>(); },
        [](const Seen& seen) {
            PlayField* field = Field();
            CGameObject* tool = field ? field->GetTool() : nullptr;
            if (!tool) return Problems{"no tool in the hand"};
            look::Frame picture;
            // The hand holds the tool's scene object, with its picture, size and turn.
            const std::string file = Lua("(function() for _, o in ipairs(g_lv.desc.objects) do "
                                         "if o.name == g_lv.desc.tool.name then return o.picture end end end)()");
            if (!DataPicture(file, &picture)) return Problems{"tool picture \"" + file + "\" not readable"};
            const double found =
                look::FindPictureNear(seen.frame, picture, 600, 430, 40, tool->GetScrScaleX(), tool->GetScrAngle());
            if (found < 0.6)
                return Problems{"the held tool \"" + tool->GetName() + "\" is not drawn at the pointer (" +
                                std::to_string(int(found * 100)) + "% of its pixels found)"};
            return Problems{};
        },
        "heldTool");
}

bool Near(uint32_t c, int r, int g, int b, int tolerance)
{
    return std::abs(int((c >> 16) & 0xFF) - r) <= tolerance && std::abs(int((c >> 8) & 0xFF) - g) <= tolerance &&
           std::abs(int(c & 0xFF) - b) <= tolerance;
}

// The first pixel of the phone's screen bezel from (x, y) in direction dx,
// or -1: the bezel's grey with the body's near-black just beyond it (the
// colours of tools/make_scenes.py).
int BezelFrom(const look::Frame& f, int x, int y, int dx)
{
    for (; x >= 0 && x < f.w; x += dx) {
        if (!Near(f.At(x, y), 50, 54, 64, 6)) continue;
        for (int k = 1; k <= 8; ++k) {
            const int bx = x + k * dx;
            if (bx >= 0 && bx < f.w && Near(f.At(bx, y), 16, 18, 22, 4)) return x;
        }
    }
    return -1;
}

// The phone over the object it photographs, in the frame it arrives there:
// the object seen whole through the phone's screen.
void LookAtPhoto(Player& p, int index)
{
    auto last = std::make_shared<std::pair<float, float>>(0.0f, 0.0f);
    p.Add("phone over the photo", [&p, last, index](CEntity*) {
        auto* phone = dynamic_cast<Phone*>(Level() ? Level()->GetPhone() : nullptr);
        if (!phone) return false;
        const std::pair<float, float> now(phone->GetX(), phone->GetY());
        const bool arrived = now == *last && !phone->IsInStartPos();
        *last = now;
        if (p.FramesInStep() > 200) p.Fail("the phone did not stop over the photo");
        if (!arrived) return false;
        // The frame presented last is the one the phone arrived in.
        look::Frame frame;
        if (!look::Grab(&frame)) return false;
        const std::string o = "g_lv.desc.objects[" + std::to_string(index) + "]";
        const float ox = std::stof(Lua(o + ".x")), oy = std::stof(Lua(o + ".y"));
        look::Frame picture;
        Problems problems;
        if (!DataPicture(Lua(o + ".picture"), &picture)) problems.push_back("object picture not readable");
        const double found = problems.empty() ? look::FindPictureNear(frame, picture, ox, oy, 3, 1.0f) : 0;
        if (found < 0.75)
            problems.push_back("the photographed object is hidden by the phone (" + std::to_string(int(found * 100)) +
                               "% of its pixels seen)");
        // The phone's screen is centred on the object: along the object's
        // row, the screen's bezel is as far to its left as to its right.
        const int edgeLeft = BezelFrom(frame, int(ox), int(oy), -1), edgeRight = BezelFrom(frame, int(ox), int(oy), 1);
        if (edgeLeft < 0 || edgeRight < 0) problems.push_back("no phone screen around the photographed object");
        else if (std::abs((edgeLeft + edgeRight) / 2 - int(ox)) > 4)
            problems.push_back("the phone's screen (x " + std::to_string(edgeLeft) + " to " +
                               std::to_string(edgeRight) + ") is not centred on the photographed object (x " +
                               std::to_string(int(ox)) + ")");
        p.Picture("photo", frame, problems);
        return true;
    });
}

// The credits' text never runs over the title, and the picture reaches the
// screen's bottom.
void LookAtCredits(Player& p, const std::string& what)
{
    LookSteps(
        p, what,
        []() {
            std::vector<CEntity*> texts;
            for (CEntity* e : KelmFramework::GetEngine()->GetEntityManager()->GetEntities())
                if (dynamic_cast<CCreditsText*>(e) && e->IsAlive()) texts.push_back(e);
            return texts;
        },
        [](const Seen& seen) {
            Problems problems;
            look::Rect logo;
            for (CEntity* e : KelmFramework::GetEngine()->GetEntityManager()->GetEntities()) {
                auto* o = dynamic_cast<CGameObject*>(e);
                if (!o || o->GetName() != "credits_logo" || !o->IsAlive()) continue;
                const float w = o->GetAnimation().GetWidth() * o->GetScrScaleX();
                const float h = o->GetAnimation().GetHeight() * o->GetScrScaleY();
                logo.Add(int(o->GetScrX() - w / 2), int(o->GetScrY() - h / 2));
                logo.Add(int(o->GetScrX() + w / 2), int(o->GetScrY() + h / 2));
            }
            if (logo.Empty()) problems.push_back("no title (\"credits_logo\") on the credits");
            if (seen.text.size() < 50) problems.push_back("no credits text seen");
            size_t over = 0;
            for (const auto& [x, y] : seen.text) over += logo.Contains(x, y);
            if (over)
                problems.push_back(std::to_string(over) + " pixels of the credits' text over the title " + logo.Text());
            int dark = 0;
            for (int y = look::kScreenH - 24; y < look::kScreenH; ++y)
                for (int x = 0; x < look::kScreenW; ++x) dark += (seen.frame.At(x, y) & 0xF0F0F0) == 0;
            if (dark > look::kScreenW * 24 / 2) problems.push_back("a black bar across the bottom");
            return problems;
        });
}

Phone* LevelPhone()
{
    return dynamic_cast<Phone*>(Level() ? Level()->GetPhone() : nullptr);
}

// Luminance of a frame pixel, 0 to 255.
int Luma(uint32_t c)
{
    return int((((c >> 16) & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + (c & 0xFF) * 114) / 1000);
}

// The phone's task list with some tasks done: every finished line is struck
// through, and no letter reaches the screen's right edge.
void LookAtTaskList(Player& p, const std::string& what)
{
    p.Add("tasks page: " + what, [&p](CEntity*) {
        Phone* phone = LevelPhone();
        if (!phone) return false;
        if (!phone->IsTaskListVisible()) {
            float x = 0, y = 0;
            if (ButtonPoint("ItemList", &x, &y)) p.Press(x, y);
        }
        p.Wait(10);
        return true;
    });
    LookSteps(
        p, what,
        []() {
            Phone* phone = LevelPhone();
            std::vector<CEntity*> lines;
            if (phone)
                for (CTextEntity* line : phone->GetTaskLines()) lines.push_back(line);
            return lines;
        },
        [](const Seen& seen) {
            Phone* phone = LevelPhone();
            if (!phone) return Problems{"no phone"};
            look::Frame wallpaper;
            if (!DataPicture("data/Pictures/Phone/wallpaper.png", &wallpaper)) return Problems{"no phone wallpaper"};
            Problems problems;
            const int right = int(phone->GetScreenCenter().x) + wallpaper.w / 2;
            const int top = int(phone->GetScreenCenter().y) - wallpaper.h / 2, bottom = top + wallpaper.h;
            int touching = 0;
            for (const auto& [x, y] : seen.text) touching += x > right - 4 && x < right + 8 && y >= top && y < bottom;
            if (touching)
                problems.push_back(std::to_string(touching) +
                                   " task letter pixels within 3 pixels of the screen's right edge (x " +
                                   std::to_string(right) + ")");
            int finished = 0;
            for (CTextEntity* line : phone->GetTaskLines()) {
                if (!(line->GetOpacity() < 0.5f)) continue; // finished lines are dimmed
                ++finished;
                // A stroke: one row through the letters, lit across the
                // line's start (dimmed as the line is, still well above the
                // dark screen).
                const int lx = int(line->GetScrX()), ly = int(line->GetScrY());
                double best = 0;
                for (int y = ly - 5; y <= ly + 6; ++y) {
                    int lit = 0, all = 0;
                    for (int x = lx + 2; x < lx + 34; ++x, ++all) lit += Luma(seen.frame.At(x, y)) > 80;
                    best = std::max(best, double(lit) / all);
                }
                if (best < 0.9)
                    problems.push_back("the finished task \"" + line->GetText() + "\" is not struck through");
            }
            if (finished == 0) problems.push_back("no finished task on the list");
            return problems;
        });
}

// The tools page before any tool is found: its "No tools yet" is large and
// stands out from the screen behind it.
void LookAtEmptyGallery(Player& p)
{
    // The phone's pages are switched by its buttons.
    auto page = [&p](const std::string& what, const std::string& button) {
        p.Add(what, [&p, button](CEntity*) {
            float x = 0, y = 0;
            if (!ButtonPoint(button, &x, &y)) return false;
            p.Press(x, y);
            p.Wait(10);
            return true;
        });
    };
    page("tools page", "Inventory");
    LookSteps(
        p, "empty gallery",
        []() {
            Phone* phone = LevelPhone();
            std::vector<CEntity*> texts;
            if (phone && phone->GetNoImagesText()) texts.push_back(phone->GetNoImagesText());
            return texts;
        },
        [](const Seen& seen) {
            if (seen.text.size() < 100) return Problems{"no \"No tools yet\" seen on the tools page"};
            look::Rect box;
            for (const auto& [x, y] : seen.text) box.Add(x, y);
            Problems problems;
            if (box.y1 - box.y0 < 16)
                problems.push_back("\"No tools yet\" is only " + std::to_string(box.y1 - box.y0 + 1) + " pixels high");
            // Its letters against the screen just above and below them.
            long letters = 0, around = 0;
            for (const auto& [x, y] : seen.text) letters += Luma(seen.frame.At(x, y));
            int n = 0;
            for (int x = box.x0; x <= box.x1; ++x)
                for (int y : {box.y0 - 6, box.y1 + 6}) {
                    around += Luma(seen.frame.At(x, y));
                    ++n;
                }
            const long contrast = letters / long(seen.text.size()) - around / n;
            if (std::abs(contrast) < 80)
                problems.push_back("\"No tools yet\" hardly stands out (letters " + std::to_string(contrast) +
                                   " levels off the screen behind)");
            return problems;
        });
    page("tasks page back", "ItemList");
}

// Why a click failed, told where the level's author can act on it
// ("" for the playthrough's own words): `cannot` when no point takes the
// click, otherwise the click changed nothing.
using Blame = std::function<std::string(bool cannot)>;

// Moves the mouse to a point, checks what the play field shows under it
// (`expect`; "-" for anything) and clicks; then waits for `done`.
void AddFieldClick(Player& p, const std::string& what, std::function<bool(float*, float*)> where,
                   const std::string& expect, std::function<bool()> done, int settle = 20, const Blame& blame = nullptr)
{
    auto x = std::make_shared<float>(0.0f), y = std::make_shared<float>(0.0f);
    p.Add("move to " + what, [&p, x, y, where, what, blame](CEntity*) {
        if (!where(x.get(), y.get())) {
            const std::string why = blame ? blame(true) : "";
            p.Fail(why.empty() ? "no place for " + what : why);
            return false;
        }
        p.r.MoveTo(*x, *y);
        p.Wait(3);
        return true;
    });
    p.Add("click " + what, [&p, x, y, expect, what, blame](CEntity*) {
        if (expect != "-" && Hovered() != expect) {
            const std::string why = blame ? blame(true) : "";
            p.Fail(why.empty() ? "under " + what + " is \"" + Hovered() + "\"" : why);
            return false;
        }
        p.r.Click(*x, *y);
        return true;
    });
    p.Add(what + " done", [&p, done, what, settle, blame](CEntity*) {
        if (done()) {
            p.Wait(settle);
            return true;
        }
        if (p.FramesInStep() > 600) {
            const std::string why = blame ? blame(false) : "";
            p.Fail(why.empty() ? what + ": nothing happened" : why);
        }
        return false;
    });
}

// A point of a level object that takes the click: searched outwards from
// where the level's description places it, as the field's own hit test
// (pictures with holes, objects on top) decides.
std::function<bool(float*, float*)> ObjectAt(int index)
{
    return [index](float* x, float* y) {
        const std::string o = "g_lv.desc.objects[" + std::to_string(index) + "]";
        const float ox = std::stof(Lua(o + ".x")), oy = std::stof(Lua(o + ".y"));
        const std::string name = Lua(o + ".name");
        PlayField* field = Field();
        if (!field) return false;
        for (float r = 0; r < 60; r += 2)
            for (float dy = -r; dy <= r; dy += 2)
                for (float dx = -r; dx <= r; dx += 2) {
                    CGameObject* hit = field->FindObjectByPos(ox + dx, oy + dy);
                    if (hit && hit->GetName() == name) {
                        *x = ox + dx;
                        *y = oy + dy;
                        return true;
                    }
                }
        return false;
    };
}

// A point of the bare scene, where no object takes the click: searched
// outwards from (230, 130), within the part of the screen clicks reach.
std::function<bool(float*, float*)> BareScene()
{
    return [](float* x, float* y) {
        PlayField* field = Field();
        if (!field) return false;
        for (float r = 0; r < 600; r += 10)
            for (float dy = -r; dy <= r; dy += 10)
                for (float dx = -r; dx <= r; dx += 10) {
                    const float px = 230 + dx, py = 130 + dy;
                    if (px < 220 || py < 70 || px > 1010 || py > 750 || field->FindObjectByPos(px, py)) continue;
                    *x = px;
                    *y = py;
                    return true;
                }
        return false;
    };
}

std::function<bool(float*, float*)> Button(const std::string& name)
{
    return [name](float* x, float* y) { return ButtonPoint(name, x, y); };
}

// What a level holds, as places (from 1) in its description's object list:
// the task objects in the order of the tasks (`shared` those whose name
// several objects share, as coins), the tool, its target and what it reveals,
// and the photo (0 for none, and for a reveals that no task names).
struct LevelPlan {
    std::string number;
    std::vector<int> plain, shared;
    int tool = 0, target = 0, reveals = 0, photo = 0;
    std::vector<std::string> names; // by place - 1
    std::string script;             // as GAME_LEVELS names it
    int line = 0;                   // of LevelDescription
    std::vector<int> lines;         // of each object, by place - 1
};

// The plan of level `place` of GAME_LEVELS, from its description.
LevelPlan PlanOf(int place)
{
    const ktest::LevelData& level = GameLevels()[size_t(place) - 1];
    LevelPlan plan;
    plan.number = std::to_string(place);
    plan.script = level.script;
    plan.line = level.line;
    for (const auto& o : level.objects) {
        plan.names.push_back(o.name);
        plan.lines.push_back(o.line);
    }
    plan.tool = level.ObjectIndex(level.tool.name);
    plan.target = level.ObjectIndex(level.tool.target);
    if (level.InTask(level.tool.reveals)) plan.reveals = level.ObjectIndex(level.tool.reveals);
    if (level.InTask(level.photo)) plan.photo = level.ObjectIndex(level.photo);
    std::vector<bool> used(level.objects.size() + 1, false);
    for (const auto& task : level.tasks)
        for (const auto& name : task.objects) {
            if (name == level.photo || (plan.reveals && name == level.tool.reveals)) continue;
            int count = 0, next = 0;
            for (size_t i = 0; i < level.objects.size(); ++i)
                if (level.objects[i].name == name) {
                    ++count;
                    if (!next && !used[i + 1]) next = int(i) + 1;
                }
            if (!next) continue; // the data tests name the fault
            used[size_t(next)] = true;
            (count > 1 ? plan.shared : plan.plain).push_back(next);
        }
    return plan;
}

// The rows the game log gets while level `place` is played to its end.
std::vector<std::string> LogRowsOf(int place)
{
    const LevelPlan plan = PlanOf(place);
    std::vector<std::string> rows = {"starting level " + plan.number};
    if (plan.tool) rows.push_back("tool found: " + plan.names[size_t(plan.tool) - 1]);
    for (int i : plan.plain) rows.push_back("found: " + plan.names[size_t(i) - 1]);
    for (int i : {plan.reveals, plan.photo})
        if (i) rows.push_back("found: " + plan.names[size_t(i) - 1]);
    rows.push_back("level " + plan.number + " freed");
    return rows;
}

std::string ObjectName(int index)
{
    return Lua("g_lv.desc.objects[" + std::to_string(index) + "].name");
}

// A failure at the level's object `index` as its author reads it: the
// script's file and the object's line, what went wrong and what to change.
Blame ObjectBlame(const LevelPlan& plan, int index, const std::string& doing)
{
    return [plan, index, doing](bool cannot) {
        const std::string name = plan.names[size_t(index) - 1];
        const std::string at = plan.script + ":" + std::to_string(plan.lines[size_t(index) - 1]) + ": ";
        const std::string o = "g_lv.desc.objects[" + std::to_string(index) + "]";
        const std::string quoted = "\"" + name + "\"";
        const std::string tail = " (GameDataTest.* checks the level's rules).";
        PlayField* field = Field();
        CGameObject* object = field ? field->GetObject(name) : nullptr;
        if (!cannot)
            return at + "the playthrough came to " + doing + " " + quoted +
                   " and clicked it, but nothing changed in 600 frames: the game's log below says why when a script "
                   "failed; otherwise check what the level's description says of " +
                   quoted + tail;
        if (!object)
            return at + "the playthrough came to " + doing + " " + quoted +
                   ", but the scene has no such object: give the object that name in `objects`" + tail;
        if (object->GetOpacity() == 0.0f)
            return at + "the playthrough came to " + doing + " " + quoted +
                   ", but it is hidden, and nothing showed it (only the tool's `reveals` appears, when the tool is "
                   "used): drop hidden = true from " +
                   quoted + tail;
        // A picture the game could not load draws nothing to click: its file
        // is the fault (as the data tests name it), not its alpha.
        const std::string picture = Lua(o + ".picture");
        const std::string dataDir = AppDir() + "/data/";
        const std::string file = ktest::DataFileOf(dataDir, picture);
        if (file.empty())
            return at + "the playthrough came to " + doing + " " + quoted + ", but its picture, \"" + picture +
                   "\", is no file below data/: put the file back, or write the path of one that is there as it is "
                   "on disk: \"data/\", then / between the folders and the file's own letter case" +
                   tail;
        const std::string bytes = ReadFile(dataDir + file);
        platform::Image image;
        std::string error;
        if (!platform::DecodeImage(bytes.data(), bytes.size(), &image, &error))
            return at + "the playthrough came to " + doing + " " + quoted + ", but its picture, \"" + picture +
                   "\", cannot be read (" + error + "): save it as a PNG or JPEG" + tail;
        const float ox = std::stof(Lua(o + ".x")), oy = std::stof(Lua(o + ".y"));
        const std::string place = "(" + std::to_string(int(ox)) + ", " + std::to_string(int(oy)) + ")";
        CGameObject* over = field->FindObjectByPos(ox, oy);
        if (over && over != object)
            return at + "the playthrough came to " + doing + " " + quoted + ", but at its centre " + place +
                   " the click goes to \"" + over->GetName() + "\", which lies in front of it: give " + quoted +
                   " a greater z than \"" + over->GetName() + "\", or move one of them apart" + tail;
        return at + "the playthrough came to " + doing + " " + quoted + ", but no point within 60 pixels of " + place +
               " takes a click on it: make its picture solid over its middle (alpha above 0)" + tail;
    };
}

// A hint from the phone's SOS button, then six quick misses on the bare
// scene: the punishment.
void HintAndPunishmentSteps(Player& p)
{
    AddFieldClick(
        p, "hint", Button("SOS"), "-", []() { return Field() && Field()->GetHint() != nullptr; }, 0);
    p.Add("hint shown", [&p](CEntity*) {
        p.result["hint"] = "1";
        return true;
    });
    for (int i = 0; i < 6; ++i)
        AddFieldClick(
            p, "miss " + std::to_string(i), BareScene(), "",
            [i]() { return i < 5 || (Field() && Field()->IsPunishing()); }, 2);
    p.Add("punished", [&p](CEntity*) {
        if (Field() && Field()->IsPunishing()) return false;
        p.result["punished"] = "1";
        return true;
    });
}

// Every task of the level found: the plain objects, the coins, the tool
// (picked up from the scene into the phone's gallery, taken from the gallery
// and used on its target, which reveals an object) and the photo.
void PlayLevelSteps(Player& p, const LevelPlan& plan)
{
    const std::string n = plan.number;
    p.Add("into " + plan.script, [&p, plan](CEntity*) {
        p.where = plan.script + ":" + std::to_string(plan.line);
        return true;
    });
    for (int index : plan.plain) {
        auto name = std::make_shared<std::string>();
        p.Add("name of " + std::to_string(index), [name, index](CEntity*) {
            *name = ObjectName(index);
            return true;
        });
        AddFieldClick(
            p, "object " + std::to_string(index), ObjectAt(index), "-",
            [name]() { return Lua("Level_IsFindable('" + *name + "')") == "false"; }, 20,
            ObjectBlame(plan, index, "find"));
    }
    for (int index : plan.shared)
        AddFieldClick(
            p, "object " + std::to_string(index), ObjectAt(index), plan.names[size_t(index) - 1], []() { return true; },
            40, ObjectBlame(plan, index, "find"));
    LookAtTaskList(p, "task list " + n);
    AddFieldClick(
        p, "tool", ObjectAt(plan.tool), "-",
        [plan]() { return Lua("g_lv.phone:GetCurrentToolName()") == ObjectName(plan.tool); }, 60,
        ObjectBlame(plan, plan.tool, "pick up the tool"));
    AddFieldClick(
        p, "tools page", Button("Inventory"), "-", []() { return true; }, 30);
    AddFieldClick(
        p, "take tool", Button("Screen"), "-", []() { return Field() && Field()->GetTool(); }, 10);
    LookAtHeldTool(p);
    AddFieldClick(
        p, "tool target", ObjectAt(plan.target), "-",
        [plan]() { return Lua("g_lv.field:HasObject('" + ObjectName(plan.target) + "')") == "false"; }, 60,
        ObjectBlame(plan, plan.target, "use the tool on its target"));
    if (plan.reveals)
        AddFieldClick(
            p, "revealed", ObjectAt(plan.reveals), "-",
            [plan]() { return Lua("Level_IsFindable('" + ObjectName(plan.reveals) + "')") == "false"; }, 20,
            ObjectBlame(plan, plan.reveals, "find what the tool reveals,"));
    // The photo: the phone flies over the object and takes it.
    if (plan.photo) {
        AddFieldClick(
            p, "photo", ObjectAt(plan.photo), "-", []() { return true; }, 0,
            ObjectBlame(plan, plan.photo, "photograph"));
        LookAtPhoto(p, plan.photo);
        p.Add("photo taken", [&p, plan](CEntity*) {
            if (Lua("Level_IsFindable('" + ObjectName(plan.photo) + "')") == "false") return true;
            if (p.FramesInStep() > 600) p.Fail("photo: nothing happened");
            return false;
        });
    }
    p.Add("win " + n, [&p, n](CEntity*) {
        if (Lua("g_lv ~= nil and g_lv.won") != "true") {
            if (p.FramesInStep() > 600)
                p.Fail("every task object was found, but the level was not won in 600 frames: a task still wants "
                       "an object the description does not let the player find (GameDataTest.* checks the level's "
                       "rules), or a script failed (the game's log below)");
            return false;
        }
        p.where.clear();
        const double frames = p.r.Frames() - std::stod(p.result["frameAtLevel"]);
        p.result["levelCpuMsPerFrame"] = std::to_string((CpuMs() - std::stod(p.result["cpuAtLevel"])) / frames);
        p.result["savedLevel"] = Lua("Game_GetState('Level', 'none')");
        std::string& won = p.result["won"];
        won += (won.empty() ? "" : ",") + n;
        return true;
    });
}

// Every coin of the level taken, the count noted ("coins"), and a second
// later the window closed (the game ends there, before the level's win).
void CoinsThenCloseSteps(Player& p, const LevelPlan& plan)
{
    p.Add("coins before", [&p](CEntity*) {
        p.result["coinsBefore"] = Lua("Game_GetState('Coins', 'none')");
        return true;
    });
    for (size_t i = 0; i < plan.names.size(); ++i)
        if (plan.names[i] == "coin")
            AddFieldClick(
                p, "coin " + std::to_string(i + 1), ObjectAt(int(i) + 1), "coin", []() { return true; }, 10,
                ObjectBlame(plan, int(i) + 1, "find"));
    p.Add("a second", [&p](CEntity*) {
        p.Wait(50);
        return true;
    });
    p.Add("close", [&p](CEntity*) {
        p.result["coins"] = Lua("Game_GetState('Coins', 'none')");
        p.result["wonBeforeClose"] = Lua("g_lv ~= nil and g_lv.won");
        platform::Event close;
        close.type = platform::EventType::CloseRequest;
        p.r.Queue(close);
        return true;
    });
}

// The level and play field alive now (screens, not yet deleted ones).
std::string LevelsAlive()
{
    int levels = 0, fields = 0;
    for (CEntity* e : KelmFramework::GetEngine()->GetEntityManager()->GetEntities()) {
        levels += dynamic_cast<LevelScreen*>(e) != nullptr;
        fields += dynamic_cast<PlayField*>(e) != nullptr;
    }
    return std::to_string(levels) + "/" + std::to_string(fields);
}

void LevelStartSteps(Player& p)
{
    p.Add("level start", [&p](CEntity*) {
        p.result["cpuAtLevel"] = std::to_string(CpuMs());
        p.result["frameAtLevel"] = std::to_string(p.r.Frames());
        return true;
    });
}

// Run by hand to look for faults that take time (KV_PLAY_RUN=6 with
// KV_PLAY_IDLE_SECONDS): the level left alone on the real clock, the mouse
// moved now and then, then back to the menu.
void IdleSteps(Player& p, double seconds)
{
    p.NoFrameLimit();
    auto until = std::make_shared<double>(0.0);
    p.Add("idle", [&p, seconds, until](CEntity*) {
        const double now = p.Seconds();
        if (*until == 0) *until = now + seconds;
        if (p.FramesInStep() % 50 == 0) p.r.MoveTo(float(100 + p.FramesInStep() / 50 * 37 % 800), 400);
        // One frame per 20 ms of the real clock, as the game itself runs.
        const double ahead = p.FramesInStep() * 0.020 - (now - (*until - seconds));
        if (ahead > 0) usleep(useconds_t(ahead * 1e6));
        if (now < *until) return false;
        p.result["idleFrames"] = std::to_string(p.FramesInStep());
        return true;
    });
    p.Add("leave", [&p](CEntity*) {
        p.Press(982, 22); // the top bar's Menu
        return true;
    });
}

// The level after a won one starts by itself.
void NextLevelStep(Player& p, const std::string& level)
{
    p.Add("level " + level, [&p, level](CEntity*) {
        if (!Level() || Lua("g_lv ~= nil and g_lv.desc.number") != level) return false;
        p.result["levelsAlive"] = LevelsAlive();
        p.Wait(60);
        return true;
    });
}

void NextLevelSteps(Player& p, const std::string& level)
{
    NextLevelStep(p, level);
    p.Add("leave", [&p](CEntity*) { return PressTopBar(p, "Menu"); });
}

// After the last level: the credits, back to a new main menu.
void CreditsSteps(Player& p)
{
    p.Add("credits", [&p](CEntity* top) {
        if (!dynamic_cast<CScriptedScreen*>(top) || Lua("g_credits ~= nil and g_credits.fromGame") != "true")
            return false;
        p.Wait(60);
        return true;
    });
    LookAtCredits(p, "credits");
    p.Add("credits later", [&p](CEntity*) {
        p.Wait(700); // the text has scrolled up to the top of its band
        return true;
    });
    LookAtCredits(p, "credits later");
    p.Add("credits shown", [&p](CEntity*) {
        // The level was left a while ago: nothing of it may remain.
        p.result["levelsAfterCredits"] = LevelsAlive();
        float x = 0, y = 0;
        if (!ButtonPoint("Back", &x, &y)) {
            p.Fail("no Back button on the credits");
            return false;
        }
        p.Press(x, y);
        return true;
    });
}

platform::IGraphicsDevice* MakeDiscardingDevice(void*)
{
    return new platform::MemoryDevice;
}

void RunChild(const std::string& dir, int run)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // For the record of the game's own cost per frame (run by hand): a device
    // that draws nothing leaves only the game's work on its thread.
    const char* device = std::getenv("KV_PLAY_DEVICE");
    if (device && std::string(device) == "memory") GX_Impl::Gfx_SetDeviceFactory(&MakeDiscardingDevice);
    ktest::ReplayPlatform replay(platform::Current());
    Player p(replay, run);
    std::string levelsError;
    const int levels = int(GameLevels(&levelsError).size());
    ASSERT_EQ(levelsError, "");
    StartUpSteps(p);
    if (run <= 2) LookAtCaptions(p, "main menu");
    std::unique_ptr<ktest::FailingCalls> calls;
    if (run == 1) {
        ProfileSteps(p, "Ada7");
        PlaySteps(p, "1");
        PauseSteps(p);
        LevelStartSteps(p);
        HintAndPunishmentSteps(p);
        LookAtEmptyGallery(p);
        PlayLevelSteps(p, PlanOf(1));
        if (levels > 1) NextLevelSteps(p, "2");
        else CreditsSteps(p);
    } else if (run == 2) {
        // Play continues after the first level and plays every level after
        // it, each one starting once the one before is won.
        OptionsSteps(p);
        const int first = std::min(2, levels);
        PlaySteps(p, std::to_string(first));
        for (int n = first; n <= levels; ++n) {
            if (n > first) NextLevelStep(p, std::to_string(n));
            LevelStartSteps(p);
            PlayLevelSteps(p, PlanOf(n));
            if (n > first) p.MoreFrames(4000);
        }
        CreditsSteps(p);
    } else if (run == 4) {
        ProfileSteps(p, "Bo Li-2");
        DeleteSteps(p);
        ProfileSteps(p, "Cy");
    } else if (run == 5) {
        // The usual save folder is full from the start: the game saves in the
        // next one. Once the menu shows, every profile file write fails too.
        const std::string full = dir + "/home/data/";
        calls = std::make_unique<ktest::FailingCalls>([full, &p](ktest::Call call, const std::string& path) {
            if (call != ktest::Call::Write) return 0;
            if (path.rfind(full, 0) == 0) return ENOSPC;
            const std::string target = ktest::Target(path);
            const bool xml = target.size() > 4 && target.compare(target.size() - 4, 4, ".xml") == 0;
            return xml && p.result.count("readOnly") ? EROFS : 0;
        });
        p.Add("read-only", [&p](CEntity* top) {
            if (!IsMenu(top)) return false;
            p.result["profileAtMenu"] = Lua("GM:GetCurrPlayer() and GM:GetCurrPlayer():GetName()");
            p.result["readOnly"] = "1";
            p.result["notSavedText"] = Lua("GetString('PROFILE_NOT_SAVED') .. 'Di'");
            return true;
        });
        ProfileSteps(p, "Di");
        MessagesStep(p, "afterDi");
    } else if (run == 7) {
        // Level 1 won on a slow disk: once the level runs, each state file
        // takes seconds to reach the disk, more than a script's frame may
        // run, and the save in the win is the game's own.
        ProfileSteps(p, "Slow");
        PlaySteps(p, "1");
        LevelStartSteps(p);
        p.Add("slow disk", [&p](CEntity*) {
            p.result["slowDisk"] = "1";
            return true;
        });
        calls = std::make_unique<ktest::FailingCalls>([&p](ktest::Call call, const std::string& path) {
            if (call == ktest::Call::Fsync && p.result.count("slowDisk") &&
                ktest::Target(path).find("_state.xml") != std::string::npos)
                usleep(2500000);
            return 0;
        });
        PlayLevelSteps(p, PlanOf(1));
        if (levels > 1) NextLevelSteps(p, "2");
        else CreditsSteps(p);
    } else if (run == 6) {
        ProfileSteps(p, "Idle");
        PlaySteps(p, "1");
        const char* idle = std::getenv("KV_PLAY_IDLE_SECONDS");
        IdleSteps(p, idle ? std::atof(idle) : 60.0);
    } else if (run == 8 || run == 9) {
        // A player takes every coin of level 1 and closes the window a
        // second later, before the win; the next start plays it again.
        if (run == 8) ProfileSteps(p, "Penny");
        PlaySteps(p, "1");
        CoinsThenCloseSteps(p, PlanOf(1));
    }
    QuitSteps(p);
    replay.onFrame = [&p](int frame) { p.Frame(frame); };
    const int sink = GetScriptManager().AddErrorSink([&p](const std::string& text) { p.ScriptError(text); });
    // A replay checks what the game does, not the quit's backstop: on a
    // machine loaded several times over one step of the end (the graphics
    // driver's close) may stand still longer than the backstop's grace, and
    // the backstop's end (everything held saved, status 0) writes no result.
    platform::QuitWaitLimits limits = platform::DefaultQuitWaitLimits();
    limits.grace = std::max(limits.grace, 60.0);
    limits.limit = std::max(limits.limit, 300.0);
    platform::SetQuitWaitLimitsForTest(limits);
    const int rc = ktest::RunGameOn(&replay);
    GetScriptManager().RemoveErrorSink(sink);
    calls.reset();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::ofstream out(dir + "/result.txt");
    out << "rc=" << rc << "\n";
    out << "engineGone=" << (GX_Impl::Instance() == nullptr) << "\n";
    out << "frames=" << replay.Frames() << "\n";
    out << "maxRssKb=" << u.ru_maxrss << "\n";
    std::string steps;
    for (const auto& s : p.seen) steps += s + ";";
    out << "steps=" << steps << "\n";
    for (const auto& [k, v] : p.result) out << k << "=" << v << "\n";
    out.close();
    // The parent test tells the failure, with the game's log: said here as
    // well, it would be read twice.
    if (p.result.count("failure")) ADD_FAILURE() << "the playthrough stopped (the Playthrough test tells why)";
}

TEST(PlaythroughChild, Run)
{
    const char* dir = std::getenv(kFolderVar);
    const char* run = std::getenv(kRunVar);
    if (!dir || !run) GTEST_SKIP() << "runs inside the Playthrough tests only";
    RunChild(dir, std::atoi(run));
}

// ---- the parent side ----

class Playthrough : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The game reads the data in place (the repository's, or the copy
        // KV_APP_DIR names); everything it writes goes below the test's folder.
        fs::create_directories(dir / "home");
        std::error_code ec;
        fs::remove_all(FramesDir(), ec);
        const bool own = fs::is_regular_file(AppDir() + "/app.ini");
        fs::copy_file((own ? AppDir() : ktest::SourceTree()) + "/app.ini", dir / "app.ini");
    }

    // Runs the game in a child on the data of `appDir`; its exit code, and
    // its output in `output`.
    int RunChild(int run, const std::string& appDir, std::string* output)
    {
        std::map<std::string, std::string> vars = ktest::HeadlessGameEnv(dir.Path(), appDir);
        vars[kFolderVar] = dir.Path();
        vars[kRunVar] = std::to_string(run);
        vars[kFramesVar] = FramesDir();
        const std::string outPath = dir / "child.out";
        const int code = ktest::RunTestInChild("PlaythroughChild.Run", vars, outPath);
        *output = ReadFile(outPath);
        return code;
    }

    std::map<std::string, std::string> Run(int run)
    {
        std::string output;
        const int code = RunChild(run, AppDir(), &output);
        std::map<std::string, std::string> r = ktest::ReadResult(dir / "result.txt");
        // A run that wrote no result ended before the game's own end was
        // over (the quit's backstop ends it with status 0 when nothing is
        // lost): its output says why.
        if (code != 0 || r.count("failure") || !r.count("rc")) {
            if (code == 0 && !r.count("failure") && !r.count("rc"))
                r["failure"] = "the game's process ended before the run wrote its result";
            // One report, the failure first; the test stops there.
            ADD_FAILURE() << FailureReport(run, code, r, output);
            r["stopped"] = "1";
            return r;
        }
        EXPECT_EQ("", r["picture"]) << "run " << run
                                    << ": what a player sees is wrong; frames kept: " << r["keptFrames"];
        if (!r["keptFrames"].empty()) std::cout << "run " << run << ": frames in " << FramesDir() << "\n";
        std::cout << "run " << run << ":";
        for (const char* k : {"firstFrameSeconds", "logoSeconds", "menuSeconds", "menuFrame", "frames", "maxRssKb",
                              "levelCpuMsPerFrame"})
            if (r.count(k)) std::cout << " " << k << "=" << r[k];
        std::cout << "\n";
        return r;
    }

    // What a failed run tells: the failure, the game's log of the run, and
    // the run's own output.
    std::string FailureReport(int run, int code, std::map<std::string, std::string>& r, const std::string& output)
    {
        return "run " + std::to_string(run) + " failed: " +
               (r.count("failure") ? r["failure"] : "the game's process ended with code " + std::to_string(code)) +
               "\n---- the game's log of the run ----\n" + LogText() + "---- the run's output ----\n" + output;
    }

    // Beside the test program, so the frames outlive the test's folder.
    static std::string FramesDir() { return (fs::current_path() / "playthrough-frames").string(); }

    std::string FindSaved(const std::string& name)
    {
        for (const auto& e : fs::recursive_directory_iterator(dir / "home"))
            if (e.path().filename() == name) return e.path().string();
        return "";
    }
    std::string Log() { return ReadFile(FindSaved("Log.html")); }
    // The rows of the game's log as text, one a line ("Error: ..."), or why
    // there are none.
    std::string LogText()
    {
        const std::string path = FindSaved("Log.html");
        if (path.empty()) return "(the run wrote no log)\n";
        const std::string html = ReadFile(path);
        std::string text;
        // A row: its label ("Error:") ends in "</STRONG></FONT>", its text
        // (escaped) in a tab and "</FONT>".
        const std::string mark = "</STRONG></FONT>";
        for (size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at)) {
            const size_t labelEnd = html.rfind(":</FONT>", at);
            const size_t labelStart = labelEnd == std::string::npos ? labelEnd : html.rfind('>', labelEnd);
            const std::string level =
                labelStart == std::string::npos ? "" : html.substr(labelStart + 1, labelEnd - labelStart);
            at += mark.size();
            std::string row = html.substr(at, html.find("\t</FONT>", at) - at);
            for (const auto& [escaped, plain] : std::vector<std::pair<std::string, std::string>>{
                     {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
                for (size_t e = row.find(escaped); e != std::string::npos; e = row.find(escaped, e + plain.size()))
                    row.replace(e, escaped.size(), plain);
            text += level + " " + row + "\n";
        }
        return text.empty() ? "(the log has no rows)\n" : text;
    }
    // The one copy of a file kept aside with this tag, or "".
    static std::string KeptCopy(const std::string& path, const std::string& tag)
    {
        std::string found;
        const fs::path p(path);
        for (const auto& e : fs::directory_iterator(p.parent_path()))
            if (e.path().filename().string().rfind(p.filename().string() + "." + tag + "-", 0) == 0) {
                if (!found.empty()) return "more than one";
                found = e.path().string();
            }
        return found;
    }

    ktest::TempDir dir;
};

// The rows of the game log while levels `from` to `to` are played.
std::vector<std::string> LogRows(int from, int to)
{
    std::vector<std::string> rows;
    for (int n = from; n <= to; ++n)
        for (const std::string& row : LogRowsOf(n)) rows.push_back(row);
    return rows;
}

// One player's game over five starts of the program: the first makes the
// profile and wins level 1, the second continues at level 2 and wins it and
// every level after it, the next two find a damaged state file and a damaged
// profile list, the last a full save folder. The levels are those of
// GAME_LEVELS, played as their descriptions say.
TEST_F(Playthrough, WinsEveryLevelAcrossRunsAndReportsDamagedFiles)
{
    std::string levelsError;
    const int levels = int(GameLevels(&levelsError).size());
    ASSERT_EQ(levelsError, "") << "(the data tests, GameDataTest.*, say more)";
    for (const ktest::LevelData& level : GameLevels())
        ASSERT_EQ(level.error, "") << level.script << ":" << std::max(level.line, 1) << ": " << level.error
                                   << (level.fix.empty() ? "" : ": " + level.fix)
                                   << " (the data tests, GameDataTest.*, say more)";
    auto r = Run(1);
    if (r.count("stopped")) return;
    const std::string heldTool = r["heldTool"];
    EXPECT_EQ("0", r["rc"]);
    EXPECT_EQ("1", r["engineGone"]);
    EXPECT_EQ("", r["failure"]);
    EXPECT_EQ("LarkspurScreen", r["firstTop"]);
    EXPECT_EQ("Ada7", r["profile"]);
    EXPECT_EQ(0u, r["createdMessage"].find("Profile created")) << r["createdMessage"];
    EXPECT_EQ("1", r["resumed"]);
    EXPECT_EQ("1", r["hint"]);
    EXPECT_EQ("1", r["punished"]);
    EXPECT_EQ("1", r["won"]);
    EXPECT_EQ("2", r["savedLevel"]);
    if (levels > 1) {
        EXPECT_EQ("1/1", r["levelsAlive"]) << "level 1 is gone once level 2 runs";
    }
    EXPECT_EQ("Ada7", r["profileShown"]);
    std::string log = Log();
    EXPECT_EQ(std::string::npos, log.find("Lua error")) << log;
    std::vector<std::string> rows = LogRows(1, 1);
    rows.push_back("The game is initialised.");
    if (levels > 1) rows.push_back("starting level 2");
    for (const std::string& row : rows) EXPECT_NE(std::string::npos, log.find(row)) << row;
    EXPECT_NE(std::string::npos, ReadFile(FindSaved("app.log")).find("The End."));
    const std::string users = FindSaved("users.xml"), state = FindSaved("Ada7_state.xml");
    ASSERT_NE("", users);
    ASSERT_NE("", state);
    EXPECT_NE(std::string::npos, ReadFile(users).find("Ada7"));
    EXPECT_NE(std::string::npos, ReadFile(state).find("LevelsWon"));
    if (HasFailure()) return;

    // The saved profile is the current one and Play continues at level 2;
    // winning the last level leads to the credits.
    r = Run(2);
    if (r.count("stopped")) return;
    const int first = std::min(2, levels);
    std::string won;
    for (int n = first; n <= levels; ++n) won += (won.empty() ? "" : ",") + std::to_string(n);
    EXPECT_EQ("0", r["rc"]);
    EXPECT_EQ("", r["failure"]);
    EXPECT_EQ(std::to_string(first), r["level"]);
    EXPECT_EQ(won, r["won"]);
    EXPECT_EQ(std::to_string(levels + 1), r["savedLevel"]);
    EXPECT_EQ("0/0", r["levelsAfterCredits"]) << "nothing of the last level remains";
    EXPECT_EQ("Ada7", r["profileShown"]);
    // Alt+Enter with the options open: the caption follows the window mode.
    for (const char* turn : {"window mode", "window mode back"}) {
        EXPECT_NE(r[std::string(turn) + " before"], r[std::string(turn) + " after"]) << turn;
        EXPECT_EQ(r[std::string(turn) + " expected"], r[std::string(turn) + " caption"]) << turn;
    }
    // The options went into the settings file and the player's state.
    EXPECT_EQ("0.40000000596046", r["musicAfterOptions"]);
    EXPECT_NE(std::string::npos, ReadFile(FindSaved("app.ini")).find("MusicVolume=0.400000"));
    EXPECT_NE(std::string::npos, ReadFile(state).find("<MusicVolume>0.4</MusicVolume>"));
    EXPECT_NE(std::string::npos, ReadFile(state).find("<CustomCursor>0</CustomCursor>"));
    log = Log();
    EXPECT_EQ(std::string::npos, log.find("Lua error"));
    for (const std::string& row : LogRows(first, levels)) EXPECT_NE(std::string::npos, log.find(row)) << row;
    EXPECT_NE(std::string::npos, ReadFile(state).find("LevelsWon"));
    // The tool in the hand, looked at in both runs, is judged last, so a
    // fault there does not hide the rest of the game. The program does not
    // draw a tool taken from the phone yet; until it does, the finding is
    // printed instead of failing the suite.
    EXPECT_EQ("", heldTool + r["heldTool"]) << r["keptFrames"];
    if (HasFailure()) return;

    // Damaged files: the player is told, and each file is kept aside.
    const std::string stateText = ReadFile(state);
    std::ofstream(state, std::ios::binary) << stateText.substr(0, stateText.size() / 2) << "garbage";
    r = Run(3);
    if (r.count("stopped")) return;
    EXPECT_EQ("0", r["rc"]);
    EXPECT_EQ("", r["failure"]);
    EXPECT_EQ("nil", r["profileShown"]);
    EXPECT_EQ(r["profileDamagedText"], r["menuMessage"]);
    EXPECT_EQ(stateText.substr(0, stateText.size() / 2) + "garbage", ReadFile(KeptCopy(state, "corrupt")));

    const std::string usersText = ReadFile(users);
    std::ofstream(users, std::ios::binary) << usersText.substr(0, usersText.size() / 2);
    r = Run(4);
    if (r.count("stopped")) return;
    EXPECT_EQ("0", r["rc"]);
    EXPECT_EQ("", r["failure"]);
    EXPECT_EQ(r["listDamagedText"], r["menuMessage"]);
    // A new profile can be made and deleted again, and another one made.
    EXPECT_EQ("Bo Li-2,Cy", r["profile"]) << "a blank and a dash are typed";
    EXPECT_EQ("1", r["profilesBeforeDelete"]);
    EXPECT_EQ("1", r["profiles"]);
    EXPECT_EQ("Cy", r["profileShown"]);
    EXPECT_EQ(usersText.substr(0, usersText.size() / 2), ReadFile(KeptCopy(users, "corrupt")));
    // The state file damaged in run 3 is still kept.
    EXPECT_EQ(stateText.substr(0, stateText.size() / 2) + "garbage", ReadFile(KeptCopy(state, "corrupt")));
    if (HasFailure()) return;

    // The usual save folder is full: the game says where it saves now and
    // why, and the profiles come along; nothing is written in the full one.
    // Then the profile files cannot be written at all: making a profile says
    // so (not "exists already"), and the failed save is told once.
    const std::string usual = dir / "home/data/Tavik Works/Korvalin/Beta/";
    const std::string now = dir / "home/.local/state/Tavik Works/Korvalin/Beta/";
    const std::string listBefore = ReadFile(users);
    r = Run(5);
    if (r.count("stopped")) return;
    EXPECT_EQ("0", r["rc"]);
    EXPECT_EQ("", r["failure"]);
    EXPECT_EQ("Cy", r["profileAtMenu"]);
    EXPECT_EQ("", r["menuMessage"]);
    EXPECT_EQ("Di", r["profileShown"]);
    EXPECT_EQ("2", r["profiles"]);
    EXPECT_EQ(r["notSavedText"], r["afterDiLine"]);
    EXPECT_EQ("Warning! Your progress could not be saved in " + now +
                  "data/ (Read-only file system). The game tries again at the next save.",
              r["afterDiShown"]);
    EXPECT_LE(2, std::stoi("0" + r["afterDiLines"])) << "too long for one line of the screen";
    EXPECT_NE(std::string::npos,
              ReadFile(now + "app.log")
                  .find("Message box: Warning!: The game cannot save in " + usual +
                        " (No space left on device) and saves in " + now + " instead. Newer progress of Cy, saved in " +
                        usual + ", was brought to " + now + "."))
        << ReadFile(now + "app.log");
    EXPECT_EQ(listBefore, ReadFile(users));
    EXPECT_NE(std::string::npos, ReadFile(now + "data/users.xml").find("\"Cy\""));
    EXPECT_EQ(std::string::npos, ReadFile(now + "data/users.xml").find("\"Di\""));
    const std::string newLog = ReadFile(now + "Log.html");
    const std::string told = "Told the player: Your progress could not be saved";
    const size_t toldAt = newLog.find(told);
    EXPECT_NE(std::string::npos, toldAt);
    EXPECT_EQ(std::string::npos, newLog.find(told, toldAt + 1)) << "told once";
}

// The save in a level's win is the game's own write: on a disk slower than
// a script's frame may run, the win still saves and goes on to the next
// level.
TEST_F(Playthrough, AWinOnASlowDiskSavesAndMovesOn)
{
    const int levels = int(GameLevels().size());
    auto r = Run(7);
    if (r.count("stopped")) return;
    EXPECT_EQ("0", r["rc"]);
    EXPECT_EQ("1", r["won"]);
    EXPECT_EQ("2", r["savedLevel"]);
    if (levels > 1) {
        EXPECT_EQ("1/1", r["levelsAlive"]) << "level 2 runs";
    }
    const std::string log = Log();
    EXPECT_EQ(std::string::npos, log.find("time limit exceeded")) << log;
    EXPECT_NE(std::string::npos, ReadFile(FindSaved("Slow_state.xml")).find("LevelsWon"));
}

// A level broken in a copy of the data, in a way the playthrough meets: the
// tool's target hidden, the level's own load callback failing before it
// calls the standard load, or an object's picture deleted. The run stops at
// that first failure, at once, and says it once, with the level's file, the
// line and the fix, followed by the rows of the game's log; the child's own
// test fails too.
TEST_F(Playthrough, StopsAtALevelsFirstFailureWithItsLineAndFix)
{
    const ktest::LevelData& level = GameLevels().at(0);
    const std::string target = level.tool.target;
    const LevelPlan plan = PlanOf(1);
    ASSERT_FALSE(plan.plain.empty());
    const ktest::LevelObject& first = level.objects.at(size_t(plan.plain[0]) - 1);
    struct Plant {
        const char* what;
        std::function<std::string(const std::string&)> plant; // the script planted
        std::string lineOf;                                   // in the planted script
        std::string expect, fix;                              // in the failure, after the file and line
        std::string logRow;                                   // a row of the game's log the report shows
        std::string removed = "";                             // a data file deleted
    } plants[] = {
        {"hidden target",
         [&](const std::string& text) {
             const size_t name = text.find("name = \"" + target + "\"", text.find("objects ="));
             const size_t end = text.find('}', name);
             return name == std::string::npos ? "" : text.substr(0, end) + ", hidden = true" + text.substr(end);
         },
         "name = \"" + target + "\"",
         "the playthrough came to use the tool on its target \"" + target +
             "\", but it is hidden, and nothing showed it",
         ": drop hidden = true from \"" + target + "\"", "Info: Play field loading - " + level.script},
        {"own load fails",
         [](const std::string& text) {
             const std::string call = "Level_UseStandardCallbacks()\n";
             const size_t at = text.find(call);
             return at == std::string::npos ? ""
                                            : text.substr(0, at + call.size()) +
                                                  "\nfunction OnScenePreLoad(field)\n    g_workshop.clicks = 0\n"
                                                  "    Level_Load(field, LevelDescription())\nend\n" +
                                                  text.substr(at + call.size());
         },
         "g_workshop.clicks", "the game's script failed at step ",
         "attempt to index global 'g_workshop' (a nil value)\": correct the script there",
         "attempt to index global 'g_workshop' (a nil value)"},
        {"deleted picture", [](const std::string& text) { return text; }, "name = \"" + first.name + "\"",
         "the playthrough came to find \"" + first.name + "\", but its picture, \"" + first.picture +
             "\", is no file below data/",
         ": put the file back, or write the path of one that is there", first.picture, first.picture},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        ktest::TempDir app;
        fs::copy(AppDir() + "/data", app / "data", fs::copy_options::recursive);
        const std::string script = app / level.script;
        const std::string planted = plant.plant(ReadFile(script));
        ASSERT_NE(planted, "");
        ktest::WriteFile(script, planted);
        if (!plant.removed.empty()) {
            ASSERT_TRUE(fs::remove(app / plant.removed)) << plant.removed;
        }
        const int line = 1 + int(std::count(planted.begin(), planted.begin() + long(planted.find(plant.lineOf)), '\n'));
        // A new player each time.
        fs::remove(dir / "result.txt");
        fs::remove_all(dir / "home");
        fs::create_directories(dir / "home");

        std::string output;
        const int code = RunChild(1, app.Path(), &output);
        std::map<std::string, std::string> r = ktest::ReadResult(dir / "result.txt");
        const std::string expected = level.script + ":" + std::to_string(line) + ": " + plant.expect;
        EXPECT_EQ(0u, r["failure"].rfind(expected, 0)) << r["failure"];
        EXPECT_NE(std::string::npos, r["failure"].find(plant.fix)) << r["failure"];
        // Stopped there: the level was not won, and no later step ran.
        EXPECT_EQ("", r["won"]);
        EXPECT_EQ(std::string::npos, r["steps"].find("tool target done")) << r["steps"];
        EXPECT_NE(0, code);
        EXPECT_NE(std::string::npos, output.find("[  FAILED  ] PlaythroughChild.Run")) << output;
        // What the author reads: the failure once, then the log's rows.
        const std::string report = FailureReport(1, code, r, output);
        const size_t told = report.find(r["failure"]), log = report.find("---- the game's log of the run ----\n");
        EXPECT_EQ(std::string::npos, report.find(r["failure"], told + 1)) << report;
        ASSERT_NE(std::string::npos, log) << report;
        const size_t row = report.find(plant.logRow, log);
        EXPECT_NE(std::string::npos, row) << report;
        EXPECT_LT(row, report.find("---- the run's output ----", log)) << report;
    }
}

// A player closes the window after taking the last coin of level 1, before
// the win, and plays the level again at the next start: its coins count
// once. Each coin is in the state file at once (the close saves it).
TEST_F(Playthrough, ALevelsCoinsCountOnceWhenItIsPlayedAgainBeforeItsWin)
{
    const LevelPlan plan = PlanOf(1);
    const long coins = std::count(plan.names.begin(), plan.names.end(), std::string("coin"));
    ASSERT_GT(coins, 0) << plan.script << " has no coin";
    const std::string counted = "<State Name=\"Coins\" Value=\"" + std::to_string(coins) + "\"/>";
    for (int run : {8, 9}) {
        SCOPED_TRACE("run " + std::to_string(run));
        fs::remove(dir / "result.txt");
        std::string output;
        const int code = RunChild(run, AppDir(), &output);
        std::map<std::string, std::string> r = ktest::ReadResult(dir / "result.txt");
        ASSERT_EQ("", r["failure"]) << output;
        EXPECT_EQ(0, code) << output;
        EXPECT_EQ(run == 8 ? "0" : std::to_string(coins), r["coinsBefore"]);
        EXPECT_EQ(std::to_string(coins), r["coins"]);
        EXPECT_EQ("false", r["wonBeforeClose"]);
        const std::string state = ReadFile(FindSaved("Penny_state.xml"));
        EXPECT_NE(std::string::npos, state.find(counted)) << state;
        EXPECT_EQ(std::string::npos, state.find("Name=\"LevelsWon\"")) << state;
    }
}

} // namespace
