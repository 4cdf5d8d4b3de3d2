// A level as the player meets it in the real game, started with the main
// menu's Play button: a level whose script does not run sends the player back
// to a clean menu with one line that says so; the top bar's Menu and the
// console's "menu" leave a level without a trace; a click that comes with the
// pointer's move (or just before the pointer moves on) takes the object under
// it; the gallery opens after a tool is picked up with the tool's name and
// place. The game runs headless in a child process; frames are read back.
#include "FrameLook.h"
#include "GameChild.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "platform/Platform.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Extended/TextEntity.h"
#include "src/Screens/Common/LoadScreen.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "src/Screens/Level/LevelScreen.h"
#include "src/Screens/Level/Panel/Panel.h"
#include "src/Screens/Level/Phone/Phone.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/PlayField/PlayField.h"
#include "support/ChildRun.h"
#include "support/ReplayPlatform.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using KelmFramework::CEntity;

namespace {

const char kFolderVar[] = "KV_LEVEL_ENTRY_DIR";
const char kRunVar[] = "KV_LEVEL_ENTRY_RUN";

using ktest::Lua;
using ktest::ReadFile;

// ---- the child side ----

KelmFramework::EntityManager* Manager()
{
    return ktest::ChildEntityManager();
}

CEntity* TopScreen()
{
    return ktest::ChildTopScreen();
}

bool IsMenu(CEntity* top)
{
    auto* screen = dynamic_cast<CScriptedScreen*>(top);
    return screen && screen->GetName().find("MainMenu") != std::string::npos && screen->IsInputAllowed() &&
           Lua("g_menu ~= nil and g_menu.screen ~= nil") == "true";
}

template <class T>
T* Alive()
{
    KelmFramework::EntityManager* m = Manager();
    if (!m) return nullptr;
    for (CEntity* e : m->GetEntities())
        if (auto* t = dynamic_cast<T*>(e); t && t->IsAlive()) return t;
    return nullptr;
}

// What of a level (or the load screen) is still in the game.
std::string Leftovers()
{
    std::string out;
    if (Alive<LevelScreen>()) out += "level ";
    if (Alive<Panel>()) out += "top bar ";
    if (Alive<Phone>()) out += "phone ";
    if (Alive<PlayField>()) out += "play field ";
    if (Alive<CLoadScreen>()) out += "load screen ";
    if (KelmFramework::EntityManager* m = Manager())
        for (CEntity* e : m->GetEntities())
            if (auto* t = dynamic_cast<CTextEntity*>(e);
                t && t->IsAlive() && t->IsVisible() && t->GetText() == Lua("GetString('PRESS_ANY_KEY')"))
                out += "\"" + t->GetText() + "\" ";
    return out;
}

PlayField* Field()
{
    LevelScreen* level = Alive<LevelScreen>();
    return level ? dynamic_cast<PlayField*>(level->GetPlayField()) : nullptr;
}

// A point where a click takes the object: the field finds it there.
bool ObjectPoint(const std::string& name, float* x, float* y)
{
    PlayField* field = Field();
    CGameObject* o = field && field->HasObject(name) ? field->GetObject(name) : nullptr;
    if (!o) return false;
    const float ox = o->GetScrX(), oy = o->GetScrY();
    for (float r = 0; r < 60; r += 2)
        for (float dy = -r; dy <= r; dy += 2)
            for (float dx = -r; dx <= r; dx += 2)
                if (ox + dx >= PlayField::kPhoneStripWidth && field->FindObjectByPos(ox + dx, oy + dy) == o) {
                    *x = ox + dx;
                    *y = oy + dy;
                    return true;
                }
    return false;
}

// Pixels of `region` that differ clearly between two frames.
int Differing(const look::Frame& a, const look::Frame& b, const look::Rect& region)
{
    int n = 0;
    for (int y = region.y0; y <= region.y1; ++y)
        for (int x = region.x0; x <= region.x1; ++x) {
            const uint32_t p = a.At(x, y), q = b.At(x, y);
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF);
                if (d > 40 || d < -40) {
                    ++n;
                    break;
                }
            }
        }
    return n;
}

class Steps {
public:
    explicit Steps(ktest::ReplayPlatform& replay) : r(replay) {}

