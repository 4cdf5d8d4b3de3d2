/*
 * Runs the start-up logo chain. Each logo screen draws a white backdrop and its library sprite and
 * counts its time in Update. On a key, or once kShowTime has passed, it fades out and hands over
 * to the screen that its MakeNext builds. Each next screen pushes itself in its constructor and
 * AddStartScreen then adds it to the manager, so the chain goes publisher logo, maker logo, then
 * the load screen.
 */
#include "src/Screens/Common/LogoScreen.h"

#include "engine/GX.h"
#include "engine/gxResourceLibrary.h"
#include "engine/gxSprite.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "src/Screens/Common/LoadScreen.h"

#include <algorithm>

using namespace KelmFramework;

static EntityManager* Manager(CEntity* entity)
{
    EntityManager* manager = entity->GetManager();
    // Falls back to the current manager for screens not yet in one.
    return manager ? manager : EntityManager::GetCurrent();
}

void PushStartScreen(CScreenEntity* screen)
{
    if (EntityManager* manager = Manager(screen)) manager->PushScreen(screen);
}

void AddStartScreen(CScreenEntity* screen)
{
    if (EntityManager* manager = Manager(screen)) manager->AddEntity(screen);
}

// White (or any colour) with the alpha of an opacity.
static uint32_t WithOpacity(uint32_t rgb, float opacity)
{
    // A negative or NaN opacity becomes 0, and anything above 1 gives the full alpha of 255.
    if (!(opacity > 0.0f)) opacity = 0.0f;
    return GXSetA(rgb, uint32_t(std::min(opacity, 1.0f) * 255.0f));
}

CLogoScreen::CLogoScreen(const std::string& name, const std::string& logoSprite)
    : CScreenEntity(name), m_background(new gxSprite(0, 0, 0, 1, 1)), m_logo(logoSprite)
{
    // The window may be closed from the first screen on.
    ExitGuard = false;
}

CLogoScreen::~CLogoScreen()
{
    if (EntityManager* manager = GetManager()) manager->RemoveScreen(this);
}

void CLogoScreen::OnGainFocus()
{
    m_focused = true;
    Resume();
}

void CLogoScreen::OnLostFocus()
{
    m_focused = false;
    if (!m_destroyAfterHide) Stop();
}

void CLogoScreen::Update(float dt)
{
    CScreenEntity::Update(dt);
    // Once the screen is fading out it no longer hands over, so the next screen is made only once.
    if (m_destroyAfterHide) return;
    m_time += dt;
    int key = 0;
    {
        gxEngineRef engine;
        if (engine) key = engine->Input_LastKey();
    }
    // The screen stays while no key is pressed and m_time is at most 3 s, which is about 181
    // frames at 60 frames a second.
    if (key == 0 && m_time <= kShowTime) return;
    if (WaitsWhileHiding() && IsHiding()) return;
    // Fades out while the next screen fades in.
    ScreenDestroy();
    if (EntityManager* manager = Manager(this)) manager->RemoveScreen(this);
    AddStartScreen(MakeNext());
}

void CLogoScreen::Render()
{
    const uint32_t color = WithOpacity(0xFFFFFF, GetScrOpacity());
    m_background->SetTint(color);
    m_background->DrawStretched(0, 0, 1024, 768);
    CEngine* engine = GetEngine();
    gxResourceLibrary* library = engine ? engine->GetResourceLibrary() : nullptr;
    if (gxSprite* logo = library ? library->FindSprite(m_logo.c_str()) : nullptr) {
        logo->SetTint(color);
        logo->Draw(512, 384);
    }
}

CLarkspurScreen::CLarkspurScreen() : CLogoScreen("LarkspurScreen", "DistrLogo")
{
    SetLayer(1.1f);
    // Starts faint at 0.2 and fades in from there.
    m_opacity = 0.2f;
    ScreenShow();
    PushStartScreen(this);
}

CScreenEntity* CLarkspurScreen::MakeNext()
{
    return new CTavikLogoScreen();
}

CTavikLogoScreen::CTavikLogoScreen() : CLogoScreen("TavikLogoScreen", "TavikLogo")
{
    m_opacity = 0.2f;
    ScreenShow();
    PushStartScreen(this);
}

CScreenEntity* CTavikLogoScreen::MakeNext()
{
    return new CLoadScreen();
}
