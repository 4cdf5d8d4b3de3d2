// The level's bottom panel: a screen layer with the coin counter, the
// buttons its script "data/Lua/Screens/Panel.lua" makes, four "notes"
// emitters a script fades in and out, and the flight of the collected coins
// into a portal when a script spends them. Pressing one of its buttons or
// losing the focus drops the tool the player holds.
//
// The coin count lives in the current player's game state ("Coins"): it
// never goes below 0, text that is not a number reads 0 (with a Warning),
// and without a current player it reads 0 and nothing is written.
#pragma once

#include "framework/EntityRef.h"
#include "src/Extended/ScreenEx.h"
#include "src/Screens/Common/QuestionListener.h"
#include "src/Screens/Level/LevelParts.h"
#include "src/Screens/Level/Panel/PanelHost.h"
#include "src/Screens/Level/PlayField/PlayFieldHost.h"

#include <memory>
#include <string>
#include <vector>

namespace KelmFramework {
class CSpriteEntity;
}
class CGameObject;
class CTextEntity;
class IAction;
class ParticleSystemEntity;

class Panel : public CScreenEx, public CQuestionListener, public IPlayFieldPanel {
public:
    static constexpr const char* kScript = "data/Lua/Screens/Panel.lua";
    static constexpr const char* kCoinsState = "Coins";
    // How many coins of the level being played, not yet won, "Coins" holds:
    // one value, the count, a blank and the level's script.
    static constexpr const char* kLevelCoinsState = "LevelCoins";
    static constexpr float kCoinTextX = 170.0f;
    static constexpr float kCoinTextY = 38.0f;

    // A level that is an entity is not called once it is destroyed.
    explicit Panel(IPanelLevel* level);
    ~Panel() override;

    void Update(float dt) override;
    void Render() override {}
    void OnGainFocus() override;
    void OnLostFocus() override;
    // Switching input on is ignored while the player holds a tool.
    void AllowInput(bool allow) override;

    void ButtonPress(const std::string& name) override;
    void ButtonMouseEnter(const std::string& name) override;

    void SetBackground(const std::string& textureName);
    void FlyMoneyInPortal(const std::string& coinAnimationPath, float x, float y);
    unsigned GetCoins() const;
    // Negative counts are stored as 0.
    void SetCoins(int coins);
    void UpdateCoins();
    void DecrementCoins();
    // A coin of the level `level` is found, the `found`th of this play of
    // it: it counts, and is noted as the level's, unless an earlier play of
    // the level (not won since: the window closed before the win) counted as
    // many. So a coin of a level counts once, whatever ends a play.
    void CountLevelCoin(const std::string& level, unsigned found);
    // The level is won: a later play of any level counts its coins afresh.
    void ForgetLevelCoins();
    void ShowNotes();
    void HideNotes();

    CTextEntity* GetCoinText() const;
    // Left, up, right, down; null for one that is gone.
    std::vector<ParticleSystemEntity*> GetNotes() const;

private:
    ParticleSystemEntity* CreateNotesEmitter(float x, float y, const std::string& file);
    void FadeNotes(float to);
    void PlayMoneySound(int i);
    // The play field while the level and it live, else null.
    ILevelPlayField* Field() const;
    CGameObject* HeldTool() const;

    KelmFramework::TEntityRef<KelmFramework::CSpriteEntity> m_background;
    PartRef<IPanelLevel> m_level;
    KelmFramework::TEntityRef<CTextEntity> m_coinText;
    KelmFramework::TEntityRef<ParticleSystemEntity> m_notesLeft, m_notesUp, m_notesRight, m_notesDown;
};
