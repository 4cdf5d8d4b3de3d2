/*
 * Tests the extended screen: fades started by ScreenShow, ScreenHide and ScreenDestroy, focus
 * passing down the screen stack, the screen's timer, the named-object registry reached from Lua,
 * button presses from Lua, and the shared mouse holder. Screen counts shown and hide callbacks and
 * journals focus changes. The fixture installs a scene-object factory that builds plain
 * auto-registering entities from CreateObject's arguments, and removes it afterwards. Frames let
 * the manager admit screens and then delete destroyed ones.
 */
#include "ScriptingFixture.h"

#include "engine/gxAnimation.h"

#include "src/Extended/AutoRegisterEntity.h"
#include "src/Extended/MouseHolder.h"
#include "src/Extended/ScreenEx.h"
#include "src/Extended/ScreenTracker.h"

#include <cmath>

using KelmFramework::CEntity;

namespace {

class Screen : public CScreenEx {
public:
    explicit Screen(const std::string& name) : CScreenEx(name) {}
    void OnScreenShown() override { ++shown; }
    void OnScreenHide() override { ++hides; }
    void OnGainFocus() override
    {
        // The base handler runs first; the journal records only the order of changes, such as
        // "lost gain " for a screen that was covered and then uncovered.
        CScreenEx::OnGainFocus();
        journal += "gain ";
    }
    void OnLostFocus() override
    {
        CScreenEx::OnLostFocus();
        journal += "lost ";
    }
    int shown = 0;
    int hides = 0;
    std::string journal;
};

class ScreenTest : public ScriptingFixture {
protected:
    ScreenTest()
    {
        // The animation is ignored. Name, position, depth, angle and scale are copied onto a new
        // entity; the angle arrives in radians, since 90 from Lua reads back as π/2.
        SetSceneObjectFactory([](const std::string& name, std::unique_ptr<gxAnimation>, float x, float y, float z,
                                 float angle, float sx, float sy) -> CEntity* {
            auto* e = new CAutoRegisterEntity;
            e->SetName(name);
            e->SetXY(x, y);
            e->SetZ(z);
            e->SetAngle(angle);
            e->SetScaleX(sx);
            e->SetScaleY(sy);
            return e;
        });
    }
    // Clearing the factory keeps it from outliving the fixture it captures nothing from.
    ~ScreenTest() override { SetSceneObjectFactory(nullptr); }
};

struct FadeCase {
    const char* label;
    float start;
    bool show; // else hide
    bool destroy;
    float dt;
    std::vector<float> opacities; // after each update
    int shownAt;                  // update that calls OnScreenShown (0 = at the call, -1 never)
    int hiddenAt;                 // update after which the screen is hidden (0 = at the call, -1 never)
};

TEST_F(ScreenTest, FadesInAndOut)
{
    // Fades run at 2 opacity units per second: from 0.25 with dt 0.125 this gives 0.5, 0.75 and
    // then 1.0, on the third update. 0.9 + 0.12 is clamped to exactly 1.
    const FadeCase cases[] = {
        {"show from 0.25", 0.25f, true, false, 0.125f, {0.5f, 0.75f, 1.0f, 1.0f}, 3, -1},
        {"show from 0", 0.0f, true, false, 0.25f, {0.5f, 1.0f, 1.0f}, 2, -1},
        {"show at 1 completes at once", 1.0f, true, false, 0.25f, {1.0f}, 0, -1},
        {"show rounds up to exactly 1", 0.9f, true, false, 0.06f, {1.0f}, 1, -1},
        {"hide from 1", 1.0f, false, false, 0.25f, {0.5f, 0.0f, 0.0f}, -1, 2},
        {"hide at 0 completes at once", 0.0f, false, false, 0.25f, {0.0f}, -1, 0},
        {"destroy from 1", 1.0f, false, true, 0.25f, {0.5f, 0.0f}, -1, 2},
        {"destroy at 0 completes at once", 0.0f, false, true, 0.25f, {}, -1, 0},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto* s = new Screen("fade");
        s->SetOpacity(c.start);
        if (c.show) s->ScreenShow();
        else if (c.destroy) s->ScreenDestroy();
        else s->ScreenHide();
        // A value of 0 means the call itself already finished the change, before any update.
        int shownAt = s->shown ? 0 : -1;
        int hiddenAt = s->IsHidden() ? 0 : -1;
        if (!c.show) {
            // Hiding and destroying both call OnScreenHide at the call, not when the fade ends.
            EXPECT_EQ(1, s->hides);
        }
        for (size_t i = 0; i < c.opacities.size(); ++i) {
            s->Update(c.dt);
            EXPECT_FLOAT_EQ(c.opacities[i], s->GetOpacity()) << "update " << i + 1;
            if (shownAt < 0 && s->shown) shownAt = int(i) + 1;
            if (hiddenAt < 0 && s->IsHidden()) hiddenAt = int(i) + 1;
        }
        EXPECT_EQ(c.shownAt, shownAt);
        // OnScreenShown runs at most once, even on updates after opacity reaches 1.
        EXPECT_LE(s->shown, 1);
        EXPECT_EQ(c.hiddenAt, hiddenAt);
        EXPECT_EQ(c.destroy, s->IsDestroyed());
        if (c.show) {
            EXPECT_FALSE(s->IsShowing());
        }
        // Two frames admit and then delete each screen, so the stack is empty after the loop.
        s->Destroy();
        Frame();
        Frame();
    }
    EXPECT_TRUE(manager->GetScreenStack().empty());
}

TEST_F(ScreenTest, FocusFollowsTheScreenStack)
{
    auto* a = new Screen("a");
    EXPECT_TRUE(a->IsFocused());
    auto* b = new Screen("b");
    // Constructing b takes the focus from a, which journals one "lost".
    EXPECT_FALSE(a->IsFocused());
    EXPECT_TRUE(b->IsFocused());
    EXPECT_EQ("lost ", a->journal);
    EXPECT_EQ(b, GetScreenTracker().GetCurrentScreen());
    // A screen destroyed at opacity 0 leaves the stack on the next update and
    // gives the focus back.
    b->SetOpacity(0);
    b->ScreenDestroy();
    EXPECT_TRUE(b->IsDestroyed());
    Frame(); // admitted
    Frame(); // deleted
    EXPECT_TRUE(a->IsFocused());
    EXPECT_EQ("lost gain ", a->journal);
    EXPECT_EQ(a, GetScreenTracker().GetCurrentScreen());
    a->Destroy();
    Frame();
    EXPECT_EQ(nullptr, GetScreenTracker().GetCurrentScreen());
}

TEST_F(ScreenTest, TheTimerRunsWithTheScreen)
{
    auto* s = new Screen("t");
    int ran = 0;
    s->GetTimer().Add([&] { ++ran; }, 0.15f);
    // The 0.15 s action runs on the fourth 0.1 s frame, not on the third.
    Frame(0.1f); // admitted
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(0, ran);
    Frame(0.1f);
    EXPECT_EQ(1, ran);
    // Destroying the screen finishes its actions without running them.
    s->GetTimer().Add([&] { ++ran; }, 0.0f);
    s->Destroy();
    Frame();
    EXPECT_EQ(1, ran);
}

TEST_F(ScreenTest, NamedObjectRegistry)
{
    auto* s = new Screen("objects");
    sm().SetGlobal("scr", s);
    // Two objects share the name box, and GetObject answers with the later one (x 4). Missing
    // names return nil, and removing or deleting them is not an error.
    Run("a = scr:CreateObject('box', nil, 1, 2, 3, 90, 1, 1) b = scr:CreateObject('box', nil, 4, 5, 6, 0, 1, 1) "
        "same = scr:GetObject('box'):GetX() has = scr:HasObject('box') none = scr:GetObject('nothing') "
        "scr:RemoveObject('nothing') scr:DeleteObject('nothing')");
    EXPECT_EQ("4", Global("same"));
    EXPECT_EQ("true", Global("has"));
    EXPECT_EQ("nil", Global("none"));
    EXPECT_TRUE(reports.empty()) << reports[0];
    // Both boxes stay children even though the registry holds only one of them under the name.
    ASSERT_EQ(2u, s->GetChildren().size());
    EXPECT_NEAR(3.1415927f / 2, s->GetChildren()[0]->GetAngle(), 1e-6);

    // The registry forgets a destroyed object.
    CEntity* second = s->GetObject("box");
    // Destroy drops the name from the registry at once, before the frame deletes the entity.
    second->Destroy();
    EXPECT_FALSE(s->HasObject("box"));
    EXPECT_EQ(nullptr, s->GetObject("box"));
    Frame();

    Run("c = scr:CreateObject('lamp', nil, 0, 0, 0, 0, 1, 1) scr:RemoveObject('lamp') "
        "kept = c:GetX() hasLamp = scr:HasObject('lamp')");
    EXPECT_EQ("false", Global("hasLamp"));
    // The lamp created by the factory is the last entity waiting in the manager.
    CEntity* lamp = manager->GetPending().back();
    EXPECT_EQ(nullptr, lamp->GetParent()) << "removed objects leave their parent and stay alive";
    EXPECT_FALSE(lamp->IsDestroyed());
    Run("d = scr:CreateObject('rock', nil, 0, 0, 0, 0, 1, 1) scr:DeleteObject('rock')");
    // DeleteObject, unlike RemoveObject, destroys the object.
    EXPECT_TRUE(manager->GetPending().back()->IsDestroyed());
    // Clearing the Lua globals keeps script references from outliving the test.
    Run("scr, a, b, c, d = nil");
}

TEST_F(ScreenTest, ScriptsReachScreensAndTheirTimers)
{
    auto* s = new Screen("lua");
    int ran = 0;
    s->GetTimer().Add([&] { ++ran; }, 1.0f);
    sm().SetGlobal("scr", s);
    Run("t = scr:GetTimer() t:Clear() scr:SetAllowInput(false) allowed = scr:IsInputAllowed() "
        "scr:SetOpacity(0) scr:ScreenShow()");
    EXPECT_EQ(0u, s->GetTimer().GetCount());
    EXPECT_EQ("false", Global("allowed"));
    EXPECT_FALSE(s->IsInputAllowed());
    EXPECT_TRUE(s->IsShowing());
    // At opacity 0 the fade-out has nothing to do: destroyed at once.
    Run("scr:ScreenDestroy()");
    EXPECT_TRUE(s->IsDestroyed());
    // The reference is taken before the two frames that admit and delete the screen.
    KelmFramework::EntityRef ref(s);
    Frame();
    Frame();
    EXPECT_FALSE(ref.IsValid());
    // The screen and its timer are gone; the script's references say so.
    Run("t:Clear()");
    Run("scr:ScreenShow()");
    ASSERT_EQ(2u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("destroyed timer"));
    EXPECT_NE(std::string::npos, reports[1].find("destroyed entity"));
    Run("scr, t = nil");
}

TEST_F(ScreenTest, ButtonPressFromLuaReachesTheListener)
{
    struct Listening : CScreenEx {
        Listening() : CScreenEx("listen") {}
        void ButtonPress(const std::string& name) override { pressed += name; }
        std::string pressed;
    };
    auto* s = new Listening;
    sm().SetGlobal("scr", s);
    // The Lua call reaches the C++ override.
    Run("scr:ButtonPress('ok') scr = nil");
    EXPECT_EQ("ok", s->pressed);
}

TEST_F(ScreenTest, MouseHolderFollowsThePointerAndMovesIt)
{
    CMouseHolder* holder = GetMouseHolder();
    // GetMouseHolder returns the same instance every time, and the holder starts hidden.
    EXPECT_EQ(holder, GetMouseHolder());
    EXPECT_FALSE(holder->IsVisible());
    sm().SetGlobal("MouseHolder", holder);
    fake.mouseX = 30;
    fake.mouseY = 40;
    // Two frames admit the holder and update it, and it copies the fake pointer's position.
    Frame();
    Frame();
    EXPECT_EQ(0, fake.pointerWarps) << "the holder's own update never moves the pointer";
    Run("mx, my = MouseHolder:GetX(), MouseHolder:GetY()");
    EXPECT_EQ("30", Global("mx"));
    EXPECT_EQ("40", Global("my"));
    // Setting the holder's position warps the pointer once and updates the manager's mouse x.
    Run("MouseHolder:SetXY(100, 200)");
    EXPECT_EQ(1, fake.pointerWarps) << "one warp per move";
    EXPECT_FLOAT_EQ(100, fake.mouseX);
    EXPECT_FLOAT_EQ(200, fake.mouseY);
    EXPECT_FLOAT_EQ(100, manager->GetMouseX());
    // The next frame neither warps again nor loses the y of 200.
    Frame();
    EXPECT_EQ(1, fake.pointerWarps);
    EXPECT_FLOAT_EQ(200, holder->GetY());
    Run("MouseHolder:SetX(5)");
    EXPECT_EQ(2, fake.pointerWarps);
    Run("MouseHolder = nil");
}

} // namespace
