/*
 * Runs the load screen. The constructor builds a hidden text entity and a movie entity as
 * children, starts the movie and pushes the screen. While the movie plays, Update only watches for
 * a skipping left click. Afterwards it shows the text and advances the progress one step per frame
 * through StepLoading, which calls the Lua precache functions at fixed steps and at the end
 * switches the text to a pulsing prompt. A key after that removes the screen and calls the Lua
 * function ExitToMainMenu; Render draws the background, bar and border only once the movie is gone
 * or ended.
 */
#include "src/Screens/Common/LoadScreen.h"

#include "engine/GX.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "framework/Application.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "framework/StringManager.h"
#include "src/Extended/AnimationEffectorEx.h"
#include "src/Extended/Scripting/ScriptManager.h"
#include "src/Screens/Common/LogoScreen.h"

#include <algorithm>

using namespace KelmFramework;

namespace {

// The engine's own text of the key, or the fallback when the table lacks it.
std::string EngineText(const std::string& key, const std::string& fallback)
{
    CEngine* engine = GetEngine();
    StringManager* strings = engine ? engine->GetStringManager() : nullptr;
    // The fallback is used when there is no engine, no string manager or no such key.
    return strings && strings->HasString(key) ? strings->GetString(key) : fallback;
}

void SetKeepRunning(bool on)
{
    gxEngineRef engine;
    if (engine) engine->System_SetFlagState(ES_KEEPRUNNING, on);
}

void SetCursorVisible(bool visible)
{
    if (CApplication* app = GetApplication()) app->SetCursorVisible(visible);
}

gxSprite* FindSprite(const char* name)
{
    CEngine* engine = GetEngine();
    gxResourceLibrary* library = engine ? engine->GetResourceLibrary() : nullptr;
    return library ? library->FindSprite(name) : nullptr;
}

} // namespace

CLoadScreen::CLoadScreen() : CScreenEntity("LoadScreen")
{
    ExitGuard = false;
    m_opacity = 1.0f;
    ScreenShow();
    EntityManager* manager = GetManager();
    // The screen may not be in a manager yet, so the current manager takes the text.
    if (!manager) manager = EntityManager::GetCurrent();

    auto* text = new CTextEntity("Press any key", nullptr);
    text->SetText(EngineText("LOADING", "Loading..."));
    text->SetFontScale(0.95f);
    text->SetXY(512, 698);
    text->SetFont("Default");
    text->AttachTo(this);
    // Hidden until the movie ends; Update shows it.
    text->SetVisible(false);
    if (manager) manager->AddEntity(text);
    m_text = text;

    CMovieEntity* movie = CreateMovieEntity();
    movie->SetZ(-200);
    movie->AttachTo(this);
    movie->SetXY(512, 384);
    movie->SetRepeat(false);
    movie->SetScaleX(1.6f);
    movie->SetScaleY(1.6f);
    // The last frame stays until the bar is drawn over it.
    movie->SetStopAtEnd(false);
    // A movie that cannot be played logs why and counts as ended, so the
    // loading goes on without it.
    movie->PlayMovie(kMovieFile, kSoundFile);
    m_movie = movie;

    PushStartScreen(this);
}

CLoadScreen::~CLoadScreen()
{
    if (EntityManager* manager = GetManager()) manager->RemoveScreen(this);
}

void CLoadScreen::OnGainFocus()
{
    m_focused = true;
    // No drawn cursor while loading.
    if (!m_done) SetCursorVisible(false);
    Resume();
}

void CLoadScreen::OnLostFocus()
{
    m_focused = false;
    SetCursorVisible(true);
    if (!m_destroyAfterHide) Stop();
}

