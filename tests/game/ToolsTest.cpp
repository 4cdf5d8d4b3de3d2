/*
 * Drives the play field's tool and punishment logic through a fixture. Punish builds a 58-point
 * path turned by an angle that depends on the mouse position, disables the field and drags the
 * mouse holder along the path. It also plays a sound once and re-enables the field when the 2.28 s
 * path ends, unless something else disabled it meanwhile. SetTool fades a tool in or out over 0.3
 * s and reports to the panel and phone; a second change during a fade is ignored, but a drop
 * completes the running fade first. OnToolFound scales a tool so its larger side is 80 pixels and
 * hands it and its target to the phone.
 */
#include "PlayFieldFixture.h"

#include "src/Extended/AnimationEffectorEx.h"
#include "src/Extended/MouseHolder.h"
#include "support/FakeAudio.h"
#include "support/TempDir.h"

#include <cmath>

using KelmFramework::CAnimationEffector;
using KelmFramework::EntityRef;

namespace {

using ToolsTest = PlayFieldFixture;

constexpr float kPi = 3.1415927f;

// The first, a middle and the last entry of the unturned path.
struct PathRow {
    // k indexes the path; x and y are the point before turning.
    int k;
    float x, y;
};
const PathRow kRows[] = {{0, 2.7984f, 11.9440f}, {29, 213.6453f, -95.0433f}, {57, 289.4250f, 18.1378f}};

TEST_F(ToolsTest, PunishPathIsTheTableTurnedByTheAngle)
{
    struct Turned {
        float angle;
        // x', y' from x, y
        float xx, xy, yx, yy;
    };
    // Each row is a rotation matrix; for a quarter turn x' = -y and y' = x, so the k 29 point
    // (213.6453, -95.0433) becomes (95.0433, 213.6453).
    const Turned turns[] = {{0, 1, 0, 0, 1}, {kPi / 2, 0, -1, 1, 0}, {kPi, -1, 0, 0, -1}};
    for (const Turned& t : turns) {
        const std::vector<PunishPoint> path = PlayField::BuildPunishPath(t.angle);
        ASSERT_EQ(58u, path.size());
        for (const PathRow& r : kRows) {
            const PunishPoint& p = path[size_t(r.k)];
            EXPECT_NEAR(t.xx * r.x + t.xy * r.y, p.x, 1e-3f) << t.angle << " k " << r.k;
            EXPECT_NEAR(t.yx * r.x + t.yy * r.y, p.y, 1e-3f) << t.angle << " k " << r.k;
            // Points are 0.04 s apart, so the last of the 58, k 57, falls at 2.28 s.
            EXPECT_FLOAT_EQ(float(r.k) * 0.04f, p.t);
        }
    }
}

TEST_F(ToolsTest, PunishDragsTheMouseHolderAwayFromTheMiddle)
{
    struct Case {
        float mx, my;
        float angle; // of the path
    };
    // At x 612 or 700 on y 384 the path is turned by pi, at y 300 by a quarter turn, and at x 400
    // not at all.
    const Case cases[] = {{612, 384, kPi}, {700, 384, kPi}, {612, 300, kPi / 2}, {400, 384, 0}};
    for (const Case& c : cases) {
        field->SetEnabled(true);
        Mouse(c.mx, c.my);
        field->Punish();
        EXPECT_FALSE(field->GetEnabled());
        CMouseHolder* holder = GetMouseHolder();
        CAutoRegisterAnimationEffector* move = nullptr;
        for (KelmFramework::CEntity* child : holder->GetChildren())
            if (auto* e = dynamic_cast<CAutoRegisterAnimationEffector*>(child); e && e->IsAlive()) move = e;
        ASSERT_NE(nullptr, move);
        const auto& xs = move->GetKeys(CAnimationEffector::CHANNEL_X);
        const auto& ys = move->GetKeys(CAnimationEffector::CHANNEL_Y);
        ASSERT_EQ(58u, xs.size());
        const std::vector<PunishPoint> path = PlayField::BuildPunishPath(c.angle);
        for (const PathRow& r : kRows) {
            // Keys are absolute positions: the mouse point plus the turned path offset.
            EXPECT_NEAR(c.mx + path[size_t(r.k)].x, xs[size_t(r.k)].value, 1e-2f) << c.mx << "," << c.my;
            EXPECT_NEAR(c.my + path[size_t(r.k)].y, ys[size_t(r.k)].value, 1e-2f) << c.mx << "," << c.my;
        }
        EXPECT_FLOAT_EQ(2.28f, xs.back().time);
        // 24 frames of 0.1 s pass 2.4 s, beyond the last key at 2.28 s.
        for (int i = 0; i < 24; ++i) Frame(0.1f);
        EXPECT_TRUE(field->GetEnabled()) << "back after 2.3 s";
        EXPECT_TRUE(holder->GetChildren().empty() || !holder->GetChildren().back()->IsAlive())
            << "the drag ends with the punishment";
    }
}

TEST_F(ToolsTest, PunishmentPlaysItsSoundOnce)
{
    FakeAudio audio;
    KelmFramework::AudioManager sounds(audio.Openers());
    ASSERT_TRUE(sounds.OpenDevice());
    ASSERT_TRUE(sounds.LoadSound("mouse_punish", "data/Sound/mouse_punish.wav", 1.0f));
    ktest::TempDir dir;
    // The singleton gets a temporary save folder and the fake-backed audio manager; both are
    // unhooked and the singleton destroyed at the end so later tests start without them.
    GameManager* gm = GameManager::Instance();
    gm->SetSaveFolder(dir.Path());
    gm->SetAudioManager(&sounds);
    EXPECT_FALSE(sounds.FindSound("mouse_punish")->GetStream()->isPlaying());
    field->Punish();
    EXPECT_TRUE(sounds.FindSound("mouse_punish")->GetStream()->isPlaying());
    EXPECT_FALSE(sounds.FindSound("mouse_punish")->IsLoop());
    gm->SetAudioManager(nullptr);
    GameManager::DestroyInstance();
}

TEST_F(ToolsTest, PunishmentEndKeepsADisableThatCameFromElsewhere)
{
    field->SetEnabled(true);
    field->Punish();
    field->SetEnabled(false); // the level fades out meanwhile
    // Thirty frames of 0.1 s outlast the 2.28 s punishment, whose end must not re-enable a field
    // that was disabled meanwhile.
    for (int i = 0; i < 30; ++i) Frame(0.1f);
    EXPECT_FALSE(field->IsPunishing());
    EXPECT_FALSE(field->GetEnabled());

    field->Punish();
    // An enable during the punishment is held back until the punishment ends.
    field->SetEnabled(true);
    EXPECT_FALSE(field->GetEnabled()) << "still punished";
    for (int i = 0; i < 30; ++i) Frame(0.1f);
    EXPECT_TRUE(field->GetEnabled());
}

TEST_F(ToolsTest, SetToolFadesAndTellsThePanelAndPhone)
{
    struct Case {
        const char* what;
        float opacity; // of the new tool (or of the held one for a drop)
        bool drop;
        bool fades; // a fade starts
        float fadeFrom, fadeTo;
        const char* calls;
    };
    const Case cases[] = {
        {"take an opaque tool", 1.0f, false, false, 0, 0, "settool t"},
        {"take a faded tool", 0.5f, false, true, 0.0f, 1.0f, "settool t"},
        {"drop an opaque tool", 1.0f, true, true, 1.0f, 0.0f, ""},
        {"drop a tool at opacity 0", 0.0f, true, false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // Five frames of 0.1 s outlast a 0.3 s fade left from the previous case, so the SetTool
        // calls below are not ignored.
        for (int i = 0; i < 5; ++i) Frame(0.1f); // earlier fades end
        field->SetTool(nullptr);
        Frame(0.0f);
        for (CGameObject* o : field->GetObjects()) o->Destroy();
        Frame(0.0f);
        CGameObject* t = Object("t", 300, 300, 3);
        Object("other", 500, 300, 6);
        // For a drop the tool is taken first, which may fade it, so its opacity is set again after
        // the frames and the drop starts from the case's opacity.
        if (c.drop) field->SetTool(t);
        t->SetObjectOpacity(c.opacity);
        for (int i = 0; i < 5; ++i) Frame(0.1f);
        if (c.drop) t->SetObjectOpacity(c.opacity);
        // Reading the calls here lets the comparison below see only those made by the next
        // SetTool.
        Calls();
        level->panel.allow.clear();
        level->phone.toolButtons.clear();

        field->SetTool(c.drop ? nullptr : t);
        EXPECT_EQ(c.drop ? nullptr : t, field->GetTool()) << c.what;
        EXPECT_EQ(std::string(c.calls), Calls()) << c.what;
        ASSERT_EQ(1u, level->panel.allow.size()) << c.what;
        // The panel's allow flag and the phone's tool button are both true only for a drop.
        EXPECT_EQ(c.drop, bool(level->panel.allow[0])) << c.what;
        EXPECT_EQ(std::vector<bool>{c.drop}, level->phone.toolButtons) << c.what;
        CAutoRegisterAnimationEffector* fade = field->GetToolFade();
        // A fade starts only when opacity must change: taking a tool below full opacity fades it
        // from 0 to 1, dropping a visible one fades it from 1 to 0, and an opaque take or an
        // invisible drop has none.
        EXPECT_EQ(c.fades, fade != nullptr) << c.what;
        if (fade) {
            const auto& keys = fade->GetKeys(CAnimationEffector::CHANNEL_OPACITY);
            ASSERT_EQ(2u, keys.size());
            EXPECT_EQ(c.fadeFrom, keys[0].value) << c.what;
            EXPECT_EQ(c.fadeTo, keys[1].value) << c.what;
            EXPECT_FLOAT_EQ(0.3f, keys[1].time);
            EXPECT_EQ(t, fade->GetParent()) << c.what;
        }
        if (!c.drop) {
            // A taken tool is lifted above the other object, which sits at z 6.
            EXPECT_FLOAT_EQ(6.01f + 10.1f, t->GetZ()) << c.what;
            EXPECT_TRUE(t->GetVisibleFlag()) << c.what;
        }
    }
}

TEST_F(ToolsTest, AChangeDuringAFadeIsIgnoredButADropFinishesTheFade)
{
    CGameObject* a = Object("a", 300, 300);
    CGameObject* b = Object("b", 400, 300);
    a->SetObjectOpacity(0.0f);
    field->SetTool(a); // fades in
    Frame(0.0f);
    // This leaves 0.1 s of the 0.3 s fade in.
    Frame(0.1f);
    field->SetTool(b);
    EXPECT_EQ(a, field->GetTool()) << "a second change within 0.3 s is ignored";
    field->SetTool(nullptr);
    EXPECT_EQ(nullptr, field->GetTool()) << "the drop is not lost";
    EXPECT_FLOAT_EQ(1.0f, a->GetOpacity()) << "the fade in finished first, then the fade out starts";
    for (int i = 0; i < 5; ++i) Frame(0.1f);
    EXPECT_FLOAT_EQ(0.0f, a->GetOpacity());
    field->SetTool(b);
    EXPECT_EQ(b, field->GetTool()) << "a stopped fade lets the next change through";
}

TEST_F(ToolsTest, OnToolFoundScalesToEightyPixelsAndHandsTheToolToThePhone)
{
    struct Case {
        float w, h;
        float scale; // 0: unchanged
    };
    // The scale is 80 over the larger side: 40x160 gives 80/160 = 0.5, 400x100 gives 0.2, and
    // 80x80 keeps 1. A 0.5-pixel image keeps its initial 1.5 and logs a warning.
    const Case cases[] = {{40, 160, 0.5f}, {400, 100, 0.2f}, {80, 80, 1.0f}, {0.5f, 0.5f, 0}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "tool" + std::to_string(n++);
        // Creating at scale 1.5 tells an unchanged scale apart from one set to 1.
        CGameObject* tool = field->CreateObject(name, Anim(texture, c.w, c.h), 300, 300, 1, 0, 1.5f, 1.5f);
        CGameObject* door = Object("door" + name, 600, 300);
        reports.clear();
        level->phone.added.clear();
        field->OnToolFound(tool, door);
        const float expected = c.scale == 0 ? 1.5f : c.scale;
        EXPECT_FLOAT_EQ(expected, tool->GetScaleX()) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(expected, tool->GetScaleY()) << c.w << "x" << c.h;
        EXPECT_EQ(c.scale == 0, Reported("Warning")) << c.w << "x" << c.h;
        EXPECT_EQ(std::vector<std::string>{name + ">door" + name}, level->phone.added);
        EXPECT_EQ("toolfound " + name, Calls());
        EXPECT_TRUE(field->IsIgnoredOnTestPoint(tool));
        EXPECT_TRUE(field->IsIgnoredOnTestPoint(door));
        // The door stood at (600, 300); with both objects ignored on hit tests nothing is found
        // there.
        EXPECT_EQ(nullptr, field->FindObjectByPos(601, 301)) << "neither is hit any more";
    }
}

} // namespace