    void Add(const std::string& name, std::function<bool(CEntity*)> step)
    {
        m_names.push_back(name);
        m_steps.push_back(std::move(step));
    }
    void Frame(int frame)
    {
        if (frame == 0) ktest::KeepGraphicsDriverLoaded();
        m_frame = frame;
        if (frame > kFrameLimit) {
            Fail("frame limit in step " + (m_step < m_names.size() ? m_names[m_step] : std::string("end")));
            return;
        }
        if (m_wait > 0) {
            --m_wait;
            return;
        }
        if (m_step < m_steps.size() && m_steps[m_step](TopScreen())) {
            ++m_step;
            m_since = frame;
        }
    }
    int FramesInStep() const { return m_frame - m_since; }
    void Wait(int frames) { m_wait = frames; }
    void Fail(const std::string& why)
    {
        if (result.count("failure") == 0) result["failure"] = why;
        GetScriptManager().DoString("GetGameApp():DoExit(true)");
    }
    // A button sees the mouse arrive before it is pressed.
    void Press(float x, float y)
    {
        r.MoveTo(x, y);
        r.NextFrame();
        r.NextFrame();
        r.Click(x, y);
    }

    ktest::ReplayPlatform& r;
    std::map<std::string, std::string> result;

private:
    static constexpr int kFrameLimit = 8000;
    std::vector<std::string> m_names;
    std::vector<std::function<bool(CEntity*)>> m_steps;
    size_t m_step = 0;
    int m_frame = 0, m_since = 0, m_wait = 0;
};

// Away from every button and object of the menu and of level 1.
const float kAwayX = 620, kAwayY = 110;

void StartUp(Steps& s)
{
    s.Add("menu", [&s](CEntity* top) {
        if (IsMenu(top)) return true;
        if (s.FramesInStep() % 10 == 0) s.r.Click(512, 384);
        return false;
    });
    // The profile is not what these runs look at.
    s.Add("profile", [](CEntity*) {
        GetScriptManager().DoString("GM:AddPlayer('Tess') GM:SetCurrPlayer('Tess') Menu_Build('list')");
        return true;
    });
}

// The menu's picture with the pointer away, after it has settled.
void LookAtMenu(Steps& s, std::shared_ptr<look::Frame> into)
{
    s.Add("pointer away", [&s](CEntity* top) {
        if (!IsMenu(top)) return false;
        s.r.MoveTo(kAwayX, kAwayY);
        s.Wait(30);
        return true;
    });
    s.Add("look at the menu", [&s, into](CEntity*) {
        if (!look::Grab(into.get())) s.Fail("no frame to read back");
        return true;
    });
}

void Play(Steps& s, const std::string& what)
{
    s.Add("play " + what, [&s](CEntity* top) {
        if (!IsMenu(top) || Lua("g_menu.mode") != "list") return false;
        s.Press(280, 330);
        return true;
    });
}

// Back on a menu that has faded in, with nothing of the level left: what the
// menu says and shows.
void BackOnMenu(Steps& s, const std::string& what, std::shared_ptr<look::Frame> clean)
{
    s.Add("menu after " + what, [&s, what](CEntity* top) {
        if (!IsMenu(top) || Lua("g_level == nil") != "true") return false;
        s.result[what + " message"] = Lua("g_menu.message:GetText()");
        s.result[what + " leftovers"] = Leftovers();
        return true;
    });
    auto after = std::make_shared<look::Frame>();
    LookAtMenu(s, after);
    s.Add("compare after " + what, [&s, what, clean, after](CEntity*) {
        if (clean->px.empty() || after->px.empty() || clean->w != after->w || clean->h != after->h) {
            s.Fail("frames of different size");
            return true;
        }
        // The top bar's strip and the Play button: as on the menu before.
        s.result[what + " top strip"] = std::to_string(Differing(*clean, *after, {0, 0, clean->w - 1, 60}));
        s.result[what + " play button"] = std::to_string(Differing(*clean, *after, {150, 290, 410, 370}));
        return true;
    });
}

// The running level has faded in and takes clicks.
void LevelShown(Steps& s, const std::string& number)
{
    s.Add("level " + number, [&s, number](CEntity*) {
        PlayField* field = Field();
        if (!field || !field->GetEnabled() || Lua("g_lv ~= nil and g_lv.loaded and g_lv.desc.number") != number)
            return false;
        s.Wait(30);
        return true;
    });
}

