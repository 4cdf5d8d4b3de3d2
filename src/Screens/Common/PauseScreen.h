// The overlay a level opens when the player pauses: it darkens the whole
// screen, shows the word "PAUSE", keeps the mouse from everything under it
// and closes on the next key or click, answering ("SetPaused", 0) to its
// listener once.
#pragma once

#include "src/Extended/ScreenEx.h"
#include "src/Screens/Common/QuestionListener.h"

class CPauseScreen : public CScreenEx {
public:
    // The listener may be null; it is not owned and may go first.
    explicit CPauseScreen(CQuestionListener* listener);
    ~CPauseScreen() override;

    void Update(float dt) override;
    void Render() override;
    void OnGainFocus() override;
    // Another screen on top ends the pause without an answer.
    void OnLostFocus() override;

    bool IsInactive() const { return m_inactive; }
    bool HasAnswered() const { return m_answered; }

    static constexpr float kWidth = 1024.0f;
    static constexpr float kHeight = 768.0f;
    static constexpr uint32_t kCoverColor = 0x99000000;
    static constexpr uint32_t kTextColor = 0xFF0000;

private:
    QuestionListenerRef m_listener;
    bool m_inactive = false;
    // The first key or click answers; later ones during the fade-out do
    // nothing more.
    bool m_answered = false;
};
