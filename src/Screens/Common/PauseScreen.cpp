#include "src/Screens/Common/PauseScreen.h"

#include "engine/GX.h"
#include "framework/Engine.h"
#include "framework/EntityManager.h"
#include "framework/GUIEntity.h"
#include "framework/SpriteEntity.h"
#include "framework/StringManager.h"
#include "src/Extended/FontRegistry.h"
#include "src/Extended/FontState.h"

#include <algorithm>

using namespace KelmFramework;

CPauseScreen::CPauseScreen(CQuestionListener* listener) : CScreenEx("PauseScreen"), m_listener(listener)
{
    // Fades in from nothing.
    m_opacity = 0.0f;
    EntityManager* manager = GetManager();

    auto* cover = new CSpriteEntity;
    cover->AttachTo(this);
    cover->SetSprite(""); // 1x1 without texture, hot spot at its corner
    cover->SetZ(-10.0f);
    cover->SetScaleX(kWidth);
    cover->SetScaleY(kHeight);
    cover->SetColor(kCoverColor);
    if (manager) manager->AddEntity(cover);

    // Covers every GUI entity below it, so nothing under the pause hears the
    // mouse.
    auto* catcher = new CGUIEntity;
    catcher->AttachTo(this);
    catcher->SetRect(0.0f, 0.0f, kWidth, kHeight);
    if (manager) manager->AddEntity(catcher);

    ScreenShow();
    m_inactive = false;
}

CPauseScreen::~CPauseScreen() = default;

void CPauseScreen::OnGainFocus()
{
    CScreenEx::OnGainFocus();
    m_inactive = false;
}

void CPauseScreen::OnLostFocus()
{
    CScreenEx::OnLostFocus();
    m_inactive = true;
    ScreenDestroy();
}

void CPauseScreen::Update(float dt)
{
    CScreenEx::Update(dt);
    if (m_inactive || m_answered) return;
    {
        gxEngineRef engine;
        if (!engine.gx || engine.gx->Input_LastKey() == 0) return;
    }
    m_answered = true;
    if (CQuestionListener* listener = m_listener.Get()) listener->OnAnswer("SetPaused", 0);
    ScreenDestroy();
}

void CPauseScreen::Render()
{
    FontPtr font = FindFont("Default");
    if (!font) return;
    // The engine's own table holds the word; without an engine the global
    // one is asked.
    StringManager* strings = nullptr;
    if (CEngine* engine = GetEngine()) strings = engine->GetStringManager();
    if (!strings) strings = StringManager::Instance();
    const std::string text = strings->GetString("PAUSE");

    // The font is shared: whatever this draw sets is put back afterwards.
    FontStateSaver saved(*font);
    float opacity = GetScrOpacity();
    if (!(opacity > 0.0f)) opacity = 0.0f;
    const uint32_t alpha = uint32_t(std::min(opacity, 1.0f) * 255.0f);
    font->SetTint(GXSetA(kTextColor, alpha));
    font->DrawFormatted(kWidth / 2, 284.0f, GXTEXT_CENTER, "%s", text.c_str());
}