// Play on a level that does not load; with `thenLeave`, a level that runs is
// then left with the top bar's Menu and with the console.
void RunBroken(Steps& s, bool thenLeave)
{
    auto clean = std::make_shared<look::Frame>();
    StartUp(s);
    LookAtMenu(s, clean);
    Play(s, "broken level");
    s.Add("level made", [&s](CEntity*) {
        if (s.FramesInStep() > 200) return true;
        if (!Alive<LevelScreen>()) return false;
        s.result["level made"] = "1";
        return true;
    });
    BackOnMenu(s, "broken", clean);
    s.Add("text", [&s](CEntity*) {
        s.result["text"] = Lua("GetString('LEVEL_NOT_LOADED')");
        return true;
    });
    if (!thenLeave) return;

    // A level that runs, left with the top bar's Menu.
    s.Add("to level 2", [](CEntity*) {
        GetScriptManager().DoString("Game_SetState(GM:GetCurrPlayer():GetGameState(), 'Level', '2')");
        return true;
    });
    Play(s, "level 2");
    LevelShown(s, "2");
    s.Add("menu button", [&s](CEntity*) {
        float x = 0, y = 0;
        if (!ktest::ButtonPoint("Menu", &x, &y, /*visibleOnly=*/true)) {
            s.Fail("no Menu button on the top bar");
            return true;
        }
        s.Press(x, y);
        return true;
    });
    BackOnMenu(s, "menu button", clean);

    // Again, left with the console's "menu".
    Play(s, "level 2 again");
    LevelShown(s, "2");
    s.Add("console menu", [](CEntity*) {
        GetScriptManager().DoString("ProcessConsoleCommand(Console, 'menu')");
        return true;
    });
    BackOnMenu(s, "console", clean);
}

// Down at the point and the pointer on elsewhere, in one frame's events.
void PressAndMoveOn(ktest::ReplayPlatform& r, float x, float y)
{
    platform::Event e;
    e.type = platform::EventType::MouseDown;
    e.key = 1;
    e.x = x;
    e.y = y;
    r.Queue(e);
    r.MoveTo(kAwayX, kAwayY);
    r.NextFrame();
    e.type = platform::EventType::MouseUp;
    e.x = kAwayX;
    e.y = kAwayY;
    r.Queue(e);
}

