// Which extended screen is current. Every CScreenEx tells the tracker when it
// is made and when it goes; self-registering entities attach themselves to the
// current screen. The game manager keeps this record for the game; until it
// installs itself (SetScreenTracker) the built-in list below does the job with
// the same rules.
#pragma once

#include <vector>

class CScreenEx;

class IScreenTracker {
public:
    virtual ~IScreenTracker() = default;
    // The screen becomes current and joins the live screens.
    virtual void AddScreen(CScreenEx* screen) = 0;
    // The screen leaves the live screens; when it was current, the last live
    // screen left becomes current (null when none is left).
    virtual void RemoveScreen(CScreenEx* screen) = 0;
    virtual CScreenEx* GetCurrentScreen() const = 0;
};

// The rules above over a plain list.
class ScreenList : public IScreenTracker {
public:
    void AddScreen(CScreenEx* screen) override;
    void RemoveScreen(CScreenEx* screen) override;
    CScreenEx* GetCurrentScreen() const override { return m_current; }
    const std::vector<CScreenEx*>& GetLiveScreens() const { return m_live; }

private:
    std::vector<CScreenEx*> m_live;
    CScreenEx* m_current = nullptr;
};

// The installed tracker, or the built-in list when none is installed.
IScreenTracker& GetScreenTracker();
// Installs a tracker (null puts the built-in list back). The caller keeps it.
void SetScreenTracker(IScreenTracker* tracker);
