// A level with its real phone, panel and play field, driven by a small level
// script: a find through the play field flies to the phone and wins the
// level; leaving in mid-flight leaves nothing behind.
#include "GameFixture.h"

#include "engine/gxAnimation.h"
#include "framework/EntityManager.h"
#include "src/Extended/Scripting/ScriptLog.h"
#include "src/Screens/Level/LevelScreen.h"
#include "src/Screens/Level/Panel/Panel.h"
#include "src/Screens/Level/Phone/Phone.h"
#include "src/Screens/Level/PlayField/GameObject.h"
#include "src/Screens/Level/PlayField/PlayField.h"

#include <algorithm>

using namespace KelmFramework;

namespace {

// The level script: OnScenePreLoad adds one task that needs "key" and creates the key object at
// (400, 300), using the animation the fixture publishes as the Lua global anim. OnWin and
// OnObjectReachPanel count their calls in the globals wins and reached, which the tests read back
// with Global.
const char* const kScript = R"(
wins = 0
reached = 0
function OnScenePreLoad()
  local level = play_field:GetLevelScreen()
  local t = Task("T_KEY", "T_KEYS")
  t:AddObject("key")
  level:AddTask(t)
  key = play_field:CreateObject("key", anim, 400, 300, 1, 0, 1, 1)
end
function OnWin() wins = wins + 1 end
function OnObjectReachPanel(o) reached = reached + 1 end
)";

// No level-parts factory is installed here, so a loaded level builds its real phone, panel and
// play field. Each test gets its own entity manager, which the fixture owns and drives frame by
// frame.
class LevelIntegrationTest : public GameFixture {
protected:
    LevelIntegrationTest() : manager(new EntityManager)
    {
        // Script errors and reports are gathered in reports, so tests can search what the scripts
        // complained about.
        SetScriptLogTap([this](const std::string& t) { reports.push_back(t); });
        GameManager* gm = Manager();
        gm->AddPlayer("Ann");
        gm->SetCurrPlayer("Ann");
        // A fixed seed makes any random choice in the level the same on every run.
        fake.Random_SetSeed(11);
        gxTexture picture = fake.AddTexture(8, 8);
        // Every pixel of the 8x8 picture is opaque white, so the key has a solid shape at every
        // point of its area.
        for (uint32_t& p : fake.textures[picture].pixels) p = 0xFFFFFFFFu;
        animation.reset(new gxAnimation(picture, 1, 0.0f, 0, 0, 8, 8));
        // The Lua global anim points at the fixture-owned animation, so objects the script creates
        // with it depend on the fixture. The destructor clears anim again.
        luabind::globals(sm().GetLuaState())["anim"] = animation.get();
        // Load reads the level from this file, so the script must be written before any test loads
        // it.
        ktest::WriteFile(dir / "level.lua", kScript);
    }
    ~LevelIntegrationTest() override
    {
        // The manager is reset first, so the level's entities are deleted while the log tap and
        // the Lua globals they may use still exist. The tap is removed next because it captures
        // this. Last, the globals that the script and the tests set are cleared, so nothing from
        // this test is left in the Lua state.
        manager.reset();
        SetScriptLogTap(nullptr);
        sm().DoString("anim = nil key = nil OnScenePreLoad = nil OnWin = nil OnObjectReachPanel = nil "
                      "play_field = nil kv_loaded = nil");
    }
    LevelScreen* Load()
    {
        // The zero-length update right after loading lets the entities the load created join the
        // manager before any time passes.
        LevelScreen* level = LoadLevel(dir / "level.lua");
        manager->Update(0.0f);
        return level;
    }
    // Frames as the engine runs them: the pointer is read and handed to the
    // entity manager before each update.
    void Run(float seconds, float dt = 0.25f)
    {
        // The 1e-4 slack keeps float rounding from adding one extra frame. For example, Run(0.5f,
        // 0.1f) runs exactly five frames, even if the summed t ends a hair under 0.5.
        for (float t = 0; t < seconds - 1e-4f; t += dt) {
            float x = 0, y = 0;
            fake.Input_GetPointer(&x, &y);
            manager->SetMousePosition(x, y);
            manager->Update(dt);
        }
    }

    std::unique_ptr<EntityManager> manager;
    std::unique_ptr<gxAnimation> animation;
};

