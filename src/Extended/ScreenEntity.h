// A screen: one page of the game (a logo, a menu, a level, the pause overlay,
// the panel and the phone of a level). It fades in and out at 2 opacity units
// per second, keeps the focus flag the screen stack gives it, and can destroy
// itself once faded out.
#pragma once

#include "framework/Entity.h"

#include <string>

class CScreenEntity : public KelmFramework::CEntity {
public:
    explicit CScreenEntity(const std::string& name);
    ~CScreenEntity() override;

    void Update(float dt) override;
    void Render() override {}
    void OnGainFocus() override { m_focused = true; }
    void OnLostFocus() override { m_focused = false; }

    // Called once when a fade-in reaches full opacity.
    virtual void OnScreenShown() {}
    // Called by ScreenHide when a fade-out starts.
    virtual void OnScreenHide() {}
    // Fades out, then destroys the screen.
    virtual void ScreenDestroy();
    virtual bool IsFocused() const { return m_focused; }

    // Shows the screen and fades it in to full opacity.
    void ScreenShow();
    // Fades the screen out, then hides it.
    void ScreenHide();

    bool IsShowing() const { return m_showing; }
    bool IsHiding() const { return m_hiding; }

    // Opacity units per second of both fades.
    static constexpr float kFadeRate = 2.0f;

protected:
    bool m_hiding = false;
    bool m_showing = false;
    bool m_destroyAfterHide = false;
    bool m_focused = false;

private:
    void FinishHide();
};
