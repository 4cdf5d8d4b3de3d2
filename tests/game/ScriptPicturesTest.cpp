// Pictures that scripts make and hand to the program stay drawn after the
// script's own objects are collected: the game runs from the committed data
// in a child process (the main menu, then level 1, both made by the scripts
// with CreateAnimationByPath), a script forces full collections, and the
// frame read back must still show every scene picture that showed before.
#include "FrameLook.h"
#include "GameChild.h"
#include "engine/GX.h"
#include "engine/GX_Impl.h"
#include "engine/gxAnimation.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "platform/Platform.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/GameApp.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "src/Screens/Level/LevelScreen.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "support/ChildRun.h"
#include "support/ReplayPlatform.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using KelmFramework::CEntity;

namespace {

const char kFolderVar[] = "KV_SCRIPT_PICTURES_DIR";
// Frames that fail the look are kept here (beside the test program).
const char kFramesVar[] = "KV_SCRIPT_PICTURES_FRAMES";

using ktest::Lua;
using ktest::ReadFile;

void Collect()
{
    GetScriptManager().DoString("collectgarbage('collect')");
}

KelmFramework::EntityManager* Entities()
{
    KelmFramework::CEngine* engine = KelmFramework::GetEngine();
    return engine ? engine->GetEntityManager() : nullptr;
}

bool Under(const CEntity* e, const CEntity* root)
{
    for (; e; e = e->GetParent())
        if (e == root) return true;
    return false;
}

// One scene object as it must look: its picture (read from its texture while
// the texture surely lives) and where its middle is drawn.
struct Expected {
    std::string name;
    look::Frame picture;
    float x = 0, y = 0, scale = 1, angle = 0;
    double before = 0; // the share of it seen before the collection
};

// The fully opaque, untinted scene objects below `root`, as drawn now.
std::vector<Expected> SceneObjects(CEntity* root, std::vector<std::string>* problems)
{
    std::vector<Expected> out;
    GX* gx = GX_Impl::Instance();
    for (CEntity* e : Entities()->GetEntities()) {
        auto* o = dynamic_cast<CGameObject*>(e);
        if (!o || !o->IsAlive() || !o->IsVisible() || !Under(o, root) || o->GetScrOpacity() < 0.99f) continue;
        gxAnimation* a = o->GetAnimationPtr();
        if (!a || !a->GetTexture() || a->GetColor() != 0xFFFFFFFFu) continue;
        float tx = 0, ty = 0, tw = 0, th = 0;
        a->GetTextureRect(&tx, &ty, &tw, &th);
        const int w = int(tw), h = int(th);
        uint32_t* px = gx->Texture_MapPixels(a->GetTexture(), true, int(tx), int(ty), w, h);
        if (!px) {
            problems->push_back(o->GetName() + ": its texture cannot be read before any forced collection");
            continue;
        }
        Expected x;
        x.name = o->GetName();
        x.picture.w = w;
        x.picture.h = h;
        const int pitch = gx->Texture_Width(a->GetTexture());
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) x.picture.px.push_back(px[size_t(row) * size_t(pitch) + size_t(col)]);
        gx->Texture_UnmapPixels(a->GetTexture());
        float hx = 0, hy = 0;
        a->GetHotSpot(&hx, &hy);
        x.scale = o->GetScrScaleX();
        x.angle = o->GetScrAngle();
        const float dx = (tw / 2 - hx) * x.scale, dy = (th / 2 - hy) * x.scale;
        x.x = o->GetScrX() + dx * std::cos(x.angle) - dy * std::sin(x.angle);
        x.y = o->GetScrY() + dx * std::sin(x.angle) + dy * std::cos(x.angle);
        out.push_back(std::move(x));
    }
    return out;
}

double Seen(const look::Frame& f, const Expected& x)
{
    return look::FindPictureNear(f, x.picture, x.x, x.y, 2, x.scale, x.angle);
}

// Each frame looks at the game and moves on when it may.
class Looker {
public:
    explicit Looker(ktest::ReplayPlatform& r) : m_r(r) {}
    std::map<std::string, std::string> result;

