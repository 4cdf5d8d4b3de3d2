// The load screen, last of the start-up chain: it plays the intro movie
// (a left click skips it), then fills a progress bar over a fixed number of
// frames while it asks the scripts to precache at four points, then pulses
// its press-any-key prompt and on a key opens the first scripted screen
// through the Lua function "ExitToMainMenu".
#pragma once

#include "framework/EntityRef.h"
#include "src/Extended/Movie/MovieEntity.h"
#include "src/Extended/ScreenEntity.h"
#include "src/Extended/TextEntity.h"

#include <string>

class CLoadScreen : public CScreenEntity {
public:
    static constexpr int kFullProgress = 870;
    static constexpr int kStep = 20;
    static constexpr const char* kMovieFile = "data/video/loading.ogg";
    static constexpr const char* kSoundFile = "data/Sound/logo.ogg";

    CLoadScreen();
    ~CLoadScreen() override;

    void Update(float dt) override;
    void Render() override;
    void OnGainFocus() override;
    void OnLostFocus() override;

    int GetProgress() const { return m_progress; }
    bool IsDone() const { return m_done; }
    KelmFramework::CMovieEntity* GetMovie() const { return m_movie.Get(); }
    CTextEntity* GetText() const { return m_text.Get(); }

private:
    void StepLoading(float dt);
    void ShowPressAnyKey();

    int m_progress = 0;
    KelmFramework::TEntityRef<CTextEntity> m_text;
    bool m_done = false;
    KelmFramework::TEntityRef<KelmFramework::CMovieEntity> m_movie;
};
