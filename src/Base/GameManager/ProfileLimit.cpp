// No more profiles than the menu shows: profiles beyond its rows would be
// drawn over its buttons and off the screen.
#include "framework/HtmlLog.h"
#include "platform/File.h"
#include "src/Base/GameManager/GameManager.h"
#include "src/Base/GameManager/PlayerNames.h"
#include "src/Base/GameManager/ProfileFiles.h"

#include <algorithm>

std::vector<std::string> GameManager::LeaveOutBeyondMenu()
{
    std::vector<std::string> left;
    if (m_players.size() <= std::size_t(kMaxProfiles)) return left;
    Player* current = GetCurrPlayer();
    const auto at = std::find_if(m_players.begin(), m_players.end(),
                                 [current](const std::unique_ptr<Player>& p) { return p.get() == current; });
    // The profile in play keeps its row, in place of the last one.
    const bool keepCurrent = current && at - m_players.begin() >= kMaxProfiles;
    Players kept;
    for (auto& p : m_players) {
        const bool room = kept.size() + (keepCurrent ? 1 : 0) < std::size_t(kMaxProfiles);
        if (p.get() == current || room) {
            kept.push_back(std::move(p));
            continue;
        }
        left.push_back(p->GetName());
    }
    m_players = std::move(kept);
    // Still listed, not loaded and their files never written: their names
    // stay taken, so no new profile is made over their progress.
    m_keptNames.insert(m_keptNames.end(), left.begin(), left.end());
    std::string names;
    for (const std::string& n : left) names += (names.empty() ? "" : ", ") + NameForDisplay(n);
    const std::string folder = FolderOfFile(StateFilePath("x"));
    KelmFramework::HtmlLog::Instance().Warning("More profiles than the menu shows (" + std::to_string(kMaxProfiles) +
                                               "); these are left out of this start and their files in \"" + folder +
                                               "\" stay: " + names);
    TellPlayer(PlayerText(
        "PROFILES_NO_ROOM",
        "The menu has room for {most} profiles. These saved games are kept in {folder} and come "
        "back at a start once a profile is deleted: {names}",
        {{"{most}", std::to_string(kMaxProfiles)}, {"{folder}", platform::DataPath(folder)}, {"{names}", names}}));
    return left;
}
