#include "GameFixture.h"

#include "engine/gxAnimation.h"
#include "src/Base/GUI/CursorEx.h"

using CursorExTest = GameFixture;
using KelmFramework::CPointer;

TEST_F(CursorExTest, NormalTenSecondsThenOnePassAnimated)
{
    gxAnimation normal(0, 1, 1.0f, 0, 0, 8, 8);
    gxAnimation animated(0, 8, 16.0f, 0, 0, 8, 8);
    Timer timer;
    CPointer<CCursorEx> cursor(new CCursorEx);
    cursor->SetCursors(&normal, &animated);
    cursor->SetTimer(&timer);
    cursor->PlayNormalCursor();
    // Step in eighths of a second (a fake clock), noting each switch. A
    // timer runs an action in the first update after its delay ran out.
    std::vector<std::pair<int, bool>> switches;
    bool showingAnimated = false;
    animated.SetFrame(5);
    for (int tick = 1; tick <= 180; ++tick) {
        timer.Update(0.125f);
        bool now = cursor->GetAnimation() == &animated;
        if (now != showingAnimated) {
            switches.emplace_back(tick, now);
            if (now) {
                EXPECT_EQ(0, animated.GetFrame());
            }
            showingAnimated = now;
        }
    }
    // 10 s (80 ticks) normal, 0.5 s (4 ticks) animated, and again.
    std::vector<std::pair<int, bool>> wanted = {{81, true}, {86, false}, {167, true}, {172, false}};
    EXPECT_EQ(wanted, switches);
    // The queued switch holds the cursor: it lives on while it waits.
    CCursorEx* raw = cursor.Get();
    cursor = nullptr;
    EXPECT_EQ(1, raw->GetRefCount());
    timer.Clear();
}

TEST_F(CursorExTest, UnplayableAnimatedCursorKeepsTheNormalOne)
{
    gxAnimation normal(0, 1, 1.0f, 0, 0, 8, 8);
    gxAnimation backwards(0, 8, -16.0f, 0, 0, 8, 8);
    gxAnimation noSpeed(0, 8, 0.0f, 0, 0, 8, 8);
    Timer timer;
    for (gxAnimation* animated : {static_cast<gxAnimation*>(nullptr), &backwards, &noSpeed}) {
        CPointer<CCursorEx> cursor(new CCursorEx);
        cursor->SetName("arrow");
        cursor->SetCursors(&normal, animated);
        cursor->SetTimer(&timer);
        cursor->PlayNormalCursor();
        cursor->PlayAnimationCursor();
        EXPECT_EQ(&normal, cursor->GetAnimation());
        EXPECT_EQ(0u, timer.GetCount());
    }
    EXPECT_NE(std::string::npos, LogText().find("no playable animated cursor"));
}

TEST_F(CursorExTest, UsesTheGlobalTimerByDefault)
{
    gxAnimation normal(0, 1, 1.0f, 0, 0, 8, 8);
    gxAnimation animated(0, 8, 16.0f, 0, 0, 8, 8);
    GameManager* gm = Manager();
    CPointer<CCursorEx> cursor(new CCursorEx);
    cursor->SetCursors(&normal, &animated);
    cursor->PlayNormalCursor();
    EXPECT_EQ(1u, gm->GetTimer()->GetCount());
    gm->GetTimer()->Update(10.0f);
    gm->GetTimer()->Update(0.01f);
    EXPECT_EQ(&animated, cursor->GetAnimation());
    // The manager's end discards the queued switch and its reference.
    GameManager::DestroyInstance();
    EXPECT_EQ(1, cursor->GetRefCount());
}