TEST_F(LevelIntegrationTest, FindThroughThePlayFieldFliesAndWins)
{
    LevelScreen* level = Load();
    // The parts are the real classes here, so these casts check that the level built them.
    auto* field = dynamic_cast<PlayField*>(level->GetPlayField());
    auto* phone = dynamic_cast<Phone*>(level->GetPhone());
    ASSERT_TRUE(field && phone && level->GetPanel());
    EXPECT_EQ(manager->GetTopScreen(), level->GetPanel());
    EXPECT_EQ(1, level->GetNTasks());
    ASSERT_EQ(1u, phone->GetTaskLines().size());
    CGameObject* key = field->GetObject("key");
    ASSERT_NE(nullptr, key);
    // The checked reference outlives the object and reports whether it has been deleted.
    TEntityRef<CGameObject> ref(key);
    EXPECT_EQ(key, field->FindObjectByPos(400, 300));

    // The find is made only after the level has faded in for one second.
    Run(1.0f); // faded in
    // The find comes from Lua through the play_field global, the same way a level script would
    // make it.
    sm().DoString("play_field:OnObjectFound(key)");
    EXPECT_EQ(1, level->GetFlyingCount());
    EXPECT_EQ(nullptr, field->FindObjectByPos(400, 300)) << "the found object left the field";
    // The flying object is raised above the phone's Z, so it is drawn on top while it flies.
    EXPECT_GT(key->GetZ(), phone->GetZ()) << "drawn over the phone";
    // At 1.75 s after the find the flight has not landed yet, so the level is not won.
    Run(1.75f);
    EXPECT_EQ("0", Global("wins"));
    // At 3.25 s after the find the object has reached the panel, the level has won exactly once,
    // and the object has been deleted.
    Run(1.5f);
    EXPECT_EQ("1", Global("reached"));
    EXPECT_EQ("1", Global("wins"));
    EXPECT_FALSE(ref.IsValid());
}

TEST_F(LevelIntegrationTest, LeavingInMidFlightLeavesNoEntityOfTheLevel)
{
    // The flight is cut off both with and without a DestroySelf before the ScreenDestroy. Each
    // pass counts the live and pending entities before it loads, and afterwards the count must be
    // back to that figure.
    for (bool destroySelf : {false, true}) {
        size_t before = manager->GetEntities().size() + manager->GetPending().size();
        LevelScreen* level = Load();
        TEntityRef<LevelScreen> levelRef(level);
        TEntityRef<CGameObject> ref(dynamic_cast<PlayField*>(level->GetPlayField())->GetObject("key"));
        Run(1.0f);
        sm().DoString("play_field:OnObjectFound(key)");
        // This is 1.25 s into the flight, so the level is torn down before the flight lands.
        Run(1.25f);
        if (destroySelf) level->DestroySelf();
        level->ScreenDestroy();
        // Three seconds give every deferred deletion time to run. No win may come from the
        // cancelled flight.
        Run(3.0f);
        EXPECT_FALSE(levelRef.IsValid()) << destroySelf;
        EXPECT_FALSE(ref.IsValid()) << destroySelf;
        EXPECT_EQ(before, manager->GetEntities().size() + manager->GetPending().size()) << destroySelf;
        EXPECT_EQ("0", Global("wins")) << destroySelf;
    }
}

TEST_F(LevelIntegrationTest, AToolTakenFromTheGalleryIsDrawnAtTheMouse)
{
    LevelScreen* level = Load();
    auto* field = dynamic_cast<PlayField*>(level->GetPlayField());
    auto* phone = dynamic_cast<Phone*>(level->GetPhone());
    ASSERT_TRUE(field && phone);
    Run(1.0f);
    // The tool and its gallery picture, each with a picture of its own.
    gxTexture toolTexture = fake.AddTexture(8, 8);
    // The tool is red and its gallery picture is green, so their quads can be told apart by
    // texture when the frame is rendered.
    for (uint32_t& p : fake.textures[toolTexture].pixels) p = 0xFFFF0000u;
    gxTexture pictureTexture = fake.AddTexture(8, 8);
    for (uint32_t& p : fake.textures[pictureTexture].pixels) p = 0xFF00FF00u;
    gxAnimation toolAnimation(toolTexture, 1, 0.0f, 0, 0, 8, 8);
    gxAnimation pictureAnimation(pictureTexture, 1, 0.0f, 0, 0, 8, 8);
    CGameObject* tool = field->CreateObject("scissors", &toolAnimation, 600, 400, 1, 0, 1, 1);
    CGameObject* picture = field->CreateObject("scissors_picture", &pictureAnimation, 600, 400, 1, 0, 1, 1);
    // Finding a tool puts it in the phone's gallery, where it stays hidden.
    field->OnToolFound(tool, picture);
    ASSERT_TRUE(phone->HasTool(tool));
    EXPECT_FALSE(tool->IsVisible()) << "the gallery keeps the tool hidden";

    // Pressing "Screen" takes the tool from the gallery into the hand, and the play field then
    // reports it as its tool.
    phone->ButtonPress("Screen");
    ASSERT_EQ(tool, field->GetTool());
    fake.mouseX = 700;
    fake.mouseY = 500;
    // This runs five frames of 0.1 s, so the tool fades in and follows the mouse at (700, 500).
    Run(0.5f, 0.1f); // faded in, at the mouse
    EXPECT_TRUE(tool->IsVisible());
    // The quads are cleared first, so only those of this one Render are checked.
    fake.quads.clear();
    manager->Render();
    int drawn = 0;
    for (const gxPrimQuad& q : fake.quads) {
        // Quads that are not the tool's, or whose first vertex has an alpha byte of zero (not
        // visible), are skipped.
        if (q.tex != toolTexture || (q.v[0].col >> 24) == 0) continue;
        const auto [x0, y0, x1, y1] = FakeGX::Bounds(q);
        // The quad's bounds must overlap the square one pixel around the mouse point (700, 500).
        EXPECT_TRUE(x0 <= 701 && x1 >= 699 && y0 <= 501 && y1 >= 499)
            << "drawn at (" << x0 << ", " << y0 << ")-(" << x1 << ", " << y1 << ")";
        ++drawn;
    }
    EXPECT_EQ(1, drawn) << "the tool in the hand is drawn";
}

