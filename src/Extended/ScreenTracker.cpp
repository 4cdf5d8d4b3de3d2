/*
 * Live screens are kept in the order they were added, and the newest becomes current. Removing the
 * current screen makes the newest remaining one current.
 */
#include "src/Extended/ScreenTracker.h"

#include <algorithm>

void ScreenList::AddScreen(CScreenEx* screen)
{
    if (!screen) return;
    m_live.push_back(screen);
    m_current = screen;
}

void ScreenList::RemoveScreen(CScreenEx* screen)
{
    auto it = std::find(m_live.begin(), m_live.end(), screen);
    if (it == m_live.end()) return;
    m_live.erase(it);
    if (m_current == screen) m_current = m_live.empty() ? nullptr : m_live.back();
}

static ScreenList& BuiltInList()
{
    static ScreenList list;
    return list;
}

static IScreenTracker* g_tracker = nullptr;

IScreenTracker& GetScreenTracker()
{
    // An installed tracker takes the place of the built-in list.
    return g_tracker ? *g_tracker : BuiltInList();
}

void SetScreenTracker(IScreenTracker* tracker)
{
    g_tracker = tracker;
}
