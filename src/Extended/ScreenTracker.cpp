#include "src/Extended/ScreenTracker.h"

#include <algorithm>

void ScreenList::AddScreen(CScreenEx* screen)
{
    if (!screen) return;
    live_.push_back(screen);
    current_ = screen;
}

void ScreenList::RemoveScreen(CScreenEx* screen)
{
    auto it = std::find(live_.begin(), live_.end(), screen);
    if (it == live_.end()) return;
    live_.erase(it);
    if (current_ == screen) current_ = live_.empty() ? nullptr : live_.back();
}

static ScreenList& BuiltInList()
{
    static ScreenList list;
    return list;
}

static IScreenTracker* g_tracker = nullptr;

IScreenTracker& GetScreenTracker()
{
    return g_tracker ? *g_tracker : BuiltInList();
}

void SetScreenTracker(IScreenTracker* tracker)
{
    g_tracker = tracker;
}
