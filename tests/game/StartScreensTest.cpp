// The start-up chain over the fake engine with fake frame times: the two
// logo screens, the load screen's movie, progress and exit.
#include "SceneFixture.h"

#include "TheoraWriter.h"
#include "platform/File.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Screens/Common/LoadScreen.h"
#include "src/Screens/Common/LogoScreen.h"
#include "src/Screens/Common/ScriptedScreen.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>

using namespace KelmFramework;

namespace {

class StartScreensTest : public SceneFixture {
protected:
    StartScreensTest()
    {
        RegisterGameLuaApi();
        platform::SetApplicationFolder(dir.Path());
        std::filesystem::create_directories(dir / "data/video");
        std::ofstream(dir / "menu.lua") << "function OnSceneLoad(s) end\n";
        Run("calls = '' exits = 0 menu = '" + (dir / "menu.lua") +
            "'\n"
            "function PrecacheAnimationResources() calls = calls .. 'anim@' .. progress .. ';' end\n"
            "function PrecacheGameResources() calls = calls .. 'game@' .. progress .. ';' end\n"
            "function PreloadSounds() calls = calls .. 'sounds@' .. progress .. ';' end\n"
            "function PrecacheMenuResources() calls = calls .. 'menu@' .. progress .. ';' end\n"
            "function ExitToMainMenu() exits = exits + 1; load_screen(menu) end\n");
    }
    ~StartScreensTest() override { platform::ResetApplicationFolder(); }

    // One frame with the given key (and, for the mouse buttons, its edge);
    // the script sees the load screen's progress before the frame.
    void KeyFrame(int key = 0, float dt = 0.1f)
    {
        fake.lastKey = key;
        if (key) fake.pressed.insert(key);
        Run("progress = " + std::to_string(load.Get() ? load.Get()->GetProgress() + CLoadScreen::kStep : 0));
        Frame(dt);
        fake.ClearFrameInput();
    }
    std::string Top() const
    {
        CEntity* top = manager->GetTopScreen();
        return top ? top->GetName() : "";
    }
    CLoadScreen* MakeLoadScreen()
    {
        auto* screen = new CLoadScreen();
        manager->AddEntity(screen);
        load = screen;
        return screen;
    }
    void WriteMovie(int frames)
    {
        TheoraMovieParams params;
        params.width = params.height = 16;
        params.frames = frames;
        ASSERT_TRUE(WriteTheoraMovie(dir / "data/video/loading.ogg", params, [](int f, int, int) {
            return YCbCr{uint8_t(40 + 4 * f), 128, 128};
        }));
    }

    ktest::TempDir dir;
    TEntityRef<CLoadScreen> load;
};

TEST_F(StartScreensTest, LogoAdvancesAfterThreeSecondsOrOnAKey)
{
    struct Case {
        int keyFrame; // 0: no key
        float advancedAt;
    };
    // dt 0.25 adds up exactly: 3.0 is not past the time, 3.25 is. The first
    // frame admits the screen; it is updated from the second on.
    for (const Case c : {Case{0, 3.25f}, Case{2, 0.25f}, Case{5, 1.0f}}) {
        auto* logo = new CLarkspurScreen();
        manager->AddEntity(logo);
        TEntityRef<CLogoScreen> ref(logo);
        EXPECT_EQ("LarkspurScreen", Top());
        float advancedAt = -1;
        for (int frame = 1; frame <= 20 && advancedAt < 0; ++frame) {
            KeyFrame(frame == c.keyFrame ? 'A' : 0, 0.25f);
            if (Top() != "LarkspurScreen") advancedAt = ref.Get()->GetTime();
        }
        EXPECT_EQ(c.advancedAt, advancedAt) << c.keyFrame;
        EXPECT_EQ("TavikLogoScreen", Top());
        // The next logo hands over to the load screen the same way; the
        // first logo is gone after its fade-out.
        for (int i = 0; i < 8; ++i) KeyFrame();
        EXPECT_FALSE(ref.IsValid());
        KeyFrame('A');
        EXPECT_EQ("LoadScreen", Top());
        CEntity* top = manager->GetTopScreen();
        top->Destroy();
        manager->RemoveScreen(top);
        for (int i = 0; i < 4; ++i) KeyFrame();
    }
}

TEST_F(StartScreensTest, MissingMovieIsLoggedAndLoadingRunsFortyFiveFrames)
{
    CLoadScreen* screen = MakeLoadScreen();
    EXPECT_TRUE(Reported("Can't open movie file: data/video/loading.ogg"));
    EXPECT_FALSE(screen->GetText()->GetVisibleFlag());
    KeyFrame(); // admission
    std::vector<int> progress;
    int doneFrame = 0;
    for (int frame = 1; frame <= 50 && !doneFrame; ++frame) {
        // Keys before the end do not end the loading.
        KeyFrame(frame < 45 ? 'A' : 0);
        progress.push_back(screen->GetProgress());
        if (screen->IsDone()) doneFrame = frame;
    }
    EXPECT_EQ(20, progress.front());
    EXPECT_EQ(870, progress[43]);
    EXPECT_EQ(45, doneFrame);
    EXPECT_TRUE(screen->GetText()->GetVisibleFlag());
    EXPECT_EQ("anim@200;game@340;sounds@420;menu@640;", Global("calls"));
    EXPECT_EQ("0", Global("exits"));
}

TEST_F(StartScreensTest, LeftClickSkipsTheMovieAndAKeyOpensTheMenu)
{
    WriteMovie(100); // 4 s
    CLoadScreen* screen = MakeLoadScreen();
    TEntityRef<CMovieEntity> movie(screen->GetMovie());
    TEntityRef<CTextEntity> text(screen->GetText());
    for (int i = 0; i < 5; ++i) KeyFrame('A'); // a key does not skip it
    ASSERT_TRUE(movie.IsValid());
    EXPECT_EQ(0, screen->GetProgress()) << (reports.empty() ? "" : reports.front());
    KeyFrame(GXK_LBUTTON);
    EXPECT_EQ(0, screen->GetProgress()) << "the bar starts in the next frame";
    KeyFrame();
    EXPECT_EQ(20, screen->GetProgress());
    EXPECT_FALSE(movie.IsValid());

    for (int i = 0; i < 50 && !screen->IsDone(); ++i) KeyFrame();
    ASSERT_TRUE(screen->IsDone());
    KeyFrame('A');
    EXPECT_EQ("1", Global("exits"));
    EXPECT_EQ(dir / "menu.lua", Top());
    // The load screen fades out and leaves the manager with its text.
    for (int i = 0; i < 8; ++i) KeyFrame('A');
    EXPECT_FALSE(load.IsValid());
    EXPECT_FALSE(text.IsValid());
    EXPECT_EQ("1", Global("exits"));
    EXPECT_EQ(1u, manager->GetScreenStack().size());
}

} // namespace