    void Frame(int frame)
    {
        // The leak scan at exit must still see the driver's own allocations.
        if (frame == 0) ktest::KeepGraphicsDriverLoaded();
        if (frame > 4000) return Fail("frame limit reached in phase " + std::to_string(m_phase));
        if (m_wait > 0) {
            --m_wait;
            return;
        }
        CEntity* top = Entities() ? Entities()->GetTopScreen() : nullptr;
        switch (m_phase) {
        case 0: { // through the logos and the load screen to the menu
            auto* screen = dynamic_cast<CScriptedScreen*>(top);
            if (screen && screen->GetName().find("MainMenu") != std::string::npos && screen->IsInputAllowed() &&
                Lua("g_menu ~= nil and g_menu.screen ~= nil") == "true") {
                m_phase = 1;
                m_wait = 30;
            } else if (frame % 10 == 0) {
                m_r.Click(512, 384);
            }
            return;
        }
        case 1:
            Before("menu", top);
            return;
        case 2:
            After();
            // The level as the console's "level 1" starts it.
            GetScriptManager().DoString("Game_CloseMenus() Game_StartLevel(1)");
            m_phase = 3;
            return;
        case 3: {
            LevelScreen* level = nullptr;
            for (CEntity* e : Entities()->GetEntities())
                if (auto* l = dynamic_cast<LevelScreen*>(e); l && l->IsAlive()) level = l;
            if (!level || Lua("g_lv ~= nil") != "true") return;
            m_level = level->GetId();
            m_phase = 4;
            m_wait = 90; // the level's fade-in
            return;
        }
        case 4:
            Before("level", CEntity::FromId(m_level));
            return;
        case 5:
            After();
            GetScriptManager().DoString("GetGameApp():DoExit(true)");
            m_phase = 6;
            return;
        default:
            return;
        }
    }

private:
    void Fail(const std::string& why)
    {
        if (!result.count("failure")) result["failure"] = why;
        GetScriptManager().DoString("GetGameApp():DoExit(true)");
        m_phase = 6;
    }

    // The scene as drawn now, then full collections; the look after them
    // comes a few frames later.
    void Before(const std::string& what, CEntity* root)
    {
        if (!root) return Fail(what + ": no screen");
        m_what = what;
        std::vector<std::string> problems;
        m_expected = SceneObjects(root, &problems);
        look::Frame f;
        if (!look::Grab(&f)) return Fail("no frame to read back");
        for (Expected& x : m_expected) x.before = Seen(f, x);
        for (const std::string& p : problems) result["problems"] += what + ": " + p + " | ";
        Collect();
        Collect();
        ++m_phase;
        m_wait = 3;
    }

    void After()
    {
        Collect();
        look::Frame f;
        if (!look::Grab(&f)) return Fail("no frame to read back");
        int measured = 0;
        for (const Expected& x : m_expected) {
            // Mostly covered by something else: nothing to judge by.
            if (x.before < 0.5) continue;
            ++measured;
            const double after = Seen(f, x);
            if (after < x.before - 0.15)
                result["problems"] += m_what + ": \"" + x.name + "\" " + std::to_string(int(x.before * 100)) +
                                      "% seen before the collection, " + std::to_string(int(after * 100)) +
                                      "% after | ";
        }
        result[m_what + "Measured"] = std::to_string(measured);
        const char* frames = std::getenv(kFramesVar);
        if (!result["problems"].empty() && frames) {
            fs::create_directories(frames);
            const std::string file = std::string(frames) + "/after-" + m_what + ".png";
            if (look::SavePng(f, file)) result["keptFrames"] += file + " ";
        }
    }

    ktest::ReplayPlatform& m_r;
    int m_phase = 0, m_wait = 0;
    KelmFramework::EntityId m_level{};
    std::string m_what;
    std::vector<Expected> m_expected;
};

TEST(ScriptPicturesChild, Run)
{
    const char* dir = std::getenv(kFolderVar);
    if (!dir) GTEST_SKIP() << "runs inside the ScriptPictures test only";
    ASSERT_EQ(chdir(dir), 0);
    ktest::ReplayPlatform replay(platform::Current());
    Looker looker(replay);
    replay.onFrame = [&looker](int frame) { looker.Frame(frame); };
    const int rc = ktest::RunGameOn(&replay);
    ktest::WriteResult(std::string(dir) + "/result.txt", rc, looker.result);
}

TEST(ScriptPictures, StayDrawnAfterTheScriptsObjectsAreCollected)
{
    ktest::TempDir dir;
    fs::create_directories(dir / "home");
    fs::copy_file(ktest::SourceTree() + "/app.ini", dir / "app.ini");
    std::map<std::string, std::string> vars = ktest::HeadlessGameEnv(dir.Path(), ktest::SourceTree());
    vars[kFolderVar] = dir.Path();
    vars[kFramesVar] = (fs::current_path() / "script-pictures-frames").string();
    const std::string outPath = dir / "child.out";
    const int code = ktest::RunTestInChild("ScriptPicturesChild.Run", vars, outPath);
    std::map<std::string, std::string> r = ktest::ReadResult(dir / "result.txt");
    ASSERT_EQ(0, code) << ReadFile(outPath);
    EXPECT_EQ("0", r["rc"]);
    EXPECT_EQ("", r["failure"]);
    std::cout << "pictures judged: menu " << r["menuMeasured"] << ", level " << r["levelMeasured"] << "\n";
    EXPECT_LE(1, std::atoi(r["menuMeasured"].c_str())) << "the menu's background is judged";
    EXPECT_LE(5, std::atoi(r["levelMeasured"].c_str())) << "the level's background and objects are judged";
    EXPECT_EQ("", r["problems"]) << "frames kept: " << r["keptFrames"];
}

} // namespace