void CLoadScreen::Update(float dt)
{
    CScreenEntity::Update(dt);
    if (m_destroyAfterHide) return;
    gxEngineRef engine;
    // The movie reference is resolved each frame, so a movie destroyed elsewhere counts as ended.
    // While the movie plays, the loading does not advance.
    if (CMovieEntity* movie = m_movie.GetAlive(); movie && !movie->IsStreamEnded()) {
        if (engine && engine->Input_WasPressed(GXK_LBUTTON)) {
            movie->StopMovie(); // its sound stops with it
            movie->Destroy();
            m_movie.Reset();
        }
        return;
    }
    if (CTextEntity* text = m_text.Get()) text->SetVisible(true);
    StepLoading(dt);
    // A key is only looked at after m_done is set, which happens one frame after the bar is full.
    if (!m_done || !engine || engine->Input_LastKey() == 0) return;
    // Out of the stack before the script makes the next screen, so the
    // fade-out runs and the screen and its children leave the manager.
    ScreenDestroy();
    if (EntityManager* manager = GetManager()) manager->RemoveScreen(this);
    GetScriptManager().CallFunction("ExitToMainMenu");
}

void CLoadScreen::StepLoading(float dt)
{
    SetKeepRunning(true);
    // Progress runs 20, 40 ... 860, then 870 by the clamp on the 44th call; the 45th call finds it
    // full and finishes. The precache cases are hit when progress reaches 200, 340, 420 and 640.
    if (m_progress >= kFullProgress) {
        m_progress = kFullProgress;
        SetKeepRunning(false);
        // m_done makes the prompt and its pulse start only once, even though this branch runs
        // every frame afterwards.
        if (!m_done) {
            m_done = true;
            SetCursorVisible(true);
            ShowPressAnyKey();
        }
        return;
    }
    m_progress = std::min(m_progress + kStep, kFullProgress);
    CScriptManager& sm = GetScriptManager();
    // Precaching loads whole groups: it runs on the start-up budget.
    CScriptManager::StartupScope startup(sm);
    switch (m_progress / kStep) {
    case 10:
        sm.CallFunction("PrecacheAnimationResources");
        break;
    case 17:
        sm.CallFunction("PrecacheGameResources");
        break;
    case 21:
        sm.CallFunction("PreloadSounds");
        break;
    case 32:
        sm.CallFunction("PrecacheMenuResources");
        break;
    default:
        break;
    }
}

void CLoadScreen::ShowPressAnyKey()
{
    CTextEntity* text = m_text.Get();
    if (!text) return;
    text->SetText(EngineText("PRESS_ANY_KEY", "Press any key"));
    // Pulses once a second.
    CAutoRegisterAnimationEffector* pulse = CreateAnimationEffector();
    pulse->AttachTo(text);
    pulse->SetMode(CAnimationEffector::MODE_LOOP);
    // Time and scale pairs: the scale holds at 0.95, rises to 1.0 at 0.5, and is back to 0.95 by
    // 0.75, looped.
    const float keys[][2] = {{0.0f, 0.95f}, {0.25f, 0.95f}, {0.5f, 1.0f}, {0.75f, 0.95f}, {1.0f, 0.95f}};
    for (const auto& k : keys) pulse->SetKey(CAnimationEffector::CHANNEL_SCALE, k[0], k[1]);
    pulse->Play();
}

void CLoadScreen::Render()
{
    // Nothing of the screen is drawn while the movie plays.
    if (CMovieEntity* movie = m_movie.GetAlive(); movie && !movie->IsStreamEnded()) return;
    float a = GetScrOpacity();
    if (!(a > 0.0f)) a = 0.0f;
    const uint32_t color = GXSetA(0xFFFFFF, uint32_t(std::min(a, 1.0f) * 255.0f));
    if (gxSprite* back = FindSprite("LoadBackground")) {
        back->SetTint(color);
        back->Draw(0, 0);
    }
    if (gxSprite* part = FindSprite("LoadPart")) {
        part->SetTint(color);
        const float w = part->GetWidth();
        // One part is drawn per unit of progress, side by side from x 88, so the full bar is 870
        // part widths long.
        for (int i = 0; i < m_progress; ++i) part->Draw(88 + float(i) * w, 729);
    }
    if (gxSprite* border = FindSprite("LoadBorder")) {
        border->SetTint(color);
        border->DrawTransformed(83, 724, 0.0f, 1.005f, 1.0f);
    }
}
