// The two logo screens the game opens with: the publisher's logo, then the
// maker's. Each shows its logo on a white background for three seconds or
// until a key is pressed, then hands over to the next screen of the start-up
// chain while it fades out.
#pragma once

#include "src/Extended/ScreenEntity.h"

#include <memory>
#include <string>

class gxSprite;

class CLogoScreen : public CScreenEntity {
public:
    // Seconds a logo stays when no key is pressed.
    static constexpr float kShowTime = 3.0f;

    CLogoScreen(const std::string& name, const std::string& logoSprite);
    ~CLogoScreen() override;

    void Update(float dt) override;
    void Render() override;
    void OnGainFocus() override;
    void OnLostFocus() override;

    float GetTime() const { return m_time; }

protected:
    // Makes the next screen of the chain (it pushes itself; the caller adds it).
    virtual CScreenEntity* MakeNext() = 0;
    // Whether the screen waits while it is fading out.
    virtual bool WaitsWhileHiding() const { return false; }

private:
    std::unique_ptr<gxSprite> m_background;
    std::string m_logo;
    float m_time = 0;
};

// The publisher's logo, the first screen of the game.
class CLarkspurScreen : public CLogoScreen {
public:
    CLarkspurScreen();

protected:
    CScreenEntity* MakeNext() override;
};

// The maker's logo; the load screen follows.
class CTavikLogoScreen : public CLogoScreen {
public:
    CTavikLogoScreen();

protected:
    CScreenEntity* MakeNext() override;
    bool WaitsWhileHiding() const override { return true; }
};

// Pushes a screen of the start-up chain on the current entity manager's
// stack; AddStartScreen also hands it to the manager.
void PushStartScreen(CScreenEntity* screen);
void AddStartScreen(CScreenEntity* screen);
