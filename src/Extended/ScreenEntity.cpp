#include "src/Extended/ScreenEntity.h"

CScreenEntity::CScreenEntity(const std::string& name)
{
    SetName(name);
}

CScreenEntity::~CScreenEntity() = default;

void CScreenEntity::ScreenShow()
{
    m_showing = true;
    m_hiding = false;
    m_hidden = false;
    UpdateRenderMembership();
    // Already fully shown: there is no fade to wait for.
    if (GetScrOpacity() >= 1.0f) {
        m_showing = false;
        OnScreenShown();
    }
}

void CScreenEntity::ScreenHide()
{
    m_hiding = true;
    m_showing = false;
    OnScreenHide();
    // Already faded out: a fade would never end, so finish now (otherwise a
    // destroyed screen would stay on the stack with the focus).
    if (m_hiding && GetScrOpacity() <= 0.0f) FinishHide();
}

void CScreenEntity::ScreenDestroy()
{
    m_destroyAfterHide = true;
    ScreenHide();
}

void CScreenEntity::FinishHide()
{
    m_hiding = false;
    m_hidden = true;
    UpdateRenderMembership();
    if (m_destroyAfterHide) Destroy();
}

void CScreenEntity::Update(float dt)
{
    float b = GetScrOpacity();
    if (m_showing && b < 1.0f) {
        float c = b + kFadeRate * dt;
        b = c;
        if (c >= 1.0f) {
            SetOpacity(1.0f);
            m_showing = false;
            OnScreenShown();
        } else {
            SetOpacity(c);
        }
    }
    if (m_hiding && b > 0.0f) {
        float c = b - kFadeRate * dt;
        SetOpacity(c);
        if (c <= 0.0f) FinishHide();
    }
}
