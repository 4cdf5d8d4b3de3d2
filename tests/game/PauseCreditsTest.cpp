// The pause overlay and the credits text over the fake engine.
#include "GameFixture.h"

#include "framework/EntityManager.h"
#include "framework/GUIEntity.h"
#include "framework/StringManager.h"
#include "src/Extended/FontRegistry.h"
#include "src/Screens/Common/CreditsText.h"
#include "src/Screens/Common/PauseScreen.h"
#include "support/TestFont.h"

#include <memory>

using namespace KelmFramework;

namespace {

// A level stand-in: a screen that hears the answer and whose pause button
// opens the pause screen when clicked.
class Level : public CScreenEx, public CQuestionListener {
public:
    // A screen named "Level" that also listens for the pause screen's answer.
    Level() : CScreenEx("Level") {}
    void OnAnswer(const std::string& answer, int value) override
    {
        // Each answer is stored as its text and value joined by a space, for example "SetPaused
        // 0".
        answers.push_back(answer + " " + std::to_string(value));
    }
    void OnGainFocus() override
    {
        CScreenEx::OnGainFocus();
        ++gains;
    }
    std::vector<std::string> answers;
    int gains = 0;
};

class PauseButton : public CGUIEntity {
public:
    // The button covers (0, 0) to (200, 200), so the mouse at (100, 100) is over it.
    explicit PauseButton(Level* level) : m_level(level) { SetRect(0, 0, 200, 200); }
    void OnMouseLeftButton(bool down) override
    {
        // Only the press opens a pause screen; the release does not open a second one.
        if (!down) return;
        ++presses;
        // The level is passed as the screen's listener. The TEntityRef lets tests see when the
        // pause screen is destroyed.
        pause = TEntityRef<CPauseScreen>(new CPauseScreen(m_level.Get()));
        // The level puts its overlay above itself.
        pause.Get()->SetLayer(10);
    }
    int presses = 0;
    TEntityRef<CPauseScreen> pause;

private:
    TEntityRef<Level> m_level;
};

class PauseCreditsTest : public GameFixture {
protected:
    PauseCreditsTest() : manager(new EntityManager)
    {
        Manager();
        AddTestFontFiles(fake);
        // "Main" and "Default" both load the test font file, which the pause word and the credits
        // draw with.
        AddFont("Main", "f.fnt");
        AddFont("Default", "f.fnt");
    }
    ~PauseCreditsTest() override
    {
        // The manager, and with it every entity, goes before the fonts are cleared.
        manager.reset();
        ClearFonts();
    }
    // One frame: the input set before it, then an empty one.
    void Frame(int key = 0, float dt = 0.1f)
    {
        fake.lastKey = key;
        // A mouse key is also marked as held, so a click registers as a press this frame.
        if (key == GXK_LBUTTON || key == GXK_RBUTTON) fake.pressed.insert(key);
        manager->Update(dt);
        // Cleared after the update, so a key lasts exactly one frame.
        fake.ClearFrameInput();
    }
    // A level with its pause button, admitted; the mouse over the button.
    Level* OpenLevel()
    {
        auto* level = new Level;
        button = new PauseButton(level);
        // The button is attached to the level and added to the manager. The following frame admits
        // both, with the mouse over the button.
        button->AttachTo(level);
        manager->AddEntity(button);
        manager->SetMousePosition(100, 100);
        Frame();
        return level;
    }
    CPauseScreen* OpenPause()
    {
        // A single left-click frame over the button must open exactly one pause screen.
        Frame(GXK_LBUTTON);
        EXPECT_EQ(1, button->presses);
        return button->pause.Get();
    }