void RunClicks(Steps& s)
{
    StartUp(s);
    Play(s, "level 1");
    LevelShown(s, "1");
    struct Click {
        const char* name;
        bool moveOn; // the pointer moves on after the press in the same frame
    };
    static const Click clicks[] = {
        {"candle", false}, {"book", false}, {"hat", false}, {"watch", true}, {"key", false},
    };
    for (const Click& c : clicks) {
        const std::string name = c.name;
        s.Add("away from " + name, [&s](CEntity*) {
            PlayField* field = Field();
            if (field && field->FindObjectByPos(kAwayX, kAwayY)) {
                s.Fail("the point away is on an object");
                return true;
            }
            s.r.MoveTo(kAwayX, kAwayY);
            s.Wait(5);
            return true;
        });
        s.Add("click " + name, [&s, name, c](CEntity*) {
            float x = 0, y = 0;
            if (!ObjectPoint(name, &x, &y)) {
                s.Fail("no point on " + name);
                return true;
            }
            if (c.moveOn) PressAndMoveOn(s.r, x, y);
            else s.r.Click(x, y); // the move and the press in one frame
            s.Wait(5);
            return true;
        });
        s.Add("taken " + name, [&s, name](CEntity*) {
            s.result["taken " + name] = Lua("not g_lv.level:GetTask('" + name + "'):HasObject('" + name + "')");
            return true;
        });
    }
    // The flights end before the tool is picked up.
    s.Add("flights", [&s](CEntity*) {
        LevelScreen* level = Alive<LevelScreen>();
        if (!level || level->GetFlyingCount() != 0) return false;
        s.Wait(10);
        return true;
    });
    s.Add("pick up the scissors", [&s](CEntity*) {
        float x = 0, y = 0;
        if (!ObjectPoint("scissors", &x, &y)) {
            s.Fail("no point on the scissors");
            return true;
        }
        s.Press(x, y);
        return true;
    });
    s.Add("gallery", [&s](CEntity*) {
        auto* phone = Alive<Phone>();
        if (!phone || phone->IsGalleryEmpty())
            return s.FramesInStep() > 200 ? (s.Fail("no tool in the gallery"), true) : false;
        s.r.MoveTo(kAwayX, kAwayY);
        s.Wait(40);
        return true;
    });
    // Three frames: with the captions, without them, with them again.
    struct Look {
        look::Frame shown, hidden, again;
    };
    auto st = std::make_shared<Look>();
    s.Add("look at the gallery", [&s, st](CEntity*) {
        auto* phone = Alive<Phone>();
        CTextEntity* index = phone ? phone->GetToolIndexText() : nullptr;
        CTextEntity* title = phone ? phone->GetToolTitleText() : nullptr;
        if (!index || !title) {
            s.Fail("the phone has no caption texts");
            return true;
        }
        s.result["index text"] = index->GetText();
        s.result["title text"] = title->GetText();
        s.result["tool text"] = Lua("GetString('TOOL_SCISSORS')");
        s.result["captions visible"] = index->IsVisible() && title->IsVisible() ? "1" : "0";
        look::Grab(&st->shown);
        index->SetOpacity(0);
        title->SetOpacity(0);
        return true;
    });
    s.Add("without captions", [st](CEntity*) {
        look::Grab(&st->hidden);
        if (auto* phone = Alive<Phone>()) {
            phone->GetToolIndexText()->SetOpacity(1);
            phone->GetToolTitleText()->SetOpacity(1);
        }
        return true;
    });
    s.Add("captions again", [st](CEntity*) {
        look::Grab(&st->again);
        if (auto* phone = Alive<Phone>()) {
            phone->GetToolIndexText()->SetOpacity(0);
            phone->GetToolTitleText()->SetOpacity(0);
        }
        return true;
    });
    s.Add("without captions again", [&s, st](CEntity*) {
        look::Frame hiddenAgain;
        look::Grab(&hiddenAgain);
        auto* phone = Alive<Phone>();
        if (!phone) return true;
        phone->GetToolIndexText()->SetOpacity(1);
        phone->GetToolTitleText()->SetOpacity(1);
        const auto pixels = look::TextPixels(st->shown, st->hidden, st->again, hiddenAgain);
        for (auto [key, text] : {std::make_pair("index pixels", phone->GetToolIndexText()),
                                 std::make_pair("title pixels", phone->GetToolTitleText())}) {
            const float tx = text->GetScrX(), ty = text->GetScrY();
            int n = 0;
            for (const auto& [px, py] : pixels) {
                const float x = float(px), y = float(py);
                n += (x > tx - 100 && x < tx + 100 && y > ty - 25 && y < ty + 25) ? 1 : 0;
            }
            s.result[key] = std::to_string(n);
        }
        return true;
    });
}

void Quit(Steps& s)
{
    s.Add("quit", [&s](CEntity* top) {
        if (!IsMenu(top)) {
            if (Alive<LevelScreen>() && Lua("g_level ~= nil and not g_level.leaving") == "true")
                GetScriptManager().DoString("Game_LeaveLevel('menu')");
            return false;
        }
        s.Press(280, 540);
        return true;
    });
}

void RunChild(const std::string& dir, const std::string& run)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ktest::ReplayPlatform replay(platform::Current());
    Steps s(replay);
    if (run == "broken") RunBroken(s, true);
    else if (run == "broken load") RunBroken(s, false);
    else RunClicks(s);
    Quit(s);
    replay.onFrame = [&s](int frame) { s.Frame(frame); };
    const int rc = ktest::RunGameOn(&replay);
    ktest::WriteResult(dir + "/result.txt", rc, s.result);
}

TEST(LevelEntryChild, Run)
{
    const char* dir = std::getenv(kFolderVar);
    const char* run = std::getenv(kRunVar);
    if (!dir || !run) GTEST_SKIP() << "runs inside the LevelEntry tests only";
    RunChild(dir, run);
}

// ---- the parent side ----

class LevelEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir / "home");
        fs::copy_file(ktest::SourceTree() + "/app.ini", dir / "app.ini");
    }

    std::map<std::string, std::string> Run(const std::string& run, const std::string& appDir)
    {
        std::map<std::string, std::string> vars = ktest::HeadlessGameEnv(dir.Path(), appDir);
        vars[kFolderVar] = dir.Path();
        vars[kRunVar] = run;
        const std::string outPath = dir / "child.out";
        fs::remove(dir / "result.txt");
        const int code = ktest::RunTestInChild("LevelEntryChild.Run", vars, outPath);
        std::map<std::string, std::string> r = ktest::ReadResult(dir / "result.txt");
        if (code != 0 || r.count("failure") || r["rc"] != "0")
            ADD_FAILURE() << "run " << run << " failed (" << code << "): " << r["failure"] << "\n" << ReadFile(outPath);
        return r;
    }

    ktest::TempDir dir;
};