// What a content author gets wrong is told once, in the game log, when the
// level loads; a level script that does not run, or whose load callback
// fails, is the one error: the level is not loaded, and none of its
// callbacks is called after it.
TEST_F(LevelIntegrationTest, LoadProblemsAreToldOnceEachInTheGameLog)
{
    // The count includes overlapping hits because each search restarts one character later. For
    // example, "aa" is counted twice in "aaa".
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    struct Case {
        const char* what;
        const char* script;
        std::vector<std::string> rows; // each once in Log.html
        // When true, the script itself fails, so the level must not count as loaded.
        bool scriptFails;
    } cases[] = {
        {"picture name typo",
         "function OnScenePreLoad()\n"
         "  local t = Task('T_KEY', 'T_KEYS') t:AddObject('key') play_field:GetLevelScreen():AddTask(t)\n"
         "  play_field:CreateObject('key', CreateAnimationByPath('data/Levels/L/kye.png'), 400, 300, 1, 0, 1, 1)\n"
         "  play_field:CreateObject('key2', CreateAnimationByPath('data/Levels/L/kye.png'), 40, 30, 1, 0, 1, 1)\n"
         "end\n",
         {"data/Levels/L/kye.png"},
         false},
        {"task without its object",
         "function OnScenePreLoad()\n"
         "  local t = Task('T_KEY', 'T_KEYS') t:AddObject('key') t:AddObject('ghost')\n"
         "  play_field:GetLevelScreen():AddTask(t)\n"
         "  play_field:CreateObject('key', anim, 400, 300, 1, 0, 1, 1)\n"
         "end\n",
         {"the object &quot;ghost&quot;, which the scene does not have"},
         false},
        {"syntax error", "function OnScenePreLoad()\n  local x = = 1\nend\n", {"level.lua:2:"}, true},
        {"error while the file runs", "No_Such_Function()\nfunction OnScenePreLoad() end\n", {"level.lua:1:"}, true},
        {"load callback fails", "function OnScenePreLoad()\n  g_workshop.clicks = 0\nend\n", {"level.lua:2:"}, true},
    };
    // Each case starts from an empty Log.html, a fresh log, no reports and no OnScenePreLoad. This
    // keeps a failing script from running the previous case's callback.
    for (const Case& c : cases) {
        KelmFramework::HtmlLog::Instance().Reset();
        ktest::WriteFile(dir / "Log.html", "");
        KelmFramework::HtmlLog::Instance().SetFileName(dir / "Log.html");
        reports.clear();
        sm().DoString("OnScenePreLoad = nil");
        ktest::WriteFile(dir / "level.lua", c.script);
        LevelScreen* level = Load();
        TEntityRef<LevelScreen> levelRef(level);
        // IsLoaded is read through Lua into kv_loaded, so the test sees the same answer a script
        // would.
        sm().DoString("kv_loaded = play_field:IsLoaded()");
        EXPECT_EQ(c.scriptFails ? "false" : "true", Global("kv_loaded")) << c.what;
        Run(2.0f); // faded in and played a while
        // The mouse moves near the key at (400, 300), so any mouse callback of the level would run
        // now.
        fake.mouseX = 420, fake.mouseY = 310;
        Run(0.5f);
        EXPECT_FALSE(level->IsWon()) << c.what;
        level->ScreenDestroy();
        Run(1.0f);
        EXPECT_FALSE(levelRef.IsValid()) << c.what;
        const std::string log = ktest::ReadFile(dir / "Log.html");
        // Each expected row must appear exactly once. The typo case uses the same wrong path twice
        // and still expects a single row.
        for (const std::string& row : c.rows) EXPECT_EQ(1u, count(log, row)) << c.what << ": " << row << "\n" << log;
        // After a failed script, no report may quote any of these callback names. If one did, the
        // level would have tried that callback after the error.
        for (const char* callback : {"OnScenePreLoad", "IsExistMiniGame", "DefaultOnScreenShown", "OnWin", "OnUpdate",
                                     "OnMouseMove", "OnSceneFree", "GetFindableObjects"})
            for (const std::string& r : reports) {
                if (c.scriptFails) {
                    EXPECT_EQ(std::string::npos, r.find("'" + std::string(callback) + "'"))
                        << c.what << ": a follow-on error: " << r;
                }
            }
    }
    ktest::WriteFile(dir / "level.lua", kScript);
}

} // namespace