    std::unique_ptr<EntityManager> manager;
    PauseButton* button = nullptr;
};

TEST_F(PauseCreditsTest, TheOpeningClickDoesNotCloseItTheNextAnswersOnce)
{
    // The same run is repeated for a left click, a right click and space as the closing input.
    for (int closing : {int(GXK_LBUTTON), int(GXK_RBUTTON), int(GXK_SPACE)}) {
        SCOPED_TRACE(closing);
        Level* level = OpenLevel();
        CPauseScreen* pause = OpenPause();
        ASSERT_TRUE(pause);
        EXPECT_EQ(pause, manager->GetTopScreen());
        EntityRef pauseRef(pause);
        // The children are captured before closing, so the test can check that they are destroyed
        // along with the screen.
        std::vector<EntityRef> children(pause->GetChildren().begin(), pause->GetChildren().end());
        ASSERT_EQ(2u, children.size());

        // An empty frame after the opening click: that click must not count as the answer.
        Frame();
        EXPECT_TRUE(level->answers.empty());
        EXPECT_TRUE(pause->IsFocused());
        EXPECT_GT(pause->GetOpacity(), 0.0f);

        // The button under the overlay hears nothing; the pause answers.
        Frame(closing);
        // The press count stays at 1: the overlay takes the click, and the button under it does
        // not hear it.
        EXPECT_EQ(1, button->presses);
        EXPECT_EQ(std::vector<std::string>{"SetPaused 0"}, level->answers);
        EXPECT_TRUE(pause->IsHiding());

        // Keys during the fade-out do nothing more.
        for (int i = 0; i < 30 && pauseRef.Get(); ++i) Frame(GXK_SPACE);
        EXPECT_FALSE(pauseRef.Get());
        for (const EntityRef& child : children) EXPECT_FALSE(child.Get());
        // Still one answer: input during the fade-out is ignored.
        EXPECT_EQ(std::vector<std::string>{"SetPaused 0"}, level->answers);
        EXPECT_EQ(level, manager->GetTopScreen());
        EXPECT_TRUE(level->IsFocused());

        level->Destroy();
        // Destroying the level and running one frame must leave the manager empty before the next
        // closing input is tried.
        Frame();
        EXPECT_TRUE(manager->GetEntities().empty());
    }
}

TEST_F(PauseCreditsTest, LosingTheFocusOrTheListenerEndsItWithoutAnswer)
{
    struct Case {
        const char* label;
        bool coverIt; // else the listener goes
    };
    for (const Case& c : {Case{"another screen on top", true}, Case{"the level goes first", false}}) {
        SCOPED_TRACE(c.label);
        Level* level = OpenLevel();
        CPauseScreen* pause = OpenPause();
        ASSERT_TRUE(pause);
        EntityRef pauseRef(pause);
        Frame();
        CScreenEx* dialog = nullptr;
        if (c.coverIt) {
            dialog = new CScreenEx("Dialog");
            // Merely creating another screen turns the pause screen inactive and starts its
            // fade-out.
            EXPECT_TRUE(pause->IsInactive());
            EXPECT_TRUE(pause->IsHiding());
        } else {
            // The listener is destroyed while the pause screen is still open.
            level->Destroy();
        }
        for (int i = 0; i < 30 && pauseRef.Get(); ++i) Frame(GXK_SPACE);
        EXPECT_FALSE(pauseRef.Get());
        if (c.coverIt) {
            // Covered by another screen, the pause screen ends without giving the level any
            // answer.
            EXPECT_TRUE(level->answers.empty());
            EXPECT_EQ(dialog, manager->GetTopScreen());
            dialog->Destroy();
            level->Destroy();
        }
        Frame();
        EXPECT_TRUE(manager->GetEntities().empty());
    }
}

TEST_F(PauseCreditsTest, DrawsTheCoverAndTheRedWordAndLeavesTheFontAsItWas)
{
    OpenLevel();
    CPauseScreen* pause = OpenPause();
    ASSERT_TRUE(pause);
    // Six frames of 0.1 s bring the screen to full opacity.
    for (int i = 0; i < 6; ++i) Frame(); // fully faded in
    FontPtr font = FindFont("Default");
    // An unusual tint and tracking are set, so the check after rendering shows the screen restored
    // them.
    font->SetTint(0x12345678);
    font->SetTracking(-8);
    fake.quads.clear();
    manager->Render();

    bool cover = false;
    int redLetters = 0;
    for (const gxPrimQuad& q : fake.quads) {
        // The cover is a single quad in kCoverColor from (0, 0) to (1024, 768).
        if (q.v[0].col == CPauseScreen::kCoverColor && q.v[0].x == 0 && q.v[0].y == 0 && q.v[2].x == 1024 &&
            q.v[2].y == 768)
            cover = true;
        // Opaque red letters are counted by colour alone.
        if (q.v[0].col == 0xFFFF0000) ++redLetters;
    }
    EXPECT_TRUE(cover);
    EXPECT_GT(redLetters, 0);
    EXPECT_EQ(0x12345678u, font->GetTint());
    EXPECT_FLOAT_EQ(-8.0f, font->GetTracking());
}

TEST_F(PauseCreditsTest, CreditsScrollUpAndWrapToTheirStart)
{
    struct Case {
        float start, dt;
        int wrapFrame; // the first frame that goes below -2800
    };
    // At 30 px/s, the first frame that goes below -2800 is the one that wraps. Worked through: 600
    // - 30·n < -2800 gives n > 113.3, so frame 114. At 15 px per frame it is 227, at 7.5 from 0 it
    // is 374, and from -2800 the first step of 3.75 already goes below.
    const Case cases[] = {{600, 1.0f, 114}, {600, 0.5f, 227}, {0, 0.25f, 374}, {-2800, 0.125f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        CCreditsText credits;
        // New credits start with X, current Y and start Y all at 0.
        EXPECT_EQ(0.0f, credits.GetTextX());
        EXPECT_EQ(0.0f, credits.GetCurrentY());
        EXPECT_EQ(0.0f, credits.GetStartY());
        credits.SetTextPosXY(512, c.start);
        for (int frame = 1; frame < c.wrapFrame; ++frame) {
            credits.Update(c.dt);
            ASSERT_FLOAT_EQ(c.start - 30.0f * c.dt * float(frame), credits.GetCurrentY()) << frame;
        }
        credits.Update(c.dt);
        // On the wrapping frame, Y returns exactly to the start; it is not the start minus the
        // overshoot.
        EXPECT_EQ(c.start, credits.GetCurrentY());
        // The credits were made on the stack, so they are taken off the manager's pending list
        // before they go out of scope.
        manager->RemovePending(&credits);
    }
}

TEST_F(PauseCreditsTest, CreditsLayOutTheirSectionsAndLeaveTheMainFontAsItWas)
{
    auto* credits = CreateCreditsText();
    credits->SetXY(100, 50);
    // Lines are placed at entity X plus text X, 100 + 412 = 512, and from a top of entity Y plus
    // text Y, 50 - 200 = -150.
    credits->SetTextPosXY(412, -200);
    const std::vector<CCreditsText::Line> lines = credits->Layout();
    // 64 lines in all.
    ASSERT_EQ(11u + 52u + 1u, lines.size());
    struct Row {
        size_t index;
        float y;
        uint32_t color;
    };
    // First heading 390 below the top; first name 30, next 25 below; the next
    // heading 85 below the last name; the closing notice like a heading.
    const float top = 50 - 200;
    const Row rows[] = {
        {0, top + 390, CCreditsText::kHeadingColor},        {1, top + 420, CCreditsText::kNameColor},
        {3, top + 470, CCreditsText::kNameColor},           {4, top + 555, CCreditsText::kHeadingColor},
        {5, top + 585, CCreditsText::kNameColor},           {60, lines[59].y + 30, CCreditsText::kNameColor},
        {63, lines[62].y + 85, CCreditsText::kHeadingColor}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_FLOAT_EQ(512.0f, lines[r.index].x);
        EXPECT_FLOAT_EQ(r.y, lines[r.index].y);
        EXPECT_EQ(r.color, lines[r.index].color);
    }
    EXPECT_EQ(StringManager::Instance()->GetString("PRODUCERS"), lines[0].text);
    EXPECT_EQ(StringManager::Instance()->GetString("SPECIAL_THANKS_TO"), lines[59].text);

    FontPtr font = FindFont("Main");
    font->SetTracking(-4);
    font->SetTint(0x80FFFFFF);
    font->SetScale(1.25f);
    // At half opacity, alpha is 0.5 · 255 = 127.5, written as 127, so heading and name quads are
    // counted by their colours at alpha 127.
    credits->SetOpacity(0.5f);
    fake.quads.clear();
    credits->Render();
    int headings = 0, names = 0;
    for (const gxPrimQuad& q : fake.quads) {
        headings += q.v[0].col == GXSetA(CCreditsText::kHeadingColor, 127);
        names += q.v[0].col == GXSetA(CCreditsText::kNameColor, 127);
    }
    EXPECT_GT(headings, 0);
    EXPECT_GT(names, 0);
    // Tracking, tint and scale of the main font are as the test set them before rendering.
    EXPECT_FLOAT_EQ(-4.0f, font->GetTracking());
    EXPECT_EQ(0x80FFFFFFu, font->GetTint());
    EXPECT_FLOAT_EQ(1.25f, font->GetScale());

    credits->Destroy();
    Frame();
}

TEST_F(PauseCreditsTest, ScriptsMakeClipAndScrollCredits)
{
    auto* screen = new CScreenEx("Credits");
    // The script-created credits attach to the top screen, "Credits", as its only child.
    sm().DoString("credits = CreateCreditsText() credits:SetTextPosXY(512, 600) "
                  "credits:SetClippingRect(0, 100, 1024, 500)");
    EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : reports[0]);
    ASSERT_EQ(1u, screen->GetChildren().size());
    auto* credits = dynamic_cast<CCreditsText*>(screen->GetChildren()[0]);
    ASSERT_TRUE(credits);
    EXPECT_EQ(600.0f, credits->GetStartY());
    EXPECT_TRUE(credits->IsClippingEnabled());
    Frame();
    Frame();
    // 600 - 597 = 3 is one 0.1 s step at 30 px/s: the first frame only takes the new entities in.
    EXPECT_FLOAT_EQ(597.0f, credits->GetCurrentY());

    // The credits go with their screen; the script's reference then fails
    // cleanly.
    screen->Destroy();
    Frame();
    // The script still holds the destroyed credits. Calling it produces exactly one "destroyed
    // entity" report instead of reaching the entity.
    sm().DoString("credits:SetTextPosXY(0, 0)");
    ASSERT_EQ(1u, reports.size());
    EXPECT_NE(std::string::npos, reports[0].find("destroyed entity"));
}

} // namespace