// Level 1's script broken in a copy of the data, started with Play: the
// player is told in one line and is back on the menu as it was, with no top
// bar, phone or load screen left. The script cannot be read (a comma missing
// in its description), or the level's own load callback fails before or after
// it calls the standard load. After the first, a level that runs is left as
// cleanly with the top bar's Menu and with the console's "menu".
TEST_F(LevelEntry, ABrokenLevelAndMenuLeaveACleanMenu)
{
    struct Plant {
        const char* what;
        std::string from, to; // in Level1.lua
        bool thenLeave;
    } plants[] = {
        {"comma missing", "number = 1,", "number = 1", true},
        {"own load fails before the standard load", "Level_UseStandardCallbacks()\n",
         "Level_UseStandardCallbacks()\n\nfunction OnScenePreLoad(field)\n    g_workshop.clicks = 0\n"
         "    Level_Load(field, LevelDescription())\nend\n",
         false},
        {"own load fails after the standard load", "Level_UseStandardCallbacks()\n",
         "Level_UseStandardCallbacks()\n\nfunction OnScenePreLoad(field)\n    Level_Load(field, LevelDescription())\n"
         "    g_workshop.clicks = 0\nend\n",
         false},
    };
    const fs::path app = dir / "app";
    fs::create_directories(app);
    fs::copy(ktest::SourceTree() + "/data", app / "data", fs::copy_options::recursive);
    fs::copy_file(ktest::SourceTree() + "/app.ini", app / "app.ini");
    const fs::path script = app / "data/Lua/Levels/Level1.lua";
    const std::string text = ReadFile(script.string());
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        std::string planted = text;
        const size_t at = planted.find(plant.from);
        ASSERT_NE(std::string::npos, at);
        planted.replace(at, plant.from.size(), plant.to);
        std::ofstream(script, std::ios::binary | std::ios::trunc) << planted;
        fs::remove_all(dir / "home");
        fs::create_directories(dir / "home");

        std::map<std::string, std::string> r = Run(plant.thenLeave ? "broken" : "broken load", app.string());
        EXPECT_EQ("1", r["level made"]) << "Play started the level";
        EXPECT_EQ("This level could not be loaded.", r["text"]);
        EXPECT_EQ(r["text"], r["broken message"]);
        for (const char* what : {"broken", "menu button", "console"}) {
            if (!plant.thenLeave && std::string(what) != "broken") continue;
            SCOPED_TRACE(what);
            EXPECT_EQ("", r[std::string(what) + " leftovers"]);
            EXPECT_EQ("0", r[std::string(what) + " top strip"]) << "the top bar is drawn over the menu";
            EXPECT_EQ("0", r[std::string(what) + " play button"]) << "something covers Play";
        }
        if (plant.thenLeave) {
            EXPECT_NE(r["text"], r["menu button message"]) << "only a level that did not load says so";
        }
    }
}

// Level 1's objects, each clicked once in the frame the pointer arrives on it
// (or leaves it), are taken by that click; the gallery then opens on the
// picked-up scissors with their name and "1/1" drawn.
TEST_F(LevelEntry, ClicksWithThePointersMoveAndTheGalleryCaption)
{
    std::map<std::string, std::string> r = Run("clicks", ktest::SourceTree());
    for (const char* name : {"candle", "book", "hat", "watch", "key"})
        EXPECT_EQ("true", r[std::string("taken ") + name]) << name << " was not taken by the first click";
    EXPECT_EQ("1/1", r["index text"]);
    EXPECT_EQ(r["tool text"], r["title text"]);
    EXPECT_NE("", r["tool text"]);
    EXPECT_EQ("1", r["captions visible"]);
    EXPECT_GT(std::atoi(r["index pixels"].c_str()), 10) << "no \"1/1\" drawn on the phone";
    EXPECT_GT(std::atoi(r["title pixels"].c_str()), 10) << "no tool name drawn on the phone";
}

} // namespace
